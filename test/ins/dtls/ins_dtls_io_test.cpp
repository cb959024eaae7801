/* The DTLS io: both queues deliver oldest first, the alerts follow whether a queue holds a
   datagram, a queue keeps at most 256 datagrams, and null arguments abort. */
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ins/dtls/ins_dtls_io.h"
#include "ins/dtls/ins_dtls_io_private.h"
#include "ins/support/ins_dtls_io_test_support.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ins_dtls_io_test {
namespace {

using instest::packet;
using instest::payloadOf;

/* One direction of the io as its two ends and its alert. */
struct Side {
    const char *name;
    // The tests pass a packet that is released at the end of the same statement, so the queue has
    // to keep it alive by itself until it is read.
    void (*write)(insDtlsIo *, inUdpPacket *);
    // Hands the caller a reference to release, or null when the queue is empty.
    inUdpPacket *(*read)(insDtlsIo *);
    PB_BOOL (*readable)(insDtlsIo *);
    bool (*alertSet)(insDtlsIo *);
};

// Each row pairs the write and the read of one queue with that queue's own alert, so a single test
// body checks both directions.
const Side kSides[] = {
    {"receive", insDtlsIoReceiveWrite, ins___DtlsIoReceiveRead, ins___DtlsIoReceiveReadable, instest::receiveAlertSet},
    {"send", ins___DtlsIoSendWrite, insDtlsIoSendRead, insDtlsIoSendReadable, instest::sendAlertSet},
};

// Takes one datagram out of the queue, so each call changes what the next one sees. An empty queue
// gives the text "(null)", which no test uses as a payload.
std::string readPayload(const Side &side, insDtlsIo *io)
{
    // Adopting releases the packet on return, after its payload has been copied into the string.
    auto p = pb::adopt(side.read(io));
    return p ? payloadOf(p.get()) : "(null)";
}

TEST(InsDtlsIoTest, QueuesDeliverOldestFirstAndAlertWhileNotEmpty)
{
    auto remote = instest::udpAddress("192.0.2.1", 4433);
    for (const Side &side : kSides) {
        SCOPED_TRACE(side.name);
        auto io = pb::adopt(insDtlsIoCreate());
        // Reading an empty queue gives null at once and must not set the alert, which the next
        // lines check.
        EXPECT_EQ(readPayload(side, io.get()), "(null)");
        EXPECT_FALSE(side.readable(io.get()));
        EXPECT_FALSE(side.alertSet(io.get()));

        side.write(io.get(), packet(remote.get(), "one").get());
        side.write(io.get(), packet(remote.get(), "two").get());
        EXPECT_TRUE(side.alertSet(io.get()));
        EXPECT_EQ(readPayload(side, io.get()), "one");
        // "two" is still queued, so taking "one" must not clear the alert; only the read that
        // empties the queue does.
        EXPECT_TRUE(side.alertSet(io.get()));
        EXPECT_TRUE(side.readable(io.get()));
        EXPECT_EQ(readPayload(side, io.get()), "two");
        EXPECT_FALSE(side.alertSet(io.get()));
        EXPECT_FALSE(side.readable(io.get()));
        EXPECT_EQ(readPayload(side, io.get()), "(null)");
        EXPECT_FALSE(side.alertSet(io.get()));
    }
}

TEST(InsDtlsIoTest, OtherSideStaysEmpty)
{
    auto remote = instest::udpAddress("192.0.2.1", 4433);
    auto io = pb::adopt(insDtlsIoCreate());
    // With a datagram in the receive queue alone, the send queue must show neither data nor an
    // alert. Later both hold one, and each read must return its own.
    insDtlsIoReceiveWrite(io.get(), packet(remote.get(), "in").get());
    EXPECT_FALSE(insDtlsIoSendReadable(io.get()));
    EXPECT_FALSE(instest::sendAlertSet(io.get()));
    ins___DtlsIoSendWrite(io.get(), packet(remote.get(), "out").get());
    EXPECT_EQ(payloadOf(pb::adopt(ins___DtlsIoReceiveRead(io.get())).get()), "in");
    EXPECT_EQ(payloadOf(pb::adopt(insDtlsIoSendRead(io.get())).get()), "out");
}

TEST(InsDtlsIoTest, FullQueueDropsWhatArrivesLater)
{
    auto remote = instest::udpAddress("192.0.2.1", 4433);
    for (const Side &side : kSides) {
        SCOPED_TRACE(side.name);
        auto io = pb::adopt(insDtlsIoCreate());
        // Far more than the queue holds: "0" to "255" stay, and "256" to "99999" are dropped
        // without blocking the writer or aborting.
        for (int i = 0; i < 100000; i++) side.write(io.get(), packet(remote.get(), std::to_string(i)).get());
        for (int i = 0; i < 256; i++) ASSERT_EQ(readPayload(side, io.get()), std::to_string(i));
        EXPECT_EQ(readPayload(side, io.get()), "(null)");
        EXPECT_FALSE(side.alertSet(io.get()));
        // The limit counts what is queued now, not what was ever written, so a drained queue takes
        // datagrams again.
        side.write(io.get(), packet(remote.get(), "again").get());
        EXPECT_EQ(readPayload(side, io.get()), "again");
    }
}

TEST(InsDtlsIoConcurrencyTest, ReaderSeesEveryDatagramOfAWriterThreadInOrder)
{
    auto remote = instest::udpAddress("192.0.2.1", 4433);
    for (const Side &side : kSides) {
        SCOPED_TRACE(side.name);
        auto io = pb::adopt(insDtlsIoCreate());
        constexpr int kCount = 200;  // below the bound: none is dropped
        std::thread writer([&] {
            for (int i = 0; i < kCount; i++) side.write(io.get(), packet(remote.get(), std::to_string(i)).get());
        });
        // Both the number of datagrams read and the payload expected next, so a lost, repeated or
        // swapped datagram shows as a mismatch.
        int next = 0;
        // Bounds the loop, so a missing datagram fails the count below instead of hanging the
        // test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(pbtest::waitBoundMs);
        while (next < kCount && std::chrono::steady_clock::now() < deadline) {
            auto p = pb::adopt(side.read(io.get()));
            if (!p) {
                // Null only means that the writer is behind at this moment, so the reader gives up
                // its time slice and tries again.
                std::this_thread::yield();
                continue;
            }
            ASSERT_EQ(payloadOf(p.get()), std::to_string(next));
            next++;
        }
        writer.join();
        EXPECT_EQ(next, kCount);
        // Checked after the join, when no write can set the alert again; with all 200 datagrams
        // read it must be clear.
        EXPECT_FALSE(side.alertSet(io.get()));
    }
}

TEST(InsDtlsIoDeathTest, NullArgumentsAbort)
{
    auto io = pb::adopt(insDtlsIoCreate());
    auto p = packet(instest::udpAddress("192.0.2.1", 1).get(), "x");
    // Together with the argument's name this forms the abort report each case must print, so an
    // abort from another place does not pass.
    const std::string file = "source/ins/dtls/ins_dtls_io";
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"receive write, null io", [&] { insDtlsIoReceiveWrite(nullptr, p.get()); }, "io"},
        {"receive write, null packet", [&] { insDtlsIoReceiveWrite(io.get(), nullptr); }, "packet"},
        {"send write, null packet", [&] { ins___DtlsIoSendWrite(io.get(), nullptr); }, "packet"},
        {"receive read, null io", [] { ins___DtlsIoReceiveRead(nullptr); }, "io"},
        {"send read, null io", [] { insDtlsIoSendRead(nullptr); }, "io"},
        {"send readable, null io", [] { insDtlsIoSendReadable(nullptr); }, "io"},
    };
    // EXPECT_DEATH runs the call in a child process, so io and p stay usable for the cases that
    // follow.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.what;
}

}  // namespace
}  // namespace ins_dtls_io_test
