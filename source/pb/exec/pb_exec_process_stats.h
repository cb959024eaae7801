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

PB_EXTERN_C_END
