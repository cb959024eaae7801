/* Channels wrapped by a static map stack, through cs on a loopback-only stack: "ms" maps to the
   host 192.0.2.10 (only reported, never contacted) and moves ports; "map" follows it. Also the
   outcomes of failed mappings, reconfiguration, the normalised stores and the halt checks. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../udp/in_udp_test_support.h"
#include "cs/sort/cs_sort_table.h"
#include "in/map_static/in_map_static_stack.h"
#include "in/map_static/in_map_static_stack_peer_private.h"
#include "in/tcp/in_tcp_channel_proposal.h"
#include "in/udp/in_udp_packet.h"
#include "in_map_static_test_support.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace in_map_static_stack_channel_test {

namespace {

using intest::str;
using intest::mapstatic::Objects;
using intest::mapstatic::ringPort;
using intest::mapstatic::settledOutcome;

// Both offsets must match those written in kMappings. With 1000, local port 40000 is reported as
// 41000, and 65000 wraps to 465.
constexpr PB_INT kTcpOffset = 1000;
// The opposite sign to TCP, so a channel that used the other kind's list would report a clearly
// different port. Local port 40000 becomes 38000, and 1500 wraps to 65035.
constexpr PB_INT kUdpOffset = -2000;
// Has to be the host named in kLiteral, since the expected addresses are built from it.
const std::string kMapped = "192.0.2.10";
// One range covers all ports, because the system picks the local port and the tests cannot know it
// beforehand.
const std::string kMappings = R"("tcpPortMappings":[{"portRange":{"firstPort":"1","count":"65535"},"offset":"1000"}],)"
                              R"("udpPortMappings":[{"portRange":{"firstPort":"1","count":"65535"},"offset":"-2000"}])";
const std::string kLiteral = R"({"host":"192.0.2.10",)" + kMappings + "}";

std::string show(inTcpAddress *address) { return intest::show((pbObj *)address); }
std::string show(inUdpAddress *address) { return intest::show((pbObj *)address); }
// The expected text is made by the same show as the actual one, so the comparisons do not depend
// on how an address is written out.
std::string tcpText(const std::string &host, PB_INT port) { return show(intcptest::tcpAddress(host, port).get()); }
std::string udpText(const std::string &host, PB_INT port) { return show(intest::udp::udpAddress(host, port).get()); }

/* The "host port" a socket's far end has. */
std::string peerOf(int fd)
{
    struct sockaddr_in sa = {};
    socklen_t len = sizeof sa;
    // A text instead of an assertion: the caller's comparison then fails and shows that there was
    // no peer.
    if (getpeername(fd, (struct sockaddr *)&sa, &len) != 0) return "(none)";
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    // The port is in network byte order and has to be converted before it is printed.
    return std::string(text) + " " + std::to_string(ntohs(sa.sin_port));
}

// The Python peers are started once and shared by the tests of this suite, while each test gets
// its own stack. A test must therefore leave nothing behind in the peers that the next one would
// trip over.
class InMapStaticStackChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        echo_ = new intcptest::EchoPeer({"127.0.0.1"});
        udpPeer_ = new intest::udp::Peer();
    }
    static void TearDownTestSuite()
    {
        // The pointers are cleared after the deletes so that no stale address remains in the
        // static members.
        delete echo_;
        delete udpPeer_;
        echo_ = nullptr;
        udpPeer_ = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // peers and the stack without checking them again.
        ASSERT_GT(echo_->port(), 0) << "python3 echo peer";
        ASSERT_TRUE(udpPeer_->ok()) << "python3 UDP peer";
        stack_ = intcptest::loopbackStack(4);
        ASSERT_TRUE(stack_);
    }
    // Closes the socket also when a failed assertion made exchange return before its own close.
    void TearDown() override { udpPeer_->ask("close p"); }

    // Port 0 stands for the echo peer. With a null map the channel is made without a wrapper, as
    // for the client in the listener test. The result can be null, which callers assert on.
    pb::Ref<inTcpChannel> tcp(inMapStack *map, PB_INT port = 0)
    {
        return pb::adopt(inTcpChannelTryCreate(stack_.get(), nullptr, map, nullptr, IN_TCP_PORT_INVALID,
                                               intcptest::tcpAddress("127.0.0.1", port ? port : echo_->port()).get(), 0,
                                               nullptr));
    }
    // No local port is requested, so tests read the actual one from the local address before they
    // work out the mapped one.
    pb::Ref<inTcpChannelListener> listener(inMapStack *map)
    {
        return pb::adopt(
            inTcpChannelListenerTryCreate(stack_.get(), nullptr, map, nullptr, IN_TCP_PORT_INVALID, 0, nullptr));
    }
    pb::Ref<inUdpChannel> udp(inMapStack *map)
    {
        return pb::adopt(inUdpChannelTryCreate(stack_.get(), nullptr, map, nullptr, IN_UDP_PORT_INVALID, 0, nullptr));
    }

    /* Bytes to the echo peer and back, also after the channel reported its end. */
    void echo(inTcpChannel *chan)
    {
        // The assertion below leaves only this helper when it fails. The calling test goes on,
        // with the failure recorded.
        const std::string data = "through the static map stack";
        ASSERT_TRUE(intcptest::waitActive(chan));
        size_t sent = 0;
        std::string received;
        intcptest::waitUntil(chan, [&] {
            // A send may take only part of the data, so each pass offers what is left. If 10 of
            // the 28 bytes were taken, the next pass offers 18, and once all are sent it offers
            // none.
            sent += (size_t)inTcpChannelSendBytes(chan, data.data() + sent, (PB_INT)(data.size() - sent));
            char bytes[256];
            // Reads until nothing more is available, so one pass collects all that has arrived.
            for (PB_INT n; (n = inTcpChannelReceiveBytes(chan, bytes, sizeof bytes)) > 0;)
                received.append(bytes, (size_t)n);
            // Accepting more than was sent ends the wait as well, and the comparison below then
            // fails on the surplus bytes instead of running into a timeout.
            return received.size() >= data.size();
        });
        EXPECT_EQ(received, data);
    }

    /* A datagram to the Python peer and one back, received through the channel, also when its
       (wrapping) peer reports an error. */
    void exchange(inUdpChannel *chan)
    {
        using intest::udp::hex;
        const std::string data = "datagram through the static map stack";
        // This is the real local port, not the mapped one. The peer must see it as the sender and
        // has to send its answer there.
        const PB_INT port = inUdpAddressPort(pb::adopt(inUdpChannelLocalAddress(chan)).get());
        // The peer picks a free port and answers with its number as text, which is converted for
        // the destination address.
        const std::string peerPort = udpPeer_->ask("bind p 127.0.0.1 0");
        inUdpChannelSendBytes(chan, intest::udp::udpAddress("127.0.0.1", std::stoi(peerPort)).get(), data.data(),
                              (PB_INT)data.size());
        // The bytes are compared in hex, and the sender's address and port show that the datagram
        // left from the channel's own socket.
        EXPECT_EQ(udpPeer_->ask("recv p 10000"), "127.0.0.1 " + std::to_string(port) + " " + hex(data) + " -");
        EXPECT_EQ(udpPeer_->ask("send p 127.0.0.1 " + std::to_string(port) + " " + hex(data)), "ok");
        std::string received;
        // Receive gives null while no datagram is there, so it is tried again until one arrives or
        // the time is up.
        ASSERT_TRUE(intest::udp::within([&] {
            auto packet = pb::adopt(inUdpChannelReceive(chan, -1));
            if (!packet) return false;
            auto payload = pb::adopt(inUdpPacketPayload(packet.get()));
            // Copied with an explicit length, because a payload is plain bytes and need not end in
            // a zero.
            received.assign((const char *)pbBufferBacking(payload.get()), (size_t)pbBufferLength(payload.get()));
            return true;
        }));
        EXPECT_EQ(received, data);
        udpPeer_->ask("close p");
    }

    pb::Ref<inStack> stack_;
    static intcptest::EchoPeer *echo_;
    static intest::udp::Peer *udpPeer_;
};
// Static members need a definition outside the class. They stay null until SetUpTestSuite makes
// the peers.
intcptest::EchoPeer *InMapStaticStackChannelTest::echo_ = nullptr;
intest::udp::Peer *InMapStaticStackChannelTest::udpPeer_ = nullptr;

// A mapping changes only what the channel reports as its mapped address. The local address must
// stay the one that the far end sees, which the accepted socket shows independently.
TEST_F(InMapStaticStackChannelTest, TcpChannelReportsMappedAddressWhileConfigurationKeepsLocal)
{
    Objects objects(kLiteral);
    ASSERT_TRUE(objects.ready());
    intcptest::PlainListener far("127.0.0.1");
    // A plain listener is used in place of the echo peer, because the test needs the accepted
    // descriptor to ask for the address of the far end.
    auto chan = tcp(objects.map(), far.port());
    ASSERT_TRUE(chan);
    const int fd = far.accept();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(settledOutcome(chan.get()), "mapped");
    auto local = pb::adopt(inTcpChannelLocalAddress(chan.get()));
    const PB_INT port = inTcpAddressPort(local.get());
    EXPECT_EQ(peerOf(fd), "127.0.0.1 " + std::to_string(port)) << "the configuration keeps what the far end sees";
    EXPECT_EQ(show(local.get()), tcpText("127.0.0.1", port));
    EXPECT_EQ(show(pb::adopt(inTcpChannelMappedLocalAddress(chan.get())).get()),
              tcpText(kMapped, ringPort(port, kTcpOffset)));
    close(fd);

    // The listener above does not echo, so a second channel, to the echo peer, shows that data
    // passes through the wrapper and that the mapping still succeeds.
    auto echoed = tcp(objects.map());
    ASSERT_TRUE(echoed);
    echo(echoed.get());
    EXPECT_EQ(settledOutcome(echoed.get()), "mapped");
}

TEST_F(InMapStaticStackChannelTest, ListenerIsMappedButItsAcceptedConnectionsAreNot)
{
    Objects objects(kLiteral);
    ASSERT_TRUE(objects.ready());
    auto lsn = listener(objects.map());
    ASSERT_TRUE(lsn);
    EXPECT_EQ(settledOutcome(lsn.get()), "mapped");
    // A listener without a requested port gets one from the system, and the expected mapped port
    // is worked out from that.
    const PB_INT port = inTcpAddressPort(pb::adopt(inTcpChannelListenerLocalAddress(lsn.get())).get());
    EXPECT_EQ(show(pb::adopt(inTcpChannelListenerMappedLocalAddress(lsn.get())).get()),
              tcpText(kMapped, ringPort(port, kTcpOffset)));

    // Recording starts after the listener was made, and the count taken next is the baseline. The
    // test looks at how many wrappers are added, not at how many there are.
    trtest::RecordingBackend rec(0);
    const size_t wrappers = intest::mapstatic::streamsTitled(rec.lines(), "IN___MAP_STATIC_TCP_CHANNEL").size();
    // The client is made without a map stack, since a wrapper of its own would add a stream and
    // spoil the count.
    auto client = tcp(nullptr, port);
    ASSERT_TRUE(client);
    pb::Ref<inTcpChannelProposal> proposal;
    // The connection arrives some time after the client was made, so the listener is asked again
    // until it has a proposal. The assignment inside the condition keeps that proposal for the
    // checks below.
    ASSERT_TRUE(
        intcptest::eventually([&] { return bool(proposal = pb::adopt(inTcpChannelListenerListen(lsn.get()))); }));
    // The address in the proposal is the one the client connected to, not the mapped one of the
    // listener.
    EXPECT_EQ(show(pb::adopt(inTcpChannelProposalLocalAddress(proposal.get())).get()),
              show(pb::adopt(inTcpChannelRemoteAddress(client.get())).get()));
    EXPECT_EQ(intest::mapstatic::streamsTitled(rec.lines(), "IN___MAP_STATIC_TCP_CHANNEL").size(), wrappers)
        << "the wrapped listener hands out the proposal unwrapped";
    // Accepting makes a channel with the proposal's stacks: the map stack's wrapping is the
    // channel's, as for any channel made with it.
    auto accepted = pb::adopt(inTcpChannelProposalAccept(proposal.get()));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(intest::mapstatic::streamsTitled(rec.lines(), "IN___MAP_STATIC_TCP_CHANNEL").size(), wrappers + 1);
}

TEST_F(InMapStaticStackChannelTest, UdpChannelIsMappedAndDatagramsPassBothWays)
{
    Objects objects(kLiteral);
    ASSERT_TRUE(objects.ready());
    auto chan = udp(objects.map());
    ASSERT_TRUE(chan);
    EXPECT_EQ(settledOutcome(chan.get()), "mapped");
    const PB_INT port = inUdpAddressPort(pb::adopt(inUdpChannelLocalAddress(chan.get())).get());
    // The UDP offset applies here. An address moved up by 1000 would mean that the TCP list was
    // searched.
    EXPECT_EQ(show(pb::adopt(inUdpChannelMappedLocalAddress(chan.get())).get()),
              udpText(kMapped, ringPort(port, kUdpOffset)));
    exchange(chan.get());
}

// A failed mapping is reported as an error on each kind of wrapper, but it does not close the
// socket underneath.
TEST_F(InMapStaticStackChannelTest, WithoutHostEveryKindFailsWhileDataStillPasses)
{
    // Both lists are empty, which would leave ports unchanged, so the missing host is the one
    // reason for the failure.
    Objects objects(R"({"tcpPortMappings":[],"udpPortMappings":[]})");
    ASSERT_TRUE(objects.ready());
    auto chan = tcp(objects.map());
    auto lsn = listener(objects.map());
    auto datagrams = udp(objects.map());
    ASSERT_TRUE(chan && lsn && datagrams);
    EXPECT_EQ(settledOutcome(chan.get()), "error");
    EXPECT_TRUE(inTcpChannelEnd(chan.get())) << "a failed mapping ends the TCP channel";
    // After a failure there is no mapped address at all. The local one is not offered in its
    // place.
    EXPECT_FALSE(inTcpChannelMappedLocalAddress(chan.get()));
    EXPECT_EQ(settledOutcome(lsn.get()), "error");
    EXPECT_EQ(settledOutcome(datagrams.get()), "error");
    // Traffic stays forwarded to the socket underneath. The channel reported its end already, so
    // the wait for its connection is for active alone.
    ASSERT_TRUE(intcptest::eventually([&] { return inTcpChannelActive(chan.get()) != 0; }));
    echo(chan.get());
    exchange(datagrams.get());
}

// The outcome on the channel is the same for all failures. The reason is found only in the
// property on the wrapper's stream, so each row checks both.
TEST_F(InMapStaticStackChannelTest, EachResultNamedOnTheWrapperStream)
{
    // A stack with address queries turned off makes a host name fail without depending on a DNS
    // server.
    auto noDns = intcptest::loopbackStack(4, R"(,"dnsOptions":{"disableQueryAddresses":"true"})");
    ASSERT_TRUE(noDns);
    // In the last row the TCP list holds just port 1, so the local port of the channel finds no
    // mapping. Its UDP list covers all ports, which shows that a TCP channel gets no help from it.
    const struct Case {
        const char *json;
        bool dnsDisabled;
        const char *result;
        const char *outcome;
    } cases[] = {
        {R"({"host":"192.0.2.10"})", false, "IN_MAP_STATIC_MAP_RESULT_MAPPED", "mapped"},
        {R"({})", false, "IN_MAP_STATIC_MAP_RESULT_ERROR_HOST", "error"},
        {R"({"host":"map.test"})", true, "IN_MAP_STATIC_MAP_RESULT_ERROR_DNS", "error"},
        {R"({"host":"2001:db8::10"})", false, "IN_MAP_STATIC_MAP_RESULT_ERROR_IN_ADDRESS_VERSION", "error"},
        {R"({"host":"192.0.2.10","tcpPortMappings":[{"portRange":{"firstPort":"1","count":"1"}}],)"
         R"("udpPortMappings":[{"portRange":{"firstPort":"1","count":"65535"}}]})",
         false, "IN_MAP_STATIC_MAP_RESULT_ERROR_PORT", "error"},
    };
    trtest::RecordingBackend rec(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        Objects objects(c.json);
        ASSERT_TRUE(objects.ready());
        // Cleared once the objects are ready, so that the property read below comes from this
        // row's channel and not from the wrapper of an earlier row.
        rec.clear();
        // Made directly and not through the fixture's tcp, which uses the test's own stack and
        // could not take the one without DNS.
        auto chan = pb::adopt(inTcpChannelTryCreate(
            c.dnsDisabled ? noDns.get() : stack_.get(), nullptr, objects.map(), nullptr, IN_TCP_PORT_INVALID,
            intcptest::tcpAddress("127.0.0.1", echo_->port()).get(), 0, nullptr));
        ASSERT_TRUE(chan);
        EXPECT_EQ(settledOutcome(chan.get()), c.outcome);
        const auto lines = rec.lines();
        // The recorded value includes its quotation marks, so the expected text needs them too.
        EXPECT_EQ(intest::mapstatic::propertyOf(lines, "IN___MAP_STATIC_TCP_CHANNEL", "inMapStaticMapResult"),
                  std::string("\"") + c.result + "\"");
    }
}

// Changing the configuration affects mappings made later. A finished mapping is not worked out
// again.
TEST_F(InMapStaticStackChannelTest, SetConfigChangesTheStreamAndOnlyLaterChannels)
{
    // The recorder has to exist before the objects, or the first configuration on the stack's
    // stream would be missed.
    trtest::RecordingBackend rec(0);
    Objects objects(kLiteral);
    ASSERT_TRUE(objects.ready());
    auto before = tcp(objects.map());
    ASSERT_EQ(settledOutcome(before.get()), "mapped");
    // Kept as text before the change, for comparison with what the same channel reports
    // afterwards.
    auto expectedBefore = show(pb::adopt(inTcpChannelMappedLocalAddress(before.get())).get());
    const std::string stackStream = "IN_MAP_STATIC_STACK";
    const std::string firstConfig = intest::mapstatic::propertyOf(rec.lines(), stackStream, "trConfiguration");

    objects.configure(R"({"host":"198.51.100.20"})");
    const std::string secondConfig = intest::mapstatic::propertyOf(rec.lines(), stackStream, "trConfiguration");
    // Checked separately because a missing property would also differ from the first configuration
    // and let the next check pass.
    EXPECT_NE(secondConfig, "(none)");
    EXPECT_NE(secondConfig, firstConfig) << "the stream's configuration follows the options";
    EXPECT_EQ(intest::json(pb::adopt(csObjectConfig(objects.ms(), true, false)).get()),
              R"({"host":"198.51.100.20","tcpPortMappings":[],"udpPortMappings":[]})");

    auto after = tcp(objects.map());
    ASSERT_EQ(settledOutcome(after.get()), "mapped");
    const PB_INT port = inTcpAddressPort(pb::adopt(inTcpChannelLocalAddress(after.get())).get());
    // The new options have no mappings, so the port stays as it is and only the host is replaced.
    EXPECT_EQ(show(pb::adopt(inTcpChannelMappedLocalAddress(after.get())).get()), tcpText("198.51.100.20", port));
    EXPECT_EQ(show(pb::adopt(inTcpChannelMappedLocalAddress(before.get())).get()), expectedBefore)
        << "a channel keeps the mapping it made";
}

// Normalising through the sort and making an object from the store are two separate ways to the
// same configuration, and both must give the same text.
TEST(InMapStaticStackCsTest, NormalisedStores)
{
    const std::string empty = R"("tcpPortMappings":[],"udpPortMappings":[])";
    // Unknown keys, an unusable host and a mapping without a portRange disappear, while empty
    // lists are added. Numbers given as text come back as numbers.
    const struct Case {
        const char *name;
        std::string store, normalised;
    } cases[] = {
        {"empty store", "{}", "{" + empty + "}"},
        {"unknown keys and a host that is no name", "{\"host\":\"exa\\nmple.org\",\"flags\":\"x\"}", "{" + empty + "}"},
        {"a literal host and one valid mapping of two",
         R"({"host":"192.0.2.10","udpPortMappings":[{"portRange":{"firstPort":"5060","count":"2"},"offset":"7"},)"
         R"({"offset":"1"}]})",
         R"({"host":"192.0.2.10","tcpPortMappings":[],)"
         R"("udpPortMappings":[{"offset":7,"portRange":{"count":2,"firstPort":5060}}]})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto normalised =
            pb::adopt(csSortNormalizeConfig(inMapStaticStackSort(), intest::storeFromJson(c.store).get(), true, false));
        ASSERT_TRUE(normalised);
        EXPECT_EQ(intest::json(normalised.get()), c.normalised);
        // A stack made from the store gives the same configuration back.
        auto object = pb::adopt(csObjectTryCreateBySortName(str("IN_MAP_STATIC_STACK").get(),
                                                            intest::storeFromJson(c.store).get(), nullptr));
        ASSERT_TRUE(object);
        EXPECT_EQ(intest::json(pb::adopt(csObjectConfig(object.get(), true, false)).get()), c.normalised);
    }
    // Without a store the object starts from the defaults, exactly as with an empty one.
    auto fromNothing = pb::adopt(csObjectTryCreateBySortName(str("IN_MAP_STATIC_STACK").get(), nullptr, nullptr));
    ASSERT_TRUE(fromNothing);
    EXPECT_EQ(intest::json(pb::adopt(csObjectConfig(fromNothing.get(), true, false)).get()), "{" + empty + "}");
}

/* No Python peers here: a death test's child would leave them holding its status pipe. */
TEST(InMapStaticWrapperDeathTest, SecondHaltAndForeignBackendAbort)
{
    // Called before the objects and the stack are made, so that the setting already holds for all
    // the death tests below.
    pbtest::deathTestsInAFreshProgram();
    Objects objects(kLiteral);
    ASSERT_TRUE(objects.ready());
    auto stack = intcptest::loopbackStack(4);
    ASSERT_TRUE(stack);
    intcptest::PlainListener far("127.0.0.1");
    // The three channels exist to supply real peers. A wrapper closure is made around a peer, so
    // each check below needs one of the matching kind.
    auto chan = pb::adopt(inTcpChannelTryCreate(stack.get(), nullptr, objects.map(), nullptr, IN_TCP_PORT_INVALID,
                                                intcptest::tcpAddress("127.0.0.1", far.port()).get(), 0, nullptr));
    auto lsn = pb::adopt(
        inTcpChannelListenerTryCreate(stack.get(), nullptr, objects.map(), nullptr, IN_TCP_PORT_INVALID, 0, nullptr));
    auto datagrams =
        pb::adopt(inUdpChannelTryCreate(stack.get(), nullptr, objects.map(), nullptr, IN_UDP_PORT_INVALID, 0, nullptr));
    ASSERT_TRUE(chan && lsn && datagrams);
    const std::string file = "source/in/map_static/in_map_static_stack_peer";
    // The three closures have the same condition in the same source file, so one expected text
    // serves them all.
    const std::string text = "!pbProcessHalted( clo->isProcess )";
    // The closure is made inside the statement and so exists only in the child process. The first
    // halt is allowed and halts the process object, and the second finds it halted and aborts.
    EXPECT_DEATH(
        {
            auto clo =
                pb::adopt(in___MapStaticTcpChannelClosureCreate(objects.ms(), inTcpChannelPeer(chan.get()), nullptr));
            in___MapStaticTcpChannelClosureHaltFunc(clo.get());
            in___MapStaticTcpChannelClosureHaltFunc(clo.get());
        },
        pbtest::abortReport(file, text));
    // Each kind has its own halt function, so the check has to be shown for listeners as well.
    EXPECT_DEATH(
        {
            auto clo = pb::adopt(in___MapStaticTcpChannelListenerClosureCreate(
                objects.ms(), inTcpChannelListenerPeer(lsn.get()), nullptr));
            in___MapStaticTcpChannelListenerClosureHaltFunc(clo.get());
            in___MapStaticTcpChannelListenerClosureHaltFunc(clo.get());
        },
        pbtest::abortReport(file, text));
    // The same for UDP, with the peer of the datagram channel.
    EXPECT_DEATH(
        {
            auto clo = pb::adopt(
                in___MapStaticUdpChannelClosureCreate(objects.ms(), inUdpChannelPeer(datagrams.get()), nullptr));
            in___MapStaticUdpChannelClosureHaltFunc(clo.get());
            in___MapStaticUdpChannelClosureHaltFunc(clo.get());
        },
        pbtest::abortReport(file, text));
    // The backend passed is an ordinary inStack cast to pbObj. The cast compiles for any object,
    // so only the sort check at run time can refuse it.
    EXPECT_DEATH(pb::adopt(in___MapStaticStackPeerCreate(nullptr, (pbObj *)stack.get())),
                 pbtest::abortReport(file, "pbObjSort( backend ) == inMapStaticStackSort()"));
}

}  // namespace

}  // namespace in_map_static_stack_channel_test
