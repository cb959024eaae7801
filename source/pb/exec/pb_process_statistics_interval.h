/* The counters of one process over one interval of the monotonic millisecond clock: runs,
   latency (from schedule request to start of run) and run time. Immutable. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/exec/pb_exec_process_stats.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcessStatisticsInterval pbProcessStatisticsInterval;

pbStore *pbProcessStatisticsIntervalStore(pbProcessStatisticsInterval *interval);
/* Null when a key is missing, not an integer or breaks a constraint. */
pbProcessStatisticsInterval *pbProcessStatisticsIntervalTryRestore(pbStore *store);

PB_INT pbProcessStatisticsIntervalBeginTimestamp(pbProcessStatisticsInterval *interval);
PB_INT pbProcessStatisticsIntervalEndTimestamp(pbProcessStatisticsInterval *interval);
PB_INT pbProcessStatisticsIntervalExecutions(pbProcessStatisticsInterval *interval);
PB_INT pbProcessStatisticsIntervalLatencyTotal(pbProcessStatisticsInterval *interval);
PB_INT pbProcessStatisticsIntervalLatencyMax(pbProcessStatisticsInterval *interval);
PB_INT pbProcessStatisticsIntervalRuntimeTotal(pbProcessStatisticsInterval *interval);
PB_INT pbProcessStatisticsIntervalRuntimeMax(pbProcessStatisticsInterval *interval);

/* Total divided by executions, truncated; 0 without executions. */
PB_INT pbProcessStatisticsIntervalLatencyAverage(pbProcessStatisticsInterval *interval);
PB_INT pbProcessStatisticsIntervalRuntimeAverage(pbProcessStatisticsInterval *interval);
/* The plain count for an interval shorter than a second, else rounded runs per second. */
PB_INT pbProcessStatisticsIntervalExecutionsPerSecond(pbProcessStatisticsInterval *interval);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_PROCESS_STATISTICS_INTERVAL, pbProcessStatisticsInterval, pbProcessStatisticsInterval);
