/* The implementation of a rate: the tick process, its timer, and the second and minute rings under
   one monitor. */
#pragma once

#include "cs/rate/cs_rate.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;
typedef struct csStatusReporter csStatusReporter;
typedef struct csRateLimits csRateLimits;
typedef struct cs___RateImp cs___RateImp;

PB___HIDDEN cs___RateImp *cs___RateImpCreate(csStatusReporter *reporter, pbString *baseName);
/* Stops the ticks; the items go when the implementation is freed. */
PB___HIDDEN void cs___RateImpHalt(cs___RateImp *imp);

PB___HIDDEN pbString *cs___RateImpBaseName(cs___RateImp *imp);
PB___HIDDEN void cs___RateImpPublished(cs___RateImp *imp, PB_INT *second, PB_INT *minute, PB_INT *hour);
PB___HIDDEN void cs___RateImpContribute(cs___RateImp *imp, PB_INT amount);
PB___HIDDEN PB_BOOL cs___RateImpTryContributeWithLimits(cs___RateImp *imp, csRateLimits *limits, PB_INT amount);
PB___HIDDEN void cs___RateImpModifyBaseValue(cs___RateImp *imp, PB_INT delta);
PB___HIDDEN void cs___RateImpValues(cs___RateImp *imp, PB_INT values[6]);
PB___HIDDEN PB_INT cs___RateImpNextTick(cs___RateImp *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS___RATE_IMP, cs___RateImp, cs___RateImp);

PB_EXTERN_C_BEGIN

/* Changes the base value of the rate and the current slots by a token's delta; each stays >= 0. */
PB___HIDDEN void cs___RateModifyBaseValue(csRate *rate, PB_INT delta);

/* Under the rate's monitor: the delayed and the current amount of the second, the minute and the
   hour, in that order; any pointer may be null. */
void cs___RateValues(csRate *rate, PB_INT *secondDelayed, PB_INT *secondCurrent, PB_INT *minuteDelayed,
                     PB_INT *minuteCurrent, PB_INT *hourDelayed, PB_INT *hourCurrent);

/* Test hook: the monotonic time of the next tick. */
PB_INT cs___RateDbgNextTick(csRate *rate);

PB_EXTERN_C_END
