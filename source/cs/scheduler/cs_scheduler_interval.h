/* How a scheduler's events relate to time, and the slot length in milliseconds each interval gives.
   The hour intervals count 86400000 ms (24 hours): stored configurations carry these names with
   that meaning. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef PB_INT csSchedulerInterval;

#define CS_SCHEDULER_INTERVAL_EVENTS_PER_MILLISECOND ((csSchedulerInterval)0)
#define CS_SCHEDULER_INTERVAL_EVENTS_PER_SECOND ((csSchedulerInterval)1)
#define CS_SCHEDULER_INTERVAL_EVENTS_PER_MINUTE ((csSchedulerInterval)2)
#define CS_SCHEDULER_INTERVAL_EVENTS_PER_HOUR ((csSchedulerInterval)3)
#define CS_SCHEDULER_INTERVAL_MILLISECONDS_PER_EVENT ((csSchedulerInterval)4)
#define CS_SCHEDULER_INTERVAL_SECONDS_PER_EVENT ((csSchedulerInterval)5)
#define CS_SCHEDULER_INTERVAL_MINUTES_PER_EVENT ((csSchedulerInterval)6)
#define CS_SCHEDULER_INTERVAL_HOURS_PER_EVENT ((csSchedulerInterval)7)

#define CS_SCHEDULER_INTERVAL_OK(interval) ((interval) >= 0 && (interval) <= 7)

/* The value a name (or a number naming a value) stands for, or -1. */
csSchedulerInterval csSchedulerIntervalFromString(pbString *pbs);
pbString *csSchedulerIntervalToString(csSchedulerInterval interval);

PB_EXTERN_C_END
