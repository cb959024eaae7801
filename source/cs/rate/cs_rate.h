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

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_RATE, csRate, csRate);
