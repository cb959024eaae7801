/* Helpers of the time-condition and time-reporter tests: times and texts in one call. */
#pragma once

#include <string>

#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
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

}  // namespace misctest
