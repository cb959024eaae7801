/* The system configuration: the start-up gather, the edge cases of setting a configuration with a
   recording module backend and test sorts that accept, decline or are absent, a seeded Python
   series of configuration files whose resulting table and saved files the script predicts, and
   private data kept out of the trace and the copy without it. */
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <utility>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/base/cs_options.h"
#include "cs/config/cs_config.h"
#include "cs/config/cs_config_store.h"
#include "cs/config/cs_config_store_private.h"
#include "cs/cs_module.h"
#include "cs/cs_module_private.h"
#include "cs/module/cs_module_backend.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs_test_support.h"
#include "pb/base/pb_boxed_pointer_internal.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_store_encode_standard_internal.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_path.h"
#include "pb/json/pb_json_convert.h"
#include "pb/json/pb_json_encode.h"
#include "pb/json/pb_json_value.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"
#include "tr/tr_stream.h"

namespace cs_config_test {
namespace {

using cstest::str;
using Store = pb::Ref<pbStore>;

/* A store from its standard text (the test's own texts always read). */
Store parse(const std::string &text)
{
    // No decoding options are passed. The byte copy is a temporary that lives until the end of
    // this statement, long enough for the decoder to read it.
    auto result = pb::adopt(pbStoreDecode(
        pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size())).get(), nullptr));
    Store store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    // A text that fails to read marks the test as failed but does not stop it. The empty store
    // returned below then spares callers a null check.
    EXPECT_TRUE(store) << text;
    return store ? store : pb::adopt(pbStoreCreate());
}

// A null store gives "(null)" and an empty one gives "", so a failed comparison shows which of the
// two it met.
std::string textOf(pbStore *store)
{
    if (!store) return "(null)";
    auto buffer = pb::adopt(pb___StoreEncodeStandardToBuffer(store));
    return std::string((const char *)pbBufferBacking(buffer.get()), (size_t)pbBufferLength(buffer.get()));
}

// Follows an address such as "objects/a/config" one key at a time: "objects", then "a", then
// "config". The first key without a store turns `at` null, which ends the loop and is returned, so
// a missing branch comes back as null.
Store sub(pbStore *store, const std::string &address)
{
    Store at = pb::retain(store);
    for (std::stringstream s(address); at;) {
        std::string key;
        if (!std::getline(s, key, '/')) break;
        at = pb::adopt(pbStoreStoreCstr(at.get(), key.c_str(), -1));
    }
    return at;
}

// A missing store reads "(no store)" while a missing key reads "(null)". A check that expects
// "(null)" therefore also proves that the store around the key exists.
std::string value(pbStore *store, const char *key)
{
    return store ? cstest::text(pb::adopt(pbStoreValueCstr(store, key, -1)).get()) : "(no store)";
}

Store full() { return pb::adopt(csConfigConfig(nullptr)); }
Store withoutPrivate() { return pb::adopt(csConfigConfigWithoutPrivateData(nullptr)); }

// The reference is given up before the return, so the pointer stays valid only while something
// else, such as the table, holds the object. Use it to compare identity, not to call into the
// object later.
pbObj *lookup(const char *name) { return pb::adopt(csObjectTableLookupObjectByName(str(name).get())).get(); }

// The names are copied out in the order of the records, so a caller can delete objects from the
// table while walking the result.
std::vector<std::string> tableNames()
{
    auto records = pb::adopt(csObjectTableRecordsVector());
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(records.get()); i++) {
        auto rec = pb::adopt(csObjectRecordFrom(pbVectorObjAt(records.get(), i)));
        out.push_back(cstest::text(pb::adopt(csObjectRecordName(rec.get())).get()));
    }
    return out;
}

/* A test module with a backend that logs what it is set to and gives it back as its
   configuration, "privateKey" only with private data. */
class RecordingModule {
public:
    explicit RecordingModule(const char *name)
    {
        EXPECT_TRUE(pbRuntimeTryLoadModule(str(name).get()));
        module_ = pbRuntimeModule(str(name).get());
        pbModuleRelease(module_);  // the runtime keeps it loaded
        // The box carries the address of this instance to the static callbacks, so the instance
        // must stay where it is for as long as the backend can be called.
        self_ = pb::adopt(pb___BoxedPointerObj(pb___BoxedPointerCreate(this, nullptr)));
        backend_ = pb::adopt(csModuleBackendCreate(module_, configFunc, setConfigFunc, infoFunc, nullptr, self_.get()));
    }
    // Returns the log and leaves it empty, so each check sees just the calls made since the
    // previous take.
    std::vector<std::string> take() { return std::exchange(calls_, {}); }

private:
    // Undoes the boxing done in the constructor, which is how the static callbacks find their
    // instance.
    static RecordingModule *of(pbObj *closure)
    {
        return static_cast<RecordingModule *>(pb___BoxedPointerValue(pb___BoxedPointerFrom(closure)));
    }
    static pbStore *configFunc(pbObj *closure, PB_BOOL, PB_BOOL includePrivateData)
    {
        Store config = pb::retain(of(closure)->config_.get());
        if (!includePrivateData) pbStoreDelCstr(config.ptr(), "privateKey", -1);
        // The caller receives the reference and has to release it. The other store-returning
        // callback below follows the same rule.
        return config.release();
    }
    static void setConfigFunc(pbObj *closure, pbStore *config)
    {
        // The log keeps the store as text, so a case can compare whole calls: an empty store is
        // logged as "set ", and one holding v as "set v \"1\"\n".
        of(closure)->calls_.push_back("set " + textOf(config));
        // Keeping the store makes the next configuration request return it, which is how a case
        // can read back under modules/tma/config what it has just set.
        of(closure)->config_ = pb::retain(config);
    }
    // A fixed answer that no case puts in its configuration. Finding "up" under modules/tma/info
    // shows that the information came from the backend.
    static pbStore *infoFunc(pbObj *) { return parse("state \"up\"\n").release(); }

    pb___Module *module_ = nullptr;
    std::vector<std::string> calls_;
    Store config_ = pb::adopt(pbStoreCreate());
    pb::Ref<pbObj> self_;
    pb::Ref<csModuleBackend> backend_;
};

/* Each test leaves no object behind and the options as it found them. */
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before a test can change the options, since TearDown restores from this reference.
        options_ = pb::adopt(csModuleOptions());
        csConfigUpdateAddSignalable(updates_.signalable());
    }
    void TearDown() override
    {
        // The order matters. The counter is detached first so the clean-up does not reach it.
        // Objects are deleted by name because setting an empty configuration would leave protected
        // ones behind. The options come back before the last gather, so that the stored
        // configuration is built under them from an empty table.
        csConfigUpdateDelSignalable(updates_.signalable());
        for (const std::string &name : tableNames()) csObjectTableDelByName(str(name.c_str()).get());
        csModuleSetOptions(options_.get());
        csConfigGather();
    }
    /* Firings of the update signal since the last call; registers again. */
    int fired()
    {
        // The counter only grows, so the result is the difference from the last reading: a count
        // of 3 with 2 already seen gives 1.
        int n = updates_.count() - seen_;
        seen_ = updates_.count();
        // Cases without a first configuration get here with the earlier registration still unused
        // and yet expect exactly one firing afterwards, so registering twice must count once.
        csConfigUpdateAddSignalable(updates_.signalable());
        return n;
    }
    // Returns the new configuration version, which the cases compare with the one before.
    PB_INT set(const std::string &text) { return csConfigSetConfig(parse(text).get()); }

    // These members are built before SetUp and destroyed after TearDown, so the sorts and both
    // backends are still in place for the gather that ends each test.
    cstest::TestSorts sorts_;
    RecordingModule tma_{"tma"};
    RecordingModule atm_{"atm"};  // first of the loaded modules in name order
    cstest::Counter updates_;
    int seen_ = 0;
    pb::Ref<csOptions> options_;
};

/* Right after start-up (in a fresh process): version 1, the runtime's information, the modules
   loaded then, no objects and no sorts, the cs backends registering only after the gather. */
TEST(ConfigStartupTest, FirstGather)
{
    // The block runs in a child process, where a failed expectation would not reach this one. The
    // conditions are therefore folded into one exit code, 0 or 1, with the version and
    // configuration printed to stderr on failure. Version 1 holds only if nothing in the process
    // has set or gathered a configuration again since start-up.
    EXPECT_EXIT(
        {
            PB_INT version = -1;
            Store config = pb::adopt(csConfigConfig(&version));
            const bool ok = version == 1 && csConfigVersion() == 1 && sub(config.get(), "info") &&
                            pbStoreLength(sub(config.get(), "info").get()) > 0 &&
                            value(sub(config.get(), "modules/pb").get(), "version") != "(null)" &&
                            pbStoreLength(sub(config.get(), "objects").get()) == 0 &&
                            pbStoreLength(sub(config.get(), "sorts").get()) == 0 &&
                            pbStoreEquals(sub(config.get(), "info").get(), sub(withoutPrivate().get(), "info").get());
            if (!ok) fprintf(stderr, "version %ld\n%s", (long)version, textOf(config.get()).c_str());
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

/* The edge cases of a set, each from a state a first configuration made. */
TEST_F(ConfigTest, SetEdgeCases)
{
    // Spliced into the object entries below. It ends in a newline, so further members can follow
    // directly.
    const std::string route = "sort \"IN_ROUTE\"\n";
    struct Case {
        const char *what;
        std::string before;  // applied first ("" for none)
        std::string config;
        std::function<void()> check;
    };
    // The checks capture this by reference, and the loop assigns it before each one runs, so they
    // see the object of their own case. It is null when the first configuration made no such
    // object.
    pbObj *kept = nullptr;
    const Case cases[] = {
        {"no modules: every module backend is set with an empty store", "", "",
         [&] { EXPECT_EQ(tma_.take(), std::vector<std::string>{"set "}); }},
        {"no modules: the first module in name order too", "", "",
         [&] { EXPECT_EQ(atm_.take(), std::vector<std::string>{"set "}); }},
        {"a module entry that is empty or has only version and info leaves it alone", "",
         "modules {\n tma {}\n}\n", [&] { EXPECT_TRUE(tma_.take().empty()); }},
        {"only version and info", "", "modules {\n tma {\n version \"1.0\"\n info {\n a 1\n }\n }\n}\n",
         [&] { EXPECT_TRUE(tma_.take().empty()); }},
        {"a config is handed over; a bad module name or a value is ignored", "",
         "modules {\n TMA {\n config {\n x 1\n }\n }\n tmd 5\n tma {\n config {\n v \"1\"\n }\n }\n}\n",
         [&] {
             // Exactly one call is expected: "TMA" is not taken for tma, and tmd holds a value
             // where a store is needed.
             EXPECT_EQ(tma_.take(), std::vector<std::string>{"set v \"1\"\n"});
             EXPECT_EQ(value(sub(full().get(), "modules/tma/config").get(), "v"), "1");
             EXPECT_EQ(value(sub(full().get(), "modules/tma/info").get(), "state"), "up");
         }},
        {"an empty object entry keeps the object and both entries",
         "objects {\n a {\n " + route + " comment \"old\"\n config {\n port \"1\"\n }\n }\n}\n",
         "objects {\n a {}\n}\n",
         [&] {
             // An entry without members changes nothing, so even the comment survives. In the next
             // case the entry names its sort, and there a comment left out is a comment removed.
             EXPECT_EQ(lookup("a"), kept);
             EXPECT_EQ(value(sub(full().get(), "objects/a").get(), "comment"), "old");
             EXPECT_EQ(value(sub(withoutPrivate().get(), "objects/a/config").get(), "port"), "1");
         }},
        {"same sort without config: object and config stay, flags and comment are replaced",
         "objects {\n a {\n " + route + " comment \"old\"\n config {\n port \"1\"\n }\n }\n}\n",
         "objects {\n a {\n " + route + " visible false\n trMark true\n }\n}\n",
         [&] {
             EXPECT_EQ(lookup("a"), kept);
             Store entry = sub(full().get(), "objects/a");
             EXPECT_EQ(value(entry.get(), "comment"), "(null)");
             EXPECT_EQ(value(entry.get(), "visible"), "false");
             EXPECT_EQ(value(entry.get(), "trMark"), "true");
             EXPECT_EQ(value(sub(entry.get(), "config").get(), "port"), "1");
             // The log was emptied just before the tested set, so two reads of the configuration
             // are all that the object saw.
             EXPECT_EQ(sorts_.take(), (std::vector<std::string>{"config", "config"})) << "no set, no create";
         }},
        {"another sort replaces the object", "objects {\n a {\n " + route + " }\n}\n",
         "objects {\n a {\n sort \"CS_STUB\"\n }\n}\n",
         [&] {
             // The sort differs from that of the existing object, so its identity must change
             // along with the sort in the store.
             EXPECT_NE(lookup("a"), kept);
             EXPECT_EQ(value(sub(full().get(), "objects/a").get(), "sort"), "CS_STUB");
         }},
        {"without objects every unprotected object goes",
         "objects {\n a {\n " + route + " }\n p {\n " + route + " protected true\n }\n}\n", "",
         [&] { EXPECT_EQ(tableNames(), std::vector<std::string>{"p"}); }},
        {"an empty objects store does the same", "objects {\n a {\n " + route + " }\n}\n", "objects {}\n",
         [&] { EXPECT_TRUE(tableNames().empty()); }},
        {"missing flags: visible, unprotected, no trace mark", "", "objects {\n a {\n " + route + " }\n}\n",
         [&] {
             // Reads the flags from the record itself first, then checks that the default was also
             // written out in the stored configuration.
             auto rec = pb::adopt(csObjectTableLookupRecordByName(str("a").get()));
             ASSERT_TRUE(rec);
             EXPECT_TRUE(csObjectRecordVisible(rec.get()));
             EXPECT_FALSE(csObjectRecordProtected(rec.get()));
             EXPECT_FALSE(csObjectRecordTrMark(rec.get()));
             EXPECT_EQ(value(sub(full().get(), "objects/a").get(), "visible"), "true");
         }},
        {"a protected object left out stays in the table and both stores",
         "objects {\n p {\n " + route + " protected true\n config {\n privateKey \"K\"\n }\n }\n}\n",
         "objects {\n b {\n " + route + " }\n}\n",
         [&] {
             EXPECT_EQ(lookup("p"), kept);
             EXPECT_EQ(value(sub(full().get(), "objects/p/config").get(), "privateKey"), "K");
             // Checked separately so that the missing key below is known to come from the
             // filtering of private data and not from a missing object.
             EXPECT_TRUE(sub(withoutPrivate().get(), "objects/p"));
             EXPECT_EQ(value(sub(withoutPrivate().get(), "objects/p/config").get(), "privateKey"), "(null)");
         }},
        {"unknown and declining sorts are wrapped", "",
         "objects {\n u {\n sort \"IN_ABSENT\"\n }\n f {\n sort \"IN_FILTER\"\n config {\n x \"1\"\n }\n }\n}\n",
         [&] {
             // The wrapper takes the place of the object and keeps the original entry one level
             // down: the requested sort is at objects/f/config/sort, and x moves from config to
             // config/config.
             EXPECT_EQ(value(sub(full().get(), "objects/u").get(), "sort"), "CS_WRAPPED");
             EXPECT_EQ(value(sub(full().get(), "objects/f/config").get(), "sort"), "IN_FILTER");
             EXPECT_EQ(value(sub(full().get(), "objects/f/config/config").get(), "x"), "1");
         }},
        {"bad sort names, no sort and values are ignored, and so unlisted", "objects {\n a {\n " + route + " }\n}\n",
         "objects {\n a {\n sort \"inRoute\"\n }\n b {\n visible true\n }\n c 1\n d {\n sort \"IN__X\"\n }\n "
         "e {\n sort \"IN___HIDDEN\"\n }\n}\n",
         [&] {
             // The existing a goes too, because an entry with a bad sort name counts as not
             // listed. Of the others, b has no sort, c is a value and d has a double underscore,
             // which leaves e.
             EXPECT_EQ(tableNames(), std::vector<std::string>{"e"}) << "a triple underscore is a sort name";
             EXPECT_EQ(value(sub(full().get(), "objects/e/config").get(), "sort"), "IN___HIDDEN");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.before.empty()) set(c.before);
        // Looked up after the first configuration is applied and before the tested one, so a check
        // can tell whether the same object survived. Cases that create p track p, the others a.
        kept = lookup(c.before.find(" p {") != std::string::npos ? "p" : "a");
        // Both module logs, the sort log and the firing count are emptied here, so that what the
        // first configuration caused is not counted against the tested set.
        tma_.take();
        atm_.take();
        sorts_.take();
        fired();
        const PB_INT version = csConfigVersion();
        EXPECT_EQ(set(c.config), version + 1);
        EXPECT_EQ(fired(), 1);
        c.check();
        set("");
        // The empty set above removes just the unprotected objects, so a protected p has to be
        // deleted by name. The gather then brings the stored configuration in line with the table,
        // and the last call discards the firings of this clean-up.
        for (const std::string &name : tableNames()) csObjectTableDelByName(str(name.c_str()).get());
        csConfigGather();
        fired();
    }
}

/* Two sets of one store: versions one apart, one firing each; a gather fires once too. */
TEST_F(ConfigTest, EveryChangeIsOneVersionAndOneFiring)
{
    Store config = parse("objects {\n a {\n sort \"IN_ROUTE\"\n }\n}\n");
    const PB_INT first = csConfigSetConfig(config.get());
    EXPECT_EQ(fired(), 1);
    // Setting the very same store again is not skipped as unchanged: it still takes a new version
    // and fires.
    EXPECT_EQ(csConfigSetConfig(config.get()), first + 1);
    EXPECT_EQ(fired(), 1);
    EXPECT_EQ(csConfigGather(), first + 2);
    EXPECT_EQ(fired(), 1);
    PB_INT version = 0;
    Store read = pb::adopt(csConfigConfig(&version));
    // The version handed out with the store is the one the gather has just made, so a reader can
    // tell which state it holds.
    EXPECT_EQ(version, first + 2);
    // What the gather wrote back reads back unchanged into the same table.
    EXPECT_EQ(csConfigSetConfig(read.get()), first + 3);
    EXPECT_EQ(textOf(sub(full().get(), "objects").get()), textOf(sub(read.get(), "objects").get()));
}

/* A marker only the private data holds: in the saved file, never in the trace's configuration while
   the option is off, nor in the copy without private data; with the option on, the trace has it. */
TEST_F(ConfigTest, PrivateDataStaysOutOfTheTraceAndThePublicCopy)
{
    const std::string marker = "SECRET-MARKER-7f3a";
    set("objects {\n k {\n sort \"IN_ROUTE\"\n config {\n privateKey \"" + marker + "\"\n port \"1\"\n }\n }\n}\n");
    auto trs = pb::adopt(cs___ModuleTrStream());
    const auto traced = [&] { return textOf(pb::adopt(trStreamConfiguration(trs.get())).get()); };
    EXPECT_EQ(traced().find(marker), std::string::npos);
    // Without this, the check above would also pass on a trace configuration that was empty.
    EXPECT_NE(traced().find("port"), std::string::npos);
    EXPECT_EQ(textOf(withoutPrivate().get()).find(marker), std::string::npos);
    EXPECT_NE(textOf(full().get()).find(marker), std::string::npos);

    const std::string file = ::testing::TempDir() + "/private.qjconfig";
    auto path = pb::adopt(pbPathTryDecodeCstr(file.c_str(), -1));
    ASSERT_TRUE(cs___ConfigStoreSaveToFile(full().get(), path.get()));
    // The file is searched as raw bytes, so the result does not depend on the loader.
    std::ifstream in(file);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find(marker), std::string::npos);
    unlink(file.c_str());

    // The change is made on a new options object, and options_ keeps the original for TearDown.
    auto options = pb::adopt(csOptionsCreateFrom(options_.get()));
    csOptionsSetIncludePrivateData(options.ptr(), PB_TRUE);
    csModuleSetOptions(options.get());
    // Gathers again so that the trace's configuration is rebuilt under the new option.
    csConfigGather();
    EXPECT_NE(traced().find(marker), std::string::npos);
}

/* A seeded series of files from the script: after each, the table and the file saved from the
   configuration and read back are what the script predicts. ZN_CONFIG_SERIES=seed:steps runs
   another or a longer one. */
TEST_F(ConfigTest, PythonSeriesPredictsTheTable)
{
    std::string seedSteps = getenv("ZN_CONFIG_SERIES") ? getenv("ZN_CONFIG_SERIES") : "20261213:25";
    // "7:100" gives seed 7 and 100 steps. Without a colon both parts are the whole string, so "7"
    // means seed 7 and 7 steps.
    const std::string seed = seedSteps.substr(0, seedSteps.find(':'));
    const int steps = atoi(seedSteps.substr(seedSteps.find(':') + 1).c_str());
    // mkdtemp replaces the X characters in place, so it needs a writable array.
    char tmpl[4096];
    snprintf(tmpl, sizeof tmpl, "%s/series-XXXXXX", ::testing::TempDir().c_str());
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string dir = tmpl;
    const char *sourceDir = getenv("ZN_SOURCE_DIR");
    const std::string script = std::string(sourceDir ? sourceDir : ".") + "/test/data/cs/config_series.py";
    // Runs the script inside the interpreter with sys.argv filled in, as if started from a command
    // line. The arguments are pasted in as Python source, so callers must quote each string
    // themselves. The first of the pair is true only if Python ran and the script succeeded; the
    // second is its output, used as the failure message.
    auto python = [&](const std::string &args) {
        std::string out;
        bool ok = false;
        const bool ran = pbtest::runPython("import sys\nsys.argv = ['config_series.py', " + args + "]\nexec(open('" +
                                               script + "').read())\n",
                                           &out, &ok);
        return std::make_pair(ran && ok, out);
    };
    const auto generated = python("'generate', '" + dir + "', '" + seed + "', '" + std::to_string(steps) + "'");
    ASSERT_TRUE(generated.first) << generated.second;

    // Both sides of the comparison are written as JSON for the script to read.
    auto writeJson = [](const std::string &file, pbStore *objects) {
        auto json = pb::adopt(pbJsonEncode(pb::adopt(pbJsonConvertFromStore(objects)).get()));
        std::ofstream(file) << std::string((const char *)pbBufferBacking(json.get()), (size_t)pbBufferLength(json.get()));
    };
    /* name -> sort, flags, comment and the configuration with private data. */
    auto describe = [](pbStore *objects) {
        Store out = pb::adopt(pbStoreCreate());
        for (PB_INT i = 0; i < pbStoreLength(objects); i++) {
            auto name = pb::adopt(pbStoreAddressAt(objects, i));
            Store entry = pb::adopt(pbStoreStoreAt(objects, i));
            // Dropped so that a saved entry has the same members as the entries built from the
            // table below.
            pbStoreDelCstr(entry.ptr(), "metaData", -1);
            pbStoreSetStore(out.ptr(), name.get(), entry.get());
        }
        return out;
    };
    for (int n = 0; n < steps; n++) {
        SCOPED_TRACE("step " + std::to_string(n));
        const std::string step = dir + "/step-" + std::to_string(n) + ".qjconfig";
        auto path = pb::adopt(pbPathTryDecodeCstr(step.c_str(), -1));
        Store config = pb::adopt(cs___ConfigStoreLoadFromFile(path.get()));
        // A file without any member is refused as a cut one; it stands for the empty configuration.
        csConfigSetConfig(config ? config.get() : pb::adopt(pbStoreCreate()).get());

        // Built from the live records and objects, not from the stored configuration, so a table
        // and a store that disagree show up as a difference between the two JSON files.
        Store records = pb::adopt(pbStoreCreate());
        auto all = pb::adopt(csObjectTableRecordsVector());
        for (PB_INT i = 0; i < pbVectorLength(all.get()); i++) {
            auto rec = pb::adopt(csObjectRecordFrom(pbVectorObjAt(all.get(), i)));
            auto object = pb::adopt(csObjectRecordObject(rec.get()));
            Store entry = pb::adopt(pbStoreCreate());
            pbStoreSetValueCstr(entry.ptr(), "sort", -1, pb::adopt(pbSortName(pbObjSort(object.get()))).get());
            pbStoreSetValueBoolCstr(entry.ptr(), "visible", -1, csObjectRecordVisible(rec.get()));
            pbStoreSetValueBoolCstr(entry.ptr(), "protected", -1, csObjectRecordProtected(rec.get()));
            pbStoreSetValueBoolCstr(entry.ptr(), "trMark", -1, csObjectRecordTrMark(rec.get()));
            // An object without a comment gets no such member, which keeps it distinct from one
            // with an empty comment.
            if (auto comment = pb::adopt(csObjectRecordComment(rec.get())))
                pbStoreSetValueCstr(entry.ptr(), "comment", -1, comment.get());
            // The last argument asks for private data, to match the saved file, which is written
            // from the full configuration.
            pbStoreSetStoreCstr(entry.ptr(), "config", -1, pb::adopt(csObjectConfig(object.get(), 0, 1)).get());
            pbStoreSetStore(records.ptr(), pb::adopt(csObjectRecordName(rec.get())).get(), entry.get());
        }
        writeJson(dir + "/actual-" + std::to_string(n) + ".json", records.get());

        const std::string savedFile = dir + "/saved-" + std::to_string(n) + ".qjconfig";
        auto savedPath = pb::adopt(pbPathTryDecodeCstr(savedFile.c_str(), -1));
        ASSERT_TRUE(cs___ConfigStoreSaveToFile(full().get(), savedPath.get()));
        // Saved and loaded again before the comparison, so this also covers the file format in
        // both directions.
        Store saved = pb::adopt(cs___ConfigStoreLoadFromFile(savedPath.get()));
        ASSERT_TRUE(saved);
        writeJson(dir + "/saved-" + std::to_string(n) + ".json", describe(sub(saved.get(), "objects").get()).get());
    }
    // Runs once after the last step, on the actual and saved files of all steps together.
    const auto checked = python("'check', '" + dir + "', '" + std::to_string(steps) + "'");
    EXPECT_TRUE(checked.first) << checked.second;
    // On failure the directory stays, with the input and both results of each step for inspection.
    if (!HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace cs_config_test
