/* Helpers of the time-condition and time-reporter tests: times and texts in one call. */
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/base/pb_time_internal.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace misctest {

inline pb::Ref<pbString> str(const std::string &utf8)
{
    return pb::adopt(pbStringCreateFromCstr(utf8.data(), (PB_INT)utf8.size()));
}

inline std::string text(pbString *pbs) { return pbtest::utf8(pbs); }

/* A time value with these fields. */
inline pb::Ref<pbTime> at(PB_INT year, PB_INT month, PB_INT day, PB_INT hour = 0, PB_INT minute = 0, PB_INT second = 0)
{
    auto time = pb::adopt(pbTimeCreate());
    pbTimeSetYear(time.ptr(), year);
    pbTimeSetMonth(time.ptr(), month);
    pbTimeSetDay(time.ptr(), day);
    pbTimeSetHour(time.ptr(), hour);
    pbTimeSetMinute(time.ptr(), minute);
    pbTimeSetSecond(time.ptr(), second);
    return time;
}

/* The calendar clock of pbTimeNow, seconds since the epoch that the test sets, while an instance
   lives; the monotonic clock moves on only when the test says. */
class FakeClock {
public:
    explicit FakeClock(PB_INT seconds)
    {
        seconds_ = seconds;
        pb___TimeDbgSetNowFunc(now);
    }
    ~FakeClock() { pb___TimeDbgSetNowFunc(nullptr); }
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;

    void set(PB_INT seconds) { seconds_ = seconds; }
    /* Sets the clock and lets a minute of monotonic time pass, so that a timer set for the next
       minute fires. */
    void turn(PB_INT seconds)
    {
        set(seconds);
        pb___TimestampDbgAdvance(60000);
    }

private:
    static pbTime *now() { return pbTimeTryCreateFromTimeT(seconds_.load()); }
    static inline std::atomic<PB_INT> seconds_{0};
};

}  // namespace misctest
