/* The address filter's names and SRV services against the stub DNS server in the test's own
   namespaces: what names and SRV targets contribute under the entries' restrictions, the empty
   list until the first rebuild completes, new options while a rebuild waits, the periodic
   rebuild under the test clock, during which checks keep the old list, failed look-ups (a
   new stack's first address, a changed address, an outage of the stub), which keep the list for
   one interval at most and are tried again soon, and answers that a name has no addresses, which
   empty its entry at once. Run alone with:
   ZN_IN_NETNS=1 unshare --mount --net build/test/bin/zentrelad-in-test --gtest_filter='FilterNetns*' */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../tr/support/tr_recording_backend.h"
#include "../imp/in_dns_stub_fixture.h"
#include "../in_test_support.h"
#include "../nw/in_nw_test_support.h"
#include "in/stack/in_stack.h"
#include "in_filter_test_support.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"

namespace in_filter_netns_test {
namespace {

using infiltertest::accepts;
using infiltertest::eventually;

class FilterNetnsTest : public indnsstub::StubDnsNetnsTest {
protected:
    /* A stack that chooses its address fails the look-ups pending then: the cases begin once the
       stack has its address, so that their first rebuild asks each name once. */
    void SetUp() override
    {
        indnsstub::StubDnsNetnsTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(eventually([&] { return inStackHasAddress(stack.get()); }));
    }

    /* A filter of these entries on the test's stack (or another), the stack's own address not
       permitted; more goes into the options' JSON. */
    pb::Ref<inFilter> filterOf(const std::string &entriesJson, inStack *on = nullptr, const std::string &more = "")
    {
        return pb::adopt(inFilterCreate(optionsOf(entriesJson, on, more).get(), nullptr));
    }
    pb::Ref<struct inFilterOptions> optionsOf(const std::string &entriesJson, inStack *on = nullptr,
                                              const std::string &more = "")
    {
        auto options = infiltertest::optionsFrom(R"({"stackAddressPermitted":false)" + more + R"(,"entries":[)" +
                                                 entriesJson + "]}");
        inFilterOptionsSetStack(options.ptr(), on ? on : stack.get());
        return options;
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
    const int slowAnswered = answers("A", "slow-a1.test");
    auto filter = filterOf(
        lookUp("dual.test", R"(,"addressVersion":"IN_ADDRESS_VERSION_4")") + "," + lookUp("v6only.test") + "," +
        lookUp("servfail.test") + "," + lookUp("nxdomain.test") + "," + lookUp("slow-a1.test") + "," +
        R"({"host":"example.test","flags":"IN_FILTER_ENTRY_FLAG_DNS_QUERY_SRV","addressMatchingBits":24,)"
        R"("addressVersion":"IN_ADDRESS_VERSION_4","dnsSrvPrefixes":["_sip._udp","_dup._tcp","_servfail._udp"]})");
    // slow-a1.test answers half a second after its question: until then the list is empty. A check
    // the load held up past the answer shows nothing.
    const bool early = accepts(filter.get(), "192.0.2.7");
    if (answers("A", "slow-a1.test") == slowAnswered) EXPECT_FALSE(early);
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
    const auto answered = [](const char *name, int before) { return answers("A", name) > before; };
    for (int attempt = 1;; attempt++) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        // A stack of its own: the last attempt's look-ups are not in its cache.
        auto own = pb::adopt(inStackCreate(pb::adopt(inOptionsCreate()).get(), nullptr));
        auto filter = filterOf(R"({"host":"192.0.2.99","flags":"IN_FILTER_ENTRY_FLAG_ADDRESS"})", own.get());
        ASSERT_TRUE(accepts(filter.get(), "192.0.2.99"));
        const int childQuestions = questions("A", "slow-child.test");
        const int childAnswers = answers("A", "slow-child.test"), a2Answers = answers("A", "slow-a2.test");
        // slow-child.test answers a second after its question, slow-a2.test half a second after: the
        // old list is checked in force before them, and an attempt the load held up past either
        // answer is tried again.
        inFilterSetOptions(filter.get(),
                           optionsOf(lookUp("slow-child.test") +
                                     R"(,{"host":"198.51.100.1","flags":"IN_FILTER_ENTRY_FLAG_ADDRESS"})",
                                     own.get())
                               .get());
        ASSERT_TRUE(eventually([&] { return questions("A", "slow-child.test") > childQuestions; }));
        const bool oldKept = accepts(filter.get(), "192.0.2.99"), newEarly = accepts(filter.get(), "198.51.100.1");
        inFilterSetOptions(filter.get(),
                           optionsOf(lookUp("slow-a2.test") +
                                     R"(,{"host":"198.51.100.2","flags":"IN_FILTER_ENTRY_FLAG_ADDRESS"})",
                                     own.get())
                               .get());
        const bool oldStill = accepts(filter.get(), "192.0.2.99");
        if (answered("slow-child.test", childAnswers) || answered("slow-a2.test", a2Answers)) {
            ASSERT_LT(attempt, 5) << "each attempt was held up past an answer";
            ASSERT_TRUE(eventually([&] { return answered("slow-child.test", childAnswers); }));
            continue;
        }
        EXPECT_TRUE(oldKept);
        EXPECT_FALSE(newEarly);
        EXPECT_TRUE(oldStill);
        ASSERT_TRUE(eventually([&] { return accepts(filter.get(), "192.0.2.22"); }));
        EXPECT_TRUE(accepts(filter.get(), "198.51.100.2"));
        EXPECT_FALSE(accepts(filter.get(), "192.0.2.99"));
        EXPECT_FALSE(accepts(filter.get(), "198.51.100.1"));
        // The abandoned look-up's answer is never used.
        ASSERT_TRUE(eventually([&] { return answered("slow-child.test", childAnswers); }));
        EXPECT_FALSE(accepts(filter.get(), "192.0.2.23"));
        break;
    }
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

pb::Ref<inStack> stackWith(const std::string &json)
{
    return pb::adopt(inStackCreate(pb::adopt(inOptionsRestore(intest::storeFromJson(json).get())).get(), nullptr));
}

/* 192.0.2.1 on lo for the length of a case, which a stack with default options prefers to
   127.0.0.1; gone again, also from the interface monitor's state, when the case ends. */
class LoopbackAddress {
public:
    LoopbackAddress() { EXPECT_TRUE(intest::nw::ip({"addr", "add", "192.0.2.1/32", "dev", "lo"})); }
    ~LoopbackAddress()
    {
        EXPECT_TRUE(intest::nw::ip({"addr", "del", "192.0.2.1/32", "dev", "lo"}));
        EXPECT_TRUE(intest::nw::pass([] {
            auto lo = intest::nw::stateOf("lo");
            return lo && !inNwInterfaceStateLayer3HasUnicastAddress(lo.get(), intest::address("192.0.2.1").get());
        }));
    }
};

/* The rebuilds the backend saw complete, in order: '+' for one whose look-ups all ended, '-' for
   one with a failed look-up; the first character stands for none. */
std::string rebuilds(const trtest::RecordingBackend &rec)
{
    std::string out = " ";
    for (const std::string &line : rec.lines()) {
        if (line.find(" inFilterAddresses=") != std::string::npos) out += '+';
        if (line.find("look-ups failed") != std::string::npos) out.back() = '-';
    }
    return out;
}

const std::string kSrvEntry =
    R"({"host":"example.test","flags":"IN_FILTER_ENTRY_FLAG_DNS_QUERY_SRV","dnsSrvPrefixes":["_dup._tcp"]})";
const std::string kLiteral = R"({"host":"198.51.100.1","flags":"IN_FILTER_ENTRY_FLAG_ADDRESS"})";

/* Which of dual.test's IPv4 addresses, an SRV target's and the literal the filter rejects (with
   192.0.2.1 on lo the resolver asks for IPv4 addresses only). */
std::string missing(inFilter *filter)
{
    std::string out;
    for (const char *address : {"192.0.2.7", "192.0.2.5", "203.0.113.44", "198.51.100.1"})
        if (!accepts(filter, address)) out += std::string(" ") + address;
    return out;
}

/* A new stack chooses its first address while the first rebuild's look-ups wait: they fail, and
   the rebuild is tried again a second later rather than at the next interval. */
TEST_F(FilterNetnsTest, NewStackCompletesTheListSoonAfterItsFirstAddress)
{
    StubDown outage;
    auto fresh = stackWith(R"({"network":"192.0.2.0/24"})");
    ASSERT_FALSE(inStackHasAddress(fresh.get()));
    const int asked = questions("A", "dual.test");
    auto filter = filterOf(lookUp("dual.test") + "," + kSrvEntry + "," + kLiteral, fresh.get());
    ASSERT_TRUE(eventually([&] { return questions("A", "dual.test") > asked; }));
    LoopbackAddress address;
    ASSERT_TRUE(intest::nw::pass([&] { return inStackHasAddress(fresh.get()); }));
    outage.end();
    EXPECT_TRUE(eventually([&] { return missing(filter.get()).empty(); })) << missing(filter.get());
}

/* A rebuild whose look-ups fail, because the stub is down or because the stack's address changes
   while they wait, keeps the list until a rebuild succeeds. Without a cache every rebuild asks. */
TEST_F(FilterNetnsTest, FailedRebuildsKeepTheListUntilOneSucceeds)
{
    for (const bool addressChanges : {false, true}) {
        SCOPED_TRACE(addressChanges ? "address change" : "outage");
        trtest::RecordingBackend rec(0);
        auto own = stackWith(R"({"dnsOptions":{"cacheTimeout":0,"negativeCacheTimeout":0}})");
        auto filter = filterOf(lookUp("dual.test") + "," + kSrvEntry + "," + kLiteral, own.get(),
                               R"(,"rebuildInterval":200)");
        ASSERT_TRUE(eventually([&] { return missing(filter.get()).empty(); })) << missing(filter.get());

        StubDown outage;
        std::unique_ptr<LoopbackAddress> address;
        if (addressChanges) {
            const int asked = questions("A", "dual.test");
            ASSERT_TRUE(eventually([&] { return questions("A", "dual.test") > asked; }));
            address = std::make_unique<LoopbackAddress>();
            ASSERT_TRUE(intest::nw::pass(
                [&] { return intest::show(pb::adopt(inStackAddress(own.get())).get()) == "192.0.2.1"; }));
        }
        ASSERT_TRUE(eventually([&] { return rebuilds(rec).back() == '-'; })) << rebuilds(rec);
        EXPECT_EQ(missing(filter.get()), "");
        outage.end();
        ASSERT_TRUE(eventually([&] { return rebuilds(rec).back() == '+'; })) << rebuilds(rec);
        EXPECT_EQ(missing(filter.get()), "");
    }
}

/* A name the answer says is gone (no such name) or has no addresses (no data) takes its addresses
   out at the first rebuild that hears it; the interval is long, so nothing but that answer does. */
TEST_F(FilterNetnsTest, AnAnswerWithoutTheNameEmptiesItsEntryAtOnce)
{
    for (const char *answer : {"nxdomain", "nodata"}) {
        SCOPED_TRACE(answer);
        trtest::RecordingBackend rec(0);
        auto own = stackWith(R"({"dnsOptions":{"cacheTimeout":0,"negativeCacheTimeout":0}})");
        auto filter = filterOf(lookUp("dual.test") + "," + kLiteral, own.get());
        ASSERT_TRUE(eventually([&] { return missing(filter.get()) == " 203.0.113.44"; })) << missing(filter.get());
        const size_t before = rebuilds(rec).size();
        stubCommand(std::string(answer) + " dual.test");
        pb___TimestampDbgAdvance(600001);
        ASSERT_TRUE(eventually([&] { return rebuilds(rec).size() > before; })) << rebuilds(rec);
        EXPECT_EQ(rebuilds(rec).substr(before), "+");
        EXPECT_EQ(missing(filter.get()), " 192.0.2.7 192.0.2.5 203.0.113.44");
        stubCommand("zone dual.test");
    }
}

/* Look-ups that get no answer keep the entries' addresses for one rebuild interval from the first
   such failure, and no longer, though the rebuilds fail on; an answer brings them back. */
TEST_F(FilterNetnsTest, AnOutageKeepsTheAddressesForOneIntervalAtMost)
{
    trtest::RecordingBackend rec(0);
    auto own = stackWith(R"({"dnsOptions":{"cacheTimeout":0,"negativeCacheTimeout":0}})");
    auto filter = filterOf(lookUp("dual.test") + "," + kSrvEntry + "," + kLiteral, own.get());
    ASSERT_TRUE(eventually([&] { return missing(filter.get()).empty(); })) << missing(filter.get());
    StubDown outage;
    size_t before = rebuilds(rec).size();
    pb___TimestampDbgAdvance(600001);
    ASSERT_TRUE(eventually([&] { return rebuilds(rec).find('-', before) != std::string::npos; })) << rebuilds(rec);
    EXPECT_EQ(missing(filter.get()), "");
    // Half the interval on, the retries still fail and the addresses stay.
    pb___TimestampDbgAdvance(300000);
    before = rebuilds(rec).size();
    ASSERT_TRUE(eventually([&] { return rebuilds(rec).find('-', before) != std::string::npos; })) << rebuilds(rec);
    EXPECT_EQ(missing(filter.get()), "");
    // The interval over, they go, whether a rebuild waits for its look-ups or not.
    pb___TimestampDbgAdvance(300001);
    EXPECT_TRUE(eventually([&] { return missing(filter.get()) == " 192.0.2.7 192.0.2.5 203.0.113.44"; }))
        << missing(filter.get());
    outage.end();
    EXPECT_TRUE(eventually([&] { return missing(filter.get()).empty(); })) << missing(filter.get());
}

}  // namespace
}  // namespace in_filter_netns_test
