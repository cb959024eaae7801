/* The internal functions of cs_rate_limits.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/rate/cs_rate_limits.h"

PB_EXTERN_C_BEGIN

/* The six steps, with the delayed and current amounts of second, minute and hour (all >= 0). */
PB___HIDDEN PB_BOOL cs___RateLimitsCheck(csRateLimits *limits, PB_INT secondDelayed, PB_INT secondCurrent,
                                         PB_INT minuteDelayed, PB_INT minuteCurrent, PB_INT hourDelayed,
                                         PB_INT hourCurrent);

PB_EXTERN_C_END
