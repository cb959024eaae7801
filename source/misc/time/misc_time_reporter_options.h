/* Time reporter options: the time conditions, the IANA zone they are evaluated in and the
   holidays. A value with copy on write; the zone keeps a default marker. */
#pragma once

#include "misc/time/misc_time_condition.h"
#include "misc/time/misc_time_dates.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

/* No typedef: the reporter's function miscTimeReporterOptions() has the same name; after it the
   type is written "struct miscTimeReporterOptions". */
struct miscTimeReporterOptions;

/* No conditions, zone "Etc/UTC" (default), no holidays. */
miscTimeReporterOptions *miscTimeReporterOptionsCreate(void);
miscTimeReporterOptions *miscTimeReporterOptionsCreateFrom(miscTimeReporterOptions *from);

pbVector *miscTimeReporterOptionsConditions(miscTimeReporterOptions *opt);
PB_INT miscTimeReporterOptionsConditionsLength(miscTimeReporterOptions *opt);
miscTimeCondition *miscTimeReporterOptionsConditionAt(miscTimeReporterOptions *opt, PB_INT idx);
void miscTimeReporterOptionsConditionsClear(miscTimeReporterOptions **opt);
void miscTimeReporterOptionsConditionDelete(miscTimeReporterOptions **opt, PB_INT idx);
void miscTimeReporterOptionsConditionAppend(miscTimeReporterOptions **opt, miscTimeCondition *cond);

/* Null when there are none. */
miscTimeDates *miscTimeReporterOptionsHolidays(miscTimeReporterOptions *opt);
PB_BOOL miscTimeReporterOptionsHasHolidays(miscTimeReporterOptions *opt);
void miscTimeReporterOptionsSetHolidays(miscTimeReporterOptions **opt, miscTimeDates *days);
void miscTimeReporterOptionsDelHolidays(miscTimeReporterOptions **opt);

pbString *miscTimeReporterOptionsTimezone(miscTimeReporterOptions *opt);
PB_BOOL miscTimeReporterOptionsTimezoneDefault(miscTimeReporterOptions *opt);
/* tz must pass pbTimezoneIanaOk. */
void miscTimeReporterOptionsSetTimezone(miscTimeReporterOptions **opt, pbString *tz);
void miscTimeReporterOptionsSetTimezoneDefault(miscTimeReporterOptions **opt);

/* "timezone" (when full or not the default), "holidays" (when there are), "conditions" (an array
   of condition stores with the same full flag, when there are any). Restore ignores a zone
   outside the zone table and every item that is not a store. */
pbStore *miscTimeReporterOptionsStore(miscTimeReporterOptions *opt, PB_BOOL full);
miscTimeReporterOptions *miscTimeReporterOptionsRestore(pbStore *store);

/* Whether a condition holds at the UTC moment in the options' zone; *optionalIndex is set to the
   first that holds, or -1 when none does, and left alone when the zone gives no wall-clock time
   (the result is false then). */
PB_BOOL miscTimeReporterOptionsTrigger(miscTimeReporterOptions *opt, pbTime *moment, PB_INT *optionalIndex);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC_TIME_REPORTER_OPTIONS, miscTimeReporterOptions, miscTimeReporterOptions);
