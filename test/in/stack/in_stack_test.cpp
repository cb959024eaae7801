/* The IP stack outside any namespace of its own: its configuration and backend, the update signal,
   the look-ups of disabled kinds (which never reach a resolver), their sharing, cache and
   invalidation under the test clock, the TCP blacklist, and deadlines beyond the clock's end. */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "cs/object/cs_object.h"
#include "in/dns/in_dns_query.h"
#include "in/dns/in_dns_query_addresses.h"
#include "in/dns/in_dns_query_addresses_private.h"
#include "in/dns/in_dns_query_domain_names.h"
#include "in/dns/in_dns_query_srv.h"
#include "in/stack/in_stack.h"
#include "in/stack/in_stack_private.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"

namespace in_stack_test {
namespace {

using intest::str;

/* Options from the JSON form of their store. */
pb::Ref<inOptions> optionsFrom(const std::string &json)
{
    auto store = intest::storeFromJson(json);
    EXPECT_TRUE(store) << json;
    return pb::adopt(inOptionsRestore(store.get()));
}

pb::Ref<inStack> stackWith(const std::string &json) { return pb::adopt(inStackCreate(optionsFrom(json).get(), nullptr)); }

/* Waits (at most ten seconds) for the pass that something else scheduled. */
class PassWaiter {
public:
    explicit PassWaiter(inStack *stack) : stack_(stack)
    {
        inStackUpdateAddSignalable(stack_, signalable_.get());
    }
    ~PassWaiter() { inStackUpdateDelSignalable(stack_, signalable_.get()); }
    bool wait() { return pbSignalWaitTimed(signal_.get(), 10000); }

private:
    inStack *stack_;
    pb::Ref<pbSignal> signal_ = pb::adopt(pbSignalCreate());
    pb::Ref<pbSignalable> signalable_ = pb::adopt(pbSignalableCreateWithSignal(signal_.get()));
};

/* Sets options and waits for the pass they schedule. */
void setOptions(inStack *stack, const std::string &json)
{
    PassWaiter pass(stack);
    inStackSetOptions(stack, optionsFrom(json).get());
    ASSERT_TRUE(pass.wait());
}

/* A pass of the current options (the same object: nothing invalidated), awaited. */
void pass(inStack *stack)
{
    PassWaiter waiter(stack);
    inStackSetOptions(stack, pb::adopt(inStackOptions(stack)).get());
    ASSERT_TRUE(waiter.wait());
}

/* Moves the test clock, then a pass sees the new time (the stack's timer may add its own). */
void advance(inStack *stack, PB_INT ms)
{
    pb___TimestampDbgAdvance(ms);
    pass(stack);
}

const char *const kAllDisabled =
    R"({"dnsOptions": {"disableQueryAddresses": true, "disableQueryDomainNames": true, "disableQuerySrv": true}})";

TEST(StackTest, DefaultConfigurationAndBackend)
{
    auto obj = pb::adopt(csObjectTryCreateBySort(inStackSort(), nullptr, nullptr));
    ASSERT_TRUE(obj);
    auto config = pb::adopt(csObjectConfig(obj.get(), PB_FALSE, PB_FALSE));
    EXPECT_EQ(intest::json(config.get()), R"({"flags":""})");
    auto options = pb::adopt(inStackOptions(inStackFrom(obj.get())));
    EXPECT_FALSE(inOptionsHasInterface(options.get()));
    EXPECT_FALSE(inOptionsHasAddress(options.get()));
    EXPECT_EQ(inOptionsFlags(options.get()), 0);

    // Set through the backend: the same object, new options after the next pass.
    auto store = intest::storeFromJson(kAllDisabled);
    PassWaiter pass(inStackFrom(obj.get()));
    csObjectSetConfig(obj.get(), store.get());
    EXPECT_TRUE(pass.wait());
    auto again = pb::adopt(csObjectConfig(obj.get(), PB_FALSE, PB_FALSE));
    EXPECT_NE(intest::json(again.get()).find("\"disableQuerySrv\":true"), std::string::npos) << intest::json(again.get());

    auto status = pb::adopt(csObjectStatus(obj.get()));
    EXPECT_TRUE(status);
}

TEST(StackTest, ConfigurationReadsAllOrNothing)
{
    auto stack = stackWith("{}");
    inStackConfiguration(stack.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    inOptions *options = inOptionsCreate();  // replaced and released by the call
    inAddress *address = nullptr;
    pbVector *interfaces = nullptr;
    PB_BOOL up = PB_TRUE;
    inStackConfiguration(stack.get(), &options, &address, nullptr, &interfaces, &up);
    auto heldOptions = pb::adopt(options);
    auto heldAddress = pb::adopt(address);
    auto heldInterfaces = pb::adopt(interfaces);
    auto current = pb::adopt(inStackOptions(stack.get()));
    EXPECT_EQ(options, current.get());
    EXPECT_EQ(PB_BOOL_FROM(address), inStackHasAddress(stack.get()));
    EXPECT_EQ(up, inStackUp(stack.get()));
    if (!address) {
        EXPECT_FALSE(up);
    }
}

TEST(StackTest, UpdateSignalFiresOncePerPass)
{
    auto stack = stackWith("{}");
    auto fired = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
    inStackUpdateAddSignalable(stack.get(), signalable.get());
    EXPECT_FALSE(pbSignalAsserted(fired.get()));
    setOptions(stack.get(), "{}");  // equal values, a new object: still a pass
    EXPECT_TRUE(pbSignalAsserted(fired.get()));
    // The registration served once: the next pass finds the signal already fired, nothing more.
    auto second = pb::adopt(pbSignalCreate());
    auto secondSignalable = pb::adopt(pbSignalableCreateWithSignal(second.get()));
    inStackUpdateAddSignalable(stack.get(), secondSignalable.get());
    setOptions(stack.get(), "{}");
    EXPECT_TRUE(pbSignalAsserted(second.get()));
}

TEST(StackTest, DisabledKindsEndAtOnceAndAreCachedNegatively)
{
    // A negative cache time far above any delay of a loaded machine: the test clock runs on real
    // time, which must not end the entry before the check that it is kept.
    auto stack = stackWith(R"({"dnsOptions": {"disableQueryAddresses": true, "disableQueryDomainNames": true, )"
                           R"("disableQuerySrv": true, "negativeCacheTimeout": 600000}})");
    auto address = intest::address("192.0.2.5");
    auto a1 = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("a.test").get(), nullptr));
    auto a2 = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("a.test").get(), nullptr));
    auto other = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("b.test").get(), nullptr));
    auto r1 = pb::adopt(in___StackDnsQueryDomainNames(stack.get(), address.get(), nullptr));
    auto s1 = pb::adopt(in___StackDnsQuerySrv(stack.get(), str("_sip._udp.a.test").get(), nullptr));
    EXPECT_EQ(a1.get(), a2.get()) << "one look-up per question";
    EXPECT_NE(a1.get(), other.get());
    for (auto [end, error] : {std::pair{in___DnsQueryAddressesImpEnd(a1.get()), in___DnsQueryAddressesImpError(a1.get())},
                              {in___DnsQueryDomainNamesImpEnd(r1.get()), in___DnsQueryDomainNamesImpError(r1.get())},
                              {in___DnsQuerySrvImpEnd(s1.get()), in___DnsQuerySrvImpError(s1.get())}}) {
        EXPECT_TRUE(end);
        EXPECT_TRUE(error);
    }
    // The blocking form returns at once with nothing.
    EXPECT_FALSE(pb::adopt(inDnsQueryAddressForDomainName(stack.get(), str("a.test").get(), nullptr, nullptr)));
    EXPECT_EQ(pbVectorLength(pb::adopt(inDnsQuerySrvsVectorForService(stack.get(), str("_x._tcp.a.test").get(),
                                                                      nullptr, nullptr))
                                 .get()),
              0);
    EXPECT_FALSE(pb::adopt(inDnsQueryDomainNameForAddress(stack.get(), address.get(), nullptr, nullptr)));

    // Kept for negativeCacheTimeout after the pass that saw the end, then a new look-up.
    pass(stack.get());
    advance(stack.get(), 300000);
    auto a3 = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("a.test").get(), nullptr));
    EXPECT_EQ(a1.get(), a3.get());
    advance(stack.get(), 300100);
    auto a4 = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("a.test").get(), nullptr));
    EXPECT_NE(a1.get(), a4.get());
}

TEST(StackTest, SwitchingOneDisableFlagInvalidatesThatKindOnly)
{
    auto stack = stackWith(kAllDisabled);
    auto address = intest::address("192.0.2.5");
    auto a1 = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("a.test").get(), nullptr));
    auto r1 = pb::adopt(in___StackDnsQueryDomainNames(stack.get(), address.get(), nullptr));
    auto s1 = pb::adopt(in___StackDnsQuerySrv(stack.get(), str("_sip._udp.a.test").get(), nullptr));
    pass(stack.get());  // moves them to the cache
    // Flip disableQuerySrv off and on again: each change drops the cached SRV look-ups.
    setOptions(stack.get(),
               R"({"dnsOptions": {"disableQueryAddresses": true, "disableQueryDomainNames": true,
                   "disableQuerySrv": false}})");
    setOptions(stack.get(), kAllDisabled);
    auto a2 = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("a.test").get(), nullptr));
    auto r2 = pb::adopt(in___StackDnsQueryDomainNames(stack.get(), address.get(), nullptr));
    auto s2 = pb::adopt(in___StackDnsQuerySrv(stack.get(), str("_sip._udp.a.test").get(), nullptr));
    EXPECT_EQ(a1.get(), a2.get());
    EXPECT_EQ(r1.get(), r2.get());
    EXPECT_NE(s1.get(), s2.get());
}

TEST(StackTest, BlacklistByAddressAndPortUntilExpiry)
{
    auto ta = [](const char *address, PB_INT port) {
        return pb::adopt(inTcpAddressCreate(intest::address(address).get(), port));
    };
    auto disabled = stackWith("{}");
    in___StackTcpBlacklist(disabled.get(), ta("192.0.2.1", 5060).get());
    EXPECT_FALSE(in___StackTcpIsBlacklisted(disabled.get(), ta("192.0.2.1", 5060).get()));

    auto stack = stackWith(R"({"tcpOptions": {"blacklistEnabled": true}})");
    in___StackTcpBlacklist(stack.get(), ta("192.0.2.1", 5060).get());
    pass(stack.get());
    EXPECT_TRUE(in___StackTcpIsBlacklisted(stack.get(), ta("192.0.2.1", 5060).get()));
    EXPECT_FALSE(in___StackTcpIsBlacklisted(stack.get(), ta("192.0.2.1", 5061).get()));
    EXPECT_FALSE(in___StackTcpIsBlacklisted(stack.get(), ta("192.0.2.2", 5060).get()));
    // Half the default 120 s, so that real time passing meanwhile cannot end the entry early.
    advance(stack.get(), 60000);
    EXPECT_TRUE(in___StackTcpIsBlacklisted(stack.get(), ta("192.0.2.1", 5060).get()));
    advance(stack.get(), 60100);
    EXPECT_FALSE(in___StackTcpIsBlacklisted(stack.get(), ta("192.0.2.1", 5060).get()));
}

/* Time-outs at the largest integer once aborted the daemon when the timer was armed for them. */
TEST(StackTest, DeadlinesBeyondTheClockNeverExpire)
{
    const std::string max = std::to_string(PB_INT_MAX);
    auto stack = stackWith(R"({"tcpOptions": {"blacklistEnabled": true, "blacklistTimeout": )" + max +
                           R"(}, "dnsOptions": {"disableQueryAddresses": true, "cacheTimeout": )" + max +
                           R"(, "negativeCacheTimeout": )" + max + "}}");
    auto dns = pb::adopt(inOptionsDnsOptions(pb::adopt(inStackOptions(stack.get())).get()));
    ASSERT_EQ(inDnsOptionsNegativeCacheTimeout(dns.get()), PB_INT_MAX);
    auto ta = pb::adopt(inTcpAddressCreate(intest::address("192.0.2.1").get(), 5060));
    auto a1 = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("a.test").get(), nullptr));
    in___StackTcpBlacklist(stack.get(), ta.get());
    pass(stack.get());  // the ended look-up enters the cache: its deadline is beyond the clock
    advance(stack.get(), 10LL * 365 * 24 * 3600 * 1000);
    EXPECT_TRUE(in___StackTcpIsBlacklisted(stack.get(), ta.get()));
    auto a2 = pb::adopt(in___StackDnsQueryAddresses(stack.get(), str("a.test").get(), nullptr));
    EXPECT_EQ(a1.get(), a2.get());
}

TEST(StackTest, BestAddressTable)
{
    struct Case {
        const char *local;
        std::vector<const char *> results;
        const char *best;
    };
    const std::vector<Case> cases = {
        {"192.0.2.10", {"10.0.0.1", "192.0.2.200", "2001:db8::1"}, "192.0.2.200"},
        {"192.0.2.1", {"198.51.100.1", "198.51.100.2"}, "198.51.100.1"},
        {nullptr, {"2001:db8::1", "192.0.2.9"}, "2001:DB8::1"},
        {"2001:db8::5", {"192.0.2.9", "2001:db8::1", "2001:db9::1"}, "2001:DB8::1"},
        {"192.0.2.1", {}, "(null)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.best);
        auto results = pb::adopt(pbVectorCreate());
        for (const char *r : c.results) pbVectorAppendObj(results.ptr(), inAddressObj(intest::address(r).get()));
        auto local = c.local ? intest::address(c.local) : pb::Ref<inAddress>();
        EXPECT_EQ(intest::show(pb::adopt(in___DnsQueryAddressesBestOf(results.get(), local.get())).get()), c.best);
    }
    EXPECT_FALSE(pb::adopt(in___DnsQueryAddressesBestOf(nullptr, nullptr)));
}

TEST(StackDeathTest, NullArgumentsAbort)
{
    // Argument checks, each before the stack is locked: a fork of this program serves them.
    auto stack = stackWith("{}");
    EXPECT_DEATH(inStackCreate(nullptr, nullptr), "");
    EXPECT_DEATH(in___StackDnsQueryAddresses(stack.get(), nullptr, nullptr), "");
    EXPECT_DEATH(in___StackTcpBlacklist(stack.get(), nullptr), "");
    EXPECT_DEATH(inStackOptions(nullptr), "");
}

}  // namespace
}  // namespace in_stack_test
