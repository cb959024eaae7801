/* The internal functions of pb_barrier.h that other libraries bind: a descriptor's wait in place
   of the futex word. */
#pragma once

#include "pb/base/pb_barrier.h"

PB_EXTERN_C_BEGIN

/* A descriptor that a blocked pass may sleep on in the kernel instead of the futex word, so that
   the descriptor's readiness wakes the passing thread itself, with no other thread between. begin
   is asked before each such sleep and names the descriptor and poll events (false: the pass sleeps
   on the word as usual); end follows each sleep begin allowed, with the descriptor's poll events
   (0 when something else woke the pass or its time ran out). */
typedef struct pb___BarrierWaitHook {
    PB_BOOL (*begin)(pbObj *owner, pbBarrier *barrier, int *fd, short *events);
    void (*end)(pbObj *owner, short revents);
} pb___BarrierWaitHook;
/* Offers owner's descriptor to the barrier's passes (owner retained); a second owner at once
   withdraws the offer until every owner has detached. True when owner's descriptor is offered. A
   pass that would not sleep (its time is out) and a blocked barrier's check ask an offered
   descriptor once, without waiting. */
PB_BOOL pb___BarrierAttachWait(pbBarrier *barrier, const pb___BarrierWaitHook *hook, pbObj *owner);
void pb___BarrierDetachWait(pbBarrier *barrier, pbObj *owner);

PB_EXTERN_C_END
