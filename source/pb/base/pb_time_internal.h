/* The internal functions of pb_time.h that other libraries' tests bind: the calendar clock's test
   hook. */
#pragma once

#include "pb/base/pb_time.h"

PB_EXTERN_C_BEGIN

/* Test hook: the calendar clock of pbTimeNow and pbTimeSetNow (null: the system's). */
typedef pbTime *(*pb___TimeDbgNowFunc)(void);
void pb___TimeDbgSetNowFunc(pb___TimeDbgNowFunc func);

PB_EXTERN_C_END
