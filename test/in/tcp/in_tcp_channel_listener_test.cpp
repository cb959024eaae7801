/* TCP channel listeners and proposals on loopback stacks: the bound port and backlog as `ss` sees
   them, a port in use and port ranges, Listen skipping what the filter refuses (Python clients),
   accept once with traffic both ways, suppressed payloads, an unaccepted proposal closing its
   connection, EMFILE under a lowered RLIMIT_NOFILE, a peer address of port 0 and a connection
   reported between an EAGAIN and its request through the kernel table, close-on-exec descriptors,
   an accepted channel's addresses, descriptor and poll slot, a proposal without the listener's
   address, no blacklist entry from an accepted connection, and the aborts. */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "in/nw/in_nw_kernel.h"
#include "in/stack/in_stack_private.h"
#include "in/nw/in_nw_kernel_private.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "in/tcp/in_tcp_channel_listener_private.h"
#include "in/tcp/in_tcp_channel_listener_unix_private.h"
#include "in/tcp/in_tcp_channel_proposal_private.h"
#include "in/tcp/in_tcp_channel_proposal_unix_private.h"
#include "in/tcp/in_tcp_channel_unix_private.h"
#include "in_tcp_test_support.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signal.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "unix/support/unix_poll_test_support.h"

namespace in_tcp_channel_listener_test {
namespace {

using intcptest::listenWait;
using intcptest::tcpAddress;
using intest::str;

// Goes through the public create call with most optional arguments left null. The returned
// reference passes to the Ref, so a failed creation comes back as an empty Ref that callers test
// with ASSERT_TRUE or EXPECT_FALSE.
pb::Ref<inTcpChannelListener> listenOn(inStack *stack, PB_INT port = IN_TCP_PORT_INVALID, PB_INT flags = 0,
                                       inFilter *filter = nullptr)
{
    return pb::adopt(inTcpChannelListenerTryCreate(stack, nullptr, nullptr, filter, port, flags, nullptr));
}

// The temporary Ref holds the address until the whole expression ends, so the port is read before
// the reference is given back.
PB_INT portOf(inTcpChannelListener *lsn)
{
    return inTcpAddressPort(pb::adopt(inTcpChannelListenerLocalAddress(lsn)).get());
}

// Matches anywhere inside a line, so a text may be just the start of a trace: "bind(): -1,
// portRange: " fits whatever range follows it.
bool has(const std::vector<std::string> &lines, const std::string &text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(text) != std::string::npos; });
}

/* A connected client socket from source to host:port (blocking connect: queued once it returns). */
int connectClient(const std::string &host, PB_INT port, const std::string &source = "")
{
    // Only an IPv6 text holds a colon. The source address is parsed by the same flag, so source
    // and host must be of one family.
    const bool v6 = host.find(':') != std::string::npos;
    const int family = v6 ? AF_INET6 : AF_INET;
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Fills the larger IPv6 structure for either family and returns the length that bind and
    // connect must be given for the family in use.
    auto fill = [&](const std::string &text, PB_INT p, struct sockaddr_in6 *sa) -> socklen_t {
        memset(sa, 0, sizeof *sa);
        if (v6) {
            sa->sin6_family = AF_INET6;
            sa->sin6_port = htons((uint16_t)p);
            inet_pton(AF_INET6, text.c_str(), &sa->sin6_addr);
            return sizeof(struct sockaddr_in6);
        }
        auto *sin = (struct sockaddr_in *)sa;
        sin->sin_family = AF_INET;
        sin->sin_port = htons((uint16_t)p);
        inet_pton(AF_INET, text.c_str(), &sin->sin_addr);
        return sizeof(struct sockaddr_in);
    };
    struct sockaddr_in6 sa;
    if (!source.empty()) {
        const socklen_t length = fill(source, 0, &sa);
        EXPECT_EQ(bind(fd, (struct sockaddr *)&sa, length), 0) << source;
    }
    const socklen_t length = fill(host, port, &sa);
    // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
    // that returns int. The descriptor goes to the caller, who closes it.
    EXPECT_EQ(connect(fd, (struct sockaddr *)&sa, length), 0) << strerror(errno);
    return fd;
}

/* The `ss -ltnH` line of the listening port, "" when none. */
std::string ssLine(PB_INT port)
{
    // The H option drops the header, so no output at all means that nothing listens on the port.
    const std::string out = intcptest::output({"ss", "-ltnH", "sport = :" + std::to_string(port)});
    return out.substr(0, out.find('\n'));
}

/* Whether a socket of the listener's kind (SO_REUSEADDR) can bind 127.0.0.1:port now: a port that
   no listener holds may still be held by another program's connection. */
bool bindable(PB_INT port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int one = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket is bound but never listens, and it closes before the answer is returned, so the
    // probe itself does not keep the port.
    const bool bound = bind(fd, (struct sockaddr *)&sa, sizeof sa) == 0;
    close(fd);
    return bound;
}

/* Recv-Q of the listening port: connections waiting for accept. */
int pending(PB_INT port)
{
    const std::string line = ssLine(port);
    // Stays -1 when no line is there, which keeps "no listener" apart from an empty queue. A line
    // starting "LISTEN 3 256" gives 3; the width 31 leaves room for the terminator in state.
    int recvQ = -1;
    char state[32];
    return sscanf(line.c_str(), "%31s %d", state, &recvQ) == 2 ? recvQ : -1;
}

std::string clientsScript()
{
    // Without the variable the path is relative to the current directory, which then has to be the
    // root of the source tree.
    const char *sourceDir = getenv("ZN_SOURCE_DIR");
    return std::string(sourceDir ? sourceDir : ".") + "/test/in/tcp/in_tcp_listener_clients.py";
}

TEST(TcpChannelListenerTest, AnyPortIsTheSystemsChoiceWithBacklog256)
{
    for (const int version : {4, 6}) {
        SCOPED_TRACE(version);
        auto stack = intcptest::loopbackStack(version);
        trtest::RecordingBackend rec(0);
        // The added 8 is expected to be dropped: the flags read back further down must be
        // IN_TCP_FLAG_NO_DELAY alone.
        auto lsn = listenOn(stack.get(), IN_TCP_PORT_INVALID, IN_TCP_FLAG_NO_DELAY | 8);
        ASSERT_TRUE(lsn);
        const PB_INT port = portOf(lsn.get());
        EXPECT_GT(port, 0);
        auto local = pb::adopt(inTcpChannelListenerLocalAddress(lsn.get()));
        EXPECT_EQ(intest::show(pb::adopt(inTcpAddressAddress(local.get())).get()), version == 4 ? "127.0.0.1" : "::1");
        auto mapped = pb::adopt(inTcpChannelListenerMappedLocalAddress(lsn.get()));
        // No map stack is given, so the mapped address equals the local one and the listener
        // counts as mapped at once, with no waiting.
        EXPECT_TRUE(pbObjEquals(inTcpAddressObj(local.get()), inTcpAddressObj(mapped.get())));
        EXPECT_TRUE(inTcpChannelListenerMapped(lsn.get()));
        EXPECT_FALSE(inTcpChannelListenerError(lsn.get()));
        EXPECT_EQ(inTcpChannelListenerFlags(lsn.get()), IN_TCP_FLAG_NO_DELAY) << "normalised";
        EXPECT_FALSE(inTcpChannelListenerHasFilter(lsn.get()));
        EXPECT_FALSE(inTcpChannelListenerHasQosStack(lsn.get()));
        EXPECT_FALSE(inTcpChannelListenerHasMapStack(lsn.get()));
        EXPECT_EQ(pb::adopt(inTcpChannelListenerStack(lsn.get())).get(), stack.get());
        const std::string line = ssLine(port);
        // For a listening socket ss shows the backlog as Send-Q. The blanks on both sides make 256
        // a whole column, so a port such as 25600 cannot match.
        EXPECT_NE(line.find(" 256 "), std::string::npos) << line;
        EXPECT_EQ(pending(port), 0) << line;
        EXPECT_FALSE(inTcpChannelListenerListen(lsn.get())) << "nothing pending";
        EXPECT_FALSE(has(rec.lines(), "unixFileAccept()")) << "EAGAIN is not traced";
        EXPECT_TRUE(has(rec.lines(), "[in___TcpChannelListenerTryCreate()] optionalLocalPort: -1"));
        // This is the last reference. The checks below do not wait, so the socket must be closed
        // and both closing traces written by the time reset returns.
        lsn.reset();
        EXPECT_EQ(ssLine(port), "") << "the listening socket closes with the listener";
        EXPECT_TRUE(has(rec.lines(), "[in___TcpChannelListenerUnixClosureHaltFunc()]"));
        EXPECT_TRUE(has(rec.lines(), "[in___TcpChannelListenerFreeFunc()] error: false, mapped: true"));
    }
}

TEST(TcpChannelListenerTest, PortsInUseAndPortRanges)
{
    // Holds its port until the test ends, so the port stays busy for every case and for the loop
    // after them.
    intcptest::PlainListener taken("127.0.0.1");
    const PB_INT busy = taken.port();
    struct Case {
        std::string extra;    // the stack's options
        PB_INT asked;         // the listener's port
        std::string text;     // the trace of a failure
    };
    // Builds a fragment with a leading comma, to be appended to the stack's other options.
    // range(5000, 2) gives ,"tcpOptions":{"portRange":{"firstPort":5000,"count":2}} and covers
    // ports 5000 and 5001.
    auto range = [](PB_INT first, PB_INT count) {
        return R"(,"tcpOptions":{"portRange":{"firstPort":)" + std::to_string(first) + R"(,"count":)" +
               std::to_string(count) + "}}";
    };
    // The second range holds just the busy port, so its trace names that port as both ends. The
    // third has no port to try at all. The fourth has a second port that may well be free, yet the
    // asked port fails with EADDRINUSE instead of falling back to it.
    const Case cases[] = {
        {"", busy, "bind(): -1, error: EADDRINUSE"},
        {range(busy, 1), IN_TCP_PORT_INVALID, "bind(): -1, portRange: " + std::to_string(busy) + "-" + std::to_string(busy)},
        {range(busy, 0), IN_TCP_PORT_INVALID, "bind(): -1, portRange: "},
        // The asked port wins over the range.
        {range(busy, 2), busy, "bind(): -1, error: EADDRINUSE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra + " asked " + std::to_string(c.asked));
        auto stack = intcptest::loopbackStack(4, c.extra);
        trtest::RecordingBackend rec(0);
        auto lsn = listenOn(stack.get(), c.asked);
        EXPECT_FALSE(lsn);
        EXPECT_TRUE(has(rec.lines(), c.text));
        // A failure is traced twice: by the Unix layer with the bind result, and by the general
        // create call that got null from it.
        EXPECT_TRUE(has(rec.lines(), "[in___TcpChannelListenerTryCreate()] in___TcpChannelListenerUnixTryCreate(): null"));
    }
    // With a range, the busy port is passed over: a range of two ends on the other one, whichever
    // the random start.
    for (int i = 0; i < 4; i++) {
        // A start at the busy port has to step on to busy + 1, and a start at busy + 1 takes it
        // directly; several rounds make it likely that both are met.
        auto stack = intcptest::loopbackStack(4, range(busy, 2));
        auto lsn = listenOn(stack.get());
        // A null listener is a failure only if the neighbour can be bound, as another program may
        // hold that port. The probe runs after the attempt, so it cannot disturb it.
        if (!lsn && bindable(busy + 1)) ADD_FAILURE() << "free neighbour not taken";
        if (lsn) {
            EXPECT_EQ(portOf(lsn.get()), busy + 1);
        }
    }
}

TEST(TcpChannelListenerTest, ListenSkipsWhatTheFilterRefuses)
{
    auto stack = intcptest::loopbackStack(4);
    auto options = pb::adopt(inFilterOptionsCreate());
    auto entry = pb::adopt(inFilterEntryCreate(str("127.0.0.3").get()));
    inFilterEntrySetFlags(entry.ptr(), IN_FILTER_ENTRY_FLAG_ADDRESS);
    inFilterOptionsAppendEntry(options.ptr(), entry.get());
    auto filter = pb::adopt(inFilterCreate(options.get(), nullptr));
    trtest::RecordingBackend rec(0);
    auto lsn = listenOn(stack.get(), IN_TCP_PORT_INVALID, 0, filter.get());
    ASSERT_TRUE(lsn);
    EXPECT_EQ(pb::adopt(inTcpChannelListenerFilter(lsn.get())).get(), filter.get());
    const PB_INT port = portOf(lsn.get());

    std::string out;
    // The script's output is complete only when its clients are done, and they wait for this side
    // to accept or close, so it runs on a thread of its own. The variable out is read only after
    // the join.
    std::thread clients([&] {
        out = intcptest::output({"python3", clientsScript(), "127.0.0.1", std::to_string(port), "127.0.0.2",
                                 "127.0.0.2", "127.0.0.3"});
    });
    // All three connections must be queued before the single Listen call; otherwise it could run
    // out of connections after the refused ones and return null.
    ASSERT_TRUE(intcptest::eventually([&] { return pending(port) == 3; })) << ssLine(port);
    // One call: two refused, the third returned.
    auto prop = pb::adopt(inTcpChannelListenerListen(lsn.get()));
    ASSERT_TRUE(prop);
    // An empty queue shows that the one call took the two refused connections off as well, not
    // just the one it returned.
    EXPECT_EQ(pending(port), 0);
    auto remote = pb::adopt(inTcpChannelProposalRemoteAddress(prop.get()));
    EXPECT_EQ(intest::show(pb::adopt(inTcpAddressAddress(remote.get())).get()), "127.0.0.3");
    auto local = pb::adopt(inTcpChannelProposalLocalAddress(prop.get()));
    EXPECT_EQ(inTcpAddressPort(local.get()), port);
    auto chan = pb::adopt(inTcpChannelProposalAccept(prop.get()));
    ASSERT_TRUE(chan);
    // The client answers with the bytes reversed, so "olleh" proves that the data went out and
    // came back, and is not an echo of what was sent.
    ASSERT_TRUE(intcptest::sendAll(chan.get(), "hello"));
    EXPECT_EQ(intcptest::receive(chan.get(), 5), "olleh");
    clients.join();
    std::vector<std::string> results;
    // Splits the output at newlines: at is the start of a line and nl its end. Text after the last
    // newline is dropped, so each result must end in one.
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        results.push_back(out.substr(at, nl - at));
    ASSERT_EQ(results.size(), 3u) << out;
    // A refused connection may end either way as seen by the client; what matters is that it got
    // no data.
    for (int i = 0; i < 2; i++) EXPECT_TRUE(results[i] == "eof" || results[i] == "reset") << results[i];
    EXPECT_EQ(results[2], "data hello");

    const auto lines = rec.lines();
    EXPECT_TRUE(has(lines, "[in___TcpChannelProposalTryCreateWithPeer()] inFilterCheckTcpAddress(): false"));
    EXPECT_TRUE(has(lines, "inFilteredTcpAddress"));
    EXPECT_TRUE(has(lines, "127.0.0.2"));
}

TEST(TcpChannelListenerTest, AcceptOnceWithTrafficAndSuppressedPayloads)
{
    // payload tells whether the traces are expected to show the bytes sent and received beside
    // their counts.
    struct Case {
        PB_INT flags;
        bool payload;
    };
    for (const Case &c : {Case{0, true}, Case{IN_TCP_FLAG_SUPPRESS_TRACE, false}}) {
        SCOPED_TRACE(c.flags);
        auto stack = intcptest::loopbackStack(6);
        trtest::RecordingBackend rec(0);
        auto lsn = listenOn(stack.get(), IN_TCP_PORT_INVALID, c.flags);
        ASSERT_TRUE(lsn);
        const int client = connectClient("::1", portOf(lsn.get()));
        auto prop = listenWait(lsn.get());
        ASSERT_TRUE(prop);
        EXPECT_EQ(inTcpChannelProposalFlags(prop.get()), c.flags);
        auto chan = pb::adopt(inTcpChannelProposalAccept(prop.get()));
        ASSERT_TRUE(chan);
        // The first accept used up the proposal's connection, so a second one gives null rather
        // than another channel on the same socket.
        EXPECT_FALSE(inTcpChannelProposalAccept(prop.get())) << "accepted once";
        EXPECT_EQ(inTcpChannelFlags(chan.get()), c.flags);
        ASSERT_TRUE(intcptest::waitActive(chan.get()));
        ASSERT_TRUE(intcptest::sendAll(chan.get(), "secret"));
        char buf[6];
        // MSG_WAITALL blocks until all six bytes are there, so a send that arrives in pieces does
        // not fail the test.
        ASSERT_EQ(recv(client, buf, 6, MSG_WAITALL), 6);
        EXPECT_EQ(std::string(buf, 6), "secret");
        ASSERT_EQ(write(client, "reply", 5), 5);
        EXPECT_EQ(intcptest::receive(chan.get(), 5), "reply");
        close(client);
        // An orderly close by the client ends the channel without an error. The traces are
        // collected after that, when both transfers are done.
        ASSERT_TRUE(intcptest::waitEnd(chan.get()));
        EXPECT_FALSE(inTcpChannelError(chan.get()));
        const auto lines = rec.lines();
        // The byte count is traced with and without the flag. The two lines below compare presence
        // with c.payload, so the same checks demand the "+6" and "+5" dumps in the first case and
        // their absence in the second.
        EXPECT_TRUE(has(lines, "[inTcpChannelSendBytes()] bytesSent: 6/6"));
        EXPECT_EQ(has(lines, "bytesSent: 6/6 +6"), c.payload);
        EXPECT_EQ(has(lines, "+5"), c.payload);
    }
}

TEST(TcpChannelListenerTest, UnacceptedProposalClosesItsConnection)
{
    auto stack = intcptest::loopbackStack(4);
    auto lsn = listenOn(stack.get());
    ASSERT_TRUE(lsn);
    const int client = connectClient("127.0.0.1", portOf(lsn.get()));
    auto prop = listenWait(lsn.get());
    ASSERT_TRUE(prop);
    // Drops the only reference without an accept. The recv below blocks until the connection ends,
    // giving 0 for EOF or -1 for a reset.
    prop.reset();
    char c;
    EXPECT_LE(recv(client, &c, 1, 0), 0) << "EOF or reset";
    close(client);
}

TEST(TcpChannelListenerTest, EmfileIsTracedAndLeavesTheListenerWell)
{
    auto stack = intcptest::loopbackStack(4);
    auto lsn = listenOn(stack.get());
    ASSERT_TRUE(lsn);
    const int client = connectClient("127.0.0.1", portOf(lsn.get()));
    // Queue the connection and look at it now: ss is a separate program whose output needs
    // descriptors, which the lowered limit would deny.
    ASSERT_TRUE(intcptest::eventually([&] { return pending(portOf(lsn.get())) == 1; }));
    trtest::RecordingBackend rec(0);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest free descriptor becomes the limit, so accept has none; restored right after.
    const int lowest = dup(0);
    close(lowest);
    struct rlimit lowered = saved;
    // The limit is one above the highest number allowed. If dup gave 12, then 0 to 11 are taken
    // and a limit of 12 leaves no number for accept. The hard limit stays as it was, so the soft
    // one can be raised again.
    lowered.rlim_cur = (rlim_t)lowest;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Kept as a plain pointer so that nothing but this call runs under the lowered limit; it is
    // checked, and released if not null, after the limit is back.
    inTcpChannelProposal *none = inTcpChannelListenerListen(lsn.get());
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_FALSE(none);
    if (none) pbObjRelease((pbObj *)none);
    EXPECT_TRUE(has(rec.lines(), "[in___TcpChannelListenerUnixClosureListenFunc()] unixFileAccept(): false, error: EMFILE"));
    EXPECT_FALSE(inTcpChannelListenerError(lsn.get()));
    // The failed accept left the connection in the kernel's queue, so a later Listen must still be
    // able to fetch it.
    EXPECT_TRUE(listenWait(lsn.get())) << "the connection is still there";
    close(client);
}

/* The kernel table with getpeername and accept4 giving the peer's port as 0 for the first call only. */
std::atomic<int> peerCalls{0};
// Both replaced calls share one counter, so just one address is altered, whichever call asks
// first. A test sets the counter to 0 before it installs the table.
const in___NwKernel *portZeroKernel()
{
    static in___NwKernel kernel = [] {
        // Starts from a copy, so all other entries stay the system's. The replacements call the
        // system table directly; going through the installed one would call themselves again. They
        // capture nothing, as they must convert to plain function pointers.
        in___NwKernel k = *in___NwKernelSystem();
        k.getpeername = [](int fd, struct sockaddr *address, unsigned *length) {
            const int result = in___NwKernelSystem()->getpeername(fd, address, length);
            // The result is tested first, so a failed call does not use up the one altered
            // address.
            if (result == 0 && peerCalls++ == 0) ((struct sockaddr_in *)address)->sin_port = 0;
            return result;
        };
        k.accept4 = [](int fd, struct sockaddr *address, unsigned *length, int flags) {
            const int result = in___NwKernelSystem()->accept4(fd, address, length, flags);
            // Success is a descriptor here, hence >= 0 and not == 0 as for getpeername.
            if (result >= 0 && peerCalls++ == 0) ((struct sockaddr_in *)address)->sin_port = 0;
            return result;
        };
        return k;
    }();
    return &kernel;
}

TEST(TcpChannelListenerTest, PeerPortZeroIsSkippedAndListenGoesOn)
{
    auto stack = intcptest::loopbackStack(4);
    auto lsn = listenOn(stack.get());
    ASSERT_TRUE(lsn);
    const PB_INT port = portOf(lsn.get());
    const int first = connectClient("127.0.0.1", port, "127.0.0.2");
    const int second = connectClient("127.0.0.1", port, "127.0.0.3");
    ASSERT_TRUE(intcptest::eventually([&] { return pending(port) == 2; }));
    trtest::RecordingBackend rec(0);
    peerCalls = 0;
    in___NwKernelSet(portZeroKernel());
    auto prop = pb::adopt(inTcpChannelListenerListen(lsn.get()));
    // The system's table is put back before the first ASSERT, which could leave the test and keep
    // the altered table for the tests after it.
    in___NwKernelSet(nullptr);
    ASSERT_TRUE(prop) << "the next connection in the same call";
    auto remote = pb::adopt(inTcpChannelProposalRemoteAddress(prop.get()));
    EXPECT_EQ(intest::show(pb::adopt(inTcpAddressAddress(remote.get())).get()), "127.0.0.3");
    EXPECT_TRUE(has(rec.lines(), "[in___TcpChannelProposalUnixClosureTryGatherConfiguration()] getpeername(): port 0"));
    char c;
    EXPECT_LE(recv(first, &c, 1, 0), 0) << "the skipped connection is closed";
    close(first);
    close(second);
}

TEST(TcpChannelListenerTest, TakeOverFailsOnPeerPortZero)
{
    auto stack = intcptest::loopbackStack(4);
    intcptest::PlainListener plain("127.0.0.1");
    const int client = connectClient("127.0.0.1", plain.port());
    const int fd = plain.accept();
    ASSERT_GE(fd, 0);
    trtest::RecordingBackend rec(0);
    peerCalls = 0;
    in___NwKernelSet(portZeroKernel());
    // The create call takes over fd even when it fails: the test never closes it, and the client
    // must still see its connection end.
    auto peer = pb::adopt(in___TcpChannelUnixTryCreate(stack.get(), nullptr, -1, nullptr, fd, 0, nullptr));
    in___NwKernelSet(nullptr);
    EXPECT_FALSE(peer);
    EXPECT_TRUE(has(rec.lines(), "[in___TcpChannelUnixClosureTryInternalizeSocket()] getpeername(): port 0"));
    char c;
    EXPECT_LE(recv(client, &c, 1, 0), 0) << "the descriptor is closed";
    close(client);
}

/* Whether the listener's listen alert fires within the wait bound. */
bool listenAlerted(inTcpChannelListener *lsn)
{
    auto woken = pb::adopt(pbSignalCreate());
    auto alertable = pb::adopt(pbAlertableCreateWithSignal(woken.get()));
    inTcpChannelListenerListenAddAlertable(lsn, alertable.get());
    const bool alerted = pbSignalWaitTimed(woken.get(), pbtest::waitBoundMs);
    // Taken off again on a timeout too, before the alertable and the signal are released on
    // return.
    inTcpChannelListenerListenDelAlertable(lsn, alertable.get());
    return alerted;
}

/* The listener of lateConnectionKernel and the connection that comes late. */
struct {
    // Borrowed, not owned: the test keeps the listener alive while the table is installed.
    inTcpChannelListener *lsn = nullptr;
    // Also marks whether the late connection has been made: -1 means not yet.
    int client = -1;
} lateConnection;

/* The kernel table whose accept4, once it meets EAGAIN, lets a connection come and the loop report
   it before the listener's request after that EAGAIN. */
const in___NwKernel *lateConnectionKernel()
{
    static in___NwKernel kernel = [] {
        in___NwKernel k = *in___NwKernelSystem();
        k.accept4 = [](int fd, struct sockaddr *address, unsigned *length, int flags) {
            const int result = in___NwKernelSystem()->accept4(fd, address, length, flags);
            // Everything but the first EAGAIN passes through unchanged: an accepted descriptor,
            // another error, or an EAGAIN after the late connection was made. So the detour is
            // taken once.
            if (result != -1 || errno != EAGAIN || lateConnection.client >= 0) return result;
            // The join keeps this accept4 call open until the connection is made and its alert
            // seen, so the report is sure to come before the listener's next request. Without the
            // join that order would be a race.
            std::thread([] {
                lateConnection.client = connectClient("127.0.0.1", portOf(lateConnection.lsn));
                EXPECT_TRUE(listenAlerted(lateConnection.lsn)) << "reported before the request";
            }).join();
            // Starting and joining a thread may change errno, and the listener needs EAGAIN to
            // take the result as "nothing pending".
            errno = EAGAIN;
            return -1;
        };
        return k;
    }();
    return &kernel;
}

/* A connection reported between the listener's EAGAIN and its request after it stays reported:
   the request asks the socket again instead of waiting for an edge that the pending connection
   never makes. */
TEST(TcpChannelListenerTest, ConnectionReportedBeforeTheRequestAfterEagainStaysReported)
{
    auto stack = intcptest::loopbackStack(4);
    auto lsn = listenOn(stack.get());
    ASSERT_TRUE(lsn);
    // Runs on the system's table with an empty queue. Its EAGAIN makes the request through which
    // the late connection is reported inside the next Listen.
    EXPECT_FALSE(pb::adopt(inTcpChannelListenerListen(lsn.get()))) << "requested by its EAGAIN";
    // Has to be filled in before the table is installed, since the replaced accept4 reads the
    // listener from here.
    lateConnection = {lsn.get(), -1};
    in___NwKernelSet(lateConnectionKernel());
    auto none = pb::adopt(inTcpChannelListenerListen(lsn.get()));
    in___NwKernelSet(nullptr);
    // Null although a connection is queued by now: the listener was told EAGAIN from before it
    // came.
    EXPECT_FALSE(none);
    ASSERT_GE(lateConnection.client, 0);
    EXPECT_TRUE(listenAlerted(lsn.get())) << "the pending connection";
    EXPECT_TRUE(pb::adopt(inTcpChannelListenerListen(lsn.get())));
    close(lateConnection.client);
    // Leaves no pointer to the listener behind once the test has released it.
    lateConnection = {};
}

TEST(TcpChannelListenerTest, DescriptorsAreCloseOnExec)
{
    // Taken before the stack is made, so that descriptors the program was started with are not
    // counted against the listener.
    const std::set<int> before = intest::inheritedDescriptors();
    auto stack = intcptest::loopbackStack(4);
    auto lsn = listenOn(stack.get());
    ASSERT_TRUE(lsn);
    const int a = connectClient("127.0.0.1", portOf(lsn.get()));
    const int b = connectClient("127.0.0.1", portOf(lsn.get()));
    intest::expectAllCloseOnExec(before);  // listening, two pending
    auto pa = listenWait(lsn.get());
    // A variable named pb does not hide the namespace in the pb::adopt call below, because a name
    // before :: is looked up among namespaces and types only.
    auto pb = listenWait(lsn.get());
    ASSERT_TRUE(pa && pb);
    auto chan = pb::adopt(inTcpChannelProposalAccept(pa.get()));
    ASSERT_TRUE(chan);
    intest::expectAllCloseOnExec(before);  // a proposal and a channel
    close(a);
    close(b);
}

/* The address of a socket end as a TCP address: its own (getsockname) or its peer's. */
pb::Ref<inTcpAddress> endAddress(int fd, bool peer)
{
    // Large enough for both families, and the family field sits at the same place in both
    // structures, so it can be read before the kind of address is known.
    struct sockaddr_in6 sa = {};
    socklen_t length = sizeof sa;
    EXPECT_EQ(peer ? getpeername(fd, (struct sockaddr *)&sa, &length) : getsockname(fd, (struct sockaddr *)&sa, &length), 0);
    char text[INET6_ADDRSTRLEN] = "";
    if (sa.sin6_family == AF_INET6) {
        inet_ntop(AF_INET6, &sa.sin6_addr, text, sizeof text);
        return tcpAddress(text, ntohs(sa.sin6_port));
    }
    const auto *sin = (const struct sockaddr_in *)&sa;
    inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
    return tcpAddress(text, ntohs(sin->sin_port));
}

// False when either address is null, so two missing addresses do not count as equal.
bool same(inTcpAddress *a, inTcpAddress *b) { return a && b && pbObjEquals(inTcpAddressObj(a), inTcpAddressObj(b)); }

/* The process's descriptor whose peer is the client's end; -1 when none is. */
int acceptedEndOf(int client)
{
    auto wanted = endAddress(client, false);
    for (int fd = 0; fd < 4096; fd++) {
        struct sockaddr_in6 sa;
        socklen_t length = sizeof sa;
        // getpeername fails for unused numbers, files that are not sockets and sockets that are
        // not connected, the listening one among them, so those are passed over.
        if (fd == client || getpeername(fd, (struct sockaddr *)&sa, &length) != 0) continue;
        if (same(endAddress(fd, true).get(), wanted.get())) return fd;
    }
    return -1;
}

// Accept gives the peer's address and the listener's bound one is the local address: both must
// be the connection's own as the client sees it, and the descriptor must be non-blocking,
// close-on-exec and reuse its address as the listener's does, with the channel active at once.
// Its file joins a poll thread only when the channel is first waited on.
TEST(TcpChannelListenerTest, AcceptedChannelsAddressesAndDescriptor)
{
    struct Case {
        int version;
        std::string host;
        std::string source;
    };
    // The first case has different addresses at the two ends, so mixing up local and remote shows
    // in the address and not just in the port. An empty source leaves the choice to the kernel.
    for (const Case &c : {Case{4, "127.0.0.1", "127.0.0.2"}, Case{4, "127.0.0.1", ""}, Case{6, "::1", ""}}) {
        SCOPED_TRACE(c.host + " from " + c.source);
        auto stack = intcptest::loopbackStack(c.version);
        auto lsn = listenOn(stack.get());
        ASSERT_TRUE(lsn);
        const int client = connectClient(c.host, portOf(lsn.get()), c.source);
        auto prop = listenWait(lsn.get());
        ASSERT_TRUE(prop);
        // Counted while the proposal already exists, so the later comparisons show what accepting
        // and waiting add.
        const PB_INT slots = unixtest::pollSlotsInUse();
        // The ends are mirrored: the client's peer address is the accepted side's local address,
        // and the client's own is its remote one.
        auto local = endAddress(client, true);
        auto remote = endAddress(client, false);
        EXPECT_TRUE(same(pb::adopt(inTcpChannelProposalLocalAddress(prop.get())).get(), local.get()));
        EXPECT_TRUE(same(pb::adopt(inTcpChannelProposalRemoteAddress(prop.get())).get(), remote.get()));
        auto chan = pb::adopt(inTcpChannelProposalAccept(prop.get()));
        ASSERT_TRUE(chan);
        // Checked straight after the accept with no wait, as an accepted socket is already
        // connected.
        EXPECT_TRUE(inTcpChannelActive(chan.get()));
        EXPECT_FALSE(inTcpChannelEnd(chan.get()));
        EXPECT_TRUE(same(pb::adopt(inTcpChannelLocalAddress(chan.get())).get(), local.get()));
        EXPECT_TRUE(same(pb::adopt(inTcpChannelRemoteAddress(chan.get())).get(), remote.get()));
        const int fd = acceptedEndOf(client);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        int reuse = 0;
        socklen_t length = sizeof reuse;
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, &length), 0);
        EXPECT_EQ(reuse, 1);
        EXPECT_EQ(unixtest::pollSlotsInUse(), slots);
        auto alert = pb::adopt(pbAlertCreate());
        auto alertable = pb::adopt(pbAlertableCreateWithAlert(alert.get()));
        // Nothing ever waits on this alert; adding it to the channel's receive side is enough to
        // take one poll slot.
        inTcpChannelReceiveAddAlertable(chan.get(), alertable.get());
        EXPECT_EQ(unixtest::pollSlotsInUse(), slots + 1);
        ASSERT_EQ(write(client, "x", 1), 1);
        EXPECT_EQ(intcptest::receive(chan.get(), 1), "x");
        inTcpChannelReceiveDelAlertable(chan.get(), alertable.get());
        close(client);
    }
}

// Without the listener's address (a wildcard listener's is no connection's), the proposal reads
// the local address from the socket.
TEST(TcpChannelListenerTest, ProposalWithoutLocalAddressAsksTheSocket)
{
    auto stack = intcptest::loopbackStack(4);
    intcptest::PlainListener plain("127.0.0.1");
    const int client = connectClient("127.0.0.1", plain.port(), "127.0.0.2");
    const int fd = plain.accept();
    ASSERT_GE(fd, 0);
    struct sockaddr_in6 peer = {};
    // An in and out value: it goes in as the 28 bytes of the IPv6 structure and comes back as 16
    // for this IPv4 peer, which is the length the proposal gets.
    socklen_t length = sizeof peer;
    ASSERT_EQ(getpeername(fd, (struct sockaddr *)&peer, &length), 0);
    auto proposal = pb::adopt(in___TcpChannelProposalUnixTryCreateWithSocket(stack.get(), nullptr, fd, &peer, length,
                                                                             nullptr, 0, nullptr));
    ASSERT_TRUE(proposal);
    inTcpAddress *local = nullptr;
    inTcpAddress *remote = nullptr;
    inTcpChannelProposalPeerConfiguration(proposal.get(), nullptr, &local, &remote, nullptr);
    // The addresses come back as references owned by the caller. The Refs release them at the end,
    // and the plain pointers stay usable until then.
    auto held = pb::adopt(local);
    auto heldRemote = pb::adopt(remote);
    EXPECT_TRUE(same(local, endAddress(client, true).get()));
    EXPECT_TRUE(same(remote, endAddress(client, false).get()));
    close(client);
}

TEST(TcpChannelListenerTest, AcceptedConnectionResetBarsNothing)
{
    // The blacklist must be on, or the last check would hold whatever the reset did.
    auto stack = intcptest::loopbackStack(4, R"(,"tcpOptions":{"blacklistEnabled":true})");
    auto lsn = listenOn(stack.get());
    ASSERT_TRUE(lsn);
    const int client = connectClient("127.0.0.1", portOf(lsn.get()));
    auto prop = listenWait(lsn.get());
    ASSERT_TRUE(prop);
    // Fetched while the proposal exists and held by its own reference, as the lookup at the end
    // comes after the proposal is released.
    auto remote = pb::adopt(inTcpChannelProposalRemoteAddress(prop.get()));
    auto chan = pb::adopt(inTcpChannelProposalAccept(prop.get()));
    ASSERT_TRUE(chan);
    // The client resets at once; whether the channel saw itself active first is the poll
    // thread's race, and neither way may bar the client.
    const struct linger hard = {1, 0};
    // Lingering switched on with a time of zero makes close send a reset instead of an orderly
    // end.
    ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    close(client);
    ASSERT_TRUE(intcptest::waitUntil(chan.get(), [&] {
        char c;
        // The client sent nothing, so it is the channel's end that finishes the wait.
        return inTcpChannelReceiveBytes(chan.get(), &c, 1) > 0 || inTcpChannelEnd(chan.get());
    }));
    EXPECT_TRUE(inTcpChannelError(chan.get()));
    // Channel and proposal go before the lookup, so an entry made while they shut down would be
    // seen too.
    chan.reset();
    prop.reset();
    EXPECT_FALSE(in___StackTcpIsBlacklisted(stack.get(), remote.get()));
}

TEST(TcpChannelListenerTest, StackNotUpGivesNull)
{
    auto store = intest::storeFromJson(R"({"interface":"zn-none0"})");
    // The options name an interface that is not expected to exist, so the stack stays down; on a
    // machine where it does come up, the test is skipped.
    auto stack = pb::adopt(inStackCreate(pb::adopt(inOptionsRestore(store.get())).get(), nullptr));
    trtest::RecordingBackend rec(0);
    if (inStackUp(stack.get())) GTEST_SKIP() << "stack came up";
    EXPECT_FALSE(listenOn(stack.get()));
    EXPECT_TRUE(has(rec.lines(), "[in___TcpChannelListenerUnixTryCreate()] inStackConfiguration(), up: false"));
    inTcpChannelListener *rtp = nullptr;
    inTcpChannelListener *rtcp = nullptr;
    EXPECT_FALSE(inTcpChannelListenerTryCreateRtpRtcp(&rtp, &rtcp, stack.get(), nullptr, nullptr, nullptr, 0, nullptr));
    // A failed pair leaves both outputs null, so a caller never holds one listener without the
    // other.
    EXPECT_TRUE(!rtp && !rtcp);
    EXPECT_TRUE(has(rec.lines(), "[in___TcpChannelListenerUnixTryCreateRtpRtcp()] inStackConfiguration(), up: false"));
    EXPECT_TRUE(has(rec.lines(), "[inTcpChannelListenerTryCreateRtpRtcp()] in___TcpChannelListenerUnixTryCreateRtpRtcp(): false"));
}

TEST(TcpChannelListenerTest, PeerlessMapStackFailsCreation)
{
    auto stack = intcptest::loopbackStack(4);
    auto mapStack = intest::peerlessMapStack();
    trtest::RecordingBackend rec(0);
    // The stack itself is up, so the missing peer of the map stack is what makes the creation
    // fail.
    EXPECT_FALSE(pb::adopt(inTcpChannelListenerTryCreate(stack.get(), nullptr, (inMapStack *)mapStack.get(), nullptr,
                                                         IN_TCP_PORT_INVALID, 0, nullptr)));
    EXPECT_TRUE(has(rec.lines(), "[in___TcpChannelListenerTryCreate()] inMapStackPeer(): null"));
}

TEST(TcpChannelListenerDeathTest, MisuseAborts)
{
    // Argument checks, each before anything is made or locked: a fork of this program serves them.
    auto stack = intcptest::loopbackStack(4);
    // Paths without an extension. abortReport pairs one with the text of the failed check, so the
    // expressions below have to match the source to the blank.
    const std::string lsnFile = "source/in/tcp/in_tcp_channel_listener";
    const std::string propFile = "source/in/tcp/in_tcp_channel_proposal";
    const std::string unixFile = "source/in/tcp/in_tcp_channel_listener_unix";
    EXPECT_DEATH(inTcpChannelListenerTryCreate(nullptr, nullptr, nullptr, nullptr, -1, 0, nullptr),
                 pbtest::abortReport(lsnFile, "stack"));
    // Port 0 is no request for any port; that is IN_TCP_PORT_INVALID, the -1 passed above.
    EXPECT_DEATH(inTcpChannelListenerTryCreate(stack.get(), nullptr, nullptr, nullptr, 0, 0, nullptr),
                 pbtest::abortReport(lsnFile, "optionalLocalPort == IN_TCP_PORT_INVALID || IN_TCP_PORT_OK( optionalLocalPort )"));
    // A real peer is needed, because the next two checks apply only when one is given. One call
    // breaks the port rule alone and the other the flags rule alone.
    auto peer = pb::adopt(in___TcpChannelListenerUnixTryCreate(stack.get(), nullptr, -1, 0, nullptr));
    ASSERT_TRUE(peer);
    EXPECT_DEATH(in___TcpChannelListenerTryCreate(stack.get(), nullptr, nullptr, nullptr, 80, 0, peer.get(), nullptr),
                 pbtest::abortReport(lsnFile, "!optionalPeer || optionalLocalPort == IN_TCP_PORT_INVALID"));
    EXPECT_DEATH(in___TcpChannelListenerTryCreate(stack.get(), nullptr, nullptr, nullptr, -1, 1, peer.get(), nullptr),
                 pbtest::abortReport(lsnFile, "!optionalPeer || flags == IN_TCP_FLAGS_NONE"));
    EXPECT_DEATH(inTcpChannelListenerListen(nullptr), pbtest::abortReport(lsnFile, "lsn"));
    EXPECT_DEATH(inTcpChannelListenerTryCreateRtpRtcp(nullptr, nullptr, stack.get(), nullptr, nullptr, nullptr, 0, nullptr),
                 pbtest::abortReport(lsnFile, "rtp"));
    EXPECT_DEATH(in___TcpChannelProposalTryCreateWithPeer(stack.get(), nullptr, nullptr, nullptr, nullptr, nullptr),
                 pbtest::abortReport(propFile, "peer"));
    EXPECT_DEATH(inTcpChannelProposalAccept(nullptr), pbtest::abortReport(propFile, "prop"));
    // 65536 is one more than a 16-bit port can hold.
    EXPECT_DEATH(in___TcpChannelListenerUnixTryCreate(stack.get(), nullptr, 65536, 0, nullptr),
                 pbtest::abortReport(unixFile, "optionalLocalPort == IN_TCP_PORT_INVALID || IN_TCP_PORT_OK( optionalLocalPort )"));
    // An empty address is enough to be non-null; the descriptor -1 is the argument under test.
    struct sockaddr_in6 remote = {};
    EXPECT_DEATH(in___TcpChannelProposalUnixTryCreateWithSocket(stack.get(), nullptr, -1, &remote, sizeof remote, nullptr,
                                                                0, nullptr),
                 pbtest::abortReport("source/in/tcp/in_tcp_channel_proposal_unix", "UNIX_FILE_DESCRIPTOR_OK( sock )"));
}

}  // namespace
}  // namespace in_tcp_channel_listener_test
