/* The transport channel over a TCP channel whose far end is in memory: frames cut from reads of
   any size, the frame limits and the maximum frame size from 0 up, the order of sends around the
   connection's states, the bounds of both queues, the trace texts, and misuse. */
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/transport/ipc_transport_channel.h"
#include "ipc/transport/ipc_transport_channel_private.h"
#include "ipc/ipc_test_support.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace ipc_transport_channel_test {
namespace {

using ipctest::bytes;
using ipctest::frame;
using ipctest::MemoryPeer;

// The peer must outlive the channel, so the tests declare it first. The default maximum of -1
// means no limit.
pb::Ref<ipcTransportChannel> channelOn(MemoryPeer &peer, PB_INT maxFrameSize = -1)
{
    return pb::adopt(ipcTransportChannelCreateWithTcpChannel(peer.channel(), maxFrameSize, nullptr));
}

/* Waits until a payload came (its hex in brackets) or the channel ended ("error" or "end"). */
std::string outcome(ipcTransportChannel *chan, int ms = 10000)
{
    std::string got;
    ipctest::takeUntil(chan, [&] {
        got += ipctest::takeAll(chan);
        return !got.empty();
    }, ms);
    // A payload wins over an error that followed it, and the error is asked before the end because
    // a failed channel has ended too; "nothing" means that the time ran out.
    if (!got.empty()) return got;
    if (ipcTransportChannelError(chan)) return "error";
    return ipcTransportChannelEnd(chan) ? "end" : "nothing";
}

/* Whether an alertable added now fires at once, that is, whether the receive alert is set. */
bool receiveAlertSet(ipcTransportChannel *chan)
{
    auto fired = pb::adopt(pbSignalCreate());
    auto alertable = pb::adopt(pbAlertableCreateWithSignal(fired.get()));
    ipcTransportChannelReceiveAddAlertable(chan, alertable.get());
    const bool set = pbSignalAsserted(fired.get());
    ipcTransportChannelReceiveDelAlertable(chan, alertable.get());
    return set;
}

// A frame is one byte giving the number of length bytes, the length in that many bytes with the
// highest first, and the payload: 01 05 and five bytes, or 00 alone for an empty one. chunk is the
// most the peer hands over per read, so cuts fall inside the length, inside the payload or
// nowhere. In the last case 300 is 0x012c, so the three bytes 02 01 2c are the whole head and no
// payload may come out.
TEST(TransportChannelTest, FramesAreCutFromReadsOfAnySize)
{
    const std::string five = bytes("61 62 63 64 65");
    const struct {
        const char *name;
        size_t chunk;
        std::string input;
        std::string payloads;
    } cases[] = {
        {"one byte per read", 1, frame(five), "[61 62 63 64 65]"},
        {"three frames in one read", 1 << 20, frame("a") + frame("") + frame("bc"), "[61]|[]|[62 63]"},
        {"empty frame", 1 << 20, bytes("00"), "[]"},
        {"leading zeros in the length", 1 << 20, bytes("02 00 05") + five, "[61 62 63 64 65]"},
        {"eight length bytes", 3, bytes("08 00 00 00 00 00 00 00 02 68 69"), "[68 69]"},
        {"a frame split after its length", 2, frame(std::string(300, 'x')).substr(0, 3), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPeer peer({.chunk = c.chunk});
        auto chan = channelOn(peer, 1000);
        peer.feed(c.input);
        // Without this wait the case that expects no payload would pass before the channel had
        // read a byte.
        ASSERT_TRUE(pbtest::waitFor([&] { return peer.fed() == c.input.size(); }, "every byte read"));
        std::string got;
        EXPECT_TRUE(ipctest::waitUntil(chan.get(), [&] {
            const std::string more = ipctest::takeAll(chan.get());
            // Payloads may come in one take or in several; joining the takes with the bar used
            // inside a take gives the same text either way.
            got += (got.empty() || more.empty() ? "" : "|") + more;
            return got.size() >= c.payloads.size();
        }));
        EXPECT_EQ(got, c.payloads);
        EXPECT_FALSE(ipcTransportChannelEnd(chan.get()));
    }
}

/* Bytes that tell a frame's place and its offset apart. */
std::string pattern(size_t size, int seed)
{
    std::string out(size, '\0');
    // The i / 251 term breaks the period of 256 that i * 7 has alone: with seed 0, byte 0 is 0 and
    // byte 256 is 1792 + 1, which is 1 after the mask. The seed shifts the whole run by 13, so
    // that swapped frames differ as well.
    for (size_t i = 0; i < size; i++) out[i] = (char)((i * 7 + i / 251 + (size_t)seed * 13) & 0xFF);
    return out;
}

// The index of a frame is the seed of its pattern. In the last case the maximum lies just above
// the larger frame: 100000 needs three length bytes, which makes 1 + 3 + 100000 = 100004 bytes
// against 100005. In the mixed case the large frame has 20003 bytes, more than 25 reads of 777.
TEST(TransportChannelTest, LargePayloadsArriveWholeFromReadsOfAnySize)
{
    const struct {
        const char *name;
        std::vector<size_t> sizes;
        size_t chunk;
        PB_INT max;
    } cases[] = {
        {"around the size read into a block of its own", {16383, 16384, 16385}, 1 << 20, -1},
        {"a large frame between small ones", {5, 20000, 0, 7}, 777, -1},
        {"large frames back to back", {70000, 65536, 70000}, 65536, -1},
        {"past its first block", {(3u << 20) + 5, 3}, 1 << 20, -1},
        {"under a maximum", {100000, 9}, 4096, 100005},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPeer peer({.chunk = c.chunk});
        auto chan = channelOn(peer, c.max);
        std::string input;
        for (size_t i = 0; i < c.sizes.size(); i++) input += frame(pattern(c.sizes[i], (int)i));
        peer.feed(input);
        std::vector<std::string> got;
        EXPECT_TRUE(ipctest::waitUntil(chan.get(), [&] {
            // An empty payload is a buffer of length 0, not null, so it does not stop the loop.
            while (auto payload = pb::adopt(ipcTransportChannelReceive(chan.get())))
                got.push_back(ipctest::text(payload.get()));
            return got.size() >= c.sizes.size();
        }));
        ASSERT_EQ(got.size(), c.sizes.size());
        // EXPECT_EQ would print the payloads on a mismatch, megabytes of them; a comparison inside
        // EXPECT_TRUE keeps the report to the frame's number.
        for (size_t i = 0; i < got.size(); i++) EXPECT_TRUE(got[i] == pattern(c.sizes[i], (int)i)) << "frame " << i;
        EXPECT_FALSE(ipcTransportChannelEnd(chan.get()));
    }
}

// The whole frame is 7 bytes, 01 05 and hello. Six are fed and known to be read before the first
// take, so its empty result shows that an unfinished frame is held back, not that it had yet to
// arrive. The last take shows that the payload does not come twice.
TEST(TransportChannelTest, AFrameArrivingBytewiseIsDeliveredOnceAfterItsLastByte)
{
    MemoryPeer peer({.chunk = 1});
    auto chan = channelOn(peer, 100);
    const std::string whole = frame("hello");
    peer.feed(whole.substr(0, whole.size() - 1));
    ASSERT_TRUE(pbtest::waitFor([&] { return peer.fed() == whole.size() - 1; }, "all but the last byte read"));
    EXPECT_EQ(ipctest::takeAll(chan.get()), "");
    peer.feed(whole.substr(whole.size() - 1));
    EXPECT_EQ(outcome(chan.get()), "[68 65 6c 6c 6f]");
    EXPECT_EQ(ipctest::takeAll(chan.get()), "");
}

TEST(TransportChannelTest, TheReceiveAlertStaysSetUntilTheLastPayloadIsTaken)
{
    MemoryPeer peer;
    auto chan = channelOn(peer);
    peer.feed(frame("1") + frame("2") + frame("3"));
    // Counts the queue without taking from it, so that all three payloads are waiting when the
    // loop begins.
    ASSERT_TRUE(ipctest::waitUntil(chan.get(), [&] {
        PB_INT queued = 0;
        ipc___TransportChannelReceiveQueued(chan.get(), &queued, nullptr);
        return queued == 3;
    }));
    for (const char *expected : {"1", "2", "3"}) {
        // Asked with three, two and one payload waiting: a take must leave the alert set for the
        // rest, or an owner that takes one payload per alert would stall.
        EXPECT_TRUE(receiveAlertSet(chan.get())) << expected;
        auto payload = pb::adopt(ipcTransportChannelReceive(chan.get()));
        ASSERT_TRUE(payload);
        EXPECT_EQ(ipctest::text(payload.get()), expected);
    }
    EXPECT_FALSE(receiveAlertSet(chan.get()));
    EXPECT_FALSE(ipcTransportChannelReceive(chan.get()));
}

/* A maximum below nine once waited for length bytes it could not read, re-alerted at once by the
   data still pending: each frame must be delivered or end the channel with an error, now. */
TEST(TransportChannelTest, EveryMaximumFromZeroDeliversOrFails)
{
    const struct {
        const char *name;
        std::string frame;
        PB_INT lengthBytes, payloadBytes;
        const char *payload;
    } frames[] = {
        {"00", bytes("00"), 0, 0, "[]"},
        {"01 05", bytes("01 05 61 62 63 64 65"), 1, 5, "[61 62 63 64 65]"},
        {"08", bytes("08 00 00 00 00 00 00 00 00"), 8, 0, "[]"},
    };
    for (PB_INT max = 0; max <= 9; max++) {
        for (const auto &f : frames) {
            for (size_t chunk : {(size_t)1, (size_t)1 << 20}) {
                SCOPED_TRACE("M " + std::to_string(max) + ", frame " + f.name + ", reads of " + std::to_string(chunk));
                MemoryPeer peer({.chunk = chunk});
                auto chan = channelOn(peer, max);
                peer.feed(f.frame);
                // The maximum covers the whole frame with its first byte, so a frame fits when 1 +
                // lengthBytes + payloadBytes <= max. For 01 05 that sum is 7: it fails at 6 and
                // arrives at 7. The lone 00 needs a maximum of 1, and the frame beginning with 08
                // needs 9.
                const bool fits = f.lengthBytes + f.payloadBytes < max;
                EXPECT_EQ(outcome(chan.get()), fits ? f.payload : "error");
            }
        }
    }
}

// A first byte above 8 is refused, and a length of 2^63 does not fit a signed 64-bit integer. The
// length that waits is 0x7ffffffffffffff6, which with the 9 bytes before the payload makes
// 0x7fffffffffffffff, so the size of the whole frame still fits. At a maximum of 8, a payload of 6
// makes 1 + 1 + 6 = 8 bytes and passes, and one of 7 makes 9 and fails.
TEST(TransportChannelTest, FrameLimitsEndTheChannelWithAnError)
{
    const struct {
        const char *name;
        PB_INT max;
        std::string input;
        const char *outcome;
    } cases[] = {
        {"first byte 09", -1, bytes("09"), "error"},
        {"first byte 81", -1, bytes("81 05"), "error"},
        {"length of 2^63", -1, bytes("08 80 00 00 00 00 00 00 00"), "error"},
        {"no maximum: the largest length waits", -1, bytes("08 7f ff ff ff ff ff ff f6 00"), "nothing"},
        {"whole frame at the maximum", 8, bytes("01 06 61 62 63 64 65 66"), "[61 62 63 64 65 66]"},
        {"one byte more", 8, bytes("01 07 61 62 63 64 65 66 67"), "error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPeer peer;
        auto chan = channelOn(peer, c.max);
        peer.feed(c.input);
        // Waiting for nothing takes the full time, so that case gets a short one; the others
        // return as soon as something happens.
        EXPECT_EQ(outcome(chan.get(), std::string(c.outcome) == "nothing" ? 300 : 10000), c.outcome);
        if (std::string(c.outcome) == "error") EXPECT_TRUE(ipcTransportChannelEnd(chan.get()));
    }
}

TEST(TransportChannelTest, AtFortyMillionAnExactFrameIsTakenAndOneByteMoreIsNot)
{
    const PB_INT max = 40000000;
    for (PB_INT extra : {0, 1}) {
        SCOPED_TRACE(extra);
        // 39999995 is above 0xffffff, so its length takes four bytes and the frame comes to
        // exactly max; with extra it is 40000001.
        const PB_INT payload = max - 5 + extra;  // 1 + 4 length bytes
        MemoryPeer peer;
        auto chan = channelOn(peer, max);
        peer.feed(frame(std::string((size_t)payload, 'z')));
        const pb::Ref<pbBuffer> got = ipctest::takeFirst(chan.get());
        if (extra) {
            EXPECT_FALSE(got);
            EXPECT_TRUE(ipcTransportChannelError(chan.get()));
        } else {
            ASSERT_TRUE(got);
            EXPECT_EQ(pbBufferLength(got.get()), payload);
        }
    }
}

// Before the connection is active, sends are queued in their order, and activation writes them
// out. After the end a send is still accepted but stays queued: "late" leaves 1 + 1 + 4 = 6 bytes
// pending, and the peer sees none of them.
TEST(TransportChannelTest, SendsWaitForActiveAndStopAtTheEnd)
{
    MemoryPeer peer({.active = false});
    auto chan = channelOn(peer);
    ipcTransportChannelSend(chan.get(), ipctest::buffer("one").get(), PB_FALSE);
    ipcTransportChannelSend(chan.get(), ipctest::buffer("").get(), PB_TRUE);
    ipcTransportChannelSend(chan.get(), ipctest::buffer("three").get(), PB_FALSE);
    EXPECT_FALSE(ipcTransportChannelActive(chan.get()));
    EXPECT_EQ(peer.sent(), "");
    peer.activate();
    const std::string expected = frame("one") + frame("") + frame("three");
    EXPECT_TRUE(pbtest::waitFor([&] { return peer.sent().size() >= expected.size(); }, "three frames sent"));
    EXPECT_EQ(peer.sent(), expected);
    EXPECT_TRUE(ipcTransportChannelActive(chan.get()));

    peer.end(false);
    ASSERT_TRUE(ipctest::waitUntil(chan.get(), [&] { return ipcTransportChannelEnd(chan.get()) != 0; }));
    ipcTransportChannelSend(chan.get(), ipctest::buffer("late").get(), PB_FALSE);
    EXPECT_EQ(ipc___TransportChannelSendPending(chan.get()), (PB_INT)frame("late").size());
    EXPECT_EQ(peer.sent(), expected);
}

TEST(TransportChannelTest, AnIdleActiveChannelWritesBeforeSendReturns)
{
    MemoryPeer peer;
    auto chan = channelOn(peer);
    ASSERT_TRUE(ipcTransportChannelActive(chan.get()));
    ipcTransportChannelSend(chan.get(), ipctest::buffer("now").get(), PB_FALSE);
    // Checked without waiting: with an active connection and nothing queued ahead, the bytes are
    // out by the time the send call returns.
    EXPECT_EQ(peer.sent(), frame("now"));
    EXPECT_EQ(ipc___TransportChannelSendPending(chan.get()), 0);
}

/* Sends under a hold wait for its release and then leave in one write, on an active channel at
   once and on one not yet active when it becomes active; without a hold each is its own write. */
TEST(TransportChannelTest, SendsUnderAHoldLeaveTogetherAtItsRelease)
{
    // The frames have 5, 1 and 7 bytes, 13 in all, which is also the pending count under the hold,
    // as that count includes the length bytes.
    const std::string expected = frame("one") + frame("") + frame("three");
    auto sendThree = [](ipcTransportChannel *chan) {
        ipcTransportChannelSend(chan, ipctest::buffer("one").get(), PB_FALSE);
        ipcTransportChannelSend(chan, ipctest::buffer("").get(), PB_FALSE);
        ipcTransportChannelSend(chan, ipctest::buffer("three").get(), PB_FALSE);
    };
    for (bool active : {true, false}) {
        SCOPED_TRACE(active);
        MemoryPeer peer({.active = active});
        auto chan = channelOn(peer);
        ipc___TransportChannelSendHold(chan.get());
        sendThree(chan.get());
        EXPECT_EQ(peer.sent(), "");
        EXPECT_EQ(ipc___TransportChannelSendPending(chan.get()), (PB_INT)expected.size());
        ipc___TransportChannelSendRelease(chan.get());
        // Releasing the hold does not write on a channel that is not active; the batch stays
        // queued until activation.
        if (!active) {
            EXPECT_EQ(peer.sent(), "");
            peer.activate();
        }
        EXPECT_TRUE(pbtest::waitFor([&] { return peer.sent().size() >= expected.size(); }, "three frames sent"));
        EXPECT_EQ(peer.sent(), expected);
        EXPECT_EQ(peer.writes(), 1u);
    }
    MemoryPeer peer;
    auto chan = channelOn(peer);
    sendThree(chan.get());
    EXPECT_EQ(peer.sent(), expected);
    EXPECT_EQ(peer.writes(), 3u);
}

/* A message larger than a batch is not copied into one: the batch before it ends with its head (and
   its bytes before a tail of its own), the message or its tail leaves from its own bytes, and what
   follows goes on in a batch of its own; on the wire, the frames in order, a partial write resumed
   where it stopped. A message sent in parts is framed as one. */
TEST(TransportChannelTest, ALargeMessageLeavesFromItsOwnBytesBetweenBatches)
{
    const std::string large(70000, 'L');
    // Before the L bytes stand 5 bytes for the first frame, 4 for the head of the second, as 70004
    // needs three length bytes, and the 4 of "head". A send room of 30000 therefore stops the
    // write in the midst of the large message.
    const std::string expected = frame("one") + frame("head" + large) + frame("three");
    for (bool parts : {false, true}) {
        for (long room : {-1L, 30000L}) {
            SCOPED_TRACE(std::to_string(parts) + " " + std::to_string(room));
            MemoryPeer peer({.sendRoom = room});
            auto chan = channelOn(peer);
            ipc___TransportChannelSendHold(chan.get());
            ipcTransportChannelSend(chan.get(), ipctest::buffer("one").get(), PB_FALSE);
            if (parts) {
                ipc___TransportChannelSendParts(chan.get(), ipctest::buffer("head").get(), ipctest::buffer(large).get(),
                                                PB_FALSE);
                // The two parts make the same payload as "three", so both ways of sending are held
                // against one expected string.
                ipc___TransportChannelSendParts(chan.get(), ipctest::buffer("th").get(), ipctest::buffer("ree").get(),
                                                PB_FALSE);
            } else {
                ipcTransportChannelSend(chan.get(), ipctest::buffer("head" + large).get(), PB_FALSE);
                ipcTransportChannelSend(chan.get(), ipctest::buffer("three").get(), PB_FALSE);
            }
            EXPECT_EQ(ipc___TransportChannelSendPending(chan.get()), (PB_INT)expected.size());
            ipc___TransportChannelSendRelease(chan.get());
            // With limited room the release writes exactly the first 30000 bytes. Opening the room
            // has to resume right there, since a repeated or skipped byte would show in the
            // comparison below.
            if (room > 0) {
                EXPECT_EQ(peer.sent(), expected.substr(0, (size_t)room));
                peer.setSendRoom(-1);
            }
            EXPECT_TRUE(pbtest::waitFor([&] { return peer.sent().size() >= expected.size(); }, "all sent"));
            EXPECT_EQ(peer.sent(), expected);
            EXPECT_EQ(ipc___TransportChannelSendPending(chan.get()), 0);
            // The three are the batch up to the large bytes, those bytes, and the batch with
            // "three". With limited room the interrupted write changes the count, so it is not
            // checked.
            if (room < 0) EXPECT_EQ(peer.writes(), 3u);
        }
    }
}

/* What the error signal saw of the end when it fired. */
struct ErrorWatch {
    ipcTransportChannel *chan;
    // Stays -1 until the error signal fires, then tells whether the end was already set at that
    // moment. It is atomic so that the signal may fire on another thread than the test's.
    std::atomic<int> endAtError{-1};
};

void onError(pbObj *argument)
{
    // The boxed integer carries the address of the test's ErrorWatch, which is not owned here and
    // has to live until the signalable is removed.
    auto *watch = (ErrorWatch *)pbBoxedIntValue(pbBoxedIntFrom(argument));
    watch->endAtError = ipcTransportChannelEnd(watch->chan) ? 1 : 0;
}

// A failed connection must raise the error before the end, so that an owner woken by the end can
// already tell a failure from a plain close. The watch records 0 for the failure and keeps -1 for
// the close, where the error signal does not fire.
TEST(TransportChannelTest, AClosedConnectionEndsAndAFailedOneFailsFirst)
{
    for (bool error : {false, true}) {
        SCOPED_TRACE(error);
        MemoryPeer peer;
        auto chan = channelOn(peer);
        ErrorWatch watch{chan.get()};
        auto box = pb::adopt(pbBoxedIntCreate((PB_INT)(intptr_t)&watch));
        auto signalable = pb::adopt(pbSignalableCreateWithSignalFunc(onError, pbBoxedIntObj(box.get())));
        ipcTransportChannelErrorAddSignalable(chan.get(), signalable.get());
        peer.end(error);
        ASSERT_TRUE(ipctest::waitUntil(chan.get(), [&] { return ipcTransportChannelEnd(chan.get()) != 0; }));
        EXPECT_EQ(ipcTransportChannelError(chan.get()) != 0, error);
        EXPECT_EQ(watch.endAtError.load(), error ? 0 : -1);
        ipcTransportChannelErrorDelSignalable(chan.get(), signalable.get());
    }
}

// With no send room both frames pile up, 100004 + 3 = 100007 bytes, and a frame fed meanwhile is
// still delivered. The progress alert does not wait for the queue to empty: room for 1000 bytes is
// enough to fire it, and the rest leaves once the room is unlimited.
TEST(TransportChannelTest, ASendBacklogNeverStopsReceivingAndItsFallIsAlerted)
{
    MemoryPeer peer({.sendRoom = 0});
    auto chan = channelOn(peer);
    const std::string big(100000, 'b');
    ipcTransportChannelSend(chan.get(), ipctest::buffer(big).get(), PB_TRUE);
    ipcTransportChannelSend(chan.get(), ipctest::buffer("x").get(), PB_TRUE);
    EXPECT_EQ(ipc___TransportChannelSendPending(chan.get()), (PB_INT)(frame(big).size() + frame("x").size()));
    peer.feed(frame("in"));
    EXPECT_EQ(outcome(chan.get()), "[69 6e]");

    auto fell = pb::adopt(pbSignalCreate());
    auto alertable = pb::adopt(pbAlertableCreateWithSignal(fell.get()));
    EXPECT_GT(ipc___TransportChannelSendPending(chan.get()), 0);
    ipc___TransportChannelSendProgressAddAlertable(chan.get(), alertable.get());
    EXPECT_FALSE(pbSignalAsserted(fell.get()));
    peer.setSendRoom(1000);
    EXPECT_TRUE(pbSignalWaitTimed(fell.get(), pbtest::waitBoundMs));
    peer.setSendRoom(-1);
    EXPECT_TRUE(pbtest::waitFor([&] { return ipc___TransportChannelSendPending(chan.get()) == 0; }, "all sent"));
    EXPECT_EQ(peer.sent(), frame(big) + frame("x"));
}

// The channel stops reading once the queue is full and goes on when the owner takes. Payloads are
// bounded by count and, under a maximum, by their bytes: at 1000, three payloads of 300 make 900
// and still let a fourth in, and at 1200 reading stops, hence 4.
TEST(TransportChannelTest, TheReceiveQueueHoldsAtItsBoundUntilTheOwnerTakes)
{
    const struct {
        const char *name;
        PB_INT max;
        size_t payload;
        PB_INT payloads; /* the most that may wait */
    } cases[] = {
        {"64 payloads", -1, 10, IPC___TRANSPORT_CHANNEL_RECEIVE_QUEUE_MAX},
        {"the maximum's bytes", 1000, 300, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Small reads keep the channel from taking in the whole input before it reaches the bound.
        MemoryPeer peer({.chunk = 100});
        auto chan = channelOn(peer, c.max);
        std::string input;
        const int total = 200;
        for (int i = 0; i < total; i++) input += frame(std::string(c.payload, (char)('a' + i % 26)));
        peer.feed(input);
        PB_INT queued = 0, bytes = 0;
        ASSERT_TRUE(ipctest::waitUntil(chan.get(), [&] {
            ipc___TransportChannelReceiveQueued(chan.get(), &queued, &bytes);
            return queued == c.payloads;
        }));
        EXPECT_LT(peer.fed(), input.size());
        int taken = 0;
        // The bound is checked at the start of each round, so it also has to hold while the queue
        // refills; the count and the letters in turn show that no payload was lost or reordered by
        // the pause.
        ASSERT_TRUE(ipctest::waitUntil(chan.get(), [&] {
            ipc___TransportChannelReceiveQueued(chan.get(), &queued, &bytes);
            EXPECT_LE(queued, c.payloads);
            while (auto payload = pb::adopt(ipcTransportChannelReceive(chan.get()))) {
                EXPECT_EQ(ipctest::text(payload.get()), std::string(c.payload, (char)('a' + taken % 26)));
                taken++;
            }
            return taken == total;
        }));
    }
}

/* The stream's message texts and its notable mark, by what happened. */
struct Traced {
    std::vector<std::string> texts;
    bool notable = false;
    bool payloadSeen = false;
};

/* What the newest transport channel's stream shows; no line of any stream shows a payload. */
Traced traceOf(trtest::RecordingBackend &backend)
{
    Traced out;
    const std::vector<std::string> lines = backend.lines();
    const std::regex payload(" \\+[0-9]+$");
    // Lines of all streams are searched, as a stream other than the channel's could show the
    // payload too; a line ending in a plus sign and a number counts as showing one.
    for (const std::string &line : lines)
        if (std::regex_search(line, payload)) out.payloadSeen = true;
    const trtest::StreamLines own = trtest::newestStream(lines, "IPC_TRANSPORT_CHANNEL");
    // The blank after the index keeps stream 1 from matching the messages of stream 12.
    const std::string head = "message " + own.index + " ";
    for (const std::string &line : own.lines) {
        if (line == "setProperty " + own.index + " trNotable=true") out.notable = true;
        if (line.rfind(head, 0) == 0) out.texts.push_back(line.substr(head.size()));
    }
    return out;
}

/* The channel's end reason and the trace text that names it. */
#define IPC_REASON(name) \
    IPC___TRANSPORT_CHANNEL_END_REASON_##name, process + "end reason: IPC___TRANSPORT_CHANNEL_END_REASON_" #name

// The texts are checked from both ends: creation and activation first, then the case's tail, the
// end reason and the halt at the back. IPC_REASON fills two fields, reason and reasonText, and
// uses the local named process, which must be declared ahead of the table. In the "too large" case
// 01 05 announces a frame of 7 bytes against a maximum of 4 and fails without its payload.
TEST(TransportChannelTest, TracesTellWhatHappenedWithoutAFrameByte)
{
    const std::string process = "[ipc___TransportChannelImpProcessFunc()] ";
    const std::string decode = "[ipc___TransportChannelImpTryDecodeFrame()] ";
    const struct {
        const char *name;
        PB_INT max;
        std::string input;
        int end; /* 0 none, 1 closed, 2 failed */
        std::vector<std::string> tail; /* before the end reason */
        PB_INT reason;
        std::string reasonText;
        bool notable;
    } cases[] = {
        {"closed", -1, frame("hello"), 1,
         {process + "frame received: 5 bytes", "[ipc___TransportChannelImpSend()] bytes: 3",
          process + "inTcpChannelEnd(): true"},
         IPC_REASON(CLOSED), false},
        {"failed", -1, "", 2, {process + "inTcpChannelError(): true", process + "inTcpChannelEnd(): true"},
         IPC_REASON(CONNECTION), true},
        {"first byte invalid", -1, bytes("09"), 0, {decode + "inital byte invalid"}, IPC_REASON(FRAME), true},
        {"unsupported length", -1, bytes("08 ff ff ff ff ff ff ff ff"), 0, {decode + "unsupported length"},
         IPC_REASON(FRAME), true},
        {"too large", 4, bytes("01 05"), 0, {decode + "max frame size exceeded"}, IPC_REASON(FRAME), true},
        // Its length bytes could never be read: the channel fails on the first byte alone.
        {"length field alone at the maximum", 4, bytes("08"), 0, {decode + "max frame size exceeded"},
         IPC_REASON(FRAME), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The backend has to exist before the channel to record its creation, and the inner block
        // destroys the channel before the lines are read, because the halt text is expected among
        // them.
        trtest::RecordingBackend backend;
        {
            MemoryPeer peer;
            auto chan = channelOn(peer, c.max);
            if (std::string(c.name) == "closed") {
                ASSERT_EQ(outcome(chan.get(), 0), "nothing");
                peer.feed(c.input);
                ASSERT_EQ(outcome(chan.get()), "[68 65 6c 6c 6f]");
                ipcTransportChannelSend(chan.get(), ipctest::buffer("abc").get(), PB_FALSE);
                // The send has to be through before the peer ends, or its text and those of the
                // end could come in another order.
                ASSERT_TRUE(pbtest::waitFor([&] { return peer.sent() == frame("abc"); }, "the frame sent"));
            } else {
                peer.feed(c.input);
            }
            if (c.end) peer.end(c.end == 2);
            ASSERT_TRUE(ipctest::waitUntil(chan.get(), [&] { return ipcTransportChannelEnd(chan.get()) != 0; }));
            EXPECT_EQ(ipc___TransportChannelEndReason(chan.get()), c.reason);
            EXPECT_EQ(ipcTransportChannelError(chan.get()) != 0, c.reason != IPC___TRANSPORT_CHANNEL_END_REASON_CLOSED);
        }
        const Traced traced = traceOf(backend);
        // Guards the fixed indices and the iterator arithmetic below against a trace that is too
        // short.
        ASSERT_GE(traced.texts.size(), 3u + c.tail.size());
        EXPECT_EQ(traced.texts[0], "[ipc___TransportChannelImpCreate()] suppressTrace: true");
        EXPECT_EQ(traced.texts[1], process + "inTcpChannelActive(): true");
        std::vector<std::string> tail = c.tail;
        tail.push_back(c.reasonText);
        // tail now ends with the reason, so in the "closed" case these are the 4 texts just before
        // the last one.
        EXPECT_EQ(std::vector<std::string>(traced.texts.end() - (long)tail.size() - 1, traced.texts.end() - 1), tail);
        EXPECT_EQ(traced.texts.back(), "[ipc___TransportChannelImpHalt()]");
        EXPECT_EQ(traced.notable, c.notable);
        EXPECT_FALSE(traced.payloadSeen);
    }
}

#undef IPC_REASON

// A report is matched by source file and failed condition: a null TCP or TLS channel is caught by
// the public functions, a bad maximum and a null frame by the implementation.
TEST(TransportChannelDeathTest, MisuseAborts)
{
    const std::string pub = "source/ipc/transport/ipc_transport_channel";
    const std::string imp = "source/ipc/transport/ipc_transport_channel_imp";
    // Argument checks, each before anything is made: a fork of this program serves them. The
    // peer and the channel are made here, not in the child.
    MemoryPeer made;
    auto chan = channelOn(made);
    EXPECT_DEATH(ipcTransportChannelCreateWithTcpChannel(nullptr, -1, nullptr), pbtest::abortReport(pub, "tcpChannel"));
    EXPECT_DEATH(ipcTransportChannelCreateWithTlsChannel(nullptr, -1, nullptr), pbtest::abortReport(pub, "tlsChannel"));
    // -1 is the lowest value allowed, as it stands for no maximum.
    EXPECT_DEATH(ipcTransportChannelCreateWithTcpChannel(made.channel(), -2, nullptr),
                 pbtest::abortReport(imp, "maxFrameSize >= -1"));
    EXPECT_DEATH(ipcTransportChannelSend(chan.get(), nullptr, PB_FALSE), pbtest::abortReport(imp, "frame"));
    // The flags are checked once the channel's parts are allocated, and a halt ends its process.
    pbtest::deathTestsInAFreshProgram();
    // The TCP channel must come with its own trace suppressed, and flags of 1 do not include that.
    EXPECT_DEATH(
        {
            MemoryPeer peer({.flags = 1});
            ipcTransportChannelCreateWithTcpChannel(peer.channel(), -1, nullptr);
        },
        pbtest::abortReport(imp, "!imp->fixTcpChannel || (inTcpChannelFlags( imp->fixTcpChannel ) & "
                                 "IN_TCP_FLAG_SUPPRESS_TRACE )"));
    // Halting is allowed once: the first call passes, and the second finds the process already
    // halted.
    EXPECT_DEATH(
        {
            MemoryPeer peer;
            auto channelImp = pb::adopt(ipc___TransportChannelImpCreate(peer.channel(), nullptr, -1, nullptr, nullptr));
            ipc___TransportChannelImpHalt(channelImp.get());
            ipc___TransportChannelImpHalt(channelImp.get());
        },
        pbtest::abortReport(imp, "!pbProcessHalted( imp->isProcess )"));
}

}  // namespace
}  // namespace ipc_transport_channel_test
