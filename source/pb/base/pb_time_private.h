/* The internal functions of pb_time.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_time.h"

PB_EXTERN_C_BEGIN

/* The process start time, from the runtime's start-up to its shutdown (null outside). */
pbTime *pb___TimeStarted(void);

/* Test hook: the calendar clock of pbTimeNow and pbTimeSetNow (null: the system's). */
typedef pbTime *(*pb___TimeDbgNowFunc)(void);
void pb___TimeDbgSetNowFunc(pb___TimeDbgNowFunc func);

PB_EXTERN_C_END
