/* The internal functions of pb_process.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/exec/pb_process_internal.h"

PB_EXTERN_C_BEGIN

/* One run of the first process of the calling process thread's queue. */
void pb___ProcessExecute(pbProcess *prc);

/* Internal, for the statistics of processes. */
PB_BOOL pb___ProcessMaintainStatistics(pbProcess *prc);

PB_EXTERN_C_END
