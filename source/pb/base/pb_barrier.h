/* Barriers: a gate on which plain threads block until another thread unblocks it. */
#pragma once

#include <pthread.h>

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbBarrier pbBarrier;

/* blocked true: created blocked; false: passable. */
pbBarrier *pbBarrierCreate(PB_BOOL blocked);
PB_BOOL pbBarrierIsBlocked(pbBarrier *barrier);
void pbBarrierPass(pbBarrier *barrier);
/* Waits at most millisec (-1: without limit); true when the barrier was or became unblocked. */
PB_BOOL pbBarrierPassTimed(pbBarrier *barrier, PB_INT millisec);
void pbBarrierBlock(pbBarrier *barrier);
void pbBarrierUnblock(pbBarrier *barrier);

/* Test hook: called with the length in milliseconds of every single wait of a timed pass. */
typedef void (*pb___BarrierDbgWaitFunc)(PB_INT millisec);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_BARRIER, pbBarrier, pbBarrier);
