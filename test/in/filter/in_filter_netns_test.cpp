/* The address filter's names and SRV services against the stub DNS server in the test's own
   namespaces: what names and SRV targets contribute under the entries' restrictions, the empty
   list until the first rebuild completes, new options while a rebuild waits, and the periodic
   rebuild under the test clock, during which checks keep the old list. Run alone with:
   ZN_IN_NETNS=1 unshare --mount --net build/test/bin/zentrelad-in-test --gtest_filter='FilterNetns*' */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../imp/in_dns_stub_fixture.h"
#include "../in_test_support.h"
#include "in/stack/in_stack.h"
#include "in_filter_test_support.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_private.h"

namespace in_filter_netns_test {
namespace {

using infiltertest::accepts;
using infiltertest::eventually;

class FilterNetnsTest : public indnsstub::StubDnsNetnsTest {
protected:
    /* A stack that chooses its address fails the look-ups pending then, and a filter waits for its
       next rebuild after a failed one: the cases begin once the stack has its address. */
    void SetUp() override
    {
        indnsstub::StubDnsNetnsTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(eventually([&] { return inStackHasAddress(stack.get()); }));
    }

    /* A filter of these entries on the test's stack, the stack's own address not permitted. */
    pb::Ref<inFilter> filterOf(const std::string &entriesJson)
    {
        return pb::adopt(inFilterCreate(optionsOf(entriesJson).get(), nullptr));
    }
    pb::Ref<struct inFilterOptions> optionsOf(const std::string &entriesJson)
    {
        auto options = infiltertest::optionsFrom(R"({"stackAddressPermitted":false,"entries":[)" + entriesJson + "]}");
        inFilterOptionsSetStack(options.ptr(), stack.get());
        return options;
    }
    static int answers(const std::string &type, const std::string &name)
    {
        int n = 0;
        for (const indnsstub::LogEntry &e : stubLog()) n += e.kind == "R" && e.type == type && e.name == name;
        return n;
    }

    pb::Ref<inStack> stack = pb::adopt(inStackCreate(pb::adopt(inOptionsCreate()).get(), nullptr));
};

std::string lookUp(const std::string &host, const std::string &more = "")
{
    return R"({"host":")" + host + R"(","flags":"IN_FILTER_ENTRY_FLAG_DNS_QUERY_ADDRESSES")" + more + "}";
}

TEST_F(FilterNetnsTest, NamesAndSrvTargetsUnderTheEntriesRestrictions)
{
    const int srvBefore = questions("SRV", "_sip._udp.example.test");
    auto filter = filterOf(
        lookUp("dual.test", R"(,"addressVersion":"IN_ADDRESS_VERSION_4")") + "," + lookUp("v6only.test") + "," +
        lookUp("servfail.test") + "," + lookUp("nxdomain.test") + "," + lookUp("slow-a1.test") + "," +
        R"({"host":"example.test","flags":"IN_FILTER_ENTRY_FLAG_DNS_QUERY_SRV","addressMatchingBits":24,)"
        R"("addressVersion":"IN_ADDRESS_VERSION_4","dnsSrvPrefixes":["_sip._udp","_dup._tcp","_servfail._udp"]})");
    // slow-a1.test answers after half a second: until then the list is empty.
    EXPECT_FALSE(accepts(filter.get(), "192.0.2.7"));
    ASSERT_TRUE(eventually([&] { return accepts(filter.get(), "192.0.2.21"); }));

    struct Case {
        const char *address;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"192.0.2.7", true},        {"192.0.2.5", true},       {"2001:db8::5", false},  // dual.test, IPv4 only
        {"192.0.2.6", false},       {"2001:db8::6", true},     {"192.0.2.21", true},
        {"198.51.100.41", true},    {"198.51.100.200", true},  // a.example.test, 24 bits
        {"203.0.113.1", true},                                  // d.example.test, 24 bits
        {"2001:db8:1::42", false},  {"2001:db8:1::43", false}, {"198.51.101.1", false},
    };
    for (const Case &c : cases) EXPECT_EQ(accepts(filter.get(), c.address), c.accepted) << c.address;
    EXPECT_EQ(questions("SRV", "_sip._udp.example.test"), srvBefore + 1);
    EXPECT_GE(questions("SRV", "_dup._tcp.example.test"), 1);
    EXPECT_GE(questions("A", "c.example.test"), 1);  // each target is looked up
}

TEST_F(FilterNetnsTest, NewOptionsRestartTheRebuildWhileChecksKeepTheOldList)
{
    auto filter = filterOf(R"({"host":"192.0.2.99","flags":"IN_FILTER_ENTRY_FLAG_ADDRESS"})");
    ASSERT_TRUE(accepts(filter.get(), "192.0.2.99"));
    const int childQuestions = questions("A", "slow-child.test");
    const int childAnswers = answers("A", "slow-child.test");
    // slow-child.test answers a second after its question, slow-a2.test half a second after.
    inFilterSetOptions(filter.get(),
                       optionsOf(lookUp("slow-child.test") +
                                 R"(,{"host":"198.51.100.1","flags":"IN_FILTER_ENTRY_FLAG_ADDRESS"})")
                           .get());
    ASSERT_TRUE(eventually([&] { return questions("A", "slow-child.test") > childQuestions; }));
    EXPECT_TRUE(accepts(filter.get(), "192.0.2.99"));
    EXPECT_FALSE(accepts(filter.get(), "198.51.100.1"));
    inFilterSetOptions(filter.get(),
                       optionsOf(lookUp("slow-a2.test") +
                                 R"(,{"host":"198.51.100.2","flags":"IN_FILTER_ENTRY_FLAG_ADDRESS"})")
                           .get());
    EXPECT_TRUE(accepts(filter.get(), "192.0.2.99"));
    ASSERT_TRUE(eventually([&] { return accepts(filter.get(), "192.0.2.22"); }));
    EXPECT_TRUE(accepts(filter.get(), "198.51.100.2"));
    EXPECT_FALSE(accepts(filter.get(), "192.0.2.99"));
    EXPECT_FALSE(accepts(filter.get(), "198.51.100.1"));
    // The abandoned look-up's answer is never used.
    ASSERT_TRUE(eventually([&] { return answers("A", "slow-child.test") > childAnswers; }));
    EXPECT_FALSE(accepts(filter.get(), "192.0.2.23"));
}

/* A pass of the stack, awaited: it drops cached look-ups whose time is over. */
void stackPass(inStack *stack)
{
    auto fired = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
    inStackUpdateAddSignalable(stack, signalable.get());
    inStackSetOptions(stack, pb::adopt(inStackOptions(stack)).get());
    ASSERT_TRUE(pbSignalWaitTimed(fired.get(), 10000));
}

TEST_F(FilterNetnsTest, PeriodicRebuildAsksAgainWhileChecksKeepTheOldList)
{
    auto filter = filterOf(lookUp("slow-a1.test"));
    ASSERT_TRUE(eventually([&] { return accepts(filter.get(), "192.0.2.21"); }));
    const int asked = questions("A", "slow-a1.test");
    // The stack's cached answer expires first (cacheTimeout 60000 ms), so the rebuild asks again.
    pb___TimestampDbgAdvance(60001);
    stackPass(stack.get());
    EXPECT_EQ(questions("A", "slow-a1.test"), asked);
    pb___TimestampDbgAdvance(600000 - 60001);
    ASSERT_TRUE(eventually([&] { return questions("A", "slow-a1.test") > asked; }));
    // The answer takes half a second; meanwhile the old list is in force.
    EXPECT_TRUE(accepts(filter.get(), "192.0.2.21"));
    ASSERT_TRUE(eventually([&] { return answers("A", "slow-a1.test") > asked; }));
    EXPECT_TRUE(accepts(filter.get(), "192.0.2.21"));
}

}  // namespace
}  // namespace in_filter_netns_test
