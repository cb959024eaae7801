/* The stack's look-ups against the stub DNS server in the test's own namespaces (the fixture checks
   them before anything is mounted or bound): one question per shared or cached look-up, a new one
   after cacheTimeout, none for a disabled kind, and the blocking functions' limits. Run alone with:
   ZN_IN_NETNS=1 unshare --mount --net build/test/bin/zentrelad-in-test --gtest_filter='StackNetns*' */
#include <string>

#include <gtest/gtest.h>

#include "../imp/in_dns_stub_fixture.h"
#include "../in_test_support.h"
#include "in/base/in_stack.h"
#include "in/dns/in_dns_query.h"
#include "in/dns/in_dns_query_addresses.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/sys/pb_timestamp.h"

namespace in_stack_netns_test {
namespace {

using intest::str;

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

/* A pass of the current options, awaited: it moves ended look-ups to the cache and expires others. */
void pass(inStack *stack)
{
    auto fired = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
    inStackUpdateAddSignalable(stack, signalable.get());
    inStackSetOptions(stack, pb::adopt(inStackOptions(stack)).get());
    ASSERT_TRUE(pbSignalWaitTimed(fired.get(), 10000));
}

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
    // The stub answers slow-a1.test after half a second; the wait is cut at 100 ms.
    auto stack = stackWith(R"({"dnsOptions": {"maxBlockDuration": 100}})");
    auto early = pb::adopt(inDnsQueryAddressForDomainName(stack.get(), str("slow-a1.test").get(), nullptr, nullptr));
    EXPECT_FALSE(early);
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

}  // namespace
}  // namespace in_stack_netns_test
