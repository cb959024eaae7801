/* The internal functions of pb_process_statistics.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/exec/pb_process_statistics.h"

PB_EXTERN_C_BEGIN

/* scheduledSince and executingSince: -1 for none; the intervals may be null. A value outside its
   constraint aborts. */
pbProcessStatistics *pb___ProcessStatisticsCreate(pbIdentifier *identifier, pbString *domainName, PB_INT threadHint,
                                                  PB_INT captureTimestamp, PB_INT creationTimestamp,
                                                  PB_INT scheduledSinceTimestamp, PB_INT executingSinceTimestamp,
                                                  pbProcessStatisticsInterval *intervalSinceCreation,
                                                  pbProcessStatisticsInterval *intervalSinceReset);
pbProcessStatistics *pb___ProcessStatisticsCreateFrom(pbProcessStatistics *source);

/* Drops the intervals the query flags do not ask for (PROCESSES_INTERVAL_SINCE_CREATION,
   PROCESSES_INTERVAL_SINCE_RESET). */
void pb___ProcessStatisticsDelExtraInformation(pbProcessStatistics **statistics, PB_INT flags);

PB_EXTERN_C_END
