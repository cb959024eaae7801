/* The implementation of a rate: the tick process, its timer, and the second and minute rings under
   one monitor. */
#pragma once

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
