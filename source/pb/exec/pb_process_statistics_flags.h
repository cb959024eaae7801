/* Statistics query flags: what a statistics query reports. FAMILIES is needed by every other
   flag; each reset flag needs the flag it resets. The three PROCESSES_INTERVAL flags are also
   the flags pbProcessTryGatherStatistics takes. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_PROCESS_STATISTICS_FLAG_FAMILIES ((PB_INT)1)
#define PB_PROCESS_STATISTICS_FLAG_GROUP_PAST ((PB_INT)2)
#define PB_PROCESS_STATISTICS_FLAG_GROUP_PAST_SINCE_RESET ((PB_INT)4)
#define PB_PROCESS_STATISTICS_FLAG_GROUP_PAST_SINCE_RESET_RESET ((PB_INT)8)
#define PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_CREATION ((PB_INT)16)
#define PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_RESET ((PB_INT)32)
#define PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_RESET_RESET ((PB_INT)64)
#define PB_PROCESS_STATISTICS_FLAG_PROCESSES ((PB_INT)128)
#define PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_CREATION ((PB_INT)256)
#define PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET ((PB_INT)512)
#define PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET_RESET ((PB_INT)1024)

/* All eleven. */
#define PB_PROCESS_STATISTICS_FLAGS_ALL ((PB_INT)2047)

/* 0 without FAMILIES; a flag whose prerequisite is missing is dropped; unnamed bits are dropped. */
PB_INT pbProcessStatisticsFlagsNormalize(PB_INT flags);
PB_INT pbProcessStatisticsFlagsFromString(pbString *pbs);
pbString *pbProcessStatisticsFlagsToString(PB_INT flags);

PB_EXTERN_C_END
