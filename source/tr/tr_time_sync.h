/* Time synchronisation: pairs of (monotonic timestamp, calendar time, local offset) handed to the
   trace system, one at start-up and then whenever a check every 6000 ms finds the calendar clock
   more than 3 s away from where the monotonic clock puts it, or the local offset changed. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

typedef struct pbTime pbTime;

/* Test hooks. The three clocks (the monotonic clock, the calendar clock and the local offset;
   all null: the system's) are set together, and a synchronisation from the new clocks is sent at
   once. While test clocks are set, the timed checks only reschedule themselves and the test makes
   each check with tr___TimeSyncDbgCheck, which returns whether it sent a synchronisation. */
typedef PB_INT (*tr___TimeSyncDbgTimestampFunc)(void);
typedef pbTime *(*tr___TimeSyncDbgTimeNowFunc)(void);
typedef PB_INT (*tr___TimeSyncDbgUtcOffsetFunc)(void);

PB_EXTERN_C_END
