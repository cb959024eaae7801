/* The internal functions of pb_time.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_time_internal.h"

PB_EXTERN_C_BEGIN

/* The process start time, from the runtime's start-up to its shutdown (null outside). */
pbTime *pb___TimeStarted(void);

PB_EXTERN_C_END
