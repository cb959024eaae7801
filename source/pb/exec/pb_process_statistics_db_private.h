/* The internal functions of pb_process_statistics_db.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/exec/pb_process_statistics_db.h"

PB_EXTERN_C_BEGIN

/* At creation of a process that keeps statistics; the database holds it until it ends. */
void pb___ProcessStatisticsDbRegisterProcess(pbProcess *prc);
/* At the final run, after the process cleared its schedule and run marks and left its lock:
   adds its counters since creation to its name's past groups. */
void pb___ProcessStatisticsDbUnregisterProcess(pbProcess *prc);
pbProcessStatisticsResult *pb___ProcessStatisticsDbExecuteQuery(pbProcessStatisticsQuery *query);

PB_EXTERN_C_END
