/* Day flags: the weekdays on which a time condition holds, and a holiday flag that adds the days
   of a date set. */
#pragma once

#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"

PB_EXTERN_C_BEGIN

typedef struct miscTimeDates miscTimeDates;
typedef PB_INT miscTimeDaysFlags;

#define MISC_TIME_DAYS_FLAG_MONDAY ((miscTimeDaysFlags)1)
#define MISC_TIME_DAYS_FLAG_TUESDAY ((miscTimeDaysFlags)2)
#define MISC_TIME_DAYS_FLAG_WEDNESDAY ((miscTimeDaysFlags)4)
#define MISC_TIME_DAYS_FLAG_THURSDAY ((miscTimeDaysFlags)8)
#define MISC_TIME_DAYS_FLAG_FRIDAY ((miscTimeDaysFlags)16)
#define MISC_TIME_DAYS_FLAG_SATURDAY ((miscTimeDaysFlags)32)
#define MISC_TIME_DAYS_FLAG_SUNDAY ((miscTimeDaysFlags)64)
#define MISC_TIME_DAYS_FLAG_HOLIDAY ((miscTimeDaysFlags)128)

miscTimeDaysFlags miscTimeDaysFlagsNormalize(miscTimeDaysFlags flags);
miscTimeDaysFlags miscTimeDaysFlagsFromString(pbString *pbs);
pbString *miscTimeDaysFlagsToString(miscTimeDaysFlags flags);

/* Whether the flag of the moment's weekday is set, or else the holiday flag is set and the
   moment's date is in dates (optional). */
PB_BOOL miscTimeDaysFlagsWeekdayMatch(miscTimeDaysFlags flags, pbTime *moment, miscTimeDates *optionalDates);

PB_EXTERN_C_END
