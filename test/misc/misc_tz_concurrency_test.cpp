/* Zone records from many threads at once: the shared UTC record's first use, and records made,
   used and freed side by side. */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "misc/timezone/misc_tz.h"
#include "misc_test_support.h"

namespace misc_tz_concurrency_test {
namespace {

constexpr int kThreads = 8;

// First in the file, so that in a program of the concurrency tests alone no call came before.
TEST(TzConcurrencyTest, FirstGmtimeCallsFromManyThreads)
{
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++)
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            const time_t t = 1700000000 + i * 3600;
            struct tm tm = {};
            if (!tz_gmtime_r(&t, &tm) || tm.tm_hour != (22 + i) % 24 || tm.tm_isdst != 0) wrong++;
        });
    go = true;
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TzConcurrencyTest, RecordsMadeUsedAndFreedSideBySide)
{
    const char *const zones[] = {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Sydney",
                                 "XST5XDT",       "UTC0",             "",             "No/Such_Zone"};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 50; round++) {
                auto zone = misctest::zone(tz_alloc(zones[(i + round) % std::size(zones)]));
                for (time_t t = 0; t < 4000000000; t += 40000000) {
                    struct tm tm = {};
                    if (!tz_localtime_r(zone.get(), &t, &tm)) wrong++;
                    struct tm copy = tm;
                    if (tz_mktime(zone.get(), &copy) == -1) wrong++;
                }
            }
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace misc_tz_concurrency_test
