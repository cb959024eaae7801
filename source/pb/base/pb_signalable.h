/* Signalables: a registration with signals, bound at creation to one target that is fired when
   the signal is asserted. Signals keep the implementation object, so a registration does not
   keep the public object alive; freeing it silences the target. */
#pragma once

#include "pb/base/pb_signal.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcess pbProcess;
typedef struct pbEventQueue pbEventQueue;
typedef struct pb___SignalableImplementation pb___SignalableImplementation;

pbSignalable *pbSignalableCreateWithProcess(pbProcess *prc);
pbSignalable *pbSignalableCreateWithBarrier(pbBarrier *bar);
pbSignalable *pbSignalableCreateWithEventQueue(pbEventQueue *eq, pbObj *evt);
pbSignalable *pbSignalableCreateWithSignal(pbSignal *sig);
pbSignalable *pbSignalableCreateWithAlert(pbAlert *al);
pbSignalable *pbSignalableCreateWithSignalFunc(pbSignalFunc sigf, pbObj *argument);

/* Fires the target at once, without a signal. */
void pb___SignalableSignal(pbSignalable *sigb);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_SIGNALABLE, pbSignalable, pbSignalable);
