/* The internal functions of pb_timestamp.h that other libraries' tests bind: the clock's test hook. */
#pragma once

#include "pb/sys/pb_timestamp.h"

PB_EXTERN_C_BEGIN

/* Test hook: moves the monotonic clock forward by milliseconds (never back) and wakes the timer
   thread, so timers due by then fire at once. */
void pb___TimestampDbgAdvance(PB_INT milliseconds);

PB_EXTERN_C_END
