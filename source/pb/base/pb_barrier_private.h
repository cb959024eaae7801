/* The internal functions and object layout of pb_barrier.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/base/pb_barrier.h"

PB_EXTERN_C_BEGIN

void pb___BarrierDbgSetWaitFunc(pb___BarrierDbgWaitFunc func);

typedef struct pbBarrier {
    pbObj obj;
    int32_t open;      // the futex word: 0 blocked, 1 passable
    int32_t sleepers;  // threads in or about to enter a futex wait
} pbBarrier;

PB_EXTERN_C_END
