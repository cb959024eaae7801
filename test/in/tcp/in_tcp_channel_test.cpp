/* TCP channels on loopback stacks: bytes both ways with a Python echo peer (IPv4 and IPv6), the
   orderly ends, a refused port with the blacklist under the test clock, filter and map stack
   refusals, receive bounds, the take-over of an accepted descriptor, close-on-exec descriptors,
   keep-alive as the kernel and `ss` see it, a failing getsockopt(SO_ERROR) through the kernel
   table, suppressed traffic payloads, the trace anchor, and the aborts. */
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "in/nw/in_nw_kernel.h"
#include "in/stack/in_stack_private.h"
#include "in/nw/in_nw_kernel_private.h"
#include "in/tcp/in_tcp_channel_internal.h"
#include "in/tcp/in_tcp_channel_unix_private.h"
#include "in_tcp_test_support.h"
#include "pb/base/pb_signal.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "tr/tr_stream_internal.h"

namespace in_tcp_channel_test {
namespace {

using intcptest::tcpAddress;
using intest::str;

// Makes an outgoing channel with no fixed local port and adopts the reference that the create call
// returns. A null return becomes an empty Ref, so callers test the result as a bool: refusals
// (filter, blacklist) show up here, while a refused port only shows later, when the channel ends
// with an error.
pb::Ref<inTcpChannel> connectTo(inStack *stack, const std::string &host, PB_INT port, PB_INT flags = 0,
                                inFilter *filter = nullptr, inQosStack *qos = nullptr)
{
    return pb::adopt(inTcpChannelTryCreate(stack, qos, nullptr, filter, IN_TCP_PORT_INVALID,
                                           tcpAddress(host, port).get(), flags, nullptr));
}

// Compares addresses by their text, because two getters may hand out different objects for the
// same address and port.
std::string addressText(inTcpAddress *address) { return intest::show(inTcpAddressObj(address)); }

/* A pass of the stack's current options, awaited: it expires blacklist entries. */
void pass(inStack *stack)
{
    // The signal is registered before the options are set, so a pass that finishes quickly cannot
    // be missed. Setting the stack's own options again starts a pass without changing its
    // configuration. ASSERT_TRUE leaves only this helper, not the test that called it.
    auto fired = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
    inStackUpdateAddSignalable(stack, signalable.get());
    inStackSetOptions(stack, pb::adopt(inStackOptions(stack)).get());
    ASSERT_TRUE(pbSignalWaitTimed(fired.get(), 10000));
    inStackUpdateDelSignalable(stack, signalable.get());
}

/* An outgoing channel and the far end's descriptor, taken over into a second channel. */
struct Pair {
    pb::Ref<inTcpChannel> outgoing;
    pb::Ref<inTcpChannel> accepted;
    // Kept for looking at the socket with fcntl(), getsockopt() and dup(). Once the take-over has
    // been called the descriptor belongs to the channel side, so tests must not close it.
    int acceptedFd = -1;
};

// The flags go to the accepted side only; the outgoing channel is made with none. The function
// returns a value, so it can use only EXPECT, and a failure gives back a partly filled Pair:
// callers have to check pair.accepted before they use it.
Pair acceptedPair(inStack *stack, const std::string &host, PB_INT flags = 0)
{
    Pair pair;
    intcptest::PlainListener listener(host);
    pair.outgoing = connectTo(stack, host, listener.port());
    EXPECT_TRUE(pair.outgoing);
    pair.acceptedFd = listener.accept();
    EXPECT_GE(pair.acceptedFd, 0);
    if (!pair.outgoing || pair.acceptedFd < 0) return pair;
    // A Unix peer is made either from a remote address or from a connected descriptor, never both,
    // and with a descriptor the local port must be IN_TCP_PORT_INVALID. MisuseAborts checks both
    // rules.
    auto peer = pb::adopt(in___TcpChannelUnixTryCreate(stack, nullptr, IN_TCP_PORT_INVALID, nullptr,
                                                       pair.acceptedFd, flags, nullptr));
    EXPECT_TRUE(peer);
    if (peer) pair.accepted = pb::adopt(in___TcpChannelTryCreateWithPeer(stack, nullptr, nullptr, nullptr, peer.get(), nullptr));
    return pair;
}

TEST(TcpChannelTest, EchoBothWaysThenOrderlyEnd)
{
    intcptest::EchoPeer echo({"127.0.0.1", "::1"});
    for (const int version : {4, 6}) {
        SCOPED_TRACE(version);
        const std::string host = version == 4 ? "127.0.0.1" : "::1";
        const PB_INT port = echo.port(version == 4 ? 0 : 1);
        auto stack = intcptest::loopbackStack(version);
        ASSERT_GT(port, 0) << "python3 echo peer";
        auto chan = connectTo(stack.get(), host, port, IN_TCP_FLAG_NO_DELAY);
        ASSERT_TRUE(chan);
        ASSERT_TRUE(intcptest::waitActive(chan.get()));
        EXPECT_TRUE(inTcpChannelMapped(chan.get()));
        auto local = pb::adopt(inTcpChannelLocalAddress(chan.get()));
        // Without a map stack there is no translation, so the mapped address must equal the local
        // one and the channel counts as mapped already.
        auto mapped = pb::adopt(inTcpChannelMappedLocalAddress(chan.get()));
        EXPECT_EQ(addressText(local.get()), addressText(mapped.get()));
        EXPECT_EQ(intest::show(pb::adopt(inTcpAddressAddress(local.get())).get()), version == 4 ? "127.0.0.1" : "::1");
        EXPECT_EQ(inTcpAddressPort(pb::adopt(inTcpChannelRemoteAddress(chan.get())).get()), port);
        EXPECT_EQ(inTcpChannelFlags(chan.get()), IN_TCP_FLAG_NO_DELAY);
        EXPECT_TRUE(in___TcpChannelUnixRegistryHas(local.get()));

        std::string data(300000, '\0');
        // i * 7 alone repeats every 256 bytes, and i / 251 shifts it slowly, so a lost or doubled
        // block shows. For example byte 0 is 0, while byte 256 is 1792 + 1 = 1793, which is 1 as a
        // char.
        for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 7 + i / 251);
        std::string back;
        // Sending needs its own thread: the peer echoes while it reads, so if nobody drained the
        // echo, the socket buffers of both directions could fill and both ends would wait for each
        // other.
        std::thread sender([&] { EXPECT_TRUE(intcptest::sendAll(chan.get(), data)); });
        back = intcptest::receive(chan.get(), data.size());
        sender.join();
        EXPECT_TRUE(back == data) << back.size() << " of " << data.size();

        // Terminate gives the peer its EOF; the peer closes in turn, which ends us without error.
        inTcpChannelTerminate(chan.get());
        ASSERT_TRUE(intcptest::waitEnd(chan.get()));
        EXPECT_FALSE(inTcpChannelError(chan.get()));
        EXPECT_EQ(inTcpChannelSendBytes(chan.get(), "x", 1), 0) << "nothing is taken after the end";
        inTcpChannelTerminate(chan.get());  // after the end: nothing
        // Drops the last reference held here. The address in local is a reference of its own, so
        // the registry can still be asked about it after the channel has gone.
        chan.reset();
        // The closure goes once its halted process lets it go.
        EXPECT_TRUE(intcptest::eventually([&] { return !in___TcpChannelUnixRegistryHas(local.get()); }));
    }
}

TEST(TcpChannelTest, PeerCloseOrResetEndsAnActiveChannelWithoutBlacklisting)
{
    auto stack = intcptest::loopbackStack(4, R"(,"tcpOptions":{"blacklistEnabled":true})");
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        intcptest::PlainListener listener("127.0.0.1");
        auto chan = connectTo(stack.get(), "127.0.0.1", listener.port());
        ASSERT_TRUE(chan);
        const int fd = listener.accept();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "abc", 3), 3);
        ASSERT_TRUE(intcptest::waitActive(chan.get()));
        auto buf = pb::adopt(pbBufferCreate());
        // A maximum of 0 is a valid call that takes nothing. The three bytes must still be there
        // for the receive below, whether or not they had arrived by now.
        EXPECT_EQ(inTcpChannelReceive(chan.get(), buf.ptr(), 0), 0);
        EXPECT_EQ(pbBufferLength(buf.get()), 0);
        EXPECT_EQ(intcptest::receive(chan.get(), 3), "abc");
        if (reset) {
            // Lingering switched on with a time of zero makes close() send a reset instead of the
            // orderly FIN. That is the only difference between the two rounds, and it decides
            // whether the channel ends with an error.
            struct linger abort = {1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        close(fd);
        ASSERT_TRUE(intcptest::waitEnd(chan.get()));
        EXPECT_EQ(bool(inTcpChannelError(chan.get())), reset);
        // Active stays true after the end: it says that the connection was once established, not
        // that it still is. The blacklist check below rests on that difference.
        EXPECT_TRUE(inTcpChannelActive(chan.get()));
        chan.reset();
        EXPECT_FALSE(in___StackTcpIsBlacklisted(stack.get(), tcpAddress("127.0.0.1", listener.port()).get()))
            << "a connection that was active is no failed attempt";
    }
}

TEST(TcpChannelTest, RefusedPortEndsWithErrorAndIsBarredFor120000Ms)
{
    struct Case {
        const char *extra;
        bool barred;
    };
    for (const Case &c : {Case{R"(,"tcpOptions":{"blacklistEnabled":true})", true}, Case{"", false}}) {
        SCOPED_TRACE(c.extra);
        auto stack = intcptest::loopbackStack(4, c.extra);
        // Holding the port bound also keeps other programs from listening on it, so the refusal is
        // certain for as long as this object lives.
        intcptest::PlainListener closed("127.0.0.1", false);  // bound, not listening: refused
        auto remote = tcpAddress("127.0.0.1", closed.port());
        auto chan = connectTo(stack.get(), "127.0.0.1", closed.port());
        ASSERT_TRUE(chan);
        ASSERT_TRUE(intcptest::waitEnd(chan.get()));
        EXPECT_TRUE(inTcpChannelError(chan.get()));
        EXPECT_FALSE(inTcpChannelActive(chan.get()));
        EXPECT_FALSE(in___StackTcpIsBlacklisted(stack.get(), remote.get())) << "only the free reports";
        chan.reset();
        EXPECT_EQ(bool(in___StackTcpIsBlacklisted(stack.get(), remote.get())), c.barred);
        if (!c.barred) continue;
        EXPECT_FALSE(connectTo(stack.get(), "127.0.0.1", closed.port())) << "barred before any socket";
        // The bar covers an address together with its port; the neighbouring port on the same host
        // stays open to attempts.
        EXPECT_FALSE(in___StackTcpIsBlacklisted(stack.get(), tcpAddress("127.0.0.1", closed.port() + 1).get()));
        // The entry lasts 120000 ms. After 119000 ms a pass must still keep it; the further 1000
        // ms bring the sum to exactly 120000, and the next pass must drop it. Moving the clock
        // alone is not enough, since entries expire in a pass.
        pb___TimestampDbgAdvance(119000);
        pass(stack.get());
        EXPECT_TRUE(in___StackTcpIsBlacklisted(stack.get(), remote.get()));
        pb___TimestampDbgAdvance(1000);
        pass(stack.get());
        EXPECT_FALSE(in___StackTcpIsBlacklisted(stack.get(), remote.get()));
    }
}

TEST(TcpChannelTest, FilterAndMapStackRefusals)
{
    auto stack = intcptest::loopbackStack(4);
    intcptest::PlainListener listener("127.0.0.1");
    trtest::RecordingBackend rec(0);
    struct Case {
        const char *listed;
        bool allowed;
    };
    for (const Case &c : {Case{"127.0.0.2", false}, Case{"127.0.0.1", true}}) {
        SCOPED_TRACE(c.listed);
        auto options = pb::adopt(inFilterOptionsCreate());
        auto entry = pb::adopt(inFilterEntryCreate(str(c.listed).get()));
        inFilterEntrySetFlags(entry.ptr(), IN_FILTER_ENTRY_FLAG_ADDRESS);
        inFilterOptionsAppendEntry(options.ptr(), entry.get());
        auto filter = pb::adopt(inFilterCreate(options.get(), nullptr));
        // Both rounds share one recorder, so the lines of the refused round must go before the
        // allowed round is checked for having no inFilteredTcpAddress property.
        rec.clear();
        auto chan = connectTo(stack.get(), "127.0.0.1", listener.port(), 0, filter.get());
        EXPECT_EQ(bool(chan), c.allowed);
        const auto lines = rec.lines();
        const bool property = std::any_of(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.find("inFilteredTcpAddress=") != std::string::npos &&
                   line.find("127.0.0.1") != std::string::npos;
        });
        EXPECT_EQ(property, !c.allowed);
        if (chan) {
            auto held = pb::adopt(inTcpChannelFilter(chan.get()));
            EXPECT_EQ(held.get(), filter.get());
            EXPECT_TRUE(inTcpChannelHasFilter(chan.get()));
        }
    }

    // A map stack without a peer fails after the socket was made; that socket is closed again.
    auto mapStack = intest::peerlessMapStack();
    auto chan = pb::adopt(inTcpChannelTryCreate(stack.get(), nullptr, (inMapStack *)mapStack.get(), nullptr,
                                                IN_TCP_PORT_INVALID, tcpAddress("127.0.0.1", listener.port()).get(),
                                                0, nullptr));
    EXPECT_FALSE(chan);
    const auto lines = rec.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
        return line.find("[inTcpChannelTryCreate()] inMapStackPeer(): null") != std::string::npos;
    }));
    const int fd = listener.accept();
    ASSERT_GE(fd, 0);
    char byte;
    EXPECT_EQ(read(fd, &byte, 1), 0) << "the released socket peer closed its connection";
    close(fd);
}

TEST(TcpChannelTest, ReceiveTakesAtMostOneMebibytePerCall)
{
    auto stack = intcptest::loopbackStack(4);
    Pair pair = acceptedPair(stack.get(), "127.0.0.1");
    ASSERT_TRUE(pair.accepted);
    // 3 << 20 is 3145728 bytes, three times the limit of 1048576, so there is enough data for a
    // call without the limit to exceed it.
    const size_t total = 3 << 20;
    std::thread writer([&] {
        std::string data(total, 'q');
        size_t done = 0;
        // The duplicate lets the writer close its own descriptor without closing the channel's.
        int fd = dup(pair.acceptedFd);
        // The write loop stops at the first result of 0 or less, so it needs blocking writes;
        // otherwise a full socket buffer would end it early with EAGAIN. O_NONBLOCK belongs to the
        // open file description that dup() shares, so the change applies to the channel's
        // descriptor as well, and this test moves no bytes through pair.accepted.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        while (done < total) {
            const ssize_t n = write(fd, data.data() + done, total - done);
            if (n <= 0) break;
            done += (size_t)n;
        }
        close(fd);
    });
    ASSERT_TRUE(intcptest::waitActive(pair.outgoing.get()));
    auto buf = pb::adopt(pbBufferCreate());
    PB_INT largest = 0;
    ASSERT_TRUE(intcptest::waitUntil(pair.outgoing.get(), [&] {
        PB_INT n;
        while ((n = inTcpChannelReceive(pair.outgoing.get(), buf.ptr(), -1)) > 0) largest = std::max(largest, n);
        // Returning false waits for the next wake-up. Half the total is 1572864 bytes, more than
        // one call may deliver, so the condition is only met after at least two receives.
        if ((size_t)pbBufferLength(buf.get()) < total / 2) return false;
        n = inTcpChannelReceive(pair.outgoing.get(), buf.ptr(), 10);
        EXPECT_LE(n, 10) << "a smaller maximum holds although the scratch memory is larger";
        return true;
    }));
    EXPECT_LE(largest, 1048576);
    writer.join();
    // A null pointer is accepted as long as the count is 0; with a count of 1 the same pointer
    // aborts, as MisuseAborts shows.
    EXPECT_EQ(in___TcpChannelSendBytes(pair.outgoing.get(), nullptr, 0, PB_FALSE), 0);
}

/* The whole process on one core and the receiver at real-time priority, as a daemon's runtime
   thread: each end waits on its direction's alert. A receiver that woke on the send alert too
   would spin on the sender's progress and leave it almost no time. */
TEST(TcpChannelTest, StreamArrivesWhileEveryThreadSharesOneCore)
{
    auto stack = intcptest::loopbackStack(4);
    Pair pair = acceptedPair(stack.get(), "127.0.0.1", IN_TCP_FLAG_NO_DELAY);
    ASSERT_TRUE(pair.accepted);
    ASSERT_TRUE(intcptest::waitActive(pair.outgoing.get()));
    // Pinned before the sender thread is started, because a new thread inherits the CPU affinity
    // of its creator.
    pbtest::OneCore pinned;
    ASSERT_GE(pinned.core(), 0);
    constexpr size_t kChunk = 16384, kTotal = 32u << 20;
    std::string chunk(kChunk, '\0');
    for (size_t i = 0; i < kChunk; i++) chunk[i] = (char)(i * 131 + 7);
    size_t sent = 0;
    std::thread sender([&] {
        intcptest::waitUntil(
            pair.outgoing.get(),
            [&] {
                while (sent < kTotal) {
                    // The byte at stream position p is chunk[p % kChunk], so a partial send
                    // resumes in mid-chunk. With sent = 20000, at is 3616 and at most 12768 bytes
                    // are offered. The receiver applies the same formula and needs no copy of the
                    // stream.
                    const size_t at = sent % kChunk;
                    const PB_INT n =
                        inTcpChannelSendBytes(pair.outgoing.get(), chunk.data() + at, (PB_INT)(kChunk - at));
                    // Nothing was taken: give up if the channel has ended, otherwise return false
                    // and wait for the next send alert.
                    if (n <= 0) return inTcpChannelEnd(pair.outgoing.get()) != 0;
                    sent += (size_t)n;
                }
                return true;
            },
            pbtest::waitBoundMs, intcptest::Wake::kSend);
    });
    size_t received = 0, mismatches = 0, idleWakes = 0;
    std::vector<char> bytes(kChunk);
    // Comes after the sender was started, since a thread takes over its creator's scheduling
    // policy by default and the sender is meant to stay at normal priority.
    pbtest::RealtimeThread realtime;
    intcptest::waitUntil(
        pair.accepted.get(),
        [&] {
            for (bool any = false;; any = true) {
                const PB_INT n = inTcpChannelReceiveBytes(pair.accepted.get(), bytes.data(), (PB_INT)kChunk);
                // Counts a wake-up only if its very first receive finds nothing. The empty receive
                // that ends a successful run of reads has any set to true and does not count.
                idleWakes += n <= 0 && !any;
                if (n <= 0) return received >= kTotal || inTcpChannelEnd(pair.accepted.get());
                // received is still the stream position of the first byte of this piece, so it may
                // only be raised after the comparison.
                for (PB_INT i = 0; i < n; i++) mismatches += bytes[(size_t)i] != chunk[(received + (size_t)i) % kChunk];
                received += (size_t)n;
            }
        },
        pbtest::waitBoundMs, intcptest::Wake::kReceive);
    // sent is a plain variable written by the sender thread; the join makes it valid to read
    // below.
    sender.join();
    EXPECT_EQ(sent, kTotal);
    EXPECT_EQ(received, kTotal);
    // 33554432 / 16384 is 2048 chunks, so up to 4096 idle wake-ups are tolerated.
    EXPECT_EQ(mismatches, 0u);
    // A receiver that woke on anything but its alert would spin: far more wake-ups than chunks.
    EXPECT_LE(idleWakes, 2 * kTotal / kChunk);
}

TEST(TcpChannelTest, AcceptedDescriptorIsTakenOver)
{
    auto stack = intcptest::loopbackStack(4);
    // Taken before the stack and the channels exist, so descriptors the process already had are
    // not held against them in the check further down.
    auto before = intest::inheritedDescriptors();
    Pair pair = acceptedPair(stack.get(), "127.0.0.1", IN_TCP_FLAG_NO_DELAY);
    ASSERT_TRUE(pair.accepted);
    // No byte has to be exchanged for this: a descriptor taken over is connected from the start.
    EXPECT_TRUE(intcptest::waitActive(pair.accepted.get())) << "connected already: active once writable";
    EXPECT_TRUE(fcntl(pair.acceptedFd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(pair.acceptedFd, F_GETFL) & O_NONBLOCK);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    getsockopt(pair.acceptedFd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
    EXPECT_EQ(noDelay, 1);
    // The accepted side's remote address must be the outgoing side's local one, port included.
    // This shows that the take-over asked the socket, as it was given no remote address.
    auto remoteOfAccepted = pb::adopt(inTcpChannelRemoteAddress(pair.accepted.get()));
    auto localOfOutgoing = pb::adopt(inTcpChannelLocalAddress(pair.outgoing.get()));
    EXPECT_EQ(addressText(remoteOfAccepted.get()), addressText(localOfOutgoing.get())) << "from getpeername";
    auto acceptedLocal = pb::adopt(inTcpChannelLocalAddress(pair.accepted.get()));
    EXPECT_TRUE(in___TcpChannelUnixRegistryHas(acceptedLocal.get()));
    ASSERT_TRUE(intcptest::waitActive(pair.outgoing.get()));

    EXPECT_TRUE(intcptest::sendAll(pair.outgoing.get(), "ping"));
    EXPECT_EQ(intcptest::receive(pair.accepted.get(), 4), "ping");
    EXPECT_TRUE(intcptest::sendAll(pair.accepted.get(), "pong!"));
    EXPECT_EQ(intcptest::receive(pair.outgoing.get(), 5), "pong!");
    intest::expectAllCloseOnExec(before);

    // A failed accepted connection feeds no blacklist: only outgoing attempts report.
    pair.accepted.reset();
    EXPECT_TRUE(intcptest::eventually([&] { return !in___TcpChannelUnixRegistryHas(acceptedLocal.get()); }));
    // This holds only while nothing opens a descriptor after the close, because the system hands
    // out the lowest free number again.
    EXPECT_EQ(fcntl(pair.acceptedFd, F_GETFD), -1) << "closed with its channel";
    ASSERT_TRUE(intcptest::waitEnd(pair.outgoing.get()));
}

TEST(TcpChannelTest, AcceptedDescriptorOnAStackThatIsDownIsClosed)
{
    auto up = intcptest::loopbackStack(4);
    auto down = pb::adopt(inStackCreate(
        pb::adopt(inOptionsRestore(intest::storeFromJson(R"({"address":"203.0.113.1"})").get())).get(), nullptr));
    intcptest::PlainListener listener("127.0.0.1");
    auto chan = connectTo(up.get(), "127.0.0.1", listener.port());
    const int fd = listener.accept();
    ASSERT_GE(fd, 0);
    // The call takes the descriptor over even when it returns null, and closes it then. A caller
    // that closed it again after a failure could hit an unrelated descriptor that was given the
    // same number.
    EXPECT_FALSE(pb::adopt(in___TcpChannelUnixTryCreate(down.get(), nullptr, IN_TCP_PORT_INVALID, nullptr, fd, 0, nullptr)));
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    // The far end sees the close too, so the outgoing channel ends by itself.
    ASSERT_TRUE(intcptest::waitEnd(chan.get()));
}

TEST(TcpChannelTest, KeepAliveSecondsAsTheKernelHasThem)
{
    struct Case {
        const char *extra;
        PB_INT flags;
        int seconds;  // 0: no keep-alive
    };
    // The option is in milliseconds and the kernel counts whole seconds, so the value is rounded
    // up: 500 becomes 1 and never 0, 90500 becomes 91. The flag alone switches keep-alive on with
    // 30 seconds, without any option.
    const std::vector<Case> cases = {
        {"", 0, 0},
        {"", IN_TCP_FLAG_KEEP_ALIVE, 30},
        {R"(,"tcpOptions":{"keepAliveEnabled":true,"keepAliveTime":500})", 0, 1},
        {R"(,"tcpOptions":{"keepAliveEnabled":true,"keepAliveTime":90500})", 0, 91},
        // 43200 s is beyond what Linux takes (32767): the most it takes, not its default of 7200.
        {R"(,"tcpOptions":{"keepAliveEnabled":true,"keepAliveTime":100000000})", 0, 32767},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.extra) + " flags " + std::to_string(c.flags));
        auto stack = intcptest::loopbackStack(4, c.extra);
        Pair pair = acceptedPair(stack.get(), "127.0.0.1", c.flags);
        ASSERT_TRUE(pair.accepted);
        // Starting from -1 makes a failed getsockopt() visible, as -1 matches none of the expected
        // values.
        int on = -1, idle = -1, interval = -1;
        socklen_t length = sizeof(int);
        getsockopt(pair.acceptedFd, SOL_SOCKET, SO_KEEPALIVE, &on, &length);
        getsockopt(pair.acceptedFd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &length);
        getsockopt(pair.acceptedFd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &length);
        EXPECT_EQ(on, c.seconds ? 1 : 0);
        if (c.seconds) {
            EXPECT_EQ(idle, c.seconds);
            EXPECT_EQ(interval, c.seconds);
        }
    }
}

TEST(TcpChannelTest, SsShowsBoundAddressAndKeepAliveTimer)
{
    auto stack = intcptest::loopbackStack(4, R"(,"tcpOptions":{"keepAliveEnabled":true,"keepAliveTime":90500})");
    intcptest::PlainListener listener("127.0.0.1");
    auto chan = connectTo(stack.get(), "127.0.0.1", listener.port());
    ASSERT_TRUE(chan);
    const int fd = listener.accept();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(intcptest::waitActive(chan.get()));
    auto local = pb::adopt(inTcpChannelLocalAddress(chan.get()));
    const std::string port = std::to_string(inTcpAddressPort(local.get()));
    const std::string out = intcptest::output({"ss", "-tnoi", "sport = :" + port});
    EXPECT_NE(out.find("127.0.0.1:" + port), std::string::npos) << out;
    std::smatch m;
    // Minutes and seconds are both optional in what ss prints: 1min30sec gives 60 + 30 = 90, and
    // 89sec gives 89. Fractions of a second are matched but dropped.
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(timer:\(keepalive,(?:(\d+)min)?(?:(\d+)(?:\.\d+)?sec)?)"))) << out;
    const int seconds = (m[1].matched ? std::stoi(m[1]) * 60 : 0) + (m[2].matched ? std::stoi(m[2]) : 0);
    // The timer starts at 91 seconds, 90500 ms rounded up, and runs down. The range from 61 to 91
    // leaves time for ss to run and still excludes Linux's default of 7200 seconds.
    EXPECT_LE(seconds, 91) << out;
    EXPECT_GT(seconds, 60) << out;
    close(fd);
}

/* The kernel table with getsockopt failing, installed for one test. */
const in___NwKernel *failingKernel()
{
    // A copy of the system table with one entry replaced, so sockets, connects and polls stay
    // real. It is static because the installed pointer is used after this function has returned,
    // also by the channel's own processing.
    static in___NwKernel kernel = [] {
        in___NwKernel k = *in___NwKernelSystem();
        // The comma expression sets errno and returns -1 in one go, as the real call does on
        // failure. The lambda captures nothing, which lets it convert to the plain function
        // pointer in the table.
        k.getsockopt = [](int, int, int, void *, unsigned *) { return (errno = ENOBUFS, -1); };
        return k;
    }();
    return &kernel;
}

TEST(TcpChannelTest, FailedGetsockoptEndsWithError)
{
    auto stack = intcptest::loopbackStack(4);
    intcptest::PlainListener listener("127.0.0.1");
    trtest::RecordingBackend rec(0);
    // Installed before the channel is made, so the failing call meets the first check of the
    // connection's state. The connection itself succeeds, since the kernel completes it from the
    // listen queue without an accept().
    in___NwKernelSet(failingKernel());
    auto chan = connectTo(stack.get(), "127.0.0.1", listener.port());
    ASSERT_TRUE(chan);
    const bool ended = intcptest::waitEnd(chan.get());
    // Taken out before the result is asserted, because a failed ASSERT leaves the test at once and
    // later tests would run with the failing table.
    in___NwKernelSet(nullptr);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(inTcpChannelError(chan.get()));
    EXPECT_FALSE(inTcpChannelActive(chan.get())) << "a socket whose state is unknown is no connection";
    const auto lines = rec.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
        return line.find("[in___TcpChannelUnixClosureProcessFunc()] getsockopt(): -1, error: ENOBUFS") !=
               std::string::npos;
    }));
}

TEST(TcpChannelTest, SuppressTraceDropsPayloadsBothWays)
{
    auto stack = intcptest::loopbackStack(4);
    struct Case {
        PB_INT flags;
        bool suppressArgument;
        bool payload;
    };
    // There are two ways to suppress: the flag holds for the whole channel in both directions, the
    // argument for a single send. The payload column says whether the bytes themselves may appear
    // in the trace.
    for (const Case &c : {Case{0, false, true}, Case{IN_TCP_FLAG_SUPPRESS_TRACE, false, false}, Case{0, true, false}}) {
        SCOPED_TRACE(c.flags);
        trtest::RecordingBackend rec(0);
        intcptest::PlainListener listener("127.0.0.1");
        auto chan = connectTo(stack.get(), "127.0.0.1", listener.port(), c.flags);
        const int fd = listener.accept();
        ASSERT_TRUE(intcptest::waitActive(chan.get()));
        ASSERT_EQ(in___TcpChannelSendBytes(chan.get(), "secret", 6, c.suppressArgument), 6);
        ASSERT_EQ(write(fd, "reply", 5), 5);
        // The argument says nothing about receiving, so that round checks the send only.
        if (!c.suppressArgument) {
            EXPECT_EQ(intcptest::receive(chan.get(), 5), "reply");
        }
        close(fd);
        const auto lines = rec.lines();
        auto has = [&](const std::string &text) {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string &line) { return line.find(text) != std::string::npos; });
        };
        // The byte counts are traced in every round; suppressing removes only the payload, which
        // the next check recognises by the +6 behind the count.
        EXPECT_TRUE(has("[inTcpChannelSendBytes()] bytesSent: 6/6"));
        EXPECT_EQ(has("[inTcpChannelSendBytes()] bytesSent: 6/6 +6"), c.payload);
        if (!c.suppressArgument) {
            EXPECT_TRUE(has("[inTcpChannelReceiveBytes()] bytesReceived: 5/"));
            EXPECT_EQ(has("+5"), c.payload);
        }
    }
}

TEST(TcpChannelTest, TraceCompleteAnchorLinksTheChannelStream)
{
    auto stack = intcptest::loopbackStack(4);
    intcptest::PlainListener listener("127.0.0.1");
    trtest::RecordingBackend rec(0);
    auto chan = connectTo(stack.get(), "127.0.0.1", listener.port());
    ASSERT_TRUE(chan);
    auto other = pb::adopt(trStreamCreateCstr("OTHER", -1));
    inTcpChannelTraceCompleteAnchor(chan.get(), pb::adopt(trAnchorCreate(other.get(), 9)).get());
    // Flags 9: one forward link from the anchor's stream, to the channel's. Indexes of ended
    // streams come again, so each is read after the start of the stream it names.
    const auto lines = rec.lines();
    const std::string otherIdx = std::to_string(tr___StreamIndex(other.get()));
    // Searching from the back finds the latest start of this index, and base() turns the reverse
    // iterator into the position just after that line. Links are therefore looked for only in what
    // OTHER itself recorded.
    const auto otherStart = std::find(lines.rbegin(), lines.rend(), "streamStart " + otherIdx + " OTHER").base();
    const auto links =
        trtest::matching(std::vector<std::string>(otherStart, lines.end()), "setLink " + otherIdx + " - ");
    ASSERT_EQ(links.size(), 1u) << ::testing::PrintToString(lines);
    std::smatch link;
    ASSERT_TRUE(std::regex_match(links[0], link, std::regex("setLink \\d+ - (\\d+) - 1"))) << links[0];
    // Searches backwards from the start of OTHER, as the channel's stream was started earlier, and
    // stops at the nearest start of the linked index. The space after the index keeps 1 from
    // matching 12.
    const auto destStart =
        std::find_if(std::make_reverse_iterator(otherStart), lines.rend(),
                     [&](const std::string &line) { return line.rfind("streamStart " + link[1].str() + " ", 0) == 0; });
    ASSERT_NE(destStart, lines.rend());
    EXPECT_EQ(*destStart, "streamStart " + link[1].str() + " IN_TCP_CHANNEL");
}

TEST(TcpChannelTest, DescriptorsAreCloseOnExec)
{
    auto before = intest::inheritedDescriptors();
    auto stack = intcptest::loopbackStack(6);
    intcptest::PlainListener listener("::1");
    std::vector<pb::Ref<inTcpChannel>> chans;
    // The vector keeps all three channels alive, so their sockets are still open when the
    // descriptors are examined.
    for (int i = 0; i < 3; i++) chans.push_back(connectTo(stack.get(), "::1", listener.port()));
    for (auto &chan : chans) ASSERT_TRUE(chan);
    intest::expectAllCloseOnExec(before);
}

TEST(TcpChannelDeathTest, MisuseAborts)
{
    // Argument checks, each before the channel locks or sends: a fork of this program serves them.
    auto stack = intcptest::loopbackStack(4);
    auto remote = tcpAddress("127.0.0.1", 9);
    const std::string chanFile = "source/in/tcp/in_tcp_channel";
    const std::string unixFile = "source/in/tcp/in_tcp_channel_unix";
    EXPECT_DEATH(inTcpChannelTryCreate(nullptr, nullptr, nullptr, nullptr, -1, remote.get(), 0, nullptr),
                 pbtest::abortReport(chanFile, "stack"));
    // Port 0 does not stand for "choose one": a caller without a wish passes IN_TCP_PORT_INVALID,
    // and 0 aborts.
    EXPECT_DEATH(inTcpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, 0, remote.get(), 0, nullptr),
                 pbtest::abortReport(chanFile, "optionalLocalPort == IN_TCP_PORT_INVALID || IN_TCP_PORT_OK( optionalLocalPort )"));
    EXPECT_DEATH(inTcpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, -1, nullptr, 0, nullptr),
                 pbtest::abortReport(chanFile, "remoteAddress"));
    EXPECT_DEATH(in___TcpChannelTryCreateWithPeer(stack.get(), nullptr, nullptr, nullptr, nullptr, nullptr),
                 pbtest::abortReport(chanFile, "peer"));
    // Descriptor 0 is a valid number, so a remote address and a socket are both given here, and
    // exactly one is allowed.
    EXPECT_DEATH(in___TcpChannelUnixTryCreate(stack.get(), nullptr, -1, remote.get(), 0, 0, nullptr),
                 pbtest::abortReport(unixFile, "PB_BOOL_FROM( remoteAddress ) != UNIX_FILE_DESCRIPTOR_OK( sock )"));
    EXPECT_DEATH(in___TcpChannelUnixTryCreate(stack.get(), nullptr, 80, nullptr, 0, 0, nullptr),
                 pbtest::abortReport(unixFile, "sock == UNIX_FILE_DESCRIPTOR_INVALID || optionalLocalPort == IN_TCP_PORT_INVALID"));
    EXPECT_DEATH(inTcpChannelEnd(nullptr), pbtest::abortReport(chanFile, "chan"));

    // Each EXPECT_DEATH statement runs in a child process, so the aborts leave this pair untouched
    // and one channel serves all the checks below.
    Pair pair = acceptedPair(stack.get(), "127.0.0.1");
    ASSERT_TRUE(pair.outgoing);
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy("abc", 3));
    inTcpChannel *chan = pair.outgoing.get();
    // -1 is the lowest value allowed and means no maximum.
    EXPECT_DEATH(inTcpChannelReceive(chan, buf.ptr(), -2), pbtest::abortReport(chanFile, "optionalMaxByteCount >= -1"));
    EXPECT_DEATH(inTcpChannelSendBytes(chan, nullptr, 1), pbtest::abortReport(chanFile, "bytes || !byteCount"));
    EXPECT_DEATH(inTcpChannelSendBytes(chan, "a", -1), pbtest::abortReport(chanFile, "byteCount >= 0"));
    // Offset 2 plus count 2 is 4, one more than the three bytes in the buffer.
    EXPECT_DEATH(inTcpChannelSend(chan, buf.get(), 2, 2),
                 pbtest::abortReport(chanFile, "byteOffset + byteCount <= pbBufferLength( buf )"));
    // The sum is checked for overflow before it is compared with the length; PB_INT_MAX + 1 cannot
    // be represented, so the comparison alone would mean nothing.
    EXPECT_DEATH(inTcpChannelSend(chan, buf.get(), PB_INT_MAX, 1),
                 pbtest::abortReport(chanFile, "PB_INT_ADD_OK( byteOffset, byteCount )"));
}

}  // namespace
}  // namespace in_tcp_channel_test
