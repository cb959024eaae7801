/* Helpers of the csipc tests (csipc_test_support.h). */
#include "csipc/csipc_test_support.h"

#include <stdlib.h>

#include <atomic>
#include <sstream>

#include <gtest/gtest.h>

#include "cs/module/cs_module_backend.h"
#include "cs/object/cs_object_table.h"
#include "cs/sort/cs_sort_backend.h"
#include "cs/status/cs_status.h"
#include "csipc/csipc_module.h"
#include "ipc/support/ipc_tls_server_test_support.h"
#include "pb/base/pb_store_address.h"
#include "support/pb_test_support.h"

namespace {

// obj has to stay the first member: the callbacks turn a pbObj pointer into a TestItem pointer by
// a plain cast.
struct TestItem {
    pbObj obj;
    csStatusReporter *reporter;  // null: no status
};

void testItemFree(pbObj *obj)
{
    auto *item = reinterpret_cast<TestItem *>(obj);
    if (item->reporter) csStatusReporterRelease(item->reporter);
}

}  // namespace

PB_SORT_DEFINE(csipc, CSIPC_TEST_ITEM, .free = testItemFree);
PB_OBJ_CREATE_DEFINE(testItemCreateObj, TestItem, csipc___sort_CSIPC_TEST_ITEM);

namespace csipctest {

namespace {

// Adds no escapes, so the text must not hold a quote, a backslash or a control character.
std::string quoted(const std::string &text) { return "\"" + text + "\""; }

pbObj *itemCreate(pbObj *, pbStore *optionalConfig, trAnchor *)
{
    TestItem *item = testItemCreateObj();
    // The presence of "noStatus" counts, not its value, so "false" would also leave the item
    // without a reporter. The reporter is not written in that case; the null checks elsewhere need
    // testItemCreateObj() to have left it null.
    if (!optionalConfig || !pbStoreHasValueCstr(optionalConfig, "noStatus", -1))
        item->reporter = csStatusReporterCreate(nullptr);
    return &item->obj;
}

csStatus *itemStatus(pbObj *, pbObj *object)
{
    auto *item = reinterpret_cast<TestItem *>(object);
    return item->reporter ? csStatusReporterStatus(item->reporter) : nullptr;
}

pbStore *itemNormalize(pbObj *, pbStore *config, PB_BOOL full, PB_BOOL includePrivateData)
{
    // A configuration with "none" has no normal form; the client then sees the answer of an empty
    // store.
    if (pbStoreHasValueCstr(config, "none", -1)) return nullptr;
    auto normal = pb::adopt(pbStoreCreateFrom(config));
    // The flags are written into the result so that a test can tell the two apart: a=1 with full
    // true and private false comes back as a=1;full=true;normal=true;private=false.
    pbStoreSetValueCstr(normal.ptr(), "normal", -1, str("true").get());
    pbStoreSetValueCstr(normal.ptr(), "full", -1, str(full ? "true" : "false").get());
    pbStoreSetValueCstr(normal.ptr(), "private", -1, str(includePrivateData ? "true" : "false").get());
    return normal.release();
}

pbStore *moduleConfig(pbObj *, PB_BOOL full, PB_BOOL includePrivateData)
{
    auto config = pb::adopt(pbStoreCreate());
    // Both flags show in the result: full = false with private data gives level=short and the
    // secret.
    pbStoreSetValueCstr(config.ptr(), "level", -1, str(full ? "full" : "short").get());
    if (includePrivateData) pbStoreSetValueCstr(config.ptr(), "secret", -1, str(kSecret).get());
    return config.release();
}

pbStore *moduleInfo(pbObj *)
{
    auto info = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(info.ptr(), "what", -1, str("csipc test").get());
    return info.release();
}

pb::Ref<csStatusReporter> reporter;
// Atomic, so that a test can switch it while another thread asks for the module's status.
std::atomic<bool> statusShown{true};

csStatus *moduleStatus(pbObj *) { return statusShown ? csStatusReporterStatus(reporter.get()) : nullptr; }

pb::Ref<csSortBackend> sortBackend;
pb::Ref<csModuleBackend> moduleBackend;

// Each value becomes one path=value line, and a nested store adds its name and "/" to the prefix:
// noStatus=true inside config inside csipcTestA gives csipcTestA/config/noStatus=true. A nested
// store without values adds no line.
void flatten(pbStore *store, const std::string &prefix, std::vector<std::string> *out)
{
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        const std::string path = prefix + pbtest::textOf(pbStoreAddressAt(store, i));
        if (auto value = pb::adopt(pbStoreValueAt(store, i))) out->push_back(path + "=" + pbtest::utf8(value.get()));
        if (auto sub = pb::adopt(pbStoreStoreAt(store, i))) flatten(sub.get(), path + "/", out);
    }
}

}  // namespace

// Must not turn up in a trace for another reason, because the trace test takes any line holding it
// as a leak.
const char *const kSecret = "csipc-marker-7f3a9c";

pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

// This and the helpers below write one value of a request as a JSON pair of type and content:
// s("csipc") gives ["s", "csipc"].
std::string s(const std::string &text) { return "[\"s\", " + quoted(text) + "]"; }
std::string b(bool value) { return std::string("[\"b\", ") + (value ? "true" : "false") + "]"; }
std::string buf(const std::string &ascii) { return "[\"buf\", " + quoted(ascii) + "]"; }
std::string hex(const std::string &bytes) { return "[\"hex\", " + quoted(bytes) + "]"; }

std::string store(const std::vector<std::string> &members)
{
    std::string out = "[\"store\", [";
    for (size_t i = 0; i < members.size(); i++) {
        // Splits at the first "=", so a value may hold more of them: "a=1" becomes ["a", "1"]. A
        // member without "=" would be used whole as both name and value.
        const size_t eq = members[i].find('=');
        out += (i ? ", [" : "[") + quoted(members[i].substr(0, eq)) + ", " + quoted(members[i].substr(eq + 1)) + "]";
    }
    return out + "]]";
}

Client::Client(PB_INT port)
{
    const ipctest::TlsCredentials &c = ipctest::tlsCredentials();
    // Without the variable the script is looked up from the current directory, which then has to
    // be the source root.
    const char *root = getenv("ZN_SOURCE_DIR");
    child_ = std::make_unique<instest::Child>(
        std::vector<std::string>{"/usr/bin/python3", std::string(root ? root : ".") + "/test/csipc/csipc_ipc_client.py",
                                 "127.0.0.1", std::to_string(port), c.clientCert, c.clientKey},
        instest::ChildIo{.input = "", .output = "", .errorsToo = true});
    connected_ = child_->waitOutput("connected\n");
    // 10 is the length of "connected\n". taken_ marks the end of the output already used, and is
    // meaningful only if the client connected, so callers check connected() first.
    taken_ = child_->output().find("connected\n") + 10;
}

// Sends one line and returns the lines printed up to the end mark, a dot and the command's number.
// The number rises with each command, so every command has to go through here to stay in step.
std::vector<std::string> Client::command(const std::string &json)
{
    child_->write(json + "\n");
    const std::string end = ". " + std::to_string(++commands_) + "\n";
    // "closed" also ends the wait, as no end mark may follow it. Both searches start at taken_, so
    // earlier blocks cannot match.
    EXPECT_TRUE(pbtest::waitFor([&] {
        const std::string out = child_->output();
        return out.find(end, taken_) != std::string::npos || out.find("closed\n", taken_) != std::string::npos;
    }, "the client's lines"));
    const std::string output = child_->output();
    const size_t stop = output.find(end, taken_);
    // Also reached when the wait ran out. taken_ stays where it is, so later commands find the
    // same "closed" at once.
    if (stop == std::string::npos) return {"closed"};
    std::istringstream block(output.substr(taken_, stop - taken_));
    taken_ = stop + end.size();
    std::vector<std::string> lines;
    for (std::string line; std::getline(block, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Client::call(const std::vector<Request> &requests)
{
    std::string json = "{\"requests\": [";
    for (size_t i = 0; i < requests.size(); i++) {
        // The values are JSON already and go in unquoted; only the function's name is quoted.
        json += (i ? ", " : "") + std::string("{\"fn\": ") + quoted(requests[i].fn) + ", \"values\": [";
        for (size_t j = 0; j < requests[i].values.size(); j++) json += (j ? ", " : "") + requests[i].values[j];
        json += "]}";
    }
    return command(json + "]}");
}

std::vector<std::string> Client::notifies(int count) { return command("{\"notifies\": " + std::to_string(count) + "}"); }

void Client::close()
{
    command("{\"close\": true}");
    // Returns once the client process has ended.
    child_->wait();
}

std::string storeText(pbStore *store)
{
    std::vector<std::string> lines;
    flatten(store, "", &lines);
    std::string out;
    for (size_t i = 0; i < lines.size(); i++) out += (i ? ";" : "") + lines[i];
    return out;
}

std::string identifier(int n)
{
    // 32 digits and the terminating null. %X writes upper case, which the server requires: 10 ends
    // in A.
    char text[33];
    snprintf(text, sizeof text, "%032X", n);
    return text;
}

void registerTestSort()
{
    sortBackend = pb::adopt(csSortBackendCreate(&csipc___sort_CSIPC_TEST_ITEM, itemCreate, nullptr, nullptr,
                                                itemNormalize, itemStatus, nullptr, nullptr));
}

csStatusReporter *testObjectReporter(const char *name)
{
    auto object = pb::adopt(csObjectTableLookupObjectByName(str(name).get()));
    // The sort is checked before the cast, since a configured object may be of another sort. The
    // returned pointer is borrowed: it lasts as long as the object does.
    if (!object || pbObjSort(object.get()) != &csipc___sort_CSIPC_TEST_ITEM) return nullptr;
    return reinterpret_cast<TestItem *>(object.get())->reporter;
}

pb::Ref<pbStore> testObjects(const std::vector<std::string> &names, size_t withStatus)
{
    auto objects = pb::adopt(pbStoreCreate());
    for (size_t i = 0; i < names.size(); i++) {
        auto config = pb::adopt(pbStoreCreate());
        // Names from index withStatus on get no status: with two names and 1, index 0 has a
        // reporter and index 1 does not.
        if (i >= withStatus) pbStoreSetValueCstr(config.ptr(), "noStatus", -1, str("true").get());
        auto object = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(object.ptr(), "sort", -1, str(kTestSort).get());
        pbStoreSetStoreCstr(object.ptr(), "config", -1, config.get());
        pbStoreSetStoreCstr(objects.ptr(), names[i].c_str(), -1, object.get());
    }
    return objects;
}

void registerModuleBackend()
{
    // Made before the backend, whose status callback reads it.
    reporter = pb::adopt(csStatusReporterCreate(nullptr));
    statusShown = true;
    moduleBackend = pb::adopt(csModuleBackendCreate(csipcModule(), moduleConfig, nullptr, moduleInfo, moduleStatus, nullptr));
}

csStatusReporter *moduleReporter() { return reporter.get(); }

void setModuleStatusShown(bool shown) { statusShown = shown; }

void releaseBackends()
{
    // The backend goes before the reporter that its status callback uses.
    moduleBackend = nullptr;
    sortBackend = nullptr;
    reporter = nullptr;
}

}  // namespace csipctest
