/* The internal functions of pb_timestamp.h that other libraries' tests bind: the clock's test hook. */
#pragma once

#include "pb/sys/pb_timestamp.h"

PB_EXTERN_C_BEGIN

/* Test hook: moves the monotonic clock forward by milliseconds (never back) and wakes the timer
   thread, so timers due by then fire at once. */
void pb___TimestampDbgAdvance(PB_INT milliseconds);
/* Test hook: while held, the monotonic clock stands still but for pb___TimestampDbgAdvance, so a
   timer fires when the test moves the clock and never because the machine was slow. Let go, the
   clock reads the real time again (plus what was advanced): it never goes back. */
void pb___TimestampDbgHold(PB_BOOL hold);

PB_EXTERN_C_END
