/* Flags of a scheduler client's request. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef PB_INT csSchedulerScheduleFlags;

/* Without a free slot in the window, grant a random time inside it without reserving. */
#define CS_SCHEDULER_SCHEDULE_FLAG_FORCE ((csSchedulerScheduleFlags)1)

csSchedulerScheduleFlags csSchedulerScheduleFlagsNormalize(csSchedulerScheduleFlags flags);
csSchedulerScheduleFlags csSchedulerScheduleFlagsFromString(pbString *text);
pbString *csSchedulerScheduleFlagsToString(csSchedulerScheduleFlags flags);

PB_EXTERN_C_END
