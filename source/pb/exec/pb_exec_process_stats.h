/* Execution counters of a process over one interval; sums saturate at PB_INT_MAX. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pb___ExecProcessStats {
    PB_INT executions;
    PB_INT latencyTotal;
    PB_INT latencyMax;
    PB_INT runtimeTotal;
    PB_INT runtimeMax;
} pb___ExecProcessStats;

void pb___ExecProcessStatsReset(pb___ExecProcessStats *stats);
/* One run: latency and runtime in milliseconds, both at least 0. */
void pb___ExecProcessStatsUpdate(pb___ExecProcessStats *stats, PB_INT latency, PB_INT runtime);
void pb___ExecProcessStatsAccumulate(pb___ExecProcessStats *stats, const pb___ExecProcessStats *other);

PB_EXTERN_C_END
