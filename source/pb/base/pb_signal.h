/* Signals: one-shot latches. Once asserted a signal stays asserted, releases its waiters and
   fires every registration once; registrations made afterwards fire at once. */
#pragma once

#include "pb/base/pb_barrier.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignal pbSignal;
typedef struct pbAlert pbAlert;
typedef struct pbSignalable pbSignalable;

/* The function target of signalables, alertables and timers. */
typedef void (*pbSignalFunc)(pbObj *argument);

pbSignal *pbSignalCreate(void);
PB_BOOL pbSignalAsserted(pbSignal *sig);
void pbSignalAssert(pbSignal *sig);
void pbSignalWait(pbSignal *sig);
/* True if the signal is or becomes asserted within millisec (-1: without limit). */
PB_BOOL pbSignalWaitTimed(pbSignal *sig, PB_INT millisec);

void pbSignalAddSignalable(pbSignal *sig, pbSignalable *sigb);
void pbSignalDelSignalable(pbSignal *sig, pbSignalable *sigb);
void pbSignalAddSignal(pbSignal *sig, pbSignal *chainedSignal);
void pbSignalDelSignal(pbSignal *sig, pbSignal *chainedSignal);
void pbSignalAddAlert(pbSignal *sig, pbAlert *al);
void pbSignalDelAlert(pbSignal *sig, pbAlert *al);
void pbSignalAddBarrier(pbSignal *sig, pbBarrier *waitBarrier);
void pbSignalDelBarrier(pbSignal *sig, pbBarrier *waitBarrier);
/* False once asserted; else whether anything is registered (waiters do not count). */
PB_BOOL pbSignalHasSignalables(pbSignal *sig);

/* Block the calling thread until sig (may be null: never) is asserted or the time runs out. */
void pbSleep(pbSignal *sig);
PB_BOOL pbSleepTimed(pbSignal *sig, PB_INT millisec);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_SIGNAL, pbSignal, pbSignal);
