/* Address and interface choice over interface sets the fake kernel makes, the gathering of the
   host's addresses, and one signalable's registration with the monitor and every interface. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "in/nw/in_nw_util_private.h"
#include "in_nw_test_support.h"
#include "../in_test_support.h"
#include "support/pb_test_support.h"

namespace in_nw_util_test {

namespace {

using intest::nw::FakeInterface;
using intest::nw::joined;
using intest::nw::lookup;

// Sets up fake interfaces, waits until the monitor lists them, and compares the address, interface
// list and primary interface chosen for given options with expected texts. The choice cases run
// through choose(), which turns the three results into one Choice that can be compared and
// printed. Since current interfaces are looked up by name in the monitor's list, use() must come
// before any case that names one. The registration test changes an interface and watches two
// signals instead. The death test needs no interfaces, because its calls are expected to abort on
// their arguments.
class InNwUtilTest : public intest::nw::SeamTest {};

// Fields not set here keep the FakeInterface defaults, so the interfaces share one MAC, index 7
// and MTU 1500 and differ only in name and addresses.
FakeInterface iface(const std::string &name, std::vector<std::pair<std::string, std::string>> addresses)
{
    FakeInterface fi;
    fi.name = name;
    fi.addresses = std::move(addresses);
    return fi;
}

std::vector<FakeInterface> host()
{
    return {
        iface("eth0", {{"192.0.2.10", "255.255.255.0"}, {"fe80::1", "ffff:ffff:ffff:ffff::"}}),
        iface("eth1", {{"192.0.2.10", "255.255.255.0"}}),
        iface("eth2", {{"198.51.100.5", "255.255.255.0"}, {"2001:db8::5", "ffff:ffff:ffff:ffff::"}}),
        iface("lo", {{"127.0.0.1", "255.0.0.0"}, {"::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"}}),
        iface("nothing0", {}),
    };
}

// The interface names are joined in the order the vector gives them, so the defaulted comparison
// checks the order too. A missing address or primary is the text "(null)", while an empty
// interface list is "".
struct Choice {
    std::string address, interfaces, primary;
    bool operator==(const Choice &) const = default;
};

// Lets a failed EXPECT_EQ print both choices as readable text.
std::ostream &operator<<(std::ostream &os, const Choice &c)
{
    return os << "{" << c.address << " [" << c.interfaces << "] " << c.primary << "}";
}

// A null text means that there is no current address or interface. A current primary must name a
// listed interface.
Choice choose(inOptions *options, const char *current, const char *currentPrimary)
{
    pb::Ref<inAddress> address;
    pb::Ref<inNwInterface> primary;
    pb::Ref<pbVector> interfaces;
    auto currentAddress = current ? intest::address(current) : pb::Ref<inAddress>();
    auto currentInterface = currentPrimary ? lookup(currentPrimary) : pb::Ref<inNwInterface>();
    in___NwUtilFindAddressAndInterface(options, currentAddress.get(), currentInterface.get(), address.ptr(),
                                       primary.ptr(), interfaces.ptr());
    std::string names;
    for (PB_INT i = 0; i < pbVectorLength(interfaces.get()); i++) {
        auto nwi = pb::adopt(inNwInterfaceFrom(pbVectorObjAt(interfaces.get(), i)));
        names += (i ? "," : "") + pbtest::textOf(inNwInterfaceIdentifier(nwi.get()));
    }
    // The primary can be absent, as when the options name an interface that is not listed, so it
    // is tested before its identifier is read.
    return {intest::show(address.get()), names,
            primary ? pbtest::textOf(inNwInterfaceIdentifier(primary.get())) : "(null)"};
}

TEST_F(InNwUtilTest, ChoiceTable)
{
    use(host());
    const struct {
        const char *options;  // store text
        const char *current;
        const char *currentPrimary;
        Choice expected;
    } cases[] = {
        // Global beats link-local and loopback; IPv4 before IPv6; the lowest identifier leads.
        {"{}", nullptr, nullptr, {"192.0.2.10", "eth0,eth1", "eth0"}},
        // The current address scores one more.
        {"{}", "198.51.100.5", nullptr, {"198.51.100.5", "eth2", "eth2"}},
        {"{}", "fe80::1", nullptr, {"192.0.2.10", "eth0,eth1", "eth0"}},
        // The current primary interface stays while it holds the address.
        {"{}", nullptr, "eth1", {"192.0.2.10", "eth0,eth1", "eth1"}},
        {"{}", nullptr, "eth2", {"192.0.2.10", "eth0,eth1", "eth0"}},
        {"{\"flags\":\"IN_FLAG_LOOPBACK_ONLY\"}", nullptr, nullptr, {"127.0.0.1", "lo", "lo"}},
        {"{\"flags\":\"IN_FLAG_LOOPBACK_ONLY\",\"addressVersion\":\"IN_ADDRESS_VERSION_6\"}", nullptr, nullptr,
         {"::1", "lo", "lo"}},
        {"{\"addressVersion\":\"IN_ADDRESS_VERSION_6\"}", nullptr, nullptr, {"2001:DB8::5", "eth2", "eth2"}},
        {"{\"interface\":\"eth0\",\"addressVersion\":\"IN_ADDRESS_VERSION_6\"}", nullptr, nullptr,
         {"FE80::1", "eth0", "eth0"}},
        // A named interface without a passing address is still the primary one.
        {"{\"interface\":\"eth0\",\"flags\":\"IN_FLAG_LOOPBACK_ONLY\"}", nullptr, nullptr, {"(null)", "eth0", "eth0"}},
        {"{\"interface\":\"nothing0\"}", nullptr, "eth0", {"(null)", "nothing0", "nothing0"}},
        // A named interface that is not listed: nothing, whatever the current primary.
        {"{\"interface\":\"nope\"}", nullptr, "eth0", {"(null)", "", "(null)"}},
        {"{\"address\":\"203.0.113.1\"}", nullptr, "eth0", {"(null)", "", "(null)"}},
        {"{\"address\":\"192.0.2.10\"}", nullptr, "eth1", {"192.0.2.10", "eth0,eth1", "eth1"}},
        {"{\"network\":\"198.51.100.0/24\"}", nullptr, nullptr, {"198.51.100.5", "eth2", "eth2"}},
        {"{\"network\":\"203.0.113.0/24\"}", nullptr, nullptr, {"(null)", "", "(null)"}},
    };
    for (const auto &c : cases) {
        auto options = pb::adopt(inOptionsRestore(intest::storeFromJson(c.options).get()));
        // The options text names the failing row, and the loop goes on to the rest.
        EXPECT_EQ(choose(options.get(), c.current, c.currentPrimary), c.expected) << c.options;
    }
    EXPECT_EQ(joined(in___NwUtilGatherLayer3UnicastAddressesVector()),
              "127.0.0.1,192.0.2.10,198.51.100.5,::1,2001:DB8::5,FE80::1");
}

// The fixture starts with an empty list, so use() is not called. The current address must not come
// back merely because it was current: no interface holds it.
TEST_F(InNwUtilTest, EmptyHost)
{
    auto options = pb::adopt(inOptionsCreate());
    EXPECT_EQ(choose(options.get(), "192.0.2.1", nullptr), (Choice{"(null)", "", "(null)"}));
    EXPECT_EQ(joined(in___NwUtilGatherLayer3UnicastAddressesVector()), "");
}

TEST_F(InNwUtilTest, Registration)
{
    auto interfaces = host();
    use(interfaces);
    // The removed signal is the counter-check: it was registered in the same way, so its silence
    // shows that the removal worked.
    auto removed = pb::adopt(pbSignalCreate()), kept = pb::adopt(pbSignalCreate());
    auto removedSigb = pb::adopt(pbSignalableCreateWithSignal(removed.get()));
    auto keptSigb = pb::adopt(pbSignalableCreateWithSignal(kept.get()));
    in___NwUtilInterfacesUpdateAddSignalable(removedSigb.get());
    in___NwUtilInterfacesUpdateDelSignalable(removedSigb.get());
    in___NwUtilInterfacesUpdateAddSignalable(keptSigb.get());
    // A change of one interface fires its signal; the monitor's list stays as it was.
    interfaces[2].mtu = 1280;
    // Set directly, not through use(): the names stay the same, so waiting for the list would not
    // show that the new MTU had been noticed.
    kernel_->set(interfaces);
    // Asserted, because the silence of the removed signal means something only once the change has
    // reached a registered one.
    ASSERT_TRUE(intest::nw::pass([&] { return pbSignalAsserted(kept.get()) != 0; }));
    EXPECT_FALSE(pbSignalAsserted(removed.get()));
}

// Each call breaks one precondition and keeps the others. The current address and current primary
// may be null, so they have no case here.
TEST(InNwUtilDeathTest, Preconditions)
{
    const std::string file = "source/in/nw/in_nw_util";
    auto options = pb::adopt(inOptionsCreate());
    inAddress *address = nullptr;
    inNwInterface *primary = nullptr;
    pbVector *interfaces = nullptr;
    EXPECT_DEATH(in___NwUtilFindAddressAndInterface(nullptr, nullptr, nullptr, &address, &primary, &interfaces),
                 pbtest::abortReport(file, "opt"));
    EXPECT_DEATH(in___NwUtilFindAddressAndInterface(options.get(), nullptr, nullptr, nullptr, &primary, &interfaces),
                 pbtest::abortReport(file, "address"));
    EXPECT_DEATH(in___NwUtilFindAddressAndInterface(options.get(), nullptr, nullptr, &address, nullptr, &interfaces),
                 pbtest::abortReport(file, "primaryInterface"));
    EXPECT_DEATH(in___NwUtilFindAddressAndInterface(options.get(), nullptr, nullptr, &address, &primary, nullptr),
                 pbtest::abortReport(file, "interfaces"));
    EXPECT_DEATH(in___NwUtilInterfacesUpdateAddSignalable(nullptr), pbtest::abortReport(file, "sigb"));
    EXPECT_DEATH(in___NwUtilInterfacesUpdateDelSignalable(nullptr), pbtest::abortReport(file, "sigb"));
}

}  // namespace

}  // namespace in_nw_util_test
