/* The internal functions of pb_process_statistics_interval.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/exec/pb_process_statistics_interval.h"

PB_EXTERN_C_BEGIN

/* Every value at least 0, each maximum at most its total (else abort); the end may lie before
   the begin. */
pbProcessStatisticsInterval *pb___ProcessStatisticsIntervalCreate(PB_INT beginTimestamp, PB_INT endTimestamp,
                                                                  PB_INT executions, PB_INT latencyTotal,
                                                                  PB_INT latencyMax, PB_INT runtimeTotal,
                                                                  PB_INT runtimeMax);
pbProcessStatisticsInterval *pb___ProcessStatisticsIntervalCreateWithStats(PB_INT beginTimestamp,
                                                                           PB_INT endTimestamp,
                                                                           const pb___ExecProcessStats *stats);

PB_EXTERN_C_END
