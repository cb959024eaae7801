/* Rate limits: optional minimum and maximum amounts per second, minute and hour, a copy-on-write
   value. Minimum limits are compared with the published (delayed) amounts only; maximum limits
   with the larger of the delayed and the current amount. An amount equal to a limit passes. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
typedef struct csRate csRate;
typedef struct csRateToken csRateToken;
typedef struct csRateLimits csRateLimits;

/* All six absent. */
csRateLimits *csRateLimitsCreate(void);
csRateLimits *csRateLimitsCreateFrom(csRateLimits *source);

/* Each limit: its value (0 when absent), its presence, set (aborts below 0) and delete. */
PB_INT csRateLimitsMinSecond(csRateLimits *limits);
PB_BOOL csRateLimitsHasMinSecond(csRateLimits *limits);
void csRateLimitsSetMinSecond(csRateLimits **limits, PB_INT value);
void csRateLimitsDelMinSecond(csRateLimits **limits);
PB_INT csRateLimitsMaxSecond(csRateLimits *limits);
PB_BOOL csRateLimitsHasMaxSecond(csRateLimits *limits);
void csRateLimitsSetMaxSecond(csRateLimits **limits, PB_INT value);
void csRateLimitsDelMaxSecond(csRateLimits **limits);
PB_INT csRateLimitsMinMinute(csRateLimits *limits);
PB_BOOL csRateLimitsHasMinMinute(csRateLimits *limits);
void csRateLimitsSetMinMinute(csRateLimits **limits, PB_INT value);
void csRateLimitsDelMinMinute(csRateLimits **limits);
PB_INT csRateLimitsMaxMinute(csRateLimits *limits);
PB_BOOL csRateLimitsHasMaxMinute(csRateLimits *limits);
void csRateLimitsSetMaxMinute(csRateLimits **limits, PB_INT value);
void csRateLimitsDelMaxMinute(csRateLimits **limits);
PB_INT csRateLimitsMinHour(csRateLimits *limits);
PB_BOOL csRateLimitsHasMinHour(csRateLimits *limits);
void csRateLimitsSetMinHour(csRateLimits **limits, PB_INT value);
void csRateLimitsDelMinHour(csRateLimits **limits);
PB_INT csRateLimitsMaxHour(csRateLimits *limits);
PB_BOOL csRateLimitsHasMaxHour(csRateLimits *limits);
void csRateLimitsSetMaxHour(csRateLimits **limits, PB_INT value);
void csRateLimitsDelMaxHour(csRateLimits **limits);

/* An integer under "minSecond", "maxSecond", "minMinute", "maxMinute", "minHour", "maxHour" for
   each present limit. Restore takes each integer >= 0 and ignores anything else. */
pbStore *csRateLimitsStore(csRateLimits *limits);
csRateLimits *csRateLimitsRestore(pbStore *store);

PB_BOOL csRateLimitsCheck(csRateLimits *limits, csRate *rate);
PB_BOOL csRateLimitsCheckWithToken(csRateLimits *limits, csRateToken *token);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_RATE_LIMITS, csRateLimits, csRateLimits);
