/* Zone records from many threads at once: the shared UTC record's first use, records made, used
   and freed side by side, and the zones wall-clock conversion keeps, looked at again meanwhile. */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "misc/timezone/misc_timezone.h"
#include "misc/timezone/misc_timezone_private.h"
#include "misc/timezone/misc_tz.h"
#include "misc_test_support.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_ref.h"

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

/* Threads convert in a few zones of the table while another has every kept zone looked at again:
   each answer is the one a single thread gets. */
TEST(TzConcurrencyTest, KeptZonesSharedAndLookedAtAgain)
{
    const char *const zones[] = {"Europe/Berlin", "America/New_York", "Asia/Calcutta", "No/Such_Zone"};
    constexpr int kZones = 4, kRounds = 300;
    auto utc = pb::adopt(pbTimeTryCreateFromTimeT(1700000000));
    const auto wall = [&](int zone) {
        auto name = pb::adopt(pbStringCreateFromCstr(zones[zone], -1));
        pb::Ref<pbTime> time = pb::adopt(miscTimezoneTimeFromUtc(name.get(), utc.get()));
        return time ? pbTimeHour(time.get()) * 60 + pbTimeMinute(time.get()) : (PB_INT)-1;
    };
    PB_INT expected[kZones];
    for (int z = 0; z < kZones; z++) expected[z] = wall(z);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread expirer([&] {
        while (!done.load()) {
            misc___TimezoneCacheExpire();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++)
        threads.emplace_back([&, i] {
            for (int r = 0; r < kRounds; r++) {
                const int z = (i + r) % kZones;
                if (wall(z) != expected[z]) wrong++;
            }
        });
    for (auto &thread : threads) thread.join();
    done = true;
    expirer.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(expected[3], -1);
}

}  // namespace
}  // namespace misc_tz_concurrency_test
