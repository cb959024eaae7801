/* Rates: amounts counted per second, per last minute and per last hour, published once a second as
   the integer status items "<base>Second", "<base>Minute" and "<base>Hour" of a status reporter.
   The public object forwards to its implementation; releasing it halts the tick process. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;
typedef struct csStatusReporter csStatusReporter;
typedef struct csRate csRate;
typedef struct csRateLimits csRateLimits;

/* The base name must pass pbNameCamelCaseOk(name, true). The first tick runs before Create
   returns, so the three items exist with 0. */
csRate *csRateCreate(csStatusReporter *reporter, pbString *baseName);
csRate *csRateCreateCstr(csStatusReporter *reporter, const char *baseName, PB_INT baseNameLength);
csRate *csRateCreateWcstr(csStatusReporter *reporter, const PB_CHAR *baseName, PB_INT baseNameLength);

pbString *csRateBaseName(csRate *rate);
/* The published amounts of the last completed second, the last 60 seconds and the last hour. */
PB_INT csRateSecond(csRate *rate);
PB_INT csRateMinute(csRate *rate);
PB_INT csRateHour(csRate *rate);

/* Adds the amount (>= 0) to the current second and minute. */
void csRateContribute(csRate *rate, PB_INT amount);
/* Contributes only when the limits hold with the amount added; aborts on null limits. */
PB_BOOL csRateTryContributeWithLimits(csRate *rate, csRateLimits *limits, PB_INT amount);

/* Changes the base value of the rate and the current slots by a token's delta; each stays >= 0. */
PB___HIDDEN void cs___RateModifyBaseValue(csRate *rate, PB_INT delta);

/* Under the rate's monitor: the delayed and the current amount of the second, the minute and the
   hour, in that order; any pointer may be null. */
void cs___RateValues(csRate *rate, PB_INT *secondDelayed, PB_INT *secondCurrent, PB_INT *minuteDelayed,
                     PB_INT *minuteCurrent, PB_INT *hourDelayed, PB_INT *hourCurrent);

/* Test hook: the monotonic time of the next tick. */
PB_INT cs___RateDbgNextTick(csRate *rate);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_RATE, csRate, csRate);
