/* Helpers of the misc tests over IPC (misc_ipc_test_support.h). */
#include "misc_ipc_test_support.h"

#include <stdlib.h>

#include <sstream>

#include <gtest/gtest.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_address.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace misctest {

namespace {

// Drives one long-lived python child: requests go out as a JSON command on one line, and its text
// output comes back as answers. The constructor waits for the greeting, and every call then waits
// for an end mark carrying a running number. An offset into the child's output, shared by the
// constructor and the calls, marks what has been read, so calls must follow one another and not
// overlap. The remaining functions render stores as lines, JSON or hex.
std::string jsonText(const std::string &text)
{
    std::string out = "\"";
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
    // characters; they are copied unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += {'\\', (char)c};
        else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else
            out += (char)c;
    }
    return out + "\"";
}

void linesOf(pbStore *store, const std::string &prefix, std::vector<std::string> *out)
{
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        const std::string path = prefix + pbtest::textOf(pbStoreAddressAt(store, i));
        if (auto value = pb::adopt(pbStoreValueAt(store, i))) out->push_back(path + "=" + pbtest::utf8(value.get()));
        // The path so far becomes the prefix: value 1 at address b inside sub-store a gives
        // "a/b=1".
        if (auto sub = pb::adopt(pbStoreStoreAt(store, i))) linesOf(sub.get(), path + "/", out);
    }
}

}  // namespace

IpcClient::IpcClient(PB_INT port)
{
    const ipctest::TlsCredentials &c = ipctest::tlsCredentials();
    const char *root = getenv("ZN_SOURCE_DIR");
    child_ = std::make_unique<instest::Child>(
        std::vector<std::string>{"/usr/bin/python3", std::string(root ? root : ".") + "/test/misc/misc_ipc_client.py",
                                 "127.0.0.1", std::to_string(port), c.clientCert, c.clientKey},
        instest::ChildIo{.input = "", .output = "", .errorsToo = true});
    connected_ = child_->waitOutput("connected\n");
    // Ten is the length of the greeting with its newline, so reading starts right behind it.
    taken_ = child_->output().find("connected\n") + 10;
}

std::vector<IpcAnswer> IpcClient::call(const std::vector<IpcRequest> &requests, const std::string &check,
                                       std::string *checked)
{
    std::string command = "{\"requests\": [";
    for (size_t i = 0; i < requests.size(); i++) {
        const IpcRequest &r = requests[i];
        command += (i ? ", " : "") + std::string("{\"fn\": ") + jsonText(r.function);
        // A non-empty storeJson wins over the payload and is inserted as it stands, so it must be
        // valid JSON without line breaks.
        command += r.storeJson.empty() ? ", \"payload\": " + jsonText(r.payloadHex) : ", \"store\": " + r.storeJson;
        command += "}";
    }
    command += "]";
    if (!check.empty()) command += ", \"check\": " + jsonText(check);
    child_->write(command + "}\n");
    // The whole answer at once: a line at a time polls the output file for each.
    const std::string end = "\n. " + std::to_string(++commands_) + "\n";
    // The first call waits for ". 1", the second for ". 2", so the mark of an earlier call cannot
    // end this wait.
    EXPECT_TRUE(child_->waitOutput(end)) << child_->output().substr(taken_);
    const std::string output = child_->output();
    const size_t stop = output.find(end, taken_);
    // The added 1 keeps the newline ending the last answer line. Without the mark the block is
    // empty and the size check below reports the lost answers.
    std::istringstream block(stop == std::string::npos ? "" : output.substr(taken_, stop + 1 - taken_));
    taken_ = stop == std::string::npos ? output.size() : stop + end.size();
    std::vector<IpcAnswer> answers;
    for (std::string line; std::getline(block, line);) {
        if (line.rfind("R ", 0) == 0) {
            std::istringstream in(line.substr(2));
            size_t number = 0, count = 0;
            IpcAnswer answer;
            in >> number >> answer.outcome >> count;
            // A header such as "R 0 ok 2" owns the next two lines. Taking them here keeps a store
            // line that itself starts with "R " from being read as a header.
            for (size_t i = 0; i < count && std::getline(block, line); i++) answer.lines.push_back(line);
            answers.push_back(answer);
        } else if (checked) {
            *checked = line;
        } else {
            ADD_FAILURE() << "client: " << line;
        }
    }
    EXPECT_EQ(answers.size(), requests.size());
    return answers;
}

std::vector<std::string> storeLines(pbStore *store)
{
    std::vector<std::string> out;
    linesOf(store, "", &out);
    return out;
}

std::string storeJson(pbStore *store)
{
    std::string out = "{";
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        if (i) out += ", ";
        out += jsonText(pbtest::textOf(pbStoreAddressAt(store, i))) + ": ";
        // A sub-store becomes a nested object, anything else a quoted text: {"a": "1", "b": {"c":
        // "2"}}.
        if (auto sub = pb::adopt(pbStoreStoreAt(store, i)))
            out += storeJson(sub.get());
        else
            out += jsonText(pbtest::textOf(pbStoreValueAt(store, i)));
    }
    return out + "}";
}

std::string storePayloadHex(pbStore *store)
{
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeStore(encoder.get(), store);
    auto buffer = pb::adopt(pbEncoderBuffer(encoder.get()));
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Points into the buffer, which has to outlive the loop.
    const uint8_t *bytes = pbBufferBacking(buffer.get());
    for (PB_INT i = 0; i < pbBufferLength(buffer.get()); i++) {
        const unsigned b = bytes[i];
        // High half first: byte 0x1f gives "1f".
        out += {digits[b >> 4], digits[b & 15]};
    }
    return out;
}

}  // namespace misctest
