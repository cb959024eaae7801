/* Rates and schedulers used from eight threads while the clock hook moves the monotonic clock:
   what contributions with limits accepted adds up to what the rate reports, and clients reserving
   and unscheduling on one scheduler never share a slot. Run under ThreadSanitizer by make tsan. */
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cs/rate/cs_rate.h"
#include "cs/rate/cs_rate_limits.h"
#include "cs/rate/cs_rate_token.h"
#include "cs/scheduler/cs_scheduler.h"
#include "cs/scheduler/cs_scheduler_private.h"
#include "cs/scheduler/cs_scheduler_client.h"
#include "cs/scheduler/cs_scheduler_options.h"
#include "cs/scheduler/cs_scheduler_schedule_flags.h"
#include "cs/status/cs_status_reporter.h"
#include "cs_rate_test_support.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"

namespace cs_rate_scheduler_concurrency_test {

namespace {

constexpr int kThreads = 8;

/* Moves the clock in steps until told to stop or the steps run out. */
void advanceClock(std::atomic<bool> *stop, int steps, PB_INT step)
{
    for (int i = 0; i < steps && !stop->load(); i++) {
        pb___TimestampDbgAdvance(step);
        std::this_thread::yield();
    }
}

TEST(RateConcurrency, AcceptedAmountsAddUpWhileTokensChange)
{
    // Contributions are multiples of 2^32 and the tokens add far less than that over the run, so
    // the contributed part of the hour is the multiple of 2^32 in it.
    constexpr PB_INT unit = PB_INT(1) << 32;
    auto reporter = pb::adopt(csStatusReporterCreate(nullptr));
    auto rate = pb::adopt(csRateCreateCstr(reporter.get(), "load", -1));
    auto limits = pb::adopt(csRateLimitsCreate());
    csRateLimitsSetMaxSecond(limits.ptr(), 40 * unit);
    csRateLimitsSetMaxMinute(limits.ptr(), 600 * unit);
    std::atomic<PB_INT> accepted{0};
    std::atomic<int> refused{0};
    std::atomic<bool> stop{false};
    std::thread clock(advanceClock, &stop, 160, 250);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            auto token = pb::adopt(csRateTokenCreate(rate.get()));
            for (int i = 0; i < 1500; i++) {
                const PB_INT amount = unit * (1 + random() % 3);
                if (csRateTryContributeWithLimits(rate.get(), limits.get(), amount))
                    accepted += amount;
                else
                    refused++;
                if (i % 16 == 0) csRateTokenSetDeltaPerSecond(token.get(), random() % 6);
                if (i % 64 == 0) csRateLimitsCheckWithToken(limits.get(), token.get());
            }
        });
    for (auto &thread : threads) thread.join();
    stop = true;
    clock.join();
    // One more tick publishes the whole minute ring as the hour.
    ASSERT_TRUE(cstest::advanceRate(rate.get(), 1000));
    const PB_INT hour = csRateHour(rate.get());
    EXPECT_EQ(hour - hour % unit, accepted.load());
    EXPECT_LT(hour % unit, PB_INT(1) << 20);
    EXPECT_GT(refused.load(), 0);
    EXPECT_GT(accepted.load(), 0);
}

TEST(SchedulerConcurrency, ClientsNeverShareASlot)
{
    auto options = pb::adopt(csSchedulerOptionsCreate());
    csSchedulerOptionsSetEvents(options.ptr(), 100);
    csSchedulerOptionsSetInterval(options.ptr(), CS_SCHEDULER_INTERVAL_EVENTS_PER_SECOND);
    auto scheduler = pb::adopt(csSchedulerCreate(options.get(), nullptr));
    std::atomic<bool> stop{false};
    std::thread clock(advanceClock, &stop, 400, 20);
    std::vector<std::thread> threads;
    std::atomic<int> granted{0};
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            std::mt19937 random(100 + t);
            std::vector<pb::Ref<csSchedulerClient>> clients;
            for (int c = 0; c < 4; c++) clients.push_back(pb::adopt(csSchedulerClientCreate(scheduler.get(), nullptr)));
            for (int i = 0; i < 600; i++) {
                csSchedulerClient *client = clients[random() % 4].get();
                if (random() % 4 == 0) {
                    csSchedulerClientUnschedule(client);
                    continue;
                }
                const PB_INT ms = random() % 500, earlier = random() % (ms + 1), later = random() % 200;
                const PB_INT flags = random() % 8 == 0 ? CS_SCHEDULER_SCHEDULE_FLAG_FORCE : 0;
                if (csSchedulerClientTrySchedule(client, flags, ms, earlier, later)) granted++;
                if (i % 32 == 0) {
                    // The state hook aborts when a slot has two holders or a holder two slots.
                    PB_BOOL applied;
                    PB_INT length, last;
                    pbVector *slots = nullptr;
                    cs___SchedulerDbgState(scheduler.get(), &applied, &length, &last, &slots);
                    auto held = pb::adopt(slots);
                    EXPECT_LE(pbVectorLength(held.get()), kThreads * 4);
                }
            }
        });
    for (auto &thread : threads) thread.join();
    stop = true;
    clock.join();
    PB_BOOL applied;
    PB_INT length, last;
    pbVector *slots = nullptr;
    cs___SchedulerDbgState(scheduler.get(), &applied, &length, &last, &slots);
    auto held = pb::adopt(slots);
    EXPECT_EQ(pbVectorLength(held.get()), 0);
    EXPECT_EQ(length, 10);
    EXPECT_GT(granted.load(), 0);
}

}  // namespace

}  // namespace cs_rate_scheduler_concurrency_test
