/* Time reporters made, reconfigured and released from several threads while the test turns their
   minutes: every process ends and nothing is left behind. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "misc/time/misc_time_reporter.h"
#include "misc/time/misc_time_reporter_private.h"
#include "misc_time_test_support.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace misc_time_reporter_concurrency_test {
namespace {

using misctest::at;
using misctest::str;
using Options = pb::Ref<struct miscTimeReporterOptions>;

// The window is nine hours from startHour, and the stop hour wraps at midnight: 3 gives 03:00 to
// 12:00, 16 gives 16:00 to 01:00. The caller owns the options returned.
Options zoneOptions(const char *zone, PB_INT startHour)
{
    Options opt = pb::adopt(miscTimeReporterOptionsCreate());
    miscTimeReporterOptionsSetTimezone(opt.ptr(), str(zone).get());
    // A plain pointer, since the setters take its address and may put another object there; it is
    // adopted only after the last of them.
    miscTimeCondition *cond = miscTimeConditionCreate();
    miscTimeConditionSetStartTime(&cond, at(0, 1, 1, startHour).get());
    miscTimeConditionSetStopTime(&cond, at(0, 1, 1, (startHour + 9) % 24).get());
    miscTimeReporterOptionsConditionAppend(opt.ptr(), pb::adopt(cond).get());
    return opt;
}

TEST(MiscTimeReporterConcurrencyTest, SixteenReportersFromFourThreads)
{
    constexpr int kThreads = 4, kPerThread = 4, kRounds = 25;
    const PB_INT start = 1719835200;  // 2024-07-01 12:00:00 UTC
    misctest::FakeClock clock(start);
    const char *zones[] = {"Europe/Berlin", "Pacific/Chatham", "Asia/Calcutta", "Etc/UTC"};
    // One list for each thread, which alone appends to it, so no lock is needed; the test reads
    // them after the joins.
    std::vector<pb::Ref<pbProcess>> processes[kThreads];
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            std::vector<pb::Ref<miscTimeReporter>> reporters;
            for (int i = 0; i < kPerThread; i++) {
                reporters.push_back(
                    pb::adopt(miscTimeReporterCreate(zoneOptions(zones[(t + i) % 4], (PB_INT)i).get(), nullptr)));
                // This reference keeps the process object alive past its reporter, so its end can
                // still be checked after the release.
                processes[t].push_back(pb::adopt(misc___TimeReporterDbgProcess(reporters.back().get())));
            }
            for (int round = 0; round < kRounds; round++) {
                for (int i = 0; i < kPerThread; i++) {
                    miscTimeReporter *tr = reporters[(size_t)i].get();
                    // Each round moves on to the next zone and start hour: thread 1, reporter 2,
                    // round 3 takes zones[6 % 4], Asia/Calcutta, from 03:00; round 24 starts at
                    // 00:00 again.
                    miscTimeReporterSetOptions(tr, zoneOptions(zones[(t + i + round) % 4], (PB_INT)round % 24).get());
                    pb::adopt(miscTimeReporterCsStatus(tr));
                    pb::adopt(miscTimeReporterOptions(tr));
                }
                std::this_thread::yield();
            }
            // Released before the count goes up, so the clock is still turning while the reporters
            // go away.
            reporters.clear();
            done++;
        });
    }
    // The minutes turn meanwhile.
    for (PB_INT minute = 1; done.load() < kThreads; minute++) {
        clock.turn(start + 60 * minute);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread &thread : threads) thread.join();
    for (const auto &list : processes) {
        // Without the count, an empty list would pass the loop below unchecked.
        ASSERT_EQ(list.size(), (size_t)kPerThread);
        for (const auto &process : list)
            EXPECT_TRUE(pbtest::waitFor([&] { return pbProcessEnd(process.get()) != 0; }, "the final run")) << "halted";
    }
}

}  // namespace
}  // namespace misc_time_reporter_concurrency_test
