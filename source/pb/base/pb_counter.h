/* Counters: a non-negative count on which a thread can wait until it drops to zero. */
#pragma once

#include "pb/base/pb_barrier.h"
#include "pb/base/pb_monitor.h"

PB_EXTERN_C_BEGIN

typedef struct pbCounter pbCounter;

pbCounter *pbCounterCreate(void);
PB_INT pbCounterValue(pbCounter *ctr);
void pbCounterIncrement(pbCounter *ctr);
void pbCounterDecrement(pbCounter *ctr);
void pbCounterWaitZero(pbCounter *ctr);
/* True if the value was or became 0 within millisec (-1: without limit). */
PB_BOOL pbCounterWaitZeroTimed(pbCounter *ctr, PB_INT millisec);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_COUNTER, pbCounter, pbCounter);
