/* TCP and UDP channels and TCP listeners made through a map stack on loopback stacks, against
   Python socket peers: the test mapping backend's peers wrap them and data goes both ways (through
   the channels a wrapped listener accepts too); a declining backend and a followed object that is
   gone refuse creation, while channels and listeners made before keep working. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../in_test_support.h"
#include "../tcp/in_tcp_test_support.h"
#include "../udp/in_udp_test_support.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "in/map/in_map_stack.h"
#include "in/tcp/in_tcp_channel.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "in/tcp/in_tcp_channel_proposal.h"
#include "in/udp/in_udp_channel.h"
#include "in/udp/in_udp_packet.h"
#include "tr/support/tr_recording_backend.h"

namespace in_map_stack_channel_test {

namespace {

using intest::str;
using intest::map::calls;

// Selects what make() creates and which counter wraps() reads.
enum class Kind { Tcp, Udp, Listener };

struct KindCase {
    const char *name;
    Kind kind;
    // Log text expected when the backend's peer was asked to wrap and gave null.
    const char *declinedText;
    // Log text expected when the map stack had no peer to ask.
    const char *noPeerText;
};
// The name in brackets is the function that reports the failure. For UDP and listeners that is an
// inner function, not the one make() calls, so these texts must follow any renaming there.
const KindCase kKinds[] = {
    {"tcp", Kind::Tcp, "[inTcpChannelTryCreate()] inMapStackPeerTryWrapTcpChannelPeer(): null",
     "[inTcpChannelTryCreate()] inMapStackPeer(): null"},
    {"udp", Kind::Udp, "[in___UdpChannelTryCreate()] inMapStackPeerTryWrapUdpChannelPeer(): null",
     "[in___UdpChannelTryCreate()] inMapStackPeer(): null"},
    {"listener", Kind::Listener,
     "[in___TcpChannelListenerTryCreate()] inMapStackPeerTryWrapTcpChannelListenerPeer(): null",
     "[in___TcpChannelListenerTryCreate()] inMapStackPeer(): null"},
};
// The index matters: 0 is IPv4 and 1 is IPv6, both for the echo peer's ports and in stacks_.
const char *const kHosts[] = {"127.0.0.1", "::1"};

// The result of make(): at most one reference is set, and none when creation was refused. Copies
// hold references of their own.
struct Channel {
    pb::Ref<inTcpChannel> tcp;
    pb::Ref<inUdpChannel> udp;
    pb::Ref<inTcpChannelListener> listener;
    explicit operator bool() const { return tcp || udp || listener; }
    // Call it only on a channel that was made: with all three references empty, the last branch
    // would hand null to the UDP function.
    bool hasMapStack() const
    {
        if (listener) return inTcpChannelListenerHasMapStack(listener.get());
        return tcp ? inTcpChannelHasMapStack(tcp.get()) : inUdpChannelHasMapStack(udp.get());
    }
    const char *name() const { return tcp ? "tcp " : udp ? "udp " : "listener "; }
};

// Number of wrap requests so far, declined ones included. The counters are shared by the whole
// process, so tests compare with a value read beforehand rather than with a fixed number.
int wraps(Kind kind)
{
    switch (kind) {
        case Kind::Tcp:
            return calls().tcp.load();
        case Kind::Udp:
            return calls().udp.load();
        case Kind::Listener:
            return calls().listener.load();
    }
    return -1;
}

// Accepting a connection builds the channel around an existing peer, so its failure is reported by
// a different function from the one in the tcp row of kKinds.
const char kAcceptNoPeerText[] = "[in___TcpChannelTryCreateWithPeer()] inMapStackPeer(): null";

/* A loopback stack per host, the map stack following the object named "mapper", the Python peers
   (started once for the suite: starting Python costs more than the cases). */
class InMapStackChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        echo_ = new intcptest::EchoPeer({kHosts[0], kHosts[1]});
        udpPeer_ = new intest::udp::Peer();
    }
    static void TearDownTestSuite()
    {
        delete echo_;
        delete udpPeer_;
        echo_ = nullptr;
        udpPeer_ = nullptr;
    }
    void SetUp() override
    {
        // A failed ASSERT here makes gtest skip the test body, so a missing Python peer is
        // reported once instead of through failing exchanges.
        ASSERT_GT(echo_->port(0), 0) << "python3 echo peer";
        ASSERT_GT(echo_->port(1), 0) << "python3 echo peer";
        ASSERT_TRUE(udpPeer_->ok()) << "python3 UDP peer";
        // The order 4, 6 has to match kHosts, because stackFor() picks by index.
        for (int version : {4, 6}) stacks_.push_back(intcptest::loopbackStack(version));
        // Works because the member backends_ registered the sort when the fixture was constructed,
        // before SetUp() ran.
        backendObject_ = pb::adopt(csObjectTryCreateBySortName(str("IN_TEST_MAP_BACKEND").get(), nullptr, nullptr));
        ASSERT_TRUE(backendObject_);
        // The object is in the table under "mapper" before the map stack is created, and the check
        // at the end expects a peer at once, without waiting.
        csObjectTableSet(pb::adopt(csObjectRecordCreate(str("mapper").get(), backendObject_.get())).get());
        auto options = pb::adopt(inMapOptionsCreate());
        inMapOptionsSetBackendStackName(options.ptr(), str("mapper").get());
        mapStack_ = pb::adopt(inMapStackCreate(options.get(), nullptr));
        ASSERT_TRUE(inMapStackHasPeer(mapStack_.get()));
    }
    void TearDown() override
    {
        // The flag outlives the test, so it is reset here too in case a failed ASSERT left the
        // body before doing so.
        calls().decline = false;
        csObjectTableDelByName(str("mapper").get());
        // Covers an exchange() that returned early on a failure and left the Python socket open.
        udpPeer_->ask("close p");
    }

    inStack *stackFor(const std::string &host) { return stacks_[host == kHosts[0] ? 0 : 1].get(); }

    // A null mapStack makes the same channel without mapping. The invalid port constants leave the
    // local port unset, so callers read the actual one from the local address. Only TCP needs a
    // remote address, the echo peer's for that host.
    Channel make(Kind kind, const std::string &host, inMapStack *mapStack)
    {
        Channel chan;
        if (kind == Kind::Tcp)
            chan.tcp = pb::adopt(inTcpChannelTryCreate(
                stackFor(host), nullptr, mapStack, nullptr, IN_TCP_PORT_INVALID,
                intcptest::tcpAddress(host, echo_->port(host == kHosts[0] ? 0 : 1)).get(), 0, nullptr));
        else if (kind == Kind::Udp)
            chan.udp = pb::adopt(
                inUdpChannelTryCreate(stackFor(host), nullptr, mapStack, nullptr, IN_UDP_PORT_INVALID, 0, nullptr));
        else
            chan.listener = pb::adopt(inTcpChannelListenerTryCreate(stackFor(host), nullptr, mapStack, nullptr,
                                                                    IN_TCP_PORT_INVALID, 0, nullptr));
        return chan;
    }

    /* Bytes out to the peer and back in; a listener's go through the channel it accepts, which is
       wrapped too when the listener has a map stack. accepted is false where that accept is to be
       refused (the map stack has no peer). */
    void exchange(const Channel &chan, const std::string &host, bool accepted = true)
    {
        const std::string data = "through the map stack to " + host;
        if (chan.listener) {
            serve(chan.listener.get(), host, data, accepted);
            return;
        }
        if (chan.tcp) {
            // Creation returns before the connection is up, so the channel must become active
            // before data is sent.
            ASSERT_TRUE(intcptest::waitActive(chan.tcp.get()));
            ASSERT_TRUE(intcptest::sendAll(chan.tcp.get(), data));
            EXPECT_EQ(intcptest::receive(chan.tcp.get(), data.size()), data);
            return;
        }
        using intest::udp::hex;
        const PB_INT port = inUdpAddressPort(pb::adopt(inUdpChannelLocalAddress(chan.udp.get())).get());
        // Port 0 lets the system choose, and the answer is the chosen port as text.
        const std::string peerPort = udpPeer_->ask("bind p " + host + " 0");
        inUdpChannelSendBytes(chan.udp.get(), intest::udp::udpAddress(host, std::stoi(peerPort)).get(), data.data(),
                              (PB_INT)data.size());
        // The sender that Python sees must be the channel's own local address and port, so
        // wrapping must not alter where packets come from.
        EXPECT_EQ(udpPeer_->ask("recv p 10000"), host + " " + std::to_string(port) + " " + hex(data) + " -");
        EXPECT_EQ(udpPeer_->ask("send p " + host + " " + std::to_string(port) + " " + hex(data)), "ok");
        pb::Ref<inUdpPacket> packet;
        // The lambda both stores the received packet and tells whether there was one, so polling
        // ends with the packet in hand.
        ASSERT_TRUE(
            intest::udp::within([&] { return bool(packet = pb::adopt(inUdpChannelReceive(chan.udp.get(), -1))); }));
        auto payload = pb::adopt(inUdpPacketPayload(packet.get()));
        EXPECT_EQ(std::string((const char *)pbBufferBacking(payload.get()), (size_t)pbBufferLength(payload.get())),
                  data);
        EXPECT_EQ(inUdpAddressPort(pb::adopt(inUdpPacketRemoteAddress(packet.get())).get()), std::stoi(peerPort));
        // Frees the name p, which the next exchange binds again.
        udpPeer_->ask("close p");
    }

    /* The Python peer connects to the listener; what is accepted sends data, which comes back. */
    static void serve(inTcpChannelListener *lsn, const std::string &host, const std::string &data, bool accepted)
    {
        const bool mapped = inTcpChannelListenerHasMapStack(lsn);
        // Read before the peer connects, so the checks at the end count only what this connection
        // caused.
        const int forwards = calls().listenerForwards, tcpWraps = calls().tcp;
        echo_->connectTo(host, inTcpAddressPort(pb::adopt(inTcpChannelListenerLocalAddress(lsn)).get()));
        auto prop = intcptest::listenWait(lsn);
        ASSERT_TRUE(prop);
        auto chan = pb::adopt(inTcpChannelProposalAccept(prop.get()));
        // The proposal arrives in either case; a map stack without a peer shows only here, as a
        // null channel.
        EXPECT_EQ(bool(chan), accepted);
        if (chan) {
            EXPECT_EQ(bool(inTcpChannelHasMapStack(chan.get())), mapped);
            EXPECT_TRUE(intcptest::sendAll(chan.get(), data));
            EXPECT_EQ(intcptest::receive(chan.get(), data.size()), data);
        }
        // Only growth is checked, not a number of calls. A listener without a map stack must add
        // none.
        EXPECT_EQ(calls().listenerForwards > forwards, mapped) << "Listen goes through the wrapping peer";
        // Exactly one more wrap for a mapped, accepted connection; none when the listener has no
        // map stack or the accept was refused.
        EXPECT_EQ(calls().tcp, tcpWraps + (mapped && accepted ? 1 : 0)) << "the accepted channel is wrapped";
    }

    // Declared first and so destroyed last: the sort and the mapping backend stay registered until
    // the map stack, the backend object and the stacks are released.
    intest::map::Backends backends_;
    std::vector<pb::Ref<inStack>> stacks_;
    // Keeps the object alive after its name leaves the table, so its generation can still be asked
    // for.
    pb::Ref<pbObj> backendObject_;
    pb::Ref<inMapStack> mapStack_;
    static intcptest::EchoPeer *echo_;
    static intest::udp::Peer *udpPeer_;
};
intcptest::EchoPeer *InMapStackChannelTest::echo_ = nullptr;
intest::udp::Peer *InMapStackChannelTest::udpPeer_ = nullptr;

// Searches for part of a line, since a logged line may hold more than the expected text.
bool logged(const trtest::RecordingBackend &rec, const std::string &text)
{
    for (const std::string &line : rec.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

TEST_F(InMapStackChannelTest, ChannelsCarryDataBothWaysThroughTheWrappingPeers)
{
    for (const KindCase &k : kKinds)
        for (const std::string host : kHosts) {
            SCOPED_TRACE(std::string(k.name) + " " + host);
            const int before = wraps(k.kind);
            Channel chan = make(k.kind, host, mapStack_.get());
            ASSERT_TRUE(chan);
            EXPECT_EQ(wraps(k.kind), before + 1) << "the backend's peer wrapped the channel's";
            // Has to come before exchange(): for a listener that accepts a channel, whose wrapping
            // would replace the recorded generation.
            EXPECT_EQ(intest::map::takeWrapGeneration(), intest::map::generation(backendObject_.get()));
            EXPECT_TRUE(chan.hasMapStack());
            exchange(chan, host);
        }
}

TEST_F(InMapStackChannelTest, DecliningBackendFailsCreationThatSucceedsWithoutMapStack)
{
    trtest::RecordingBackend rec(0);
    for (const KindCase &k : kKinds)
        for (const std::string host : kHosts) {
            SCOPED_TRACE(std::string(k.name) + " " + host);
            calls().decline = true;
            // Drops lines of earlier rounds, which contain the same text for the other host and
            // would satisfy the check below.
            rec.clear();
            const int before = wraps(k.kind);
            EXPECT_FALSE(make(k.kind, host, mapStack_.get()));
            // The request is counted although it was declined, which shows that the backend was
            // really asked.
            EXPECT_EQ(wraps(k.kind), before + 1);
            EXPECT_TRUE(logged(rec, k.declinedText));
            // Made while the backend still declines, so success shows that a channel without a map
            // stack does not ask it.
            Channel plain = make(k.kind, host, nullptr);
            ASSERT_TRUE(plain);
            EXPECT_FALSE(plain.hasMapStack());
            calls().decline = false;
            exchange(plain, host);
        }
}

TEST_F(InMapStackChannelTest, FollowedObjectGoneRefusesCreationWhileEarlierChannelsWork)
{
    trtest::RecordingBackend rec(0);
    // Holds one channel of each kind per host, made while the map stack has its peer, for use
    // after the peer is gone and again after a new one appears.
    std::vector<std::pair<std::string, Channel>> earlier;
    for (const KindCase &k : kKinds)
        for (const std::string host : kHosts) {
            earlier.emplace_back(host, make(k.kind, host, mapStack_.get()));
            ASSERT_TRUE(earlier.back().second) << k.name << " " << host;
        }

    csObjectTableDelByName(str("mapper").get());
    // The map stack notices the removal with a delay. Without this wait, a creation below could
    // still find the old peer and succeed.
    ASSERT_TRUE(intcptest::eventually([&] { return !inMapStackHasPeer(mapStack_.get()); }));
    for (const KindCase &k : kKinds)
        for (const std::string host : kHosts) {
            SCOPED_TRACE(std::string(k.name) + " " + host);
            rec.clear();
            const int before = wraps(k.kind);
            EXPECT_FALSE(make(k.kind, host, mapStack_.get()));
            // Differs from declining, where the count rises by one: here there is no peer that
            // could be asked.
            EXPECT_EQ(wraps(k.kind), before) << "no peer, nothing to wrap with";
            EXPECT_TRUE(logged(rec, k.noPeerText));
        }

    // Listeners made before still hand out connections; accepting one needs the peer again.
    for (const auto &[host, chan] : earlier) {
        SCOPED_TRACE(chan.name() + host);
        rec.clear();
        // TCP and UDP channels must still carry data, so the flag is false for listeners alone:
        // their connection arrives but the accept gives null.
        exchange(chan, host, !chan.listener);
        if (chan.listener) {
            EXPECT_TRUE(logged(rec, kAcceptNoPeerText));
        }
    }

    // A second object of the same sort, with a generation of its own, takes over the name "mapper"
    // that the map stack follows.
    auto again = pb::adopt(csObjectTryCreateBySortName(str("IN_TEST_MAP_BACKEND").get(), nullptr, nullptr));
    csObjectTableSet(pb::adopt(csObjectRecordCreate(str("mapper").get(), again.get())).get());
    ASSERT_TRUE(intcptest::eventually([&] { return inMapStackHasPeer(mapStack_.get()); }));
    for (const auto &[host, chan] : earlier)
        if (chan.listener) {
            SCOPED_TRACE(host);
            // Clears what earlier channels on this thread recorded, so the value read after
            // exchange() can only come from the accepted channel.
            intest::map::takeWrapGeneration();
            exchange(chan, host);
            // The listener was made under the first object, yet its accepted channel carries the
            // new object's generation, so the map stack's peer is looked up at each accept and not
            // kept from the listener's creation.
            EXPECT_EQ(intest::map::takeWrapGeneration(), intest::map::generation(again.get()))
                << "the accepted channel is wrapped by the new object's peer";
        }
}

}  // namespace

}  // namespace in_map_stack_channel_test
