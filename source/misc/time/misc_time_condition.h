/* Time conditions: a daily window from a start to a stop time of day (the stop minute excluded;
   equal times make the whole day, a stop before the start a window across midnight), limited to
   the days of a day flag word. A value with copy on write; each field keeps a default marker. */
#pragma once

#include "misc/time/misc_time_dates.h"
#include "misc/time/misc_time_days_flags.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"

PB_EXTERN_C_BEGIN

typedef struct miscTimeCondition miscTimeCondition;

/* From 00:00 to 00:00 on all days and holidays: it always holds. */
miscTimeCondition *miscTimeConditionCreate(void);
miscTimeCondition *miscTimeConditionCreateFrom(miscTimeCondition *from);

pbTime *miscTimeConditionStartTime(miscTimeCondition *cond);
pbTime *miscTimeConditionStopTime(miscTimeCondition *cond);
miscTimeDaysFlags miscTimeConditionWeekdays(miscTimeCondition *cond);
PB_BOOL miscTimeConditionStartTimeDefault(miscTimeCondition *cond);
PB_BOOL miscTimeConditionStopTimeDefault(miscTimeCondition *cond);
PB_BOOL miscTimeConditionWeekdaysDefault(miscTimeCondition *cond);

/* The times are kept with second 0 and their dates, which decide whether the window crosses
   midnight; the weekdays as given. */
void miscTimeConditionSetStartTime(miscTimeCondition **cond, pbTime *start);
void miscTimeConditionSetStopTime(miscTimeCondition **cond, pbTime *stop);
void miscTimeConditionSetWeekdays(miscTimeCondition **cond, miscTimeDaysFlags flags);
void miscTimeConditionSetStartTimeDefault(miscTimeCondition **cond);
void miscTimeConditionSetStopTimeDefault(miscTimeCondition **cond);
void miscTimeConditionSetWeekdaysDefault(miscTimeCondition **cond);

/* Whether the condition holds at a wall-clock moment; the holidays are optional. */
PB_BOOL miscTimeConditionTriggers(miscTimeCondition *cond, pbTime *moment, miscTimeDates *optionalDates);

/* "startTime", "stopTime" (time text) and "weekdays" (flag names); without full, the fields that
   hold their defaults are left out. Restore keeps a default for what does not read. */
pbStore *miscTimeConditionStore(miscTimeCondition *cond, PB_BOOL full);
miscTimeCondition *miscTimeConditionRestore(pbStore *store);

/* Time text: "HH:MM" of a time's hour and minute. */
pbString *miscTimeReporterTimeToString(pbTime *time);
/* "H" or "H:M" (hour 0-23, minute 0-59, decimal; anything after a second colon is ignored) as
   0000-01-01 H:M:00, or null. */
pbTime *miscTimeReporterTimeTryCreateFromString(pbString *pbs);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC_TIME_CONDITION, miscTimeCondition, miscTimeCondition);
