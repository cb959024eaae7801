/* Day flags: one table of names, and the match of a moment's day. */
#include "misc/time/misc_time_days_flags.h"

#include "misc/misc_private.h"
#include "misc/time/misc_time_dates.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "pb/sys/pb_abort.h"

// Ties the bits of a day flag word to their names in one table, from which the macro builds the
// text conversions, and tests a moment's day against such a word.
constexpr pb::NamedValue kTimeDaysFlags[] = {
    PB_NAMED(MISC_TIME_DAYS_FLAG_MONDAY),   PB_NAMED(MISC_TIME_DAYS_FLAG_TUESDAY),
    PB_NAMED(MISC_TIME_DAYS_FLAG_WEDNESDAY), PB_NAMED(MISC_TIME_DAYS_FLAG_THURSDAY),
    PB_NAMED(MISC_TIME_DAYS_FLAG_FRIDAY),   PB_NAMED(MISC_TIME_DAYS_FLAG_SATURDAY),
    PB_NAMED(MISC_TIME_DAYS_FLAG_SUNDAY),   PB_NAMED(MISC_TIME_DAYS_FLAG_HOLIDAY),
};
PB_FLAGSET_DEFINE(miscTimeDaysFlags, misc___TimeDaysFlags, kTimeDaysFlags, nullptr);

extern "C" {

PB_BOOL miscTimeDaysFlagsWeekdayMatch(miscTimeDaysFlags flags, pbTime *moment, miscTimeDates *optionalDates)
{
    // For a Saturday the weekday is 5, and 1 << 5 is the flag 32.
    PB_ASSERT(moment);
    // Weekday 0 is Monday, the lowest bit.
    if (flags & ((miscTimeDaysFlags)1 << pbTimeWeekday(moment))) return PB_TRUE;
    // Holidays only add days: a set weekday flag has already matched above, even on a holiday.
    if (optionalDates && (flags & MISC_TIME_DAYS_FLAG_HOLIDAY))
        return miscTimeDatesDateContained(optionalDates, moment);
    return PB_FALSE;
}

}  // extern "C"
