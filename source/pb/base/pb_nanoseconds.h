/* Nanosecond counts to and from milliseconds. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

#define PB_NANOSECONDS_OK(nanoseconds) ((nanoseconds) >= 0)

/* milliseconds * 1000000, or -1 when that does not fit. */
PB_INT pbNanosecondsTryConvertFromMilliseconds(PB_INT milliseconds);
/* milliseconds * 1000000, clamped to PB_INT_MAX. */
PB_INT pbNanosecondsConvertFromMillisecondsSaturating(PB_INT milliseconds);
/* Rounded down and up. */
PB_INT pbNanosecondsConvertToMillisecondsTruncate(PB_INT nanoseconds);
PB_INT pbNanosecondsConvertToMillisecondsExtend(PB_INT nanoseconds);

PB_EXTERN_C_END
