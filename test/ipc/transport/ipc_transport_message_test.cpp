/* The IPC messages: the wire vectors, built by the message file and carried as frames by a
   channel both ways; the readers' refusals, one per rule. */
#include <stdint.h>

#include <gtest/gtest.h>

#include "ipc/transport/ipc_transport_channel.h"
#include "ipc/transport/ipc_transport_channel_private.h"
#include "ipc/transport/ipc_transport_message_private.h"
#include "ipc/ipc_test_support.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipc_transport_message_test {
namespace {

using ipctest::buffer;
using ipctest::bytes;
using ipctest::hex;

const std::string kIdentifier = "0123456789ABCDEF0123456789ABCDEF";

pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

/* One message: how it is built, its bytes and its frame's, and what a reader reads back. */
struct Vector {
    const char *name;
    PB_INT type;
    PB_INT number;
    const char *function;
    std::string channel;
    std::string payload;
    std::string message;
    std::string frame;
};

pb::Ref<pbBuffer> build(const Vector &v)
{
    switch (v.type) {
        case IPC___TRANSPORT_MESSAGE_REQUEST:
            return pb::adopt(
                ipc___TransportMessageEncodeRequest(v.number, str(v.function).get(), buffer(v.payload).get()));
        case IPC___TRANSPORT_MESSAGE_RESPONSE:
            return pb::adopt(ipc___TransportMessageEncodeResponse(v.number, buffer(v.payload).get()));
        case IPC___TRANSPORT_MESSAGE_ERROR_RESPONSE:
            return pb::adopt(ipc___TransportMessageEncodeErrorResponse(v.number));
        default:
            return pb::adopt(ipc___TransportMessageEncodeNotify(buffer(v.channel).get(), buffer(v.payload).get()));
    }
}

/* What the reader of the vector's type reads, as text; "refused" when it refuses. */
std::string read(PB_INT type, pbBuffer *message)
{
    PB_INT number = 0;
    pb::Ref<pbString> function;
    pb::Ref<pbBuffer> channel, payload;
    switch (type) {
        case IPC___TRANSPORT_MESSAGE_REQUEST:
            if (!ipc___TransportMessageTryDecodeRequest(message, &number, function.ptr(), payload.ptr())) return "refused";
            return std::to_string(number) + " " + pbtest::utf8(function.get()) + " [" + hex(payload.get()) + "]";
        case IPC___TRANSPORT_MESSAGE_RESPONSE:
            if (!ipc___TransportMessageTryDecodeResponse(message, &number, payload.ptr())) return "refused";
            return std::to_string(number) + " [" + hex(payload.get()) + "]";
        case IPC___TRANSPORT_MESSAGE_ERROR_RESPONSE:
            if (!ipc___TransportMessageTryDecodeErrorResponse(message, &number)) return "refused";
            return std::to_string(number);
        default:
            if (!ipc___TransportMessageTryDecodeNotify(message, channel.ptr(), payload.ptr())) return "refused";
            return ipctest::text(channel.get()) + " [" + hex(payload.get()) + "]";
    }
}

std::string expectedRead(const Vector &v)
{
    switch (v.type) {
        case IPC___TRANSPORT_MESSAGE_REQUEST:
            return std::to_string(v.number) + " " + v.function + " [" + hex(v.payload) + "]";
        case IPC___TRANSPORT_MESSAGE_RESPONSE:
            return std::to_string(v.number) + " [" + hex(v.payload) + "]";
        case IPC___TRANSPORT_MESSAGE_ERROR_RESPONSE:
            return std::to_string(v.number);
        default:
            return v.channel + " [" + hex(v.payload) + "]";
    }
}

const std::vector<Vector> &vectors()
{
    static const std::vector<Vector> table = [] {
        const std::string request = bytes("01 00 01 07 69 70 63 54 69 6d 65 00");
        const std::string notify = bytes("04 01 20") + kIdentifier + bytes("00");
        return std::vector<Vector>{
            {"request ipcTime", 1, 0, "ipcTime", "", "", request, bytes("01 0c") + request},
            {"error response 5", 3, 5, nullptr, "", "", bytes("03 01 05"), bytes("01 03 03 01 05")},
            {"response 300", 2, 300, nullptr, "", "", bytes("02 02 01 2c 00"), bytes("01 05 02 02 01 2c 00")},
            {"response with payload", 2, 7, nullptr, "", "ab", bytes("02 01 07 01 02 61 62"),
             bytes("01 07 02 01 07 01 02 61 62")},
            {"notify", 4, 0, nullptr, kIdentifier, "", notify, bytes("01 24") + notify},
            {"Int -1", 3, -1, nullptr, "", "", bytes("03 81 01"), bytes("01 03 03 81 01")},
            {"Int 255", 3, 255, nullptr, "", "", bytes("03 01 ff"), bytes("01 03 03 01 ff")},
            {"Int 300", 3, 300, nullptr, "", "", bytes("03 02 01 2c"), bytes("01 04 03 02 01 2c")},
            {"Int min", 3, INT64_MIN, nullptr, "", "", bytes("03 88 80 00 00 00 00 00 00 00"),
             bytes("01 0a 03 88 80 00 00 00 00 00 00 00")},
            {"private name, payload", 1, 7, "ipc___Time", "", "ab",
             bytes("01 01 07 01 0a 69 70 63 5f 5f 5f 54 69 6d 65 01 02 61 62"),
             bytes("01 13 01 01 07 01 0a 69 70 63 5f 5f 5f 54 69 6d 65 01 02 61 62")},
        };
    }();
    return table;
}

TEST(TransportMessageTest, VectorsBuildReadAndTravelAsFrames)
{
    for (const Vector &v : vectors()) {
        SCOPED_TRACE(v.name);
        auto message = build(v);
        EXPECT_EQ(hex(message.get()), hex(v.message));
        EXPECT_EQ(ipc___TransportMessageType(message.get()), v.type);
        EXPECT_EQ(read(v.type, message.get()), expectedRead(v));

        // Out: the channel writes the frame in its shortest form.
        ipctest::MemoryPeer out;
        auto sender = pb::adopt(ipcTransportChannelCreateWithTcpChannel(out.channel(), -1, nullptr));
        ipcTransportChannelSend(sender.get(), message.get(), PB_FALSE);
        EXPECT_TRUE(pbtest::waitFor([&] { return out.sent().size() >= v.frame.size(); }, "the frame sent"));
        EXPECT_EQ(hex(out.sent()), hex(v.frame));
        if (v.type == IPC___TRANSPORT_MESSAGE_RESPONSE) {
            // A response's head, and its payload sent where it is: the same frame.
            ipctest::MemoryPeer parts;
            auto partsSender = pb::adopt(ipcTransportChannelCreateWithTcpChannel(parts.channel(), -1, nullptr));
            auto head = pb::adopt(ipc___TransportMessageEncodeResponseHead(v.number, (PB_INT)v.payload.size()));
            ipc___TransportChannelSendParts(partsSender.get(), head.get(), buffer(v.payload).get(), PB_FALSE);
            EXPECT_TRUE(pbtest::waitFor([&] { return parts.sent().size() >= v.frame.size(); }, "the frame sent"));
            EXPECT_EQ(hex(parts.sent()), hex(v.frame));
        }

        // In: the frame gives the message back.
        ipctest::MemoryPeer in;
        auto receiver = pb::adopt(ipcTransportChannelCreateWithTcpChannel(in.channel(), 40000000, nullptr));
        in.feed(v.frame);
        pb::Ref<pbBuffer> got;
        EXPECT_TRUE(ipctest::waitUntil(receiver.get(), [&] {
            if (!got) got = pb::adopt(ipcTransportChannelReceive(receiver.get()));
            return got.get() != nullptr;
        }));
        if (got) EXPECT_EQ(read(v.type, got.get()), expectedRead(v));
    }
}

TEST(TransportMessageTest, ReadersRefuseWhatBreaksARule)
{
    const std::string ipcTime = "01 07 69 70 63 54 69 6d 65";
    const struct {
        const char *name;
        PB_INT reader;
        std::string message;
    } cases[] = {
        {"empty frame: no type byte", 1, ""},
        {"empty frame at the client", 2, ""},
        {"single underscore", 1, bytes("01 00 01 08 69 70 63 5f 54 69 6d 65 00")},
        {"marker before lower case", 1, bytes("01 00 01 0a 69 70 63 5f 5f 5f 74 69 6d 65 00")},
        {"marker at the end", 1, bytes("01 00 01 06 69 70 63 5f 5f 5f 00")},
        {"upper-case first", 1, bytes("01 00 01 07 49 70 63 54 69 6d 65 00")},
        {"empty name", 1, bytes("01 00 00 00")},
        {"trailing byte", 1, bytes("01 00 " + ipcTime + " 00 00")},
        {"payload missing", 1, bytes("01 00 " + ipcTime)},
        {"Int with a leading zero", 1, bytes("01 02 00 05 " + ipcTime + " 00")},
        {"Int head of nine bytes", 3, bytes("03 09 01 00 00 00 00 00 00 00 00")},
        {"negative zero", 3, bytes("03 80")},
        {"Int beyond the word", 3, bytes("03 08 80 00 00 00 00 00 00 00")},
        {"ASCII in three bytes", 1, bytes("01 00 01 07 80 00 69 70 63 54 69 6d 65 00")},
        {"code point above U+10FFFF", 1, bytes("01 00 01 01 91 00 00 00")},
        {"Buffer longer than the rest", 2, bytes("02 00 05 61 62")},
        {"negative Buffer count", 2, bytes("02 00 81 01")},
        {"request at the client", 2, bytes("01 00 " + ipcTime + " 00")},
        {"response at the server", 1, bytes("02 02 01 2c 00")},
        {"unknown type", 1, bytes("05 00")},
        {"error response with trailing byte", 3, bytes("03 01 05 00")},
        {"notify without payload", 4, bytes("04 00")},
    };
    for (const auto &c : cases) EXPECT_EQ(read(c.reader, buffer(c.message).get()), "refused") << c.name;
}

TEST(TransportMessageDeathTest, BuildersTakeOnlyWellFormedArguments)
{
    const std::string file = "source/ipc/transport/ipc_transport_message";
    auto empty = buffer("");
    EXPECT_DEATH(ipc___TransportMessageEncodeRequest(0, str("ipc_Time").get(), empty.get()),
                 pbtest::abortReport(file, "pbNameCamelCaseOk( functionName, PB_TRUE )"));
    EXPECT_DEATH(ipc___TransportMessageEncodeResponse(0, nullptr), pbtest::abortReport(file, "payload"));
}

}  // namespace
}  // namespace ipc_transport_message_test
