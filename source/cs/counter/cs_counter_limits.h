/* Counter limits: an optional inclusive minimum and maximum against which a counter is checked.
   A copy-on-write value. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
typedef struct csCounter csCounter;
typedef struct csCounterToken csCounterToken;
typedef struct csCounterLimits csCounterLimits;

csCounterLimits *csCounterLimitsCreate(void);
csCounterLimits *csCounterLimitsCreateFrom(csCounterLimits *source);
/* "minValue" and "maxValue", each only when set. */
pbStore *csCounterLimitsStore(csCounterLimits *limits);
/* A bound that is absent or no integer stays unset. */
csCounterLimits *csCounterLimitsRestore(pbStore *store);

PB_INT csCounterLimitsMinValue(csCounterLimits *limits);
PB_BOOL csCounterLimitsHasMinValue(csCounterLimits *limits);
void csCounterLimitsSetMinValue(csCounterLimits **limits, PB_INT value);
void csCounterLimitsDelMinValue(csCounterLimits **limits);
PB_INT csCounterLimitsMaxValue(csCounterLimits *limits);
PB_BOOL csCounterLimitsHasMaxValue(csCounterLimits *limits);
void csCounterLimitsSetMaxValue(csCounterLimits **limits, PB_INT value);
void csCounterLimitsDelMaxValue(csCounterLimits **limits);

/* Whether the counter's value lies within the bounds set; the value is read once. */
PB_BOOL csCounterLimitsCheck(csCounterLimits *limits, csCounter *counter);
PB_BOOL csCounterLimitsCheckWithToken(csCounterLimits *limits, csCounterToken *token);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_COUNTER_LIMITS, csCounterLimits, csCounterLimits);
