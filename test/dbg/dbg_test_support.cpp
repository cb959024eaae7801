/* Helpers of the dbg tests (dbg_test_support.h). */
#include "dbg/dbg_test_support.h"

#include <stdlib.h>

#include <sstream>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "ipc/support/ipc_tls_server_test_support.h"
#include "pb/base/pb_store_address.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "res/res_name.h"
#include "res/res_root.h"
#include "support/pb_test_support.h"

namespace dbgtest {

namespace {

using crytest::str;

// Walks the store depth first and writes one line for each value, with the keys of the outer
// stores joined by "/": a store with a "1" and b { c "2" } gives "a=1" and "b/c=2". An empty
// sub-store leaves no line.
void linesOf(pbStore *store, const std::string &prefix, std::vector<std::string> *out)
{
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        const std::string path = prefix + pbtest::textOf(pbStoreAddressAt(store, i));
        if (auto value = pb::adopt(pbStoreValueAt(store, i))) out->push_back(path + "=" + pbtest::utf8(value.get()));
        if (auto sub = pb::adopt(pbStoreStoreAt(store, i))) linesOf(sub.get(), path + "/", out);
    }
}

}  // namespace

IpcClient::IpcClient(PB_INT port, Identity identity)
{
    const ipctest::TlsCredentials &c = ipctest::tlsCredentials();
    const char *root = getenv("ZN_SOURCE_DIR");
    // Certificate and key are chosen by the same identity and so belong together; for kNone the
    // client gets the literal word "none" in both places.
    const std::string cert = identity == Identity::kPinned ? c.clientCert
                             : identity == Identity::kStranger ? c.strangerCert
                                                                : "none";
    const std::string key = identity == Identity::kPinned ? c.clientKey
                            : identity == Identity::kStranger ? c.strangerKey
                                                               : "none";
    child_ = std::make_unique<instest::Child>(
        std::vector<std::string>{"/usr/bin/python3", std::string(root ? root : ".") + "/test/dbg/dbg_ipc_client.py",
                                 "127.0.0.1", std::to_string(port), cert, key},
        instest::ChildIo{.input = "", .output = "", .errorsToo = true});
    connected_ = child_->waitOutput("connected\n");
    // The 10 is the length of "connected\n", so the first call starts reading right behind that
    // line.
    taken_ = child_->output().find("connected\n") + 10;
}

std::vector<IpcAnswer> IpcClient::call(const std::vector<IpcRequest> &requests)
{
    // Nothing is escaped here, so function names and payloads must be free of quotes and
    // backslashes; hex payloads are.
    std::string command = "{\"requests\": [";
    for (size_t i = 0; i < requests.size(); i++)
        command += (i ? ", " : "") + std::string("{\"fn\": \"") + requests[i].first + "\", \"payload\": \"" +
                   requests[i].second + "\"}";
    child_->write(command + "]}\n");
    // The whole answer at once: a line at a time polls the output file for each.
    const std::string end = "\n. " + std::to_string(++commands_) + "\n";
    // Either the numbered end line or "closed" ends the wait, so a dropped connection does not run
    // into the timeout. Searching from taken_ keeps the answers of earlier calls out.
    EXPECT_TRUE(pbtest::waitFor([&] {
        const std::string out = child_->output();
        return out.find(end, taken_) != std::string::npos || out.find("closed\n", taken_) != std::string::npos;
    }, "the client's answers"));
    const std::string output = child_->output();
    // A closed connection wins even over answers that came before it. taken_ stays where it is, so
    // a later call finds the same "closed" again.
    if (output.find("closed\n", taken_) != std::string::npos) return {IpcAnswer{"closed", {}}};
    const size_t stop = output.find(end, taken_);
    // The end marker begins with the newline of the last answer line; the + 1 keeps that newline
    // in the block. After a timeout the block is empty and the count check below fails.
    std::istringstream block(stop == std::string::npos ? "" : output.substr(taken_, stop + 1 - taken_));
    taken_ = stop == std::string::npos ? output.size() : stop + end.size();
    std::vector<IpcAnswer> answers;
    for (std::string line; std::getline(block, line);) {
        if (line.rfind("R ", 0) != 0) {
            ADD_FAILURE() << "client: " << line;
            continue;
        }
        // A header such as "R 0 ok 2" gives the outcome "ok" and takes the next two lines as the
        // answer's own; the number is read only to get past it.
        std::istringstream in(line.substr(2));
        size_t number = 0, count = 0;
        IpcAnswer answer;
        in >> number >> answer.outcome >> count;
        for (size_t i = 0; i < count && std::getline(block, line); i++) answer.lines.push_back(line);
        answers.push_back(answer);
    }
    // A wrong count is reported but the answers are returned as they are, so ask() throws from
    // at(0) when there are none.
    EXPECT_EQ(answers.size(), requests.size());
    return answers;
}

pb::Ref<pbString> str(const char *text) { return crytest::str(text); }

std::string hexOf(pbBuffer *buffer)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const uint8_t *bytes = pbBufferBacking(buffer);
    // High half first: the byte 0xAF becomes "af".
    for (PB_INT i = 0; i < pbBufferLength(buffer); i++) out += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return out;
}

std::string storeHex(pbStore *store) { return hexOf(pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(store)).get()); }

std::vector<std::string> storeLines(pbStore *store)
{
    std::vector<std::string> out;
    linesOf(store, "", &out);
    return out;
}

std::string outputCheck(const std::vector<std::string> &args)
{
    const char *root = getenv("ZN_SOURCE_DIR");
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(root ? root : ".") + "/test/dbg/dbg_output_check.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    instest::Child child(argv);
    const int status = child.wait();
    // A failed script gives "status N: " and its output, so a comparison with the expected lines
    // fails and shows the reason.
    return status == 0 ? child.output() : "status " + std::to_string(status) + ": " + child.output();
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string traceRoot()
{
    auto name = pb::adopt(resNameCreate(RES_ROOT_TRACE));
    auto path = pb::adopt(resNameTryResolve(name.get()));
    return path ? pbtest::textOf(pbPathTryEncode(path.get())) : "";
}

}  // namespace dbgtest
