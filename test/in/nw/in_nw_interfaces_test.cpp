/* The interface monitor and each interface's poll over a fake kernel: what every kernel answer
   becomes in the state, names that never reach the kernel, a failing control socket, the name
   sources, interfaces that vanish and appear, one kernel list per pass, and the module information. */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "cs/module/cs_module_backend.h"
#include "in/in_module.h"
#include "in/in_module_private.h"
#include "in/nw/in_nw_interface_private.h"
#include "in/nw/in_nw_interfaces_linux.h"
#include "in/nw/in_nw_kernel.h"
#include "in/nw/in_nw_kernel_private.h"
#include "in_nw_test_support.h"
#include "pb/base/pb_signal.h"
#include "pb/io/pb_nlf_line_source.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "../in_test_support.h"
#include "support/pb_test_support.h"

namespace in_nw_interfaces_test {

namespace {

using intest::json;
using intest::nw::FakeInterface;
using intest::nw::joined;
using intest::nw::lookup;
using intest::nw::pass;
using intest::nw::stateOf;
using intest::nw::waitFor;

class InNwInterfacesTest : public intest::nw::SeamTest {};

// A signal holds its signalables weakly: each test keeps its own alive while it waits.

FakeInterface iface(const std::string &name, std::vector<std::pair<std::string, std::string>> addresses = {})
{
    FakeInterface fi;
    fi.name = name;
    fi.addresses = std::move(addresses);
    return fi;
}

TEST_F(InNwInterfacesTest, PollTable)
{
    FakeInterface eth = iface("eth0", {{"192.0.2.1", "255.255.255.0"},
                                       {"198.51.100.7", "255.255.255.255"},
                                       {"2001:db8::1", "ffff:ffff::"},
                                       {"192.0.2.9", "255.0.255.0"},
                                       {"224.0.0.1", "240.0.0.0"},
                                       {"203.0.113.5", ""}});
    FakeInterface lo = iface("lo", {{"127.0.0.1", "255.0.0.0"}, {"::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"}});
    lo.ether = false;
    lo.mtu = 65536;
    lo.speedMegabits = -1;
    FakeInterface unknown = iface("unk0");
    unknown.speedMegabits = -2;
    unknown.up = false;
    FakeInterface high = iface("hi0");
    high.speedMegabits = 100000;
    FakeInterface noFlags = iface("nf0");
    noFlags.flagsFail = true;
    noFlags.mtu = 0;
    use({eth, lo, unknown, high, noFlags});

    const struct {
        const char *name;
        PB_INT status;
        bool mac;
        PB_INT mtu;
        PB_INT speed;
        const char *addresses;
        const char *networks;
    } cases[] = {
        {"eth0", IN_NW_INTERFACE_STATUS_UP, true, 1500, 10000000000,
         "192.0.2.1,192.0.2.9,198.51.100.7,203.0.113.5,2001:DB8::1", "192.0.2.0/24,2001:DB8::/32"},
        {"lo", IN_NW_INTERFACE_STATUS_UP, false, 65536, -1, "127.0.0.1,::1", "127.0.0.0/8"},
        {"unk0", IN_NW_INTERFACE_STATUS_DOWN, true, 1500, -1, "", ""},
        {"hi0", IN_NW_INTERFACE_STATUS_UP, true, 1500, 100000000000, "", ""},
        {"nf0", -1, true, -1, 10000000000, "", ""},
    };
    for (const auto &c : cases) {
        auto state = stateOf(c.name);
        ASSERT_TRUE(state) << c.name;
        EXPECT_EQ(inNwInterfaceStateStatus(state.get()), c.status) << c.name;
        EXPECT_EQ(inNwInterfaceStateLayer2AddressesLength(state.get()), c.mac ? 1 : 0) << c.name;
        EXPECT_EQ(inNwInterfaceStateLayer2Mtu(state.get()), c.mtu) << c.name;
        EXPECT_EQ(inNwInterfaceStateLayer2SpeedReceive(state.get()), c.speed) << c.name;
        EXPECT_EQ(inNwInterfaceStateLayer2SpeedTransmit(state.get()), c.speed) << c.name;
        EXPECT_EQ(joined(inNwInterfaceStateLayer3UnicastAddressesVector(state.get())), c.addresses) << c.name;
        EXPECT_EQ(joined(inNwInterfaceStateLayer3NetworksVector(state.get())), c.networks) << c.name;
        EXPECT_EQ(pbtest::textOf(inNwInterfaceStateDisplayName(state.get())), c.name);
    }
    auto address = pb::adopt(inNwInterfaceStateLayer2AddressAt(stateOf("eth0").get(), 0));
    auto mac = pb::adopt(inNwAddressMac(address.get()));
    EXPECT_EQ(intest::show(inNwMacAddressObj(mac.get())), "02:00:00:00:00:01");
    // An unknown speed reaches neither the state's store nor the module information.
    const std::string info = json(pb::adopt(in___CsModuleInfoFunc(nullptr)).get());
    EXPECT_EQ(json(pb::adopt(inNwInterfaceStateStore(stateOf("unk0").get())).get()).find("Speed"), std::string::npos);
    EXPECT_NE(info.find("\"layer2SpeedReceive\":10000000000"), std::string::npos);
    EXPECT_EQ(info.find("4294967295"), std::string::npos);
}

TEST_F(InNwInterfacesTest, LongNamesNeverReachTheKernel)
{
    const std::string fifteen = "fifteen-bytes-x", sixteen = "sixteen-bytes-xy";
    use({iface(fifteen), iface(sixteen, {{"192.0.2.16", "255.255.255.0"}})});
    const auto asked = kernel_->ioctlNames();
    EXPECT_TRUE(asked.count(fifteen));
    EXPECT_FALSE(asked.count(sixteen));
    for (const auto &n : asked) EXPECT_LE(n.size(), 15u) << n;
    auto state = stateOf(sixteen);
    EXPECT_FALSE(inNwInterfaceStateHasStatus(state.get()));
    EXPECT_FALSE(inNwInterfaceStateLayer2HasMtu(state.get()));
    EXPECT_EQ(joined(inNwInterfaceStateLayer3NetworksVector(state.get())), "192.0.2.0/24");
    PB_INT index = 99;
    EXPECT_FALSE(in___NwInterfaceTryResolveInterfaceIndex(lookup(sixteen).get(), &index));
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(in___NwInterfaceTryResolveInterfaceIndex(lookup(fifteen).get(), &index));
    EXPECT_EQ(index, 7);
}

TEST_F(InNwInterfacesTest, FailingControlSocketLeavesLayerThree)
{
    kernel_->setSocketFails(true);
    use({iface("eth1", {{"198.51.100.1", "255.255.255.0"}})});
    auto state = stateOf("eth1");
    EXPECT_FALSE(inNwInterfaceStateHasStatus(state.get()));
    EXPECT_EQ(inNwInterfaceStateLayer2AddressesLength(state.get()), 0);
    EXPECT_EQ(joined(inNwInterfaceStateLayer3UnicastAddressesVector(state.get())), "198.51.100.1");
    EXPECT_FALSE(in___NwInterfaceTryResolveInterfaceIndex(lookup("eth1").get(), nullptr));
    EXPECT_TRUE(kernel_->ioctlNames().empty());
}

// The control socket lives as long as its interface; it must not reach a program started meanwhile.
TEST_F(InNwInterfacesTest, ControlSocketIsCloseOnExec)
{
    use({iface("eth0", {{"192.0.2.1", "255.255.255.0"}})});
    EXPECT_FALSE(kernel_->ioctlNames().empty());  // the control socket is open and in use
    intest::expectAllCloseOnExec(inherited_);
}

TEST_F(InNwInterfacesTest, NameSources)
{
    // An address label of getifaddrs is an interface of its own.
    use({iface("va", {{"192.0.2.1", "255.255.255.0"}}), iface("va:1", {{"192.0.2.7", "255.255.255.0"}})});
    EXPECT_EQ(joined(inNwInterfaceStateLayer3UnicastAddressesVector(stateOf("va:1").get())), "192.0.2.7");
    kernel_->set({});
    // /proc/net/dev alone lists an interface getifaddrs does not report.
    const std::string dev = "Inter-|   Receive\n face |bytes\n  dev9: 0 0 0\nlo:1 2\n  no colon here\na:b:c\n";
    kernel_->setProcNetDev(&dev);
    kernel_->setGetifaddrsFails(true);
    ASSERT_TRUE(pass([] { return intest::nw::identifiers() == std::vector<std::string>{"dev9", "lo"}; }));
    // A failing getifaddrs also leaves the states without layer-3 data.
    kernel_->set({iface("dev9", {{"192.0.2.1", "255.255.255.0"}})});
    ASSERT_TRUE(pass([] { return true; }));
    EXPECT_EQ(inNwInterfaceStateLayer3UnicastAddressesLength(stateOf("dev9").get()), 0);
    // Both sources gone: every interface ends.
    kernel_->setProcNetDev(nullptr);
    ASSERT_TRUE(pass([] { return intest::nw::identifiers().empty(); }));
}

TEST(InNwProcNetDevTest, LineReader)
{
    const struct {
        const char *text;
        const char *names;
    } cases[] = {
        {"", ""},
        {"h1\nh2\n", ""},
        {"h1\nh2\n    lo: 1 2 3\n  eth0:4 5\n", "lo,eth0"},
        {"h1\nh2\nva:1:2\nno colon\n:\n \t x :y\n", ",x "},
        {"only one header\neth0: 1\n", ""},
    };
    for (const auto &c : cases) {
        auto text = intest::str(c.text);
        auto nls = pb::adopt(pbNlfLineSourceCreateFromString(text.get(), PB_NLF_FLAG_LF));
        auto lines = pb::adopt(pbNlfLineSourceLineSource(nls.get()));
        auto names = pb::adopt(pbVectorCreate());
        in___NwKernelProcNetDevNames(lines.get(), names.ptr());
        EXPECT_EQ(joined(names.release()), c.names) << c.text;
    }
}

TEST_F(InNwInterfacesTest, VanishAndAppear)
{
    use({iface("eth0"), iface("eth1")});
    auto eth0 = lookup("eth0");
    auto interfaceSignal = pb::adopt(pbSignalCreate());
    auto monitorSignal = pb::adopt(pbSignalCreate());
    auto interfaceSignalSigb = pb::adopt(pbSignalableCreateWithSignal(interfaceSignal.get()));
    inNwInterfaceUpdateAddSignalable(eth0.get(), interfaceSignalSigb.get());
    auto monitorSignalSigb = pb::adopt(pbSignalableCreateWithSignal(monitorSignal.get()));
    inNwInterfacesUpdateAddSignalable(monitorSignalSigb.get());
    use({iface("eth1")});
    EXPECT_TRUE(pbSignalAsserted(interfaceSignal.get()));
    EXPECT_TRUE(pbSignalAsserted(monitorSignal.get()));
    EXPECT_TRUE(inNwInterfaceStateEnd(pb::adopt(inNwInterfaceGetState(eth0.get())).get()));
    EXPECT_FALSE(lookup("eth0"));
    // An ended interface takes no more requests.
    EXPECT_FALSE(in___NwInterfaceTryResolveInterfaceIndex(eth0.get(), nullptr));

    auto appeared = pb::adopt(pbSignalCreate());
    auto appearedSigb = pb::adopt(pbSignalableCreateWithSignal(appeared.get()));
    inNwInterfacesUpdateAddSignalable(appearedSigb.get());
    use({iface("eth1"), iface("eth2")});
    EXPECT_TRUE(pbSignalAsserted(appeared.get()));
    // A name that comes back is a new interface.
    use({iface("eth0"), iface("eth1"), iface("eth2")});
    EXPECT_NE(lookup("eth0").get(), eth0.get());
}

TEST_F(InNwInterfacesTest, ChangesFireTheInterfaceSignal)
{
    FakeInterface fi = iface("eth0");
    use({fi});
    auto nwi = lookup("eth0");
    auto changed = pb::adopt(pbSignalCreate());
    auto changedSigb = pb::adopt(pbSignalableCreateWithSignal(changed.get()));
    inNwInterfaceUpdateAddSignalable(nwi.get(), changedSigb.get());
    fi.up = false;
    fi.mtu = 9000;
    kernel_->set({fi});
    ASSERT_TRUE(pass([&] { return pbSignalAsserted(changed.get()) != 0; }));
    auto state = pb::adopt(inNwInterfaceGetState(nwi.get()));
    EXPECT_EQ(inNwInterfaceStateStatus(state.get()), IN_NW_INTERFACE_STATUS_DOWN);
    EXPECT_EQ(inNwInterfaceStateLayer2Mtu(state.get()), 9000);
    // Unregistered, a signalable is not fired by the next change.
    auto quiet = pb::adopt(pbSignalCreate()), loud = pb::adopt(pbSignalCreate());
    auto quietSigb = pb::adopt(pbSignalableCreateWithSignal(quiet.get()));
    inNwInterfaceUpdateAddSignalable(nwi.get(), quietSigb.get());
    inNwInterfaceUpdateDelSignalable(nwi.get(), quietSigb.get());
    auto loudSigb = pb::adopt(pbSignalableCreateWithSignal(loud.get()));
    inNwInterfaceUpdateAddSignalable(nwi.get(), loudSigb.get());
    fi.up = true;
    kernel_->set({fi});
    ASSERT_TRUE(pass([&] { return pbSignalAsserted(loud.get()) != 0; }));
    EXPECT_FALSE(pbSignalAsserted(quiet.get()));
}

/* The monitor's scan and the polls of every interface in one pass share one getifaddrs list. */
TEST_F(InNwInterfacesTest, OnePassAsksTheKernelOnce)
{
    std::vector<FakeInterface> list = {iface("eth0"), iface("eth1"), iface("eth2")};
    use(list);
    for (FakeInterface &fi : list) fi.mtu = 9000;
    kernel_->set(list);
    kernel_->takeGetifaddrsCalls();
    ASSERT_TRUE(pass([] {
        for (const char *name : {"eth0", "eth1", "eth2"})
            if (inNwInterfaceStateLayer2Mtu(stateOf(name).get()) != 9000) return false;
        return true;
    }));
    EXPECT_EQ(kernel_->takeGetifaddrsCalls(), 1);
    // The next pass asks again.
    for (FakeInterface &fi : list) fi.mtu = 1400;
    kernel_->set(list);
    ASSERT_TRUE(pass([] { return inNwInterfaceStateLayer2Mtu(stateOf("eth2").get()) == 1400; }));
}

TEST_F(InNwInterfacesTest, ModuleInformation)
{
    auto name = intest::str("in");
    EXPECT_EQ(json(pb::adopt(csModuleInfoByModuleName(name.get())).get()), "{\"interfaces\":[]}");
    use({iface("eth0", {{"192.0.2.1", "255.255.255.0"}}), iface("eth1")});
    auto info = pb::adopt(csModuleInfoByModuleName(name.get()));
    auto array = pb::adopt(pbStoreStoreCstr(info.get(), "interfaces", -1));
    ASSERT_EQ(pbStoreLength(array.get()), 2);
    const char *names[] = {"eth0", "eth1"};
    for (PB_INT i = 0; i < 2; i++) {
        auto element = pb::adopt(pbStoreStoreAt(array.get(), i));
        EXPECT_EQ(intest::valueAt(element.get(), "identifier"), names[i]);
        auto state = pb::adopt(pbStoreStoreCstr(element.get(), "state", -1));
        EXPECT_EQ(json(state.get()), json(pb::adopt(inNwInterfaceStateStore(stateOf(names[i]).get())).get()));
    }
}

/* The exit case's gate: a poll's kernel list waits inside getifaddrs until the exit handlers of
   the program have released the shared list, then goes on while they run. Never destroyed: the
   runtime's threads use it while the program exits. */
struct ExitGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false, entered = false, released = false, releasing = false;
    pid_t exitingThread = 0;
    int calls = 0;
    in___NwKernel table{};
};
ExitGate &exitGate = *new ExitGate;

int gatedGetifaddrs(struct ifaddrs **ifap)
{
    {
        std::unique_lock<std::mutex> lock(exitGate.mutex);
        exitGate.calls++;
        if (exitGate.armed && !exitGate.entered) {
            exitGate.entered = true;
            exitGate.changed.notify_all();
            exitGate.changed.wait_for(lock, std::chrono::seconds(3), [] { return exitGate.released; });
        }
    }
    return in___NwKernelSystem()->getifaddrs(ifap);
}

/* An exit handler registered while the handlers run: it runs next, once the one that released
   the shared list has returned. */
void releasePollAtExit()
{
    {
        std::lock_guard<std::mutex> lock(exitGate.mutex);
        exitGate.released = true;
        exitGate.changed.notify_all();
    }
    usleep(500 * 1000);  // the poll goes on meanwhile
}

void gatedFreeifaddrs(struct ifaddrs *ifa)
{
    in___NwKernelSystem()->freeifaddrs(ifa);
    std::lock_guard<std::mutex> lock(exitGate.mutex);
    if (exitGate.exitingThread && gettid() == exitGate.exitingThread && !std::exchange(exitGate.releasing, true))
        atexit(releasePollAtExit);
}

/* Run in a fresh program: a poll is inside the kernel call when the program exits without the
   runtime's shutdown, and goes on while the exit handlers run. */
void exitWhilePolling()
{
    exitGate.table = *in___NwKernelSystem();
    exitGate.table.getifaddrs = gatedGetifaddrs;
    exitGate.table.freeifaddrs = gatedFreeifaddrs;
    in___NwKernelSet(&exitGate.table);
    const auto calls = [] {
        std::lock_guard<std::mutex> lock(exitGate.mutex);
        return exitGate.calls;
    };
    // A list of this table is the shared one, then the next pass's poll waits in the gate.
    if (!pass([&] { return calls() > 0; })) _exit(3);
    {
        std::lock_guard<std::mutex> lock(exitGate.mutex);
        exitGate.armed = true;
    }
    pb___TimestampDbgAdvance(5000);
    {
        std::unique_lock<std::mutex> lock(exitGate.mutex);
        if (!exitGate.changed.wait_for(lock, std::chrono::seconds(10), [] { return exitGate.entered; })) _exit(4);
        exitGate.exitingThread = gettid();
    }
    exit(0);
}

/* A program that exits while an interface is polled ends cleanly: nothing the poll uses is
   destroyed under it. A sanitizer's report may come too late to change the exit status: the
   output must hold none. */
TEST(InNwInterfacesExitTest, ExitWhilePollingEndsCleanly)
{
    using ::testing::HasSubstr;
    using ::testing::Not;
    for (int round = 0; round < 3; round++)
        EXPECT_EXIT(exitWhilePolling(), ::testing::ExitedWithCode(0),
                    ::testing::AllOf(Not(HasSubstr("runtime error")), Not(HasSubstr("Sanitizer"))))
            << round;
}

TEST(InNwInterfacesDeathTest, Preconditions)
{
    EXPECT_DEATH(inNwInterfacesUpdateAddSignalable(nullptr),
                 pbtest::abortReport("source/in/nw/in_nw_interfaces_linux", "sigb"));
    EXPECT_DEATH(inNwInterfacesInterfaceByIdentifier(nullptr),
                 pbtest::abortReport("source/in/nw/in_nw_interfaces_linux", "pbs"));
    EXPECT_DEATH(inNwInterfaceIdentifier(nullptr), pbtest::abortReport("source/in/nw/in_nw_interface", "nwi"));
    EXPECT_DEATH(in___NwInterfaceCreate(nullptr), pbtest::abortReport("source/in/nw/in_nw_interface", "implementation"));
}

}  // namespace

}  // namespace in_nw_interfaces_test
