/* The interface monitor against the kernel, inside the network namespace test/in/in_netns_run
   makes: veth pairs made and removed with `ip`, states compared with `ip -j link`/`ip -j addr`
   and sysfs, the module information, the address choice, and names that are not UTF-8. Outside
   it the cases skip. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../../tr/support/tr_recording_backend.h"
#include "cs/module/cs_module_backend.h"
#include "in/nw/in_nw_interface_private.h"
#include "in/nw/in_nw_interfaces_linux.h"
#include "in/nw/in_nw_util_private.h"
#include "in_nw_test_support.h"
#include "../in_test_support.h"
#include "support/pb_test_support.h"

namespace in_nw_netns_test {

namespace {

using intest::nw::identifiers;
using intest::nw::ip;
using intest::nw::joined;
using intest::nw::lookup;
using intest::nw::pass;
using intest::nw::stateOf;

/* One interface's state in a comparable form. */
std::string describe(const std::string &name, PB_INT status, const std::string &mac, PB_INT mtu, PB_INT speed,
                     std::set<std::string> addresses, std::set<std::string> networks)
{
    // The sets iterate sorted and without duplicates, so two descriptions are equal whatever order
    // the addresses were reported in.
    std::string out = name + " status=" + std::to_string(status) + " mac=" + mac + " mtu=" + std::to_string(mtu);
    // A negative speed drops the field altogether, so both sides of a comparison must agree on
    // whether a speed exists, not only on its value.
    if (speed >= 0) out += " speed=" + std::to_string(speed);
    out += " addresses=";
    for (const auto &a : addresses) out += a + ";";
    out += " networks=";
    for (const auto &n : networks) out += n + ";";
    return out;
}

/* Speed from sysfs in bit/s, or -1 when it has none. */
PB_INT sysfsSpeed(const std::string &name)
{
    std::ifstream in("/sys/class/net/" + name + "/speed");
    long long megabits = -1;
    // Interfaces without a speed either fail the read, as loopback does, or give a negative
    // number; both end as -1.
    if (!(in >> megabits) || megabits < 0) return -1;
    // sysfs counts in Mbit/s, so veth's 10000 becomes 10000000000.
    return megabits * 1000000;
}

std::string text(pbStore *store, const char *key) { return intest::valueAt(store, key); }

/* What `ip -j addr` says of every interface, described as above (speed from sysfs). */
std::map<std::string, std::string> fromIp()
{
    std::string out;
    // A failed run or unreadable output gives an empty map, which then differs from any monitor
    // list that has entries.
    EXPECT_TRUE(ip({"-j", "addr", "show"}, &out));
    auto array = intest::storeFromJson(out);
    std::map<std::string, std::string> result;
    if (!array) return result;
    for (PB_INT i = 0; i < pbStoreLength(array.get()); i++) {
        auto link = pb::adopt(pbStoreStoreAt(array.get(), i));
        const std::string name = text(link.get(), "ifname");
        PB_INT status = IN_NW_INTERFACE_STATUS_DOWN, mtu = -1;
        auto flags = pb::adopt(pbStoreStoreCstr(link.get(), "flags", -1));
        // Only the exact flag "UP" counts, the administrative state. "LOWER_UP", which `ip` prints
        // for the carrier, does not match.
        for (PB_INT f = 0; flags && f < pbStoreLength(flags.get()); f++)
            if (pbtest::textOf(pbStoreValueAt(flags.get(), f)) == "UP") status = IN_NW_INTERFACE_STATUS_UP;
        pbStoreValueIntCstr(link.get(), &mtu, "mtu", -1);
        // `ip` prints an all-zero address for loopback too. Only Ethernet links keep theirs,
        // because the monitor side leaves the text empty when it has no layer 2 address.
        const std::string mac = text(link.get(), "link_type") == "ether" ? text(link.get(), "address") : "";
        std::set<std::string> addresses, networks;
        auto infos = pb::adopt(pbStoreStoreCstr(link.get(), "addr_info", -1));
        for (PB_INT a = 0; infos && a < pbStoreLength(infos.get()); a++) {
            auto info = pb::adopt(pbStoreStoreAt(infos.get(), a));
            // Parsing and printing again gives `ip`'s lower-case "2001:db8::1" the library's
            // spelling "2001:DB8::1", the one the monitor side has.
            auto address = intest::address(text(info.get(), "local"));
            PB_INT prefix = -1;
            pbStoreValueIntCstr(info.get(), &prefix, "prefixlen", -1);
            addresses.insert(intest::show(address.get()));
            if (prefix < inAddressLength(address.get()) * 8)
                networks.insert(intest::show(inNetworkObj(pb::adopt(inNetworkCreate(address.get(), prefix)).get())));
        }
        result[name] = describe(name, status, mac, mtu, sysfsSpeed(name), addresses, networks);
    }
    return result;
}

/* The monitor's list and states, described alike; the speed only where sysfs knows one. */
std::map<std::string, std::string> fromMonitor()
{
    std::map<std::string, std::string> result;
    for (const std::string &name : identifiers()) {
        auto state = stateOf(name);
        // A name whose interface has gone since the list was read is left out, so the maps differ
        // by a key and no null state is used.
        if (!state) continue;
        std::string mac;
        // With no layer 2 address the text stays empty, as fromIp() leaves it for links that are
        // not Ethernet.
        if (inNwInterfaceStateLayer2AddressesLength(state.get()) == 1) {
            auto address = pb::adopt(inNwInterfaceStateLayer2AddressAt(state.get(), 0));
            mac = intest::show(inNwMacAddressObj(pb::adopt(inNwAddressMac(address.get())).get()));
            // `ip` prints MAC addresses in lower case.
            for (char &c : mac) c = (char)tolower(c);
        }
        std::set<std::string> addresses, networks;
        for (PB_INT i = 0; i < inNwInterfaceStateLayer3UnicastAddressesLength(state.get()); i++)
            addresses.insert(intest::show(pb::adopt(inNwInterfaceStateLayer3UnicastAddressAt(state.get(), i)).get()));
        for (PB_INT i = 0; i < inNwInterfaceStateLayer3NetworksLength(state.get()); i++)
            networks.insert(intest::show(inNetworkObj(pb::adopt(inNwInterfaceStateLayer3NetworkAt(state.get(), i)).get())));
        // sysfs decides on both sides whether the speed is shown, but the value here is the
        // monitor's own, so a wrong one still shows up as a difference.
        const PB_INT speed = sysfsSpeed(name) >= 0 ? inNwInterfaceStateLayer2SpeedReceive(state.get()) : -1;
        result[name] = describe(name, inNwInterfaceStateStatus(state.get()), mac,
                                inNwInterfaceStateLayer2Mtu(state.get()), speed, addresses, networks);
    }
    return result;
}

// Gives each case the pair va/vb with known addresses and a monitor that has already caught up
// with the kernel. The interfaces belong to the whole namespace, so a case has to leave nothing
// behind but what TearDown() removes; otherwise the next one starts from a wrong list.
class InNwNetnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!intest::nw::inNetns()) GTEST_SKIP() << "makes interfaces only in the namespaces of test/in/in_netns_run";
        // Taken before the case runs its first `ip` command; TearDown() hands the set to the
        // close-on-exec check.
        inherited_ = intest::inheritedDescriptors();
        // No automatic link-local address: the kernel would add it after the first poll.
        const std::vector<std::vector<std::string>> commands = {
            {"link", "add", "va", "type", "veth", "peer", "name", "vb"},
            {"link", "set", "va", "addrgenmode", "none"},
            {"link", "set", "vb", "addrgenmode", "none"},
            {"addr", "add", "192.0.2.1/24", "dev", "va"},
            {"addr", "add", "198.51.100.1/32", "dev", "va"},
            {"addr", "add", "2001:db8::1/64", "dev", "va", "nodad"},
            {"addr", "add", "fe80::a/64", "dev", "va", "nodad"},
            {"addr", "add", "198.51.100.2/24", "dev", "vb"},
            {"addr", "add", "2001:db8::2/64", "dev", "vb", "nodad"},
            {"link", "set", "va", "up"},
            {"link", "set", "vb", "up"},
        };
        // The order matters: the pair must exist before it is configured, and addrgenmode is set
        // before the links go up, when the kernel would generate the address. "nodad" skips
        // duplicate address detection, so the IPv6 addresses are not tentative at first.
        for (const auto &c : commands) ASSERT_TRUE(ip(c)) << c[0] << " " << c[1] << " " << c[2];
        // Waits until names, states and addresses all agree, so that the cases can compare at once
        // without waiting for the setup themselves.
        ASSERT_TRUE(pass([] { return fromMonitor() == fromIp(); }));
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown() even after a skip in SetUp(), so the same check is needed
        // here.
        if (!intest::nw::inNetns()) return;
        // Deleting one end of a veth pair removes its peer, so vb and vd need no entry. A case may
        // have deleted va or never made vc, hence the look into sysfs first.
        for (const std::string name : {"va", "vc"}) {
            if (access(("/sys/class/net/" + name).c_str(), F_OK) == 0) {
                EXPECT_TRUE(ip({"link", "del", name}));
            }
        }
        // The monitor must have noticed the removal too, or the next case could still see the old
        // names.
        EXPECT_TRUE(pass([] { return identifiers() == std::vector<std::string>{"lo"}; }));
        intest::expectAllCloseOnExec(inherited_);
    }

    std::set<int> inherited_;
};

TEST_F(InNwNetnsTest, StatesEqualIp)
{
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"lo", "va", "vb"}));
    // SetUp() already waited for this equality; here a difference is printed with both maps.
    EXPECT_EQ(fromMonitor(), fromIp());
    // What is compared: the /32 address has no network, the speed is veth's.
    EXPECT_NE(fromIp()["va"].find(" mtu=1500 speed=10000000000 addresses=192.0.2.1;198.51.100.1;2001:DB8::1;FE80::A; "
                                  "networks=192.0.2.0/24;2001:DB8::/64;FE80::/64;"),
              std::string::npos)
        << fromIp()["va"];
    // veth reports its real speed; loopback has none.
    EXPECT_EQ(inNwInterfaceStateLayer2SpeedReceive(stateOf("va").get()), sysfsSpeed("va"));
    // The literal pins the unit and makes sure the line above did not merely compare two missing
    // speeds.
    EXPECT_EQ(inNwInterfaceStateLayer2SpeedReceive(stateOf("va").get()), 10000000000);
    EXPECT_FALSE(inNwInterfaceStateLayer2HasSpeedReceive(stateOf("lo").get()));
    // Four addresses give three networks, since the /32 adds none.
    EXPECT_EQ(joined(inNwInterfaceStateLayer3NetworksVector(stateOf("va").get())),
              "192.0.2.0/24,2001:DB8::/64,FE80::/64");
    // The two start values differ, so a lookup that sets nothing and a sysfs file that does not
    // open cannot pass as equal.
    PB_INT index = -1;
    EXPECT_TRUE(in___NwInterfaceTryResolveInterfaceIndex(lookup("va").get(), &index));
    std::ifstream sysIndex("/sys/class/net/va/ifindex");
    PB_INT expected = -2;
    sysIndex >> expected;
    EXPECT_EQ(index, expected);
}

TEST_F(InNwNetnsTest, DeleteAppearAndDown)
{
    // This reference outlives the interface, so its state can still be asked for after the name
    // has left the list.
    auto va = lookup("va");
    auto ended = pb::adopt(pbSignalCreate()), listChanged = pb::adopt(pbSignalCreate());
    auto endedSigb = pb::adopt(pbSignalableCreateWithSignal(ended.get()));
    auto listSigb = pb::adopt(pbSignalableCreateWithSignal(listChanged.get()));
    // Both signals are registered before the deletion; registered later, they could miss the
    // update.
    inNwInterfaceUpdateAddSignalable(va.get(), endedSigb.get());
    inNwInterfacesUpdateAddSignalable(listSigb.get());
    ASSERT_TRUE(ip({"link", "del", "va"}));
    // vb goes with va. The signals are checked next without a wait of their own, so they must be
    // asserted by the time the list has shrunk.
    ASSERT_TRUE(pass([] { return identifiers() == std::vector<std::string>{"lo"}; }));
    EXPECT_TRUE(pbSignalAsserted(ended.get()));
    EXPECT_TRUE(pbSignalAsserted(listChanged.get()));
    // The object still held reports its end, while a new lookup by name finds nothing.
    EXPECT_TRUE(inNwInterfaceStateEnd(pb::adopt(inNwInterfaceGetState(va.get())).get()));
    EXPECT_FALSE(lookup("va"));

    ASSERT_TRUE(ip({"link", "add", "vc", "type", "veth", "peer", "name", "vd"}));
    ASSERT_TRUE(pass([] { return identifiers() == std::vector<std::string>{"lo", "vc", "vd"}; }));
    EXPECT_EQ(fromMonitor(), fromIp());
    ASSERT_TRUE(ip({"link", "set", "vc", "up"}));
    // vd stays down, so vc has no carrier; the status expected here is the administrative one.
    ASSERT_TRUE(pass([] { return inNwInterfaceStateStatus(stateOf("vc").get()) == IN_NW_INTERFACE_STATUS_UP; }));
    ASSERT_TRUE(ip({"link", "set", "vc", "down"}));
    ASSERT_TRUE(pass([] { return inNwInterfaceStateStatus(stateOf("vc").get()) == IN_NW_INTERFACE_STATUS_DOWN; }));
    EXPECT_EQ(fromMonitor(), fromIp());
}

TEST_F(InNwNetnsTest, ModuleInformationEqualsStates)
{
    auto info = pb::adopt(csModuleInfoByModuleName(intest::str("in").get()));
    auto array = pb::adopt(pbStoreStoreCstr(info.get(), "interfaces", -1));
    const auto names = identifiers();
    // Stops on a length mismatch, because names[i] below would otherwise run past its end.
    ASSERT_EQ(pbStoreLength(array.get()), (PB_INT)names.size());
    for (PB_INT i = 0; i < pbStoreLength(array.get()); i++) {
        auto element = pb::adopt(pbStoreStoreAt(array.get(), i));
        EXPECT_EQ(intest::valueAt(element.get(), "identifier"), names[i]);
        // The state is fetched anew for the comparison, which works because nothing changes the
        // interfaces after SetUp().
        EXPECT_EQ(intest::json(pb::adopt(pbStoreStoreCstr(element.get(), "state", -1)).get()),
                  intest::json(pb::adopt(inNwInterfaceStateStore(stateOf(names[i]).get())).get()));
    }
}

TEST_F(InNwNetnsTest, AddressChoice)
{
    const struct {
        const char *options;
        const char *address;
        const char *primary;
    } cases[] = {
        {"{}", "192.0.2.1", "va"},
        {"{\"interface\":\"vb\"}", "198.51.100.2", "vb"},
        {"{\"flags\":\"IN_FLAG_LOOPBACK_ONLY\"}", "127.0.0.1", "lo"},
        {"{\"addressVersion\":\"IN_ADDRESS_VERSION_6\"}", "2001:DB8::1", "va"},
        {"{\"interface\":\"va\",\"network\":\"fe80::/10\"}", "FE80::A", "va"},
        {"{\"address\":\"203.0.113.1\"}", "(null)", "(null)"},
    };
    for (const auto &c : cases) {
        auto options = pb::adopt(inOptionsRestore(intest::storeFromJson(c.options).get()));
        // Declared inside the loop, so one row's result cannot carry over into the next.
        pb::Ref<inAddress> address;
        pb::Ref<inNwInterface> primary;
        pb::Ref<pbVector> interfaces;
        in___NwUtilFindAddressAndInterface(options.get(), nullptr, nullptr, address.ptr(), primary.ptr(),
                                           interfaces.ptr());
        EXPECT_EQ(intest::show(address.get()), c.address) << c.options;
        EXPECT_EQ(primary ? pbtest::textOf(inNwInterfaceIdentifier(primary.get())) : "(null)", c.primary) << c.options;
    }
}

/* Bridges of the given names for the length of a case. */
class Bridges {
public:
    // Failures are only recorded, since GoogleTest's ASSERT macros cannot be used in a
    // constructor.
    explicit Bridges(std::vector<std::string> names) : names_(std::move(names))
    {
        for (const std::string &name : names_) EXPECT_TRUE(ip({"link", "add", name, "type", "bridge"}));
    }
    // Runs before the fixture's TearDown(), which deletes no bridges itself but waits for a list
    // of lo alone.
    ~Bridges()
    {
        for (const std::string &name : names_) EXPECT_TRUE(ip({"link", "del", name}));
    }

private:
    std::vector<std::string> names_;
};

/* Linux takes any bytes but '/', ':' and blanks for a name. Names that are not UTF-8 are left out,
   each with one trace line however many rescans find it, and never merge into one; the interface
   beside them is listed with its state. */
TEST_F(InNwNetnsTest, NamesNotUtf8AreLeftOut)
{
    // Recording starts before the bridges exist, so the trace lines of the first scan that meets
    // them are caught.
    trtest::RecordingBackend rec(0);
    // Two different invalid bytes, so that a merge of the two names would show in the trace
    // counts.
    Bridges bridges({"\xff", "\xfe", "zn-a"});
    ASSERT_TRUE(pass([] { return identifiers() == std::vector<std::string>{"lo", "va", "vb", "zn-a"}; }));
    // A later rescan finds them again.
    Bridges later({"zn-b"});
    ASSERT_TRUE(pass([] { return identifiers() == std::vector<std::string>{"lo", "va", "vb", "zn-a", "zn-b"}; }));
    // At least two scans have met both names by now. A count of 0 would mean a silent drop, 2 a
    // line repeated on a rescan. The trace holds the escape as four plain characters, hence the
    // doubled backslash.
    for (const char *escaped : {"\\xff", "\\xfe"})
        EXPECT_EQ(trtest::matching(rec.lines(), std::string("name not UTF-8, left out: ") + escaped).size(), 1u)
            << escaped;

    auto state = stateOf("zn-a");
    ASSERT_TRUE(state);
    EXPECT_EQ(inNwInterfaceStateLayer2Mtu(state.get()), 1500);
    ASSERT_EQ(inNwInterfaceStateLayer2AddressesLength(state.get()), 1);
    std::string mac = intest::show(inNwMacAddressObj(
        pb::adopt(inNwAddressMac(pb::adopt(inNwInterfaceStateLayer2AddressAt(state.get(), 0)).get())).get()));
    for (char &c : mac) c = (char)tolower(c);
    // The kernel picks a new bridge's address at random, so the expected text has to be read from
    // sysfs.
    std::ifstream sysfs("/sys/class/net/zn-a/address");
    std::string expected;
    sysfs >> expected;
    EXPECT_EQ(mac, expected);
}

}  // namespace

}  // namespace in_nw_netns_test
