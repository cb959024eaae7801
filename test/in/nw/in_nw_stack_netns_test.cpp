/* The NW stack against the kernel, inside the namespace test/in/in_netns_run makes, on a veth pair
   va/vb: addresses and status compared with `ip -j`, the gratuitous ARP frames caught on vb with a
   packet socket, and the faults mended (IPv6 deletion, reverting only what the stack made, an
   address outside its network). Outside the namespace the cases skip. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cs/condition/cs_condition.h"
#include "cs/condition/cs_condition_options.h"
#include "cs/condition/cs_condition_ruleset.h"
#include "cs/condition/cs_condition_ruleset_operator.h"
#include "in/nw/in_nw_interfaces_linux.h"
#include "in/nw/in_nw_stack.h"
#include "in_nw_test_support.h"
#include "../in_test_support.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "support/pb_test_support.h"

namespace in_nw_stack_netns_test {

namespace {

using intest::nw::identifiers;
using intest::nw::ip;
using intest::nw::pass;
using intest::nw::waitFor;

/* `ip -j addr show dev` as "address/prefix" texts and whether the link is UP. */
struct Link {
    std::vector<std::string> addresses;
    bool up = false;
    std::string mac;
};

Link linkOf(const std::string &name)
{
    Link out;
    std::string text;
    if (!ip({"-j", "addr", "show", "dev", name}, &text)) return out;
    auto array = intest::storeFromJson(text);
    if (!array || pbStoreLength(array.get()) < 1) return out;
    auto link = pb::adopt(pbStoreStoreAt(array.get(), 0));
    auto flags = pb::adopt(pbStoreStoreCstr(link.get(), "flags", -1));
    for (PB_INT f = 0; flags && f < pbStoreLength(flags.get()); f++)
        if (pbtest::textOf(pbStoreValueAt(flags.get(), f)) == "UP") out.up = true;
    out.mac = intest::valueAt(link.get(), "address");
    auto infos = pb::adopt(pbStoreStoreCstr(link.get(), "addr_info", -1));
    for (PB_INT a = 0; infos && a < pbStoreLength(infos.get()); a++) {
        auto info = pb::adopt(pbStoreStoreAt(infos.get(), a));
        PB_INT prefix = -1;
        pbStoreValueIntCstr(info.get(), &prefix, "prefixlen", -1);
        out.addresses.push_back(intest::valueAt(info.get(), "local") + "/" + std::to_string(prefix));
    }
    return out;
}

bool has(const Link &link, const std::string &address)
{
    for (const auto &a : link.addresses)
        if (a == address) return true;
    return false;
}

/* A condition whose value the test sets: the empty AND ruleset holds, the empty OR does not. */
pb::Ref<struct csConditionOptions> conditionOf(bool value)
{
    auto options = pb::adopt(csConditionOptionsCreate());
    auto ruleset = pb::adopt(csConditionRulesetCreate());
    csConditionRulesetSetOperator(ruleset.ptr(),
                                  value ? CS_CONDITION_RULESET_OPERATOR_AND : CS_CONDITION_RULESET_OPERATOR_OR);
    csConditionOptionsSetRuleset(options.ptr(), ruleset.get());
    return options;
}

pb::Ref<inNwOptions> options(const char *address, const char *network, bool status, csCondition *condition)
{
    auto opt = pb::adopt(inNwOptionsCreate());
    inNwOptionsSetInterfaceIdentifier(opt.ptr(), intest::str("va").get());
    inNwOptionsSetStatus(opt.ptr(), status);
    if (address) inNwOptionsSetLayer3UnicastAddress(opt.ptr(), intest::address(address).get());
    if (network)
        inNwOptionsSetLayer3Network(opt.ptr(), pb::adopt(inNetworkTryCreateFromString(intest::str(network).get())).get());
    if (condition) inNwOptionsSetCsCondition(opt.ptr(), condition);
    return opt;
}

/* ARP frames arriving on vb, each with the kernel's receive time. */
class ArpCapture {
public:
    ArpCapture()
    {
        fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ARP));
        struct sockaddr_ll at;
        memset(&at, 0, sizeof at);
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ARP);
        at.sll_ifindex = (int)if_nametoindex("vb");
        const int on = 1;
        ok_ = fd_ >= 0 && bind(fd_, (struct sockaddr *)&at, sizeof at) == 0 &&
              setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
    }
    ~ArpCapture()
    {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return ok_; }

    struct Frame {
        std::vector<uint8_t> bytes;
        long long nanoseconds;
    };
    /* What arrived so far. */
    std::vector<Frame> drain()
    {
        std::vector<Frame> out;
        for (;;) {
            uint8_t buf[128];
            alignas(struct cmsghdr) char control[128];
            struct iovec iov = {buf, sizeof buf};
            struct msghdr msg;
            memset(&msg, 0, sizeof msg);
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(fd_, &msg, 0);
            if (n < 0) break;
            Frame frame{std::vector<uint8_t>(buf, buf + n), -1};
            for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    struct timespec ts;
                    memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    frame.nanoseconds = ts.tv_sec * 1000000000LL + ts.tv_nsec;
                }
            out.push_back(frame);
        }
        return out;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

std::string macText(const uint8_t *b)
{
    char text[18];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

class InNwStackNetnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!intest::nw::ownNetns()) GTEST_SKIP() << "changes interfaces only in a namespace of test/in/in_netns_run";
        made_ = true;
        inherited_ = intest::inheritedDescriptors();
        const std::vector<std::vector<std::string>> commands = {
            {"link", "add", "va", "type", "veth", "peer", "name", "vb"},
            {"link", "set", "va", "addrgenmode", "none"},
            {"link", "set", "vb", "addrgenmode", "none"},
            {"link", "set", "vb", "up"},
        };
        for (const auto &c : commands) ASSERT_TRUE(ip(c)) << c[0] << " " << c[1] << " " << c[2];
        ASSERT_TRUE(pass([] { return identifiers() == std::vector<std::string>{"lo", "va", "vb"}; }));
    }

    void TearDown() override
    {
        if (!made_) return;
        if (access("/sys/class/net/va", F_OK) == 0) {
            EXPECT_TRUE(ip({"link", "del", "va"}));
        }
        EXPECT_TRUE(pass([] { return identifiers() == std::vector<std::string>{"lo"}; }));
        intest::expectAllCloseOnExec(inherited_);
    }

    std::set<int> inherited_;
    bool made_ = false;
};

TEST_F(InNwStackNetnsTest, V4AppliedWithArpAndTakenBackWhenTheConditionTurnsFalse)
{
    ArpCapture capture;
    ASSERT_TRUE(capture.ok());
    auto condition = pb::adopt(csConditionCreate(conditionOf(true).get(), nullptr));
    ASSERT_TRUE(waitFor([&] { return csConditionValue(condition.get()); }));
    auto stack = pb::adopt(inNwStackCreate(options("192.0.2.5", "192.0.2.0/24", true, condition.get()).get(), nullptr));
    ASSERT_TRUE(waitFor([] {
        const Link va = linkOf("va");
        return va.up && has(va, "192.0.2.5/24");
    }));
    EXPECT_TRUE(inNwStackStateHasInterface(pb::adopt(inNwStackGetState(stack.get())).get()));

    // Each add sends three; the first three are checked. A pass woken by the poll that saw the
    // link up, before the poll that shows the address, may add it once more and send three more,
    // which can overlap the first train: the spacing is checked on the frames in time order, as a
    // chain of three each at least 5 ms after the one before, waited for as frames come in.
    std::vector<ArpCapture::Frame> frames;
    const auto spacedChain = [&] {
        std::vector<long long> times;
        for (const auto &f : frames) times.push_back(f.nanoseconds);
        std::sort(times.begin(), times.end());
        size_t chain = times.empty() ? 0 : 1;
        for (size_t i = 1, last = 0; i < times.size() && chain < 3; i++)
            if (times[i] - times[last] >= 5000000LL) chain++, last = i;
        return chain;
    };
    EXPECT_TRUE(waitFor([&] {
        for (auto &f : capture.drain())
            if (f.bytes.size() >= 42) frames.push_back(f);
        return spacedChain() >= 3;
    })) << frames.size() << " frames, a chain of " << spacedChain();
    ASSERT_GE(frames.size(), 3u);
    const std::string mac = linkOf("va").mac;
    for (size_t i = 0; i < 3; i++) {
        const uint8_t *b = frames[i].bytes.data();
        SCOPED_TRACE(i);
        EXPECT_EQ(macText(b), "ff:ff:ff:ff:ff:ff");
        EXPECT_EQ(macText(b + 6), mac);
        EXPECT_EQ(b[20] * 256 + b[21], 1);  // request
        EXPECT_EQ(macText(b + 22), mac);
        EXPECT_EQ(std::vector<uint8_t>(b + 28, b + 32), (std::vector<uint8_t>{192, 0, 2, 5}));
        EXPECT_EQ(macText(b + 32), "00:00:00:00:00:00");
        EXPECT_EQ(std::vector<uint8_t>(b + 38, b + 42), (std::vector<uint8_t>{192, 0, 2, 5}));
    }

    csConditionSetOptions(condition.get(), conditionOf(false).get());
    EXPECT_TRUE(waitFor([] {
        const Link va = linkOf("va");
        return !va.up && va.addresses.empty();
    }));
}

TEST_F(InNwStackNetnsTest, V6ComesAndGoesWithoutArpAndWithoutTouchingTheStatus)
{
    ASSERT_TRUE(ip({"link", "set", "va", "up"}));
    ArpCapture capture;
    ASSERT_TRUE(capture.ok());
    {
        auto stack = pb::adopt(inNwStackCreate(options("2001:db8::5", "2001:db8::/64", false, nullptr).get(), nullptr));
        ASSERT_TRUE(waitFor([] { return has(linkOf("va"), "2001:db8::5/64"); }));
    }
    // Deleting with /128 would leave the /64 address for good.
    EXPECT_TRUE(waitFor([] { return linkOf("va").addresses.empty(); }));
    EXPECT_TRUE(linkOf("va").up);
    EXPECT_TRUE(capture.drain().empty());
}

/* Status alone: up while the condition holds, down after; new options take back what the old
   ones made (the stack set the link up, so it goes down) and apply again. */
TEST_F(InNwStackNetnsTest, StatusOnlyAndNewOptionsRevertFirst)
{
    auto condition = pb::adopt(csConditionCreate(conditionOf(true).get(), nullptr));
    ASSERT_TRUE(waitFor([&] { return csConditionValue(condition.get()); }));
    auto stack = pb::adopt(inNwStackCreate(options(nullptr, nullptr, true, condition.get()).get(), nullptr));
    // The first pass runs inside the create call, but under load the condition observer may not
    // have the condition's value yet; its update then runs the pass again.
    EXPECT_TRUE(waitFor([] { return linkOf("va").up; }));
    EXPECT_TRUE(linkOf("va").addresses.empty());

    auto updated = pb::adopt(pbSignalCreate());
    auto updatedSigb = pb::adopt(pbSignalableCreateWithSignal(updated.get()));
    inNwStackUpdateAddSignalable(stack.get(), updatedSigb.get());
    inNwStackSetOptions(stack.get(), options("192.0.2.5", "192.0.2.0/24", true, condition.get()).get());
    ASSERT_TRUE(waitFor([&] { return (bool)pbSignalAsserted(updated.get()); }));
    const Link va = linkOf("va");
    EXPECT_TRUE(va.up);
    EXPECT_TRUE(has(va, "192.0.2.5/24"));

    csConditionSetOptions(condition.get(), conditionOf(false).get());
    EXPECT_TRUE(waitFor([] {
        const Link now = linkOf("va");
        return !now.up && now.addresses.empty();
    }));
}

/* The administrator's address and status were there first: the stack did not make them and does not
   take them back. */
TEST_F(InNwStackNetnsTest, PreconfiguredAddressAndStatusSurviveTheStack)
{
    ASSERT_TRUE(ip({"addr", "add", "192.0.2.5/24", "dev", "va"}));
    ASSERT_TRUE(ip({"link", "set", "va", "up"}));
    ASSERT_TRUE(pass([] { return intest::nw::stateOf("va") && inNwInterfaceStateLayer3UnicastAddressesLength(
                                                                   intest::nw::stateOf("va").get()) == 1; }));
    auto stack = pb::adopt(inNwStackCreate(options("192.0.2.5", "192.0.2.0/24", true, nullptr).get(), nullptr));
    // New options revert the old ones first; the update signal fires at the end of that pass.
    auto updated = pb::adopt(pbSignalCreate());
    auto updatedSigb = pb::adopt(pbSignalableCreateWithSignal(updated.get()));
    inNwStackUpdateAddSignalable(stack.get(), updatedSigb.get());
    inNwStackSetOptions(stack.get(), options(nullptr, nullptr, false, nullptr).get());
    ASSERT_TRUE(waitFor([&] { return (bool)pbSignalAsserted(updated.get()); }));
    const Link va = linkOf("va");
    EXPECT_TRUE(va.up);
    EXPECT_TRUE(has(va, "192.0.2.5/24"));
}

/* A configuration whose network does not hold its address is a failed apply: no abort, nothing
   changes on the interface. */
TEST_F(InNwStackNetnsTest, AddressOutsideItsNetworkChangesNothing)
{
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "interfaceIdentifier", -1, intest::str("va").get());
    pbStoreSetValueBoolCstr(store.ptr(), "status", -1, PB_TRUE);
    pbStoreSetValueCstr(store.ptr(), "layer3UnicastAddress", -1, intest::str("192.0.2.5").get());
    pbStoreSetValueCstr(store.ptr(), "layer3Network", -1, intest::str("198.51.100.0/24").get());
    // The first pass runs inside the create call.
    auto stack = pb::adopt(inNwStackCreate(pb::adopt(inNwOptionsRestore(store.get())).get(), nullptr));
    const Link va = linkOf("va");
    EXPECT_FALSE(va.up);
    EXPECT_TRUE(va.addresses.empty());
}

TEST_F(InNwStackNetnsTest, LinkDeletedWhileBoundUnbinds)
{
    auto stack = pb::adopt(inNwStackCreate(options("192.0.2.5", "192.0.2.0/24", true, nullptr).get(), nullptr));
    ASSERT_TRUE(waitFor([] { return has(linkOf("va"), "192.0.2.5/24"); }));
    auto updated = pb::adopt(pbSignalCreate());
    auto updatedSigb = pb::adopt(pbSignalableCreateWithSignal(updated.get()));
    inNwStackUpdateAddSignalable(stack.get(), updatedSigb.get());
    ASSERT_TRUE(ip({"link", "del", "va"}));
    ASSERT_TRUE(pass([] { return identifiers() == std::vector<std::string>{"lo"}; }));
    EXPECT_TRUE(waitFor([&] { return !inNwStackStateHasInterface(pb::adopt(inNwStackGetState(stack.get())).get()); }));
    EXPECT_TRUE(waitFor([&] { return (bool)pbSignalAsserted(updated.get()); }));
}

}  // namespace

}  // namespace in_nw_stack_netns_test
