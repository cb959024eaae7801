/* The stack's look-ups against the stub DNS server from many threads while its disable switches
   flip: every look-up handed out ends once and for good (the stub's answer or an error, never
   both), a name is started at most once while the addresses' switch stays off (an SRV flip keeps
   the cache), and the stub hears it no more often than it was started. In the namespaces of
   test/in/in_netns_run only (the fixture checks them). Sized to about two seconds under ASan;
   raise kRounds and kFlips to run it longer. */
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../imp/in_dns_stub_fixture.h"
#include "../in_test_support.h"
#include "in/stack/in_stack.h"
#include "in/stack/in_stack_private.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"

namespace in_stack_netns_concurrency_test {
namespace {

constexpr int kThreads = 8;
constexpr int kNames = 100;  // many<i>.test answers 198.51.100.<i>
constexpr int kRounds = 50;
constexpr int kFlips = 8;

/* The switches after flip i (none before the first): each flip turns one, the SRV one and the
   addresses' one in turn. */
PB_BOOL addressesDisabled(int flip) { return PB_BOOL_FROM((flip / 2) % 2); }
PB_BOOL srvDisabled(int flip) { return PB_BOOL_FROM(((flip + 1) / 2) % 2); }

pb::Ref<inOptions> options(PB_BOOL addressesDisabled, PB_BOOL srvDisabled)
{
    auto opt = pb::adopt(inOptionsCreate());
    auto dns = pb::adopt(inOptionsDnsOptions(opt.get()));
    inDnsOptionsSetDisableQueryAddresses(dns.ptr(), addressesDisabled);
    inDnsOptionsSetDisableQuerySrv(dns.ptr(), srvDisabled);
    inDnsOptionsSetCacheTimeout(dns.ptr(), 3600000);  // answers outlive the slowest run
    inOptionsSetDnsOptions(opt.ptr(), dns.get());
    return opt;
}

std::string nameOf(int i) { return "many" + std::to_string(i) + ".test"; }

/* An ended look-up holds an error and no result, or the one answer of its name. */
bool consistent(in___DnsQueryAddressesImp *imp, int name)
{
    auto vec = pb::adopt(in___DnsQueryAddressesImpAddressesVector(imp));
    if (in___DnsQueryAddressesImpError(imp)) return !vec;
    return vec && pbVectorLength(vec.get()) == 1 &&
           intest::show(pb::adopt(in___DnsQueryAddressesImpAddressAt(imp, 0)).get()) ==
               "198.51.100." + std::to_string(name);
}

class StackNetnsConcurrencyTest : public indnsstub::StubDnsNetnsTest {};

TEST_F(StackNetnsConcurrencyTest, LookUpsWhileTheDisableSwitchesFlip)
{
    auto stack = pb::adopt(inStackCreate(options(PB_FALSE, PB_FALSE).get(), nullptr));
    std::vector<pb::Ref<pbString>> names;
    for (int i = 0; i < kNames; i++) names.push_back(intest::str(nameOf(i)));
    const long total = (long)kThreads * kRounds * kNames;
    const long stretch = total / (kFlips + 1);
    std::atomic<long> asked{0}, inconsistent{0};
    std::atomic<bool> flipped{false};
    // Only turning the addresses' switch drops their look-ups, so a name is started at most once
    // per stretch with that switch off.
    int stretches = 1;
    for (int i = 1; i <= kFlips; i++) stretches += addressesDisabled(i - 1) && !addressesDisabled(i);
    // Each flip is applied (a pass of the same options after it has run) and then followed by a
    // stretch of asks, while the askers never wait.
    std::thread flipper([&] {
        long mark = 0;
        for (int i = 1; i <= kFlips; i++) {
            while (asked.load() < mark + stretch) std::this_thread::yield();
            inStackSetOptions(stack.get(), options(addressesDisabled(i), srvDisabled(i)).get());
            auto fired = pb::adopt(pbSignalCreate());
            auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
            inStackUpdateAddSignalable(stack.get(), signalable.get());
            inStackSetOptions(stack.get(), pb::adopt(inStackOptions(stack.get())).get());
            EXPECT_TRUE(pbSignalWaitTimed(fired.get(), 10000));
            mark = asked.load();
        }
        flipped = true;
    });
    // Every distinct look-up a thread was handed, with the name it answers.
    std::vector<std::vector<std::pair<pb::Ref<in___DnsQueryAddressesImp>, int>>> seen(kThreads);
    std::vector<std::thread> askers;
    for (int t = 0; t < kThreads; t++) {
        askers.emplace_back([&, t] {
            std::vector<in___DnsQueryAddressesImp *> last(kNames, nullptr);
            for (int r = 0; r < kRounds || !flipped.load(); r++) {
                for (int k = 0; k < kNames; k++) {
                    const int n = (k + t * 13) % kNames;
                    auto imp = pb::adopt(in___StackDnsQueryAddresses(stack.get(), names[(size_t)n].get(), nullptr));
                    if (in___DnsQueryAddressesImpEnd(imp.get()) && !consistent(imp.get(), n)) inconsistent++;
                    if (imp.get() != last[(size_t)n]) {
                        last[(size_t)n] = imp.get();
                        seen[(size_t)t].emplace_back(imp, n);
                    }
                    asked++;
                }
            }
        });
    }
    for (std::thread &t : askers) t.join();
    flipper.join();
    EXPECT_GE(asked.load(), total);
    EXPECT_EQ(inconsistent.load(), 0);

    std::set<in___DnsQueryAddressesImp *> distinct;
    std::map<std::string, int> started, answered;
    int stillPending = 0;
    for (auto &list : seen) {
        for (auto &[imp, n] : list) {
            if (!distinct.insert(imp.get()).second) continue;
            if (!indnsstub::waitEnd(imp.get(), in___DnsQueryAddressesImpEndAddSignalable,
                                    in___DnsQueryAddressesImpEndDelSignalable)) {
                stillPending++;
                continue;
            }
            EXPECT_TRUE(consistent(imp.get(), n)) << nameOf(n);
            auto dns = pb::adopt(in___DnsQueryAddressesImpOptions(imp.get()));
            if (!inDnsOptionsDisableQueryAddresses(dns.get())) started[nameOf(n)]++;
            if (!in___DnsQueryAddressesImpError(imp.get())) answered[nameOf(n)]++;
        }
    }
    EXPECT_EQ(stillPending, 0);
    std::map<std::string, int> asks;
    for (const indnsstub::LogEntry &e : stubLog())
        if (e.kind == "Q" && e.type == "A") asks[e.name]++;
    int resolved = 0;
    for (int i = 0; i < kNames; i++) {
        const std::string name = nameOf(i);
        // A look-up failed by a flip may not have reached the stub yet; an answered one has.
        EXPECT_LE(started[name], stretches) << name;
        EXPECT_LE(asks[name], started[name]) << name;
        EXPECT_GE(asks[name], answered[name]) << name;
        resolved += answered[name];
    }
    EXPECT_GT(resolved, 0) << "no look-up reached the stub";
}

}  // namespace
}  // namespace in_stack_netns_concurrency_test
