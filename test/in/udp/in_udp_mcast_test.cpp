/* UDP multicast receivers: the misuse aborts and a down stack on the host; in the namespace
   test/in/in_netns_run makes, groups joined on va of a veth pair whose vb lives in a second
   namespace (`ip netns`), where the Python peer sends: both versions, the filter, source port 0,
   the receive maxima, the group in `ip maddr` while the receiver lives, and the final error when
   va goes down. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "../../tr/support/tr_recording_backend.h"
#include "../nw/in_nw_test_support.h"
#include "in/filter/in_filter_entry.h"
#include "in/udp/in_udp_mcast.h"
#include "in_udp_test_support.h"
#include "support/pb_test_support.h"

namespace in_udp_mcast_test {
namespace {

using intest::nw::ip;
using intest::udp::hex;
using intest::udp::Peer;
using intest::udp::stackOn;
using intest::udp::udpAddress;
using intest::udp::within;

bool traced(trtest::RecordingBackend &rec, const std::string &text)
{
    for (const std::string &line : rec.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

TEST(UdpMcastDeathTest, Misuse)
{
    // Argument checks, before a receiver is made: a fork of this program serves them.
    auto stack = stackOn("127.0.0.1");
    const std::string file = "source/in/udp/in_udp_mcast";
    struct Case {
        std::function<void()> call;
        const char *expression;
    };
    const Case cases[] = {
        {[&] { inUdpMcastTryCreate(stack.get(), nullptr, udpAddress("192.0.2.1", 5000).get(), 0, nullptr); },
         "inAddressIsMulticast( ina.get() )"},
        {[&] { inUdpMcastTryCreate(stack.get(), nullptr, udpAddress("239.1.2.3", 5000).get(), 3, nullptr); },
         "!( inUdpFlagsNormalize( flags ) & IN_UDP_FLAG_NO_RECEIVE )"},
        {[&] { inUdpMcastTryCreate(stack.get(), nullptr, nullptr, 0, nullptr); }, "address"},
        {[&] { inUdpMcastTryCreate(nullptr, nullptr, udpAddress("239.1.2.3", 5000).get(), 0, nullptr); }, "stack"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.expression;
}

TEST(UdpMcastTest, DownStackGivesNull)
{
    trtest::RecordingBackend rec(0);
    auto down = stackOn("192.0.2.77");
    EXPECT_FALSE(pb::adopt(inUdpMcastTryCreate(down.get(), nullptr, udpAddress("239.1.2.3", 5000).get(), 0, nullptr)));
    EXPECT_TRUE(traced(rec, "[in___UdpMcastUnixTryCreate()] inStackConfiguration(), up: false"));
    EXPECT_TRUE(traced(rec, "[inUdpMcastTryCreate()] in___UdpMcastUnixTryCreate(): null"));
}

/* va here (192.0.2.1, 2001:db8::1), vb in the second namespace (192.0.2.2 and .3, 2001:db8::2)
   with the multicast routes; the peer runs there. The second namespace's name is in /run/netns,
   which every run on the machine shares, so it carries the process id. */
class UdpMcastNetnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!intest::nw::ownNetns()) GTEST_SKIP() << "makes interfaces only in a namespace of test/in/in_netns_run";
        made_ = true;
        inherited_ = intest::inheritedDescriptors();
        const std::vector<std::vector<std::string>> commands = {
            {"netns", "add", other_},
            {"link", "add", "va", "type", "veth", "peer", "name", "vb"},
            {"link", "set", "vb", "netns", other_},
            {"addr", "add", "192.0.2.1/24", "dev", "va"},
            {"addr", "add", "2001:db8::1/64", "dev", "va", "nodad"},
            {"link", "set", "va", "up"},
            {"-n", other_, "addr", "add", "192.0.2.2/24", "dev", "vb"},
            {"-n", other_, "addr", "add", "192.0.2.3/24", "dev", "vb"},
            {"-n", other_, "addr", "add", "2001:db8::2/64", "dev", "vb", "nodad"},
            {"-n", other_, "link", "set", "vb", "up"},
            {"-n", other_, "route", "add", "224.0.0.0/4", "dev", "vb"},
        };
        for (const auto &c : commands) ASSERT_TRUE(ip(c)) << c[0] << " " << c[1] << " " << c[2];
        ASSERT_TRUE(intest::nw::pass([] {
            auto state = intest::nw::stateOf("va");
            return state && inNwInterfaceStateLayer3UnicastAddressesLength(state.get()) >= 2 &&
                   inNwInterfaceStateStatus(state.get()) == IN_NW_INTERFACE_STATUS_UP;
        }));
        peer_.reset(new Peer({"ip", "netns", "exec", other_}));
        ASSERT_TRUE(peer_->ok());
    }

    void TearDown() override
    {
        if (!made_) return;
        peer_.reset();
        if (access("/sys/class/net/va", F_OK) == 0) {
            EXPECT_TRUE(ip({"link", "del", "va"}));
        }
        EXPECT_TRUE(ip({"netns", "del", other_}));
        EXPECT_TRUE(intest::nw::pass([] { return intest::nw::identifiers() == std::vector<std::string>{"lo"}; }));
        intest::expectAllCloseOnExec(inherited_);
    }

    /* A stack on va with the address; up with va as its primary interface. */
    pb::Ref<inStack> stackOnVa(const std::string &address)
    {
        auto stack = stackOn(address, ", \"interface\": \"va\"");
        EXPECT_TRUE(inStackUp(stack.get()));
        return stack;
    }

    std::string maddr()
    {
        std::string out;
        ip({"maddr", "show", "dev", "va"}, &out);
        return out;
    }

    const std::string other_ = "znudp2-" + std::to_string(getpid());
    std::unique_ptr<Peer> peer_;
    std::set<int> inherited_;
    bool made_ = false;
};

/* The next datagram within 10 s as "host port hex". */
std::string receiveText(inUdpMcast *receiver, PB_INT max = -1)
{
    pb::Ref<inUdpPacket> packet;
    if (!within([&] { return (bool)(packet = pb::adopt(inUdpMcastReceive(receiver, max))); })) return "(none)";
    auto sender = pb::adopt(inUdpPacketRemoteAddress(packet.get()));
    auto payload = pb::adopt(inUdpPacketPayload(packet.get()));
    return intest::show(pb::adopt(inUdpAddressAddress(sender.get())).get()) + " " +
           std::to_string(inUdpAddressPort(sender.get())) + " " +
           hex(std::string((const char *)pbBufferBacking(payload.get()), (size_t)pbBufferLength(payload.get())));
}

TEST_F(UdpMcastNetnsTest, GroupsOfBothVersionsWhileTheReceiverLives)
{
    struct Case {
        const char *local, *group, *sender, *maddrText;
    };
    const Case cases[] = {{"192.0.2.1", "239.1.2.3", "192.0.2.2", "inet  239.1.2.3"},
                          {"2001:db8::1", "ff15::1:2:3", "2001:DB8::2", "inet6 ff15::1:2:3"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        auto stack = stackOnVa(c.local);
        auto group = udpAddress(c.group, 5004);
        auto receiver = pb::adopt(inUdpMcastTryCreate(stack.get(), nullptr, group.get(), 0, nullptr));
        ASSERT_TRUE(receiver);
        EXPECT_EQ(intest::text(inNwInterfaceIdentifier(pb::adopt(inUdpMcastInterface(receiver.get())).get())), "va");
        EXPECT_TRUE(inUdpAddressEquals(pb::adopt(inUdpMcastAddress(receiver.get())).get(), group.get()));
        EXPECT_NE(maddr().find(c.maddrText), std::string::npos) << maddr();

        const std::string senderPort = peer_->ask(std::string("bind s ") + c.sender + " 0");
        ASSERT_EQ(peer_->ask(std::string("send s ") + c.group + " 5004 6d63"), "ok");
        ASSERT_EQ(peer_->ask(std::string("send s ") + c.group + " 5004"), "ok");
        EXPECT_EQ(receiveText(receiver.get()), std::string(c.sender) + " " + senderPort + " 6d63");
        EXPECT_EQ(receiveText(receiver.get()), std::string(c.sender) + " " + senderPort + " -");
        // Source port 0 is dropped; the datagram after it is returned.
        ASSERT_EQ(peer_->ask(std::string("raw0 ") + c.sender + " " + c.group + " 5004 00"), "ok");
        ASSERT_EQ(peer_->ask(std::string("send s ") + c.group + " 5004 01"), "ok");
        EXPECT_EQ(receiveText(receiver.get()), std::string(c.sender) + " " + senderPort + " 01");
        peer_->ask("close s");
        EXPECT_FALSE(inUdpMcastError(receiver.get()));

        // The socket closes when the receiver's process lets go of it, which may be a moment later.
        receiver.reset();
        EXPECT_TRUE(intest::nw::waitFor([&] { return maddr().find(c.maddrText) == std::string::npos; })) << maddr();
    }
}

TEST_F(UdpMcastNetnsTest, FilterAndMaxima)
{
    auto entry = pb::adopt(inFilterEntryCreate(intest::str("192.0.2.3").get()));
    inFilterEntrySetFlags(entry.ptr(), IN_FILTER_ENTRY_FLAG_ADDRESS);
    auto entries = pb::adopt(pbVectorCreate());
    pbVectorAppendObj(entries.ptr(), inFilterEntryObj(entry.get()));
    auto options = pb::adopt(inFilterOptionsCreate());
    inFilterOptionsSetEntriesVector(options.ptr(), entries.get());
    auto filter = pb::adopt(inFilterCreate(options.get(), nullptr));
    trtest::RecordingBackend rec(0);
    auto stack = stackOnVa("192.0.2.1");
    auto receiver =
        pb::adopt(inUdpMcastTryCreate(stack.get(), filter.get(), udpAddress("239.1.2.3", 5004).get(), 0, nullptr));
    ASSERT_TRUE(receiver);
    const std::string a = peer_->ask("bind a 192.0.2.2 0");
    const std::string b = peer_->ask("bind b 192.0.2.3 0");
    ASSERT_EQ(peer_->ask("send a 239.1.2.3 5004 0a"), "ok");
    ASSERT_EQ(peer_->ask("send b 239.1.2.3 5004 0b"), "ok");
    // A veth delivers within the sending call: both are pending before the one receive.
    EXPECT_EQ(receiveText(receiver.get()), "192.0.2.3 " + b + " 0b");
    EXPECT_TRUE(traced(rec, "inFilteredUdpAddress=\"192.0.2.2:" + a + "\""));

    const std::string big(2000, 'z');
    ASSERT_EQ(peer_->ask("send b 239.1.2.3 5004 " + hex(big)), "ok");
    EXPECT_EQ(receiveText(receiver.get(), -1), "192.0.2.3 " + b + " " + hex(big));
    ASSERT_EQ(peer_->ask("send b 239.1.2.3 5004 " + hex(big)), "ok");
    EXPECT_EQ(receiveText(receiver.get(), 100), "192.0.2.3 " + b + " " + hex(big.substr(0, 100)));
    uint8_t bytes[100];
    pb::Ref<inUdpAddress> remote;
    PB_INT n = 0;
    ASSERT_EQ(peer_->ask("send b 239.1.2.3 5004 " + hex(big)), "ok");
    ASSERT_TRUE(within([&] { return (bool)inUdpMcastReceiveBytes(receiver.get(), remote.ptr(), bytes, 100, &n); }));
    EXPECT_EQ(n, 100);
    EXPECT_FALSE(inUdpMcastReceiveBytes(receiver.get(), remote.ptr(), bytes, 100, &n)) << "the rest is gone";
}

/* va goes down: after the interface monitor's next step the error is set, and stays set when va
   comes back up. */
TEST_F(UdpMcastNetnsTest, InterfaceDownIsFinal)
{
    trtest::RecordingBackend rec(0);
    auto stack = stackOnVa("192.0.2.1");
    auto receiver =
        pb::adopt(inUdpMcastTryCreate(stack.get(), nullptr, udpAddress("239.1.2.3", 5004).get(), 0, nullptr));
    ASSERT_TRUE(receiver);
    auto signal = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
    inUdpMcastErrorAddSignalable(receiver.get(), signalable.get());
    ASSERT_TRUE(ip({"link", "set", "va", "down"}));
    ASSERT_TRUE(intest::nw::pass([&] { return (bool)inUdpMcastError(receiver.get()); }));
    // The error is up before its signal tells the signalables: awaited, not read at once.
    EXPECT_TRUE(pbtest::waitFor([&] { return pbSignalAsserted(signal.get()) != PB_FALSE; }, "the error signal"));
    EXPECT_TRUE(traced(rec, "inNwInterfaceStateStatus(): IN_NW_INTERFACE_STATUS_DOWN"));

    ASSERT_TRUE(ip({"link", "set", "va", "up"}));
    ASSERT_TRUE(intest::nw::pass([] {
        auto state = intest::nw::stateOf("va");
        return state && inNwInterfaceStateStatus(state.get()) == IN_NW_INTERFACE_STATUS_UP;
    }));
    const std::string senderPort = peer_->ask("bind s 192.0.2.2 0");
    ASSERT_EQ(peer_->ask("send s 239.1.2.3 5004 01"), "ok");
    EXPECT_TRUE(inUdpMcastError(receiver.get()));
    EXPECT_FALSE(pb::adopt(inUdpMcastReceive(receiver.get(), -1)));
    inUdpMcastErrorDelSignalable(receiver.get(), signalable.get());
    receiver.reset();
    EXPECT_TRUE(traced(rec, "[in___UdpMcastFreeFunc()] error: true"));
}

}  // namespace
}  // namespace in_udp_mcast_test
