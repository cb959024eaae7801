/* The internal functions of pb_barrier.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_barrier.h"

PB_EXTERN_C_BEGIN

void pb___BarrierDbgSetWaitFunc(pb___BarrierDbgWaitFunc func);

PB_EXTERN_C_END
