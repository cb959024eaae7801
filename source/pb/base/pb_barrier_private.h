/* The internal functions and object layout of pb_barrier.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/base/pb_barrier_internal.h"
#include "pb/sys/pb_lock.h"

PB_EXTERN_C_BEGIN

void pb___BarrierDbgSetWaitFunc(pb___BarrierDbgWaitFunc func);

typedef struct pbBarrier {
    pbObj obj;
    int32_t open;        // the futex word: 0 blocked, 1 passable
    int32_t sleepers;    // threads in or about to enter a futex wait
    int32_t fdSleepers;  // threads in or about to enter a descriptor wait
    int eventFd;         // wakes descriptor waiters; made at the first such wait
    pb___Lock hookLock;  // guards the four fields below
    const pb___BarrierWaitHook *hook;
    pbObj *hookOwner;  // null while two owners are attached
    PB_INT hookCount;
} pbBarrier;

PB_EXTERN_C_END
