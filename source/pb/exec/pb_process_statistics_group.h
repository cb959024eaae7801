/* Sums of statistics intervals: how many were added, and their runs, latency and run time.
   Sums saturate at PB_INT_MAX. Accumulate copies the caller's group first when it is shared. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/exec/pb_process_statistics_interval.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcessStatisticsGroup pbProcessStatisticsGroup;

pbProcessStatisticsGroup *pbProcessStatisticsGroupCreate(void);
pbProcessStatisticsGroup *pbProcessStatisticsGroupCreateFrom(pbProcessStatisticsGroup *source);

pbStore *pbProcessStatisticsGroupStore(pbProcessStatisticsGroup *group);
/* Null when a key is missing, not an integer or breaks a constraint. */
pbProcessStatisticsGroup *pbProcessStatisticsGroupTryRestore(pbStore *store);

PB_INT pbProcessStatisticsGroupCount(pbProcessStatisticsGroup *group);
PB_INT pbProcessStatisticsGroupExecutions(pbProcessStatisticsGroup *group);
PB_INT pbProcessStatisticsGroupLatencyTotal(pbProcessStatisticsGroup *group);
PB_INT pbProcessStatisticsGroupLatencyMax(pbProcessStatisticsGroup *group);
PB_INT pbProcessStatisticsGroupRuntimeTotal(pbProcessStatisticsGroup *group);
PB_INT pbProcessStatisticsGroupRuntimeMax(pbProcessStatisticsGroup *group);

/* Total divided by executions, truncated; 0 without executions. */
PB_INT pbProcessStatisticsGroupLatencyAverage(pbProcessStatisticsGroup *group);
PB_INT pbProcessStatisticsGroupRuntimeAverage(pbProcessStatisticsGroup *group);

/* Adds one interval: count + 1, totals added, maxima the larger. */
void pbProcessStatisticsGroupAccumulate(pbProcessStatisticsGroup **group, pbProcessStatisticsInterval *interval);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_PROCESS_STATISTICS_GROUP, pbProcessStatisticsGroup, pbProcessStatisticsGroup);
