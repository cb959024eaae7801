/* Timestamps: the monotonic clock in signed 64-bit milliseconds, unrelated to calendar time. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* The start of the current process run when called inside one, else the clock's reading. */
PB_INT pbTimestamp(void);

/* The clock's current reading, also inside a process run (timed waits, run statistics). */
PB_INT pb___Timestamp(void);

/* a - b when a is greater than b, else 0. */
PB_INT pbTimestampDiff(PB_INT a, PB_INT b);

PB_EXTERN_C_END
