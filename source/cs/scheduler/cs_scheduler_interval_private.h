/* The internal functions of cs_scheduler_interval.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/scheduler/cs_scheduler_interval.h"

PB_EXTERN_C_BEGIN

/* The slot length for events >= 1: quotients in double precision rounded up, products saturated,
   at least 1. */
PB_INT cs___SchedulerIntervalSlotLength(csSchedulerInterval interval, PB_INT events);

PB_EXTERN_C_END
