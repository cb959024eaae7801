/* TLS listeners and proposals on loopback: connections of openssl s_client and python clients
   become proposals and active server channels; the filter, a stack without TLS context, a dropped
   proposal and a second accept behave as the listener promises. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <gtest/gtest.h>

#include "in/filter/in_filter.h"
#include "in/filter/in_filter_entry.h"
#include "in/filter/in_filter_options.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/tls/ins_tls_channel_listener.h"
#include "ins/support/ins_tls_transfer_test_support.h"
#include "cry/support/cry_test_support.h"
#include "pb/runtime/pb_runtime_sessions_internal.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace ins_tls_listener_test {

namespace {

using namespace instlstest;

// These two messages tell at which step an accept stopped: the first when the TCP proposal yields
// no channel, the second when the TCP channel was obtained but no TLS channel could be made from
// it. They are matched as text, so a change of wording in the traced code must be made here too.
constexpr const char *kAcceptNull = "[insTlsChannelProposalAccept()] inTcpChannelProposalAccept(): null";
constexpr const char *kCreateNull = "[insTlsChannelProposalAccept()] insTlsChannelTryCreateWithTcpChannel(): null";

// A port of -1 asks for no particular port; callers read the one in use with portOf(). Null is
// returned when the listener cannot be made, which callers assert on.
pb::Ref<insTlsChannelListener> listenOn(insStack *stack, inStack *ipStack, inFilter *filter = nullptr)
{
    return pb::adopt(insTlsChannelListenerTryCreate(stack, ipStack, nullptr, nullptr, filter, -1, 0, nullptr));
}

// The address object is a new reference adopted by a temporary, which lives until the end of the
// full expression and so covers the conversion to text.
std::string hostOf(inTcpAddress *address)
{
    return pbtest::textOf(inAddressToString(pb::adopt(inTcpAddressAddress(address)).get()));
}

PB_INT portOf(insTlsChannelListener *lsn)
{
    return inTcpAddressPort(pb::adopt(insTlsChannelListenerLocalAddress(lsn)).get());
}

/* The next proposal, waiting on the listen alert; null after 20 s. */
pb::Ref<insTlsChannelProposal> listenWait(insTlsChannelListener *lsn)
{
    // 400 rounds of at most 50 ms make the 20 seconds. Each round asks for a proposal first and
    // waits after that, so a missed alert costs at most one 50 ms wait.
    for (int i = 0; i < 400; i++) {
        if (auto prop = pb::adopt(insTlsChannelListenerListen(lsn))) return prop;
        // Signal and alertable are new in each round, so an alert from an earlier round cannot cut
        // this wait short.
        auto woken = pb::adopt(pbSignalCreate());
        auto alertable = pb::adopt(pbAlertableCreateWithSignal(woken.get()));
        insTlsChannelListenerListenAddAlertable(lsn, alertable.get());
        pbSignalWaitTimed(woken.get(), 50);
        // The alertable is taken off the listener before its reference goes at the end of the
        // round, so registrations do not pile up over the 400 rounds.
        insTlsChannelListenerListenDelAlertable(lsn, alertable.get());
    }
    return {};
}

std::vector<std::string> clientsScript(const std::string &host, PB_INT port, const std::vector<std::string> &sources)
{
    std::vector<std::string> argv = {"/usr/bin/python3", crytest::sourcePath("test/ins/tls/ins_tls_listener_peer.py"),
                                     host, std::to_string(port)};
    argv.insert(argv.end(), sources.begin(), sources.end());
    return argv;
}

// Counts lines that contain the part, so a message is found whatever the trace puts around it.
size_t count(const std::vector<std::string> &lines, const std::string &part)
{
    return trtest::matching(lines, part).size();
}

/* Clients that send one byte of a ClientHello every 100 ms, accepted by a user that then leaves the
   channels alone: each connection closes at the handshake time-out, long before the clients stop.
   The bound leaves a loaded machine ten seconds of slack. */
TEST(TlsListenerTimeout, SlowClientsAreClosedAtTheHandshakeTimeOut)
{
    constexpr PB_INT kTimeout = 1000;
    constexpr int kClients = 8;
    auto stack = tlsStack(INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT, false, kTimeout);
    auto ipStack = loopbackStack("127.0.0.1");
    auto lsn = listenOn(stack.get(), ipStack.get());
    ASSERT_TRUE(lsn);
    // A closedAfterMs of -1 marks a connection that is still open; otherwise it holds the
    // milliseconds from the completed connect to the round in which the close was noticed.
    struct Client {
        int fd;
        std::chrono::steady_clock::time_point connected;
        long long closedAfterMs = -1;
    };
    std::vector<Client> clients;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)portOf(lsn.get()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kClients; i++) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(connect(fd, (const sockaddr *)&to, sizeof to), 0);
        clients.push_back({fd, std::chrono::steady_clock::now()});
    }
    // A record header and the start of a ClientHello that never ends.
    const unsigned char hello[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xfc, 0x03, 0x03};
    // The references are held until the end of the test, so a close seen by a client cannot stem
    // from the server dropping its channel.
    std::vector<pb::Ref<insTlsChannel>> held;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (size_t sent = 0; std::chrono::steady_clock::now() < until; sent++) {
        // Takes all pending proposals in each round. Accepting is what starts a server channel, so
        // this must go on while the clients are already sending.
        while (auto prop = pb::adopt(insTlsChannelListenerListen(lsn.get())))
            held.push_back(pb::adopt(insTlsChannelProposalAccept(prop.get(), nullptr)));
        bool open = false;
        for (Client &c : clients) {
            if (c.closedAfterMs >= 0) continue;
            char byte;
            const ssize_t got = recv(c.fd, &byte, 1, MSG_DONTWAIT);
            // A return of 0 is an orderly close, and an error other than EAGAIN a reset. A
            // received byte, such as part of an alert, does not count as a close, so the client
            // goes on to send. MSG_NOSIGNAL turns a write to a closed connection into an error
            // instead of a signal that would end the test process. The index wraps after the last
            // byte of the array.
            if (got == 0 || (got < 0 && errno != EAGAIN) ||
                send(c.fd, &hello[sent % sizeof hello], 1, MSG_NOSIGNAL) < 0) {
                c.closedAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                        c.connected)
                                      .count();
                continue;
            }
            open = true;
        }
        // Stops as soon as all clients are closed; the 20 seconds are used up only if one stays
        // open.
        if (!open) break;
        usleep(100000);
    }
    EXPECT_EQ(held.size(), (size_t)kClients);
    for (const Client &c : clients) {
        // The lower bound is needed as well: the -1 of a connection still open would pass the
        // upper bound of 1000 + 10000 ms.
        EXPECT_GE(c.closedAfterMs, 0) << "still open";
        EXPECT_LE(c.closedAfterMs, kTimeout + 10000);
        close(c.fd);
    }
    // An accept that gave null was stored too, so the reference is tested before the channel is
    // asked for its error.
    for (const auto &chan : held) EXPECT_TRUE(chan && insTlsChannelError(chan.get()));
}

/* A raw loopback connection to port that sends bytes and closes. */
void rawClient(PB_INT port, const std::vector<unsigned char> &bytes)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // A failed connect is not reported here; the caller notices it as a connection missing from
    // its count. With no bytes the client merely connects and closes.
    if (connect(fd, (const sockaddr *)&to, sizeof to) == 0 && !bytes.empty())
        EXPECT_GT(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), 0);
    close(fd);
}

/* Three rounds of hostile clients (garbage, a ClientHello cut short) among complete handshakes,
   all held by the server until the round ends: nothing leaks, and once the last channel has gone
   the heap is trimmed. ZN_STORM_SECONDS=N goes on with rounds for N seconds (a soak under ASan). */
TEST(TlsListenerStorm, HostileRoundsLeakNothingAndTrimTheHeap)
{
    constexpr int kRounds = 3, kGarbage = 40, kCut = 30, kComplete = 8;
    const char *soak = getenv("ZN_STORM_SECONDS");
    // Without the variable the deadline is already reached, and the loop ends after its three
    // rounds. With it, rounds go on until the time is up, but never fewer than three.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(soak ? atoi(soak) : 0);
    // Every hostile client closes its socket, so none needs the timeout to end; a short one only
    // ends complete handshakes that a loaded machine has not finished yet.
    auto serverStack = tlsStack(INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT, false, 60000);
    auto clientStack = tlsStack(INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT, true);
    auto ipStack = loopbackStack("127.0.0.1");
    auto lsn = listenOn(serverStack.get(), ipStack.get());
    ASSERT_TRUE(lsn);
    const PB_INT port = portOf(lsn.get());
    // The counter belongs to the process and earlier tests may have raised it, so only an increase
    // over this value counts.
    const PB_INT trimsBefore = pb___RuntimeSessionsTrims();
    // The fixed seed makes the garbage the same in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < kRounds || std::chrono::steady_clock::now() < until; round++) {
        SCOPED_TRACE(round);
        // Declared inside the loop, both lists drop their channels at the end of the round, which
        // is what lets the channel count fall back before the trim is checked.
        std::vector<pb::Ref<insTlsChannel>> clients, held;
        // The genuine clients connect first and are not waited for, so their handshakes overlap
        // with the hostile connections that follow.
        for (int i = 0; i < kComplete; i++) clients.push_back(connect(clientStack.get(), ipStack.get(), "127.0.0.1", port));
        std::vector<unsigned char> garbage(200);
        for (int i = 0; i < kGarbage; i++) {
            for (auto &b : garbage) b = (unsigned char)random();
            rawClient(port, garbage);
        }
        for (int i = 0; i < kCut; i++) rawClient(port, {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00});
        // 8 complete, 40 garbage and 30 cut connections make 78 to accept in each round.
        const size_t expected = kComplete + kGarbage + kCut;
        // Proposals arrive while the clients are still connecting, so the polled condition itself
        // accepts whatever is pending until all 78 are held.
        ASSERT_TRUE(instest::eventually([&] {
            while (auto prop = pb::adopt(insTlsChannelListenerListen(lsn.get())))
                held.push_back(pb::adopt(insTlsChannelProposalAccept(prop.get(), nullptr)));
            return held.size() >= expected;
        })) << held.size() << " of " << expected << " connections";
        for (const auto &chan : clients) EXPECT_TRUE(waitActive(chan.get()));
        size_t active = 0;
        // waitActive() gives false for a channel that failed, and a null one is skipped, so the
        // sum counts completed handshakes only. Exactly 8 means that no hostile client got through
        // and no genuine one was lost.
        for (const auto &chan : held) active += chan && waitActive(chan.get());
        EXPECT_EQ(active, (size_t)kComplete);
        for (const auto &chan : clients) insTlsChannelTerminate(chan.get());
    }
    // Every channel gone (drains included), the last one's end trims.
    EXPECT_TRUE(instest::eventually([&] { return pb___RuntimeSessionsTrims() > trimsBefore; }));
#if defined(__SANITIZE_ADDRESS__)
    // This check runs while the process goes on, unlike the usual one at exit, so a leak is
    // charged to this test. It comes after the wait above, since channels still winding down would
    // blur the result.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks after the storm";
#endif
}

class TlsListenerHosts : public ::testing::TestWithParam<const char *> {};

TEST_P(TlsListenerHosts, SClientConnectionsBecomeActiveServerChannels)
{
    const std::string host = GetParam();
    auto stack = tlsStack(INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT);
    auto ipStack = loopbackStack(host);
    auto lsn = listenOn(stack.get(), ipStack.get());
    ASSERT_TRUE(lsn);
    EXPECT_FALSE(insTlsChannelListenerError(lsn.get()));
    EXPECT_EQ(pb::adopt(insTlsChannelListenerStack(lsn.get())).get(), stack.get());
    EXPECT_EQ(pb::adopt(insTlsChannelListenerInStack(lsn.get())).get(), ipStack.get());
    EXPECT_FALSE(insTlsChannelListenerHasFilter(lsn.get()));
    EXPECT_EQ(insTlsChannelListenerTcpFlags(lsn.get()), 0);
    // Asking without a pending connection returns null at once and does not block; this has to
    // come before the clients are started.
    EXPECT_EQ(pb::adopt(insTlsChannelListenerListen(lsn.get())).get(), nullptr) << "nothing pending yet";

    const Credentials &c = credentials();
    const std::string input = crytest::tempDir("ins_tls_listener") + "/ping";
    // The file becomes the client's standard input. With -quiet, s_client does not quit when that
    // input ends, so it is still there to print the reply.
    crytest::writeFile(input, "ping");
    const std::string target =
        (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(portOf(lsn.get()));
    std::vector<std::unique_ptr<Child>> clients;
    // Both clients start before the first accept, so one connection waits in the listener while
    // the other is served. Their standard error is left out, so that messages about certificates
    // do not mix with the reply read below.
    for (int i = 0; i < 2; i++)
        clients.push_back(std::make_unique<Child>(
            std::vector<std::string>{"openssl", "s_client", "-connect", target, "-quiet", "-verify_return_error",
                                     "-CAfile", c.caCert, "-servername", "localhost"},
            ChildIo{.input = input, .errorsToo = false}));
    // Which client comes first does not matter, as both send the same bytes and expect the same
    // reply.
    for (int i = 0; i < 2; i++) {
        auto prop = listenWait(lsn.get());
        ASSERT_TRUE(prop);
        auto remote = pb::adopt(insTlsChannelProposalRemoteAddress(prop.get()));
        EXPECT_EQ(hostOf(remote.get()), host);
        EXPECT_EQ(inTcpAddressPort(pb::adopt(insTlsChannelProposalLocalAddress(prop.get())).get()), portOf(lsn.get()));
        EXPECT_EQ(insTlsChannelProposalFlags(prop.get()), 0);
        auto chan = pb::adopt(insTlsChannelProposalAccept(prop.get(), nullptr));
        ASSERT_TRUE(chan);
        EXPECT_EQ(insTlsChannelMode(chan.get()), INS_MODE_SERVER);
        ASSERT_TRUE(waitActive(chan.get()));
        EXPECT_EQ(receive(chan.get(), 4), "ping");
        auto reply = crytest::bytes("pong");
        EXPECT_EQ(insTlsChannelSend(chan.get(), reply.get(), 0, 4), 4);
        // Terminating after the send must still deliver the four bytes, since the client's "pong"
        // is checked below, and the channel has to end without an error.
        insTlsChannelTerminate(chan.get());
        EXPECT_TRUE(waitEnd(chan.get()));
        EXPECT_FALSE(insTlsChannelError(chan.get()));
    }
    for (auto &client : clients) {
        EXPECT_EQ(client->line(), "pong");
        client->wait();
    }
}

// Runs the suite over IPv4 and IPv6; the parameter serves as listening address, as expected peer
// address and in the client's target.
INSTANTIATE_TEST_SUITE_P(Loopback, TlsListenerHosts, ::testing::Values("127.0.0.1", "::1"));

TEST(TlsListener, FilterSkipsRefusedClients)
{
    auto stack = tlsStack(INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT);
    auto ipStack = loopbackStack("127.0.0.1");
    auto options = pb::adopt(inFilterOptionsCreate());
    auto entry = pb::adopt(inFilterEntryCreate(crytest::str("127.0.0.1").get()));
    inFilterEntrySetFlags(entry.ptr(), IN_FILTER_ENTRY_FLAG_ADDRESS);
    // The entry gets its flag before it is appended, and the options are complete before the
    // filter is made from them.
    inFilterOptionsAppendEntry(options.ptr(), entry.get());
    auto filter = pb::adopt(inFilterCreate(options.get(), nullptr));
    auto lsn = listenOn(stack.get(), ipStack.get(), filter.get());
    ASSERT_TRUE(lsn);
    EXPECT_EQ(pb::adopt(insTlsChannelListenerFilter(lsn.get())).get(), filter.get());

    Child clients(clientsScript("127.0.0.1", portOf(lsn.get()), {"127.0.0.2", "127.0.0.1"}), kOutputOnly);
    auto prop = listenWait(lsn.get());
    ASSERT_TRUE(prop);
    auto remote = pb::adopt(insTlsChannelProposalRemoteAddress(prop.get()));
    // The first proposal handed out is already that of the second client: the listener passes over
    // the refused connection and does not return it as null or as a proposal.
    EXPECT_EQ(hostOf(remote.get()), "127.0.0.1");
    auto chan = pb::adopt(insTlsChannelProposalAccept(prop.get(), nullptr));
    ASSERT_TRUE(chan);
    ASSERT_TRUE(waitActive(chan.get()));
    EXPECT_EQ(receive(chan.get(), 4), "ping");
    auto reply = crytest::bytes("pong");
    EXPECT_EQ(insTlsChannelSend(chan.get(), reply.get(), 0, 4), 4);
    insTlsChannelTerminate(chan.get());
    EXPECT_TRUE(waitEnd(chan.get()));
    // rfind() with position 0 only tests the beginning of the line, and npos means that it does
    // not start with "data". The lines follow the order of the sources, so this one belongs to
    // 127.0.0.2.
    EXPECT_EQ(clients.line().rfind("data", 0), std::string::npos) << "the refused client got nothing";
    EXPECT_EQ(clients.line(), "data pong");
}

TEST(TlsListener, StackWithoutContextFailsEachAccept)
{
    auto stack = stackWithoutContext();
    auto ipStack = loopbackStack("127.0.0.1");
    auto lsn = listenOn(stack.get(), ipStack.get());
    ASSERT_TRUE(lsn) << "the listener does not ask for a TLS context";
    trtest::RecordingBackend rec(0);
    Child clients(clientsScript("127.0.0.1", portOf(lsn.get()), {"127.0.0.1", "127.0.0.1"}), kOutputOnly);
    for (int i = 0; i < 2; i++) {
        auto prop = listenWait(lsn.get());
        ASSERT_TRUE(prop);
        // The missing context shows only here, at the accept, and it must not harm the listener:
        // the second connection still arrives as a proposal and fails in the same way.
        EXPECT_FALSE(pb::adopt(insTlsChannelProposalAccept(prop.get(), nullptr)));
    }
    EXPECT_EQ(count(rec.lines(), kCreateNull), 2u);
    for (int i = 0; i < 2; i++) {
        const std::string seen = clients.line();
        // An empty line is rejected too, so a script that died without reporting does not pass for
        // a client that was turned away.
        EXPECT_TRUE(!seen.empty() && seen.rfind("data", 0) == std::string::npos) << seen;
    }
}

TEST(TlsListener, DroppedProposalClosesItsConnection)
{
    auto stack = tlsStack(INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT);
    auto ipStack = loopbackStack("127.0.0.1");
    auto lsn = listenOn(stack.get(), ipStack.get());
    ASSERT_TRUE(lsn);
    Child clients(clientsScript("127.0.0.1", portOf(lsn.get()), {"127.0.0.1:plain"}), kOutputOnly);
    auto prop = listenWait(lsn.get());
    ASSERT_TRUE(prop);
    // Drops the test's only reference to a proposal that was never accepted, which has to close
    // the connection it holds.
    prop.reset();
    const std::string seen = clients.line();
    // The client may see either an orderly end or a reset, depending on how the kernel closes the
    // socket, so both are accepted.
    EXPECT_TRUE(seen == "eof" || seen == "ConnectionResetError") << seen;
}

TEST(TlsListener, SecondAcceptIsNull)
{
    auto stack = tlsStack(INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT);
    auto ipStack = loopbackStack("127.0.0.1");
    auto lsn = listenOn(stack.get(), ipStack.get());
    ASSERT_TRUE(lsn);
    Child clients(clientsScript("127.0.0.1", portOf(lsn.get()), {"127.0.0.1"}), kOutputOnly);
    auto prop = listenWait(lsn.get());
    ASSERT_TRUE(prop);
    trtest::RecordingBackend rec(0);
    // The first accept takes the TCP channel out of the proposal, which leaves nothing for a
    // second one.
    auto chan = pb::adopt(insTlsChannelProposalAccept(prop.get(), nullptr));
    ASSERT_TRUE(chan);
    EXPECT_FALSE(pb::adopt(insTlsChannelProposalAccept(prop.get(), nullptr)));
    EXPECT_EQ(count(rec.lines(), kAcceptNull), 1u);
    // No second message of this kind may appear: the repeated accept stops at the TCP proposal and
    // does not go on to make a TLS channel from null.
    EXPECT_EQ(count(rec.lines(), kCreateNull), 0u);
    // The failed second accept must leave the first channel untouched, so a full exchange is run
    // on it afterwards.
    ASSERT_TRUE(waitActive(chan.get()));
    EXPECT_EQ(receive(chan.get(), 4), "ping");
    insTlsChannelTerminate(chan.get());
    EXPECT_TRUE(waitEnd(chan.get()));
    // The server sends no reply before it terminates, so the client reports the end of the stream
    // instead of data.
    EXPECT_EQ(clients.line(), "eof");
}

TEST(TlsListener, TcpListenerFailureFailsCreation)
{
    auto stack = tlsStack(INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT);
    auto ipStack = loopbackStack("127.0.0.1");
    // This listener must stay alive through the test, as it is what keeps the port occupied.
    auto first = listenOn(stack.get(), ipStack.get());
    ASSERT_TRUE(first);
    trtest::RecordingBackend rec(0);
    auto second = pb::adopt(insTlsChannelListenerTryCreate(stack.get(), ipStack.get(), nullptr, nullptr, nullptr,
                                                           portOf(first.get()), 0, nullptr));
    EXPECT_FALSE(second) << "the port is taken";
    // The failure is traced once, under the name of the TLS function and with the TCP call that
    // returned null, so the log shows which layer refused.
    EXPECT_EQ(count(rec.lines(), "[insTlsChannelListenerTryCreate()] inTcpChannelListenerTryCreate(): null"), 1u);
}

}  // namespace

}  // namespace ins_tls_listener_test
