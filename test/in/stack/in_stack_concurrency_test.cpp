/* The stack's look-ups from many threads while its options flip and the clock runs: every look-up
   handed out has ended exactly once (with an error: the kinds stay disabled, so nothing reaches a
   resolver). Sized to about a second
   under ASan; raise kRounds to run it longer. */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "in/stack/in_stack.h"
#include "in/stack/in_stack_private.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"

namespace in_stack_concurrency_test {
namespace {

constexpr int kThreads = 8;
constexpr int kNames = 100;
constexpr int kRounds = 200;

pb::Ref<inOptions> options(PB_BOOL srvDisabled, PB_INT negativeTimeout)
{
    auto opt = pb::adopt(inOptionsCreate());
    auto dns = pb::adopt(inOptionsDnsOptions(opt.get()));
    inDnsOptionsSetDisableQueryAddresses(dns.ptr(), PB_TRUE);
    inDnsOptionsSetDisableQueryDomainNames(dns.ptr(), PB_TRUE);
    inDnsOptionsSetDisableQuerySrv(dns.ptr(), srvDisabled);
    inDnsOptionsSetNegativeCacheTimeout(dns.ptr(), negativeTimeout);
    inOptionsSetDnsOptions(opt.ptr(), dns.get());
    return opt;
}

TEST(StackConcurrencyTest, LookUpsWhileOptionsFlip)
{
    auto stack = pb::adopt(inStackCreate(options(PB_TRUE, 3000).get(), nullptr));
    std::vector<pb::Ref<pbString>> names;
    for (int i = 0; i < kNames; i++) names.push_back(intest::str("host" + std::to_string(i) + ".test"));
    std::atomic<bool> stop{false};
    std::atomic<long> notEnded{0}, notFailed{0}, asked{0};
    // New option objects (identity changes, values keep every asked kind disabled) and clock steps
    // make passes that move, expire and keep look-ups while the askers run.
    std::thread flipper([&] {
        for (int i = 0; !stop; i++) {
            inStackSetOptions(stack.get(), options(PB_TRUE, i % 2 ? 3000 : 1).get());
            if (i % 4 == 0) pb___TimestampDbgAdvance(5);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> askers;
    for (int t = 0; t < kThreads; t++) {
        askers.emplace_back([&, t] {
            for (int r = 0; r < kRounds; r++) {
                for (int n = 0; n < kNames; n++) {
                    pbString *name = names[(size_t)((n + t * 13) % kNames)].get();
                    auto first = pb::adopt(in___StackDnsQueryAddresses(stack.get(), name, nullptr));
                    if (!in___DnsQueryAddressesImpEnd(first.get())) notEnded++;
                    if (!in___DnsQueryAddressesImpError(first.get())) notFailed++;
                    asked++;
                }
            }
        });
    }
    for (std::thread &t : askers) t.join();
    stop = true;
    flipper.join();
    EXPECT_EQ(asked.load(), (long)kThreads * kRounds * kNames);
    EXPECT_EQ(notEnded.load(), 0);
    EXPECT_EQ(notFailed.load(), 0);
}

}  // namespace
}  // namespace in_stack_concurrency_test
