/* The statistics snapshot of one process: who it is, where it runs, when it was captured and
   created, whether it waits or runs, and optionally its counters since creation and since its
   last reset. Changed only through DelExtraInformation, which copies a shared snapshot first. */
#pragma once

#include "pb/base/pb_identifier.h"
#include "pb/base/pb_store.h"
#include "pb/exec/pb_process_statistics_interval.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcessStatistics pbProcessStatistics;

pbStore *pbProcessStatisticsStore(pbProcessStatistics *statistics);
/* Null when any key is missing or invalid. */
pbProcessStatistics *pbProcessStatisticsTryRestore(pbStore *store);

pbIdentifier *pbProcessStatisticsIdentifier(pbProcessStatistics *statistics);
pbString *pbProcessStatisticsDomainName(pbProcessStatistics *statistics);
PB_INT pbProcessStatisticsThreadHint(pbProcessStatistics *statistics);
PB_INT pbProcessStatisticsCaptureTimestamp(pbProcessStatistics *statistics);
PB_INT pbProcessStatisticsCreationTimestamp(pbProcessStatistics *statistics);
/* -1 when absent. */
PB_INT pbProcessStatisticsScheduledSinceTimestamp(pbProcessStatistics *statistics);
PB_INT pbProcessStatisticsExecutingSinceTimestamp(pbProcessStatistics *statistics);
/* Null when absent. */
pbProcessStatisticsInterval *pbProcessStatisticsIntervalSinceCreation(pbProcessStatistics *statistics);
pbProcessStatisticsInterval *pbProcessStatisticsIntervalSinceReset(pbProcessStatistics *statistics);

PB_BOOL pbProcessStatisticsHasScheduledSinceTimestamp(pbProcessStatistics *statistics);
PB_BOOL pbProcessStatisticsHasExecutingSinceTimestamp(pbProcessStatistics *statistics);
PB_BOOL pbProcessStatisticsHasIntervalSinceCreation(pbProcessStatistics *statistics);
PB_BOOL pbProcessStatisticsHasIntervalSinceReset(pbProcessStatistics *statistics);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_PROCESS_STATISTICS, pbProcessStatistics, pbProcessStatistics);
