/* The internal functions of pb_process_statistics_group.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/exec/pb_process_statistics_group.h"

PB_EXTERN_C_BEGIN

/* Every value at least 0, each maximum at most its total (else abort). */
pbProcessStatisticsGroup *pb___ProcessStatisticsGroupCreate(PB_INT count, PB_INT executions, PB_INT latencyTotal,
                                                            PB_INT latencyMax, PB_INT runtimeTotal,
                                                            PB_INT runtimeMax);

PB_EXTERN_C_END
