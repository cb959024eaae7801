#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "pb/base/pb_signal.h"
#include "pb/base/pb_time.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp.h"

namespace pb_timer_faketime_test {

namespace {

/* Run only in the child that TimerFaketimeTest.CalendarTimerEndToEnd starts under faketime: the
   calendar clock starts at a faked time and runs on, the monotonic clock stays real. */
TEST(TimerFaketimeTest, DISABLED_ChildCalendarTimerFiresThreeSecondsAfterStart)
{
    // The monotonic clock is read before the calendar clock and again before the schedule, so that
    // a stall between them moves neither bound: the timer is due at least 2 s after the first
    // reading, and fires within a look of a second (plus a loaded machine's lag) of its time.
    const PB_INT beforeNow = pb___Timestamp();
    auto now = pb::adopt(pbTimeNow());
    EXPECT_EQ(pbTimeYear(now.get()), 2031);  // the clock is faked
    PB_INT nowT = 0;
    ASSERT_TRUE(pbTimeTryConvertToTimeT(now.get(), &nowT));
    auto due = pb::adopt(pbTimeTryCreateFromTimeT(nowT + 3));
    auto sig = pb::adopt(pbSignalCreate());
    auto timer = pb::adopt(pbTimerCreateWithSignal(sig.get()));
    const PB_INT scheduled = pb___Timestamp();
    pbTimerScheduleAtTime(timer.get(), due.get());
    ASSERT_TRUE(pbSignalWaitTimed(sig.get(), 20000));
    const PB_INT fired = pb___Timestamp();
    PB_INT firedT = 0;
    ASSERT_TRUE(pbTimeTryConvertToTimeT(pb::adopt(pbTimeNow()).get(), &firedT));
    EXPECT_GE(firedT, nowT + 3);
    // Due within the last 10 s, the timer thread looks once a second.
    EXPECT_GE(fired - beforeNow, 1900);
    EXPECT_LE(fired - scheduled, 5000);
    EXPECT_FALSE(pbTimerScheduled(timer.get()));
    std::printf("calendar timer fired after %lld ms\n", (long long)(fired - scheduled));
}

TEST(TimerFaketimeTest, CalendarTimerEndToEnd)
{
    std::string asan = "verify_asan_link_order=0";
    if (const char *given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
    const std::string command = "FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS='" + asan +
                                "' TZ=UTC faketime '2031-05-04 23:59:58' /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_also_run_disabled_tests "
                                "--gtest_filter=TimerFaketimeTest.DISABLED_ChildCalendarTimerFiresThreeSecondsAfterStart "
                                "2>&1";
    FILE *child = popen(command.c_str(), "r");
    ASSERT_TRUE(child);
    std::string output;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, child)) > 0) output.append(buf, n);
    const int status = pclose(child);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_NE(output.find("calendar timer fired after"), std::string::npos) << output;
}

}  // namespace

}  // namespace pb_timer_faketime_test
