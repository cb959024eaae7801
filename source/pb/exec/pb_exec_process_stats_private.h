/* The internal functions of pb_exec_process_stats.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/exec/pb_exec_process_stats.h"

PB_EXTERN_C_BEGIN

void pb___ExecProcessStatsReset(pb___ExecProcessStats *stats);
/* One run: latency and runtime in milliseconds, both at least 0. */
void pb___ExecProcessStatsUpdate(pb___ExecProcessStats *stats, PB_INT latency, PB_INT runtime);
void pb___ExecProcessStatsAccumulate(pb___ExecProcessStats *stats, const pb___ExecProcessStats *other);

PB_EXTERN_C_END
