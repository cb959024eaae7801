/* Calendar time: a broken-down UTC date and time of day in whole seconds, a value with copy on
   write. Its text form "UTC 2026-03-06 14:35:08 (Friday)" is how times are stored and read back. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbTime pbTime;

/* 0-01-01 00:00:00. */
pbTime *pbTimeCreate(void);
pbTime *pbTimeCreateFrom(pbTime *tm);
pbTime *pbTimeNow(void);
void pbTimeSetNow(pbTime **tm);

/* Seconds since the epoch, broken down as UTC; null or false when the year lies beyond the range
   of the system's broken-down time. */
pbTime *pbTimeTryCreateFromTimeT(PB_INT timeT);
PB_BOOL pbTimeTryConvertFromTimeT(pbTime **tm, const PB_INT *timeT);
/* The fields as a UTC broken-down time in seconds since the epoch (out-of-range days carry into
   the next month). False when year - 1900 does not fit 32 bits or the result is -1; *result is 0
   then. result may be null. */
PB_BOOL pbTimeTryConvertToTimeT(pbTime *tm, PB_INT *result);
/* Null unless month 1..12, day 1..31, hour 0..23, minute 0..59, second 0..59. */
pbTime *pbTimeTryCreateFromSystemTime(PB_INT year, PB_INT month, PB_INT day, PB_INT hour, PB_INT minute,
                                      PB_INT second);
/* Reads the text form and shorter ones ("2026-03-06", "utc 2026-Mar-6 7:05"); null on any error. */
pbTime *pbTimeTryCreateFromString(pbString *pbs);

PB_INT pbTimeYear(pbTime *tm);
PB_INT pbTimeMonth(pbTime *tm);
PB_INT pbTimeDay(pbTime *tm);
PB_INT pbTimeHour(pbTime *tm);
PB_INT pbTimeMinute(pbTime *tm);
PB_INT pbTimeSecond(pbTime *tm);
/* Any year; month 1..12; day 1..31 whatever the month; hour 0..23; minute 0..59; second 0..61. */
void pbTimeSetYear(pbTime **tm, PB_INT year);
void pbTimeSetMonth(pbTime **tm, PB_INT month);
void pbTimeSetDay(pbTime **tm, PB_INT day);
void pbTimeSetHour(pbTime **tm, PB_INT hour);
void pbTimeSetMinute(pbTime **tm, PB_INT minute);
void pbTimeSetSecond(pbTime **tm, PB_INT second);

PB_BOOL pbTimeLeapYear(pbTime *tm);
PB_INT pbTimeDaysInMonth(pbTime *tm);
PB_INT pbTimeDaysInYear(pbTime *tm);
PB_INT pbTimeDayOfYear(pbTime *tm);
/* Whether the day exists in its month. */
PB_BOOL pbTimeValid(pbTime *tm);
/* 0 (Monday) to 6 (Sunday), for every year of the proleptic Gregorian calendar. */
PB_INT pbTimeWeekday(pbTime *tm);

/* Shifts on the Gregorian calendar; a year that would leave the 64-bit range aborts. A date that
   does not exist becomes day 1 of the next month after a shift of years or months; a shift of
   days forward first steps from it to day 1 of the next month. */
void pbTimeShiftYears(pbTime **tm, PB_INT years);
void pbTimeShiftMonths(pbTime **tm, PB_INT months);
void pbTimeShiftDays(pbTime **tm, PB_INT days);
/* Carry into days; a second field of 60 or 61 carries even on a shift of 0. */
void pbTimeShiftHours(pbTime **tm, PB_INT hours);
void pbTimeShiftMinutes(pbTime **tm, PB_INT minutes);
void pbTimeShiftSeconds(pbTime **tm, PB_INT seconds);

/* b - a in seconds; false with *result 0 when that leaves the 64-bit range. result may be null. */
PB_BOOL pbTimeDeltaSeconds(pbTime *a, pbTime *b, PB_INT *result);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_TIME, pbTime, pbTime);
