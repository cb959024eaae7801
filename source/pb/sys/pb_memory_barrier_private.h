/* The heavy side of an asymmetric barrier: a thread that runs some path very often orders its stores
   and loads there with no fence at all (a compiler barrier only), and a thread that must be sure
   what that path did makes every thread of the process pass a full barrier instead. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* Whether pb___MemoryBarrierHeavy works here; asked once, the answer holds for the process. */
PB_BOOL pb___MemoryBarrierHeavyAvailable(void);

/* Every running thread of the process passes a full memory barrier before this returns; one
   that is not running passes one when it is scheduled. Only when pb___MemoryBarrierHeavyAvailable. */
void pb___MemoryBarrierHeavy(void);

PB_EXTERN_C_END
