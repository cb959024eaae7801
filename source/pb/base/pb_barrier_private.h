/* The internal functions and object layout of pb_barrier.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/base/pb_barrier.h"

PB_EXTERN_C_BEGIN

void pb___BarrierDbgSetWaitFunc(pb___BarrierDbgWaitFunc func);

typedef struct pbBarrier {
    pbObj obj;
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    int32_t open;
} pbBarrier;

PB_EXTERN_C_END
