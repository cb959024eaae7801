/* The stack in the test's own namespaces (checked before anything is made, mounted or bound).
   Against the stub DNS server: one question per shared or cached look-up, a new one after
   cacheTimeout, none for a disabled kind, the blocking functions' limits, and what a change of the
   local address or of disableQuerySrv does to pending and cached look-ups. On veth pairs: the
   address, interfaces, up state and status items following `ip` changes. Run alone with:
   ZN_IN_NETNS=1 unshare --mount --net build/test/bin/zentrelad-in-test --gtest_filter='Stack*Netns*' */
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../imp/in_dns_stub_fixture.h"
#include "../in_test_support.h"
#include "../nw/in_nw_test_support.h"
#include "cs/status/cs_status_item.h"
#include "cs/status/cs_status_items.h"
#include "in/dns/in_dns_query.h"
#include "in/dns/in_dns_query_addresses.h"
#include "in/stack/in_stack.h"
#include "in/stack/in_stack_private.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"

namespace in_stack_netns_test {
namespace {

using intest::str;
using intest::nw::identifiers;
using intest::nw::ip;
using intest::nw::waitFor;

class StackNetnsTest : public indnsstub::StubDnsNetnsTest {};

pb::Ref<inStack> stackWith(const std::string &json)
{
    auto store = intest::storeFromJson(json);
    return pb::adopt(inStackCreate(pb::adopt(inOptionsRestore(store.get())).get(), nullptr));
}

bool ended(in___DnsQueryAddressesImp *imp)
{
    return indnsstub::waitEnd(imp, in___DnsQueryAddressesImpEndAddSignalable, in___DnsQueryAddressesImpEndDelSignalable);
}

/* A pass of the given options (the current ones when none are given), awaited: it applies them,
   moves ended look-ups to the cache and expires others. */
void pass(inStack *stack, const char *json = nullptr)
{
    auto fired = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
    inStackUpdateAddSignalable(stack, signalable.get());
    auto options =
        json ? pb::adopt(inOptionsRestore(intest::storeFromJson(json).get())) : pb::adopt(inStackOptions(stack));
    inStackSetOptions(stack, options.get());
    ASSERT_TRUE(pbSignalWaitTimed(fired.get(), 10000));
}

std::string identifierOf(inNwInterface *nwi) { return nwi ? pbtest::textOf(inNwInterfaceIdentifier(nwi)) : "(null)"; }

/* What the stack chose and reports, read in one step, then its status items:
   "<address> primary=<id> interfaces=<id>,<id> up=<0|1> status=<inStackAddress>,<csUp>". */
std::string describe(inStack *stack)
{
    inAddress *address = nullptr;
    inNwInterface *primary = nullptr;
    pbVector *interfaces = nullptr;
    PB_BOOL up = PB_FALSE;
    inStackConfiguration(stack, nullptr, &address, &primary, &interfaces, &up);
    auto heldAddress = pb::adopt(address);
    auto heldPrimary = pb::adopt(primary);
    auto heldInterfaces = pb::adopt(interfaces);
    std::string out = intest::show(address) + " primary=" + identifierOf(primary) + " interfaces=";
    for (PB_INT i = 0; interfaces && i < pbVectorLength(interfaces); i++)
        out += (i ? "," : "") + identifierOf(pb::adopt(inNwInterfaceFrom(pbVectorObjAt(interfaces, i))).get());
    out += std::string(" up=") + (up ? "1" : "0");
    auto items = pb::adopt(csStatusItems(pb::adopt(inStackCsStatus(stack)).get()));
    auto text = pb::adopt(csStatusItemsItemCstr(items.get(), "inStackAddress", -1));
    auto upItem = pb::adopt(csStatusItemsItemCstr(items.get(), "csUp", -1));
    out += " status=" + (text ? pbtest::textOf(csStatusItemStringValue(text.get())) : "(none)");
    out += upItem ? (csStatusItemBoolValue(upItem.get()) ? ",1" : ",0") : ",(none)";
    return out;
}

/* Runs `ip` commands; none may fail. */
void run(const std::vector<std::vector<std::string>> &commands)
{
    for (const auto &c : commands) {
        std::string line;
        for (const std::string &a : c) line += a + " ";
        ASSERT_TRUE(ip(c)) << "ip " << line;
    }
}

/* A veth pair va/vb (va holding 192.0.2.1/24) for the length of a case; gone again, also from the
   interface monitor's list, when it ends. */
class Veth {
public:
    Veth()
    {
        run({{"link", "add", "va", "type", "veth", "peer", "name", "vb"},
             {"link", "set", "va", "addrgenmode", "none"},
             {"link", "set", "vb", "addrgenmode", "none"},
             {"addr", "add", "192.0.2.1/24", "dev", "va"},
             {"link", "set", "va", "up"},
             {"link", "set", "vb", "up"}});
    }
    ~Veth()
    {
        for (const char *name : {"va", "vc"}) {
            if (access((std::string("/sys/class/net/") + name).c_str(), F_OK) == 0) {
                EXPECT_TRUE(ip({"link", "del", name}));
            }
        }
        EXPECT_TRUE(intest::nw::pass([] { return identifiers() == std::vector<std::string>{"lo"}; }));
    }
};

TEST_F(StackNetnsTest, SharedAndCachedLookUpsAskOnce)
{
    auto stack = stackWith("{}");
    const int before = questions("A", "dual.test");
    auto a1 = pb::adopt(inDnsQueryAddressesCreate(stack.get(), str("dual.test").get(), nullptr));
    auto a2 = pb::adopt(inDnsQueryAddressesCreate(stack.get(), str("dual.test").get(), nullptr));
    auto imp = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("dual.test").get(), nullptr));
    ASSERT_TRUE(ended(imp.get()));
    EXPECT_FALSE(inDnsQueryAddressesError(a1.get()));
    auto v1 = pb::adopt(inDnsQueryAddressesAddressesVector(a1.get()));
    auto v2 = pb::adopt(inDnsQueryAddressesAddressesVector(a2.get()));
    EXPECT_EQ(v1.get(), v2.get()) << "one look-up, one result";
    pass(stack.get());
    auto cached = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("dual.test").get(), nullptr));
    EXPECT_EQ(cached.get(), imp.get());
    EXPECT_EQ(questions("A", "dual.test"), before + 1);

    // After cacheTimeout (60000 ms) a new look-up asks again.
    pb___TimestampDbgAdvance(60001);
    pass(stack.get());
    auto fresh = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("dual.test").get(), nullptr));
    EXPECT_NE(fresh.get(), imp.get());
    ASSERT_TRUE(ended(fresh.get()));
    EXPECT_EQ(questions("A", "dual.test"), before + 2);
}

TEST_F(StackNetnsTest, DisabledKindAsksNothing)
{
    auto stack = stackWith(R"({"dnsOptions": {"disableQueryAddresses": true}})");
    auto none = pb::adopt(inDnsQueryAddressForDomainName(stack.get(), str("v6only.test").get(), nullptr, nullptr));
    EXPECT_FALSE(none);
    EXPECT_EQ(questions("AAAA", "v6only.test") + questions("A", "v6only.test"), 0);
}

TEST_F(StackNetnsTest, BlockingStopsAtTheLimitAndTheLateAnswerIsCached)
{
    // The stub answers slow-a1.test after half a second; the wait is cut at 100 ms. A wait the load
    // held up past the answer finds it: the case is tried again on a new stack.
    pb::Ref<inStack> stack;
    for (int attempt = 1;; attempt++) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        stack = stackWith(R"({"dnsOptions": {"maxBlockDuration": 100}})");
        const int answered = answers("A", "slow-a1.test");
        auto early = pb::adopt(inDnsQueryAddressForDomainName(stack.get(), str("slow-a1.test").get(), nullptr, nullptr));
        if (answers("A", "slow-a1.test") > answered) {
            ASSERT_LT(attempt, 5) << "each wait ended after the answer";
            continue;
        }
        EXPECT_FALSE(early);
        break;
    }
    auto imp = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("slow-a1.test").get(), nullptr));
    ASSERT_TRUE(ended(imp.get()));
    pass(stack.get());
    auto late = pb::adopt(inDnsQueryAddressForDomainName(stack.get(), str("slow-a1.test").get(), nullptr, nullptr));
    EXPECT_EQ(intest::show(late.get()), "192.0.2.21");

    // An interrupt already asserted, and a limit of 0, return at once with nothing.
    auto interrupt = pb::adopt(pbSignalCreate());
    pbSignalAssert(interrupt.get());
    auto vec = pb::adopt(
        inDnsQueryAddressesVectorForDomainName(stack.get(), str("slow-a2.test").get(), interrupt.get(), nullptr));
    EXPECT_EQ(pbVectorLength(vec.get()), 0);
    auto zero = stackWith(R"({"dnsOptions": {"maxBlockDuration": 0}})");
    auto srvs = pb::adopt(inDnsQuerySrvsVectorForService(zero.get(), str("_slow1._udp.example.test").get(), nullptr,
                                                         nullptr));
    EXPECT_EQ(pbVectorLength(srvs.get()), 0);
}

/* A new local address ends every pending look-up with an error and empties the cache. */
TEST_F(StackNetnsTest, AddressChangeFailsPendingAndEmptiesTheCache)
{
    auto stack = stackWith("{}");
    ASSERT_EQ(describe(stack.get()), "127.0.0.1 primary=lo interfaces=lo up=1 status=127.0.0.1,1");
    auto cached = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("dual.test").get(), nullptr));
    ASSERT_TRUE(ended(cached.get()));
    pass(stack.get());
    EXPECT_EQ(pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("dual.test").get(), nullptr)).get(), cached.get());
    const int before = questions("A", "dual.test");
    // The stub down: the look-up waits for an answer when the address changes.
    StubDown down;
    auto pending = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("slow-child.test").get(), nullptr));
    ASSERT_FALSE(in___DnsQueryAddressesImpEnd(pending.get()));

    Veth veth;
    pb___TimestampDbgAdvance(5000);
    ASSERT_TRUE(waitFor([&] { return intest::show(pb::adopt(inStackAddress(stack.get())).get()) == "192.0.2.1"; }))
        << describe(stack.get());
    EXPECT_TRUE(in___DnsQueryAddressesImpEnd(pending.get()));
    EXPECT_TRUE(in___DnsQueryAddressesImpError(pending.get()));
    down.end();
    auto fresh = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("dual.test").get(), nullptr));
    EXPECT_NE(fresh.get(), cached.get());
    ASSERT_TRUE(ended(fresh.get()));
    EXPECT_FALSE(in___DnsQueryAddressesImpError(fresh.get()));
    EXPECT_EQ(questions("A", "dual.test"), before + 1);
    EXPECT_NE(pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("slow-child.test").get(), nullptr)).get(),
              pending.get());
}

/* Turning disableQuerySrv on fails the pending SRV look-up at the next pass; the pending forward
   look-up goes on and ends with its answer. The stub answers the SRV question after half a second:
   a pass the load held up longer found nothing pending, and the case is tried again. */
TEST_F(StackNetnsTest, SwitchingDisableQuerySrvFailsPendingSrvOnly)
{
    const std::string service = "_slow2._udp.example.test";
    for (int attempt = 1;; attempt++) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        auto stack = stackWith("{}");
        const int before = questions("SRV", service);
        const int srvAnswered = answers("SRV", service), forwardAnswered = answers("A", "slow-child.test");
        auto srv = pb::adopt(in___StackDnsQuerySrv(stack.get(), str(service).get(), nullptr));
        auto forward = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("slow-child.test").get(), nullptr));
        ASSERT_FALSE(in___DnsQuerySrvImpEnd(srv.get()));
        pass(stack.get(), R"({"dnsOptions": {"disableQuerySrv": true}})");
        if (answers("SRV", service) > srvAnswered) {
            ASSERT_LT(attempt, 5) << "each pass came after the SRV answer";
            ASSERT_TRUE(ended(forward.get()));  // its answer is not taken for the next attempt's
            continue;
        }
        EXPECT_TRUE(in___DnsQuerySrvImpEnd(srv.get()));
        EXPECT_TRUE(in___DnsQuerySrvImpError(srv.get()));
        // Read before its answer was logged (a second after the question), it must be pending.
        const bool forwardEnded = in___DnsQueryAddressesImpEnd(forward.get());
        if (answers("A", "slow-child.test") == forwardAnswered) EXPECT_FALSE(forwardEnded);

        ASSERT_TRUE(ended(forward.get()));
        EXPECT_FALSE(in___DnsQueryAddressesImpError(forward.get()));
        EXPECT_EQ(intest::show(pb::adopt(in___DnsQueryAddressesImpAddressAt(forward.get(), 0)).get()), "192.0.2.23");
        // Asked again, the service gets a new look-up that fails at once and asks nothing.
        auto again = pb::adopt(in___StackDnsQuerySrv(stack.get(), str(service).get(), nullptr));
        EXPECT_NE(again.get(), srv.get());
        EXPECT_TRUE(in___DnsQuerySrvImpError(again.get()));
        EXPECT_LE(questions("SRV", service), before + 1);
        break;
    }
}

/* Stacks on veth pairs: after each `ip` step and one hooked 5000 ms step, every stack's choice, up
   state and status items follow the interfaces, and its update signal has fired. */
class StackVethNetnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string skip = indnsstub::namespaceSkipReason();
        if (!skip.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(indnsstub::loopbackUp());
        veth_ = std::make_unique<Veth>();
        ASSERT_TRUE(intest::nw::pass([] { return identifiers() == std::vector<std::string>{"lo", "va", "vb"}; }));
    }

    void TearDown() override
    {
        if (!veth_) return;
        EXPECT_TRUE(ip({"link", "set", "lo", "up"}));
        veth_.reset();
    }

    struct Step {
        std::vector<std::vector<std::string>> commands;
        std::vector<std::string> expected;  // one per stack
    };

    /* Stacks of the given options through the steps. */
    static void follow(const std::vector<const char *> &options, const std::vector<Step> &steps)
    {
        std::vector<pb::Ref<inStack>> stacks;
        for (const char *json : options) stacks.push_back(stackWith(json));
        for (size_t s = 0; s < steps.size(); s++) {
            SCOPED_TRACE("step " + std::to_string(s));
            std::vector<pb::Ref<pbSignal>> fired;
            std::vector<pb::Ref<pbSignalable>> signalables;
            for (auto &stack : stacks) {
                fired.push_back(pb::adopt(pbSignalCreate()));
                signalables.push_back(pb::adopt(pbSignalableCreateWithSignal(fired.back().get())));
                inStackUpdateAddSignalable(stack.get(), signalables.back().get());
            }
            run(steps[s].commands);
            if (!steps[s].commands.empty()) pb___TimestampDbgAdvance(5000);
            for (size_t i = 0; i < stacks.size(); i++) {
                SCOPED_TRACE(options[i]);
                // Any interface's update wakes every stack, so each passed once at least.
                if (!steps[s].commands.empty()) {
                    EXPECT_TRUE(pbSignalWaitTimed(fired[i].get(), 10000));
                }
                EXPECT_TRUE(waitFor([&] { return describe(stacks[i].get()) == steps[s].expected[i]; }))
                    << describe(stacks[i].get());
                inStackUpdateDelSignalable(stacks[i].get(), signalables[i].get());
            }
        }
    }

    std::unique_ptr<Veth> veth_;
};

/* A stack with default options and one bound to vb; addresses and links change under them. */
TEST_F(StackVethNetnsTest, ChoiceFollowsAddressesAndLinks)
{
    const std::string vbBare = "(null) primary=vb interfaces=vb up=1 status=(none),1";
    follow({"{}", R"({"interface": "vb"})"},
           {
               {{}, {"192.0.2.1 primary=va interfaces=va up=1 status=192.0.2.1,1", vbBare}},
               // The same address on vb: both carry it; the named interface stays primary.
               {{{"addr", "add", "192.0.2.1/24", "dev", "vb"}},
                {"192.0.2.1 primary=va interfaces=va,vb up=1 status=192.0.2.1,1",
                 "192.0.2.1 primary=vb interfaces=va,vb up=1 status=192.0.2.1,1"}},
               // A second global address: the current one is kept.
               {{{"addr", "add", "198.51.100.9/24", "dev", "vb"}},
                {"192.0.2.1 primary=va interfaces=va,vb up=1 status=192.0.2.1,1",
                 "192.0.2.1 primary=vb interfaces=va,vb up=1 status=192.0.2.1,1"}},
               // Up while any interface carrying the address is up.
               {{{"link", "set", "va", "down"}},
                {"192.0.2.1 primary=va interfaces=va,vb up=1 status=192.0.2.1,1",
                 "192.0.2.1 primary=vb interfaces=va,vb up=1 status=192.0.2.1,1"}},
               {{{"link", "set", "vb", "down"}},
                {"192.0.2.1 primary=va interfaces=va,vb up=0 status=192.0.2.1,0",
                 "192.0.2.1 primary=vb interfaces=va,vb up=0 status=192.0.2.1,0"}},
               {{{"link", "set", "vb", "up"}},
                {"192.0.2.1 primary=va interfaces=va,vb up=1 status=192.0.2.1,1",
                 "192.0.2.1 primary=vb interfaces=va,vb up=1 status=192.0.2.1,1"}},
               // The primary interface no longer carries the address: the first that does takes over.
               {{{"addr", "del", "192.0.2.1/24", "dev", "va"}},
                {"192.0.2.1 primary=vb interfaces=vb up=1 status=192.0.2.1,1",
                 "192.0.2.1 primary=vb interfaces=vb up=1 status=192.0.2.1,1"}},
               {{{"link", "set", "va", "up"}, {"addr", "del", "192.0.2.1/24", "dev", "vb"}},
                {"198.51.100.9 primary=vb interfaces=vb up=1 status=198.51.100.9,1",
                 "198.51.100.9 primary=vb interfaces=vb up=1 status=198.51.100.9,1"}},
               // No global address left: link-local, then loopback (which vb's stack never takes).
               {{{"addr", "add", "fe80::a/64", "dev", "va", "nodad"}, {"addr", "del", "198.51.100.9/24", "dev", "vb"}},
                {"FE80::A primary=va interfaces=va up=1 status=FE80::A,1", vbBare}},
               {{{"addr", "add", "fe80::b/64", "dev", "vb", "nodad"}},
                {"FE80::A primary=va interfaces=va up=1 status=FE80::A,1",
                 "FE80::B primary=vb interfaces=vb up=1 status=FE80::B,1"}},
               {{{"addr", "del", "fe80::a/64", "dev", "va"}},
                {"FE80::B primary=vb interfaces=vb up=1 status=FE80::B,1",
                 "FE80::B primary=vb interfaces=vb up=1 status=FE80::B,1"}},
               {{{"addr", "del", "fe80::b/64", "dev", "vb"}},
                {"127.0.0.1 primary=lo interfaces=lo up=1 status=127.0.0.1,1", vbBare}},
           });
}

/* Loopback-only stacks (IPv4 and IPv6) and one named after an interface that comes and goes. */
TEST_F(StackVethNetnsTest, LoopbackOnlyAndAnInterfaceNotYetListed)
{
    const std::string v4 = "127.0.0.1 primary=lo interfaces=lo up=1 status=127.0.0.1,1";
    const std::string v6 = "::1 primary=lo interfaces=lo up=1 status=::1,1";
    const std::string none = "(null) primary=(null) interfaces= up=0 status=(none),0";
    const std::string vc = "203.0.113.5 primary=vc interfaces=vc up=1 status=203.0.113.5,1";
    follow({R"({"flags": "IN_FLAG_LOOPBACK_ONLY"})",
            R"({"flags": "IN_FLAG_LOOPBACK_ONLY", "addressVersion": "IN_ADDRESS_VERSION_6"})",
            R"({"interface": "vc"})"},
           {
               {{}, {v4, v6, none}},
               {{{"link", "add", "vc", "type", "veth", "peer", "name", "vd"},
                 {"link", "set", "vc", "addrgenmode", "none"},
                 {"addr", "add", "203.0.113.5/24", "dev", "vc"},
                 {"link", "set", "vc", "up"}},
                {v4, v6, vc}},
               // lo down keeps 127.0.0.1 but drops ::1.
               {{{"link", "set", "lo", "down"}},
                {"127.0.0.1 primary=lo interfaces=lo up=0 status=127.0.0.1,0", none, vc}},
               {{{"link", "set", "lo", "up"}}, {v4, v6, vc}},
               // The named interface gone: no primary interface, although the stack had one.
               {{{"link", "del", "vc"}}, {v4, v6, none}},
           });
}

}  // namespace
}  // namespace in_stack_netns_test
