/* The statistics database: every live process that keeps statistics, by name and identifier,
   and per name the past groups of the processes that have ended. Guarded by one region. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcess pbProcess;
typedef struct pbProcessStatisticsQuery pbProcessStatisticsQuery;
typedef struct pbProcessStatisticsResult pbProcessStatisticsResult;

/* At creation of a process that keeps statistics; the database holds it until it ends. */
void pb___ProcessStatisticsDbRegisterProcess(pbProcess *prc);
/* At the final run, after the process cleared its schedule and run marks and left its lock:
   adds its counters since creation to its name's past groups. */
void pb___ProcessStatisticsDbUnregisterProcess(pbProcess *prc);
pbProcessStatisticsResult *pb___ProcessStatisticsDbExecuteQuery(pbProcessStatisticsQuery *query);

PB_EXTERN_C_END
