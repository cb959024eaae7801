/* The one target that a signalable, an alertable (and a timer) is bound to, and how it
   is fired. Exactly one of process, barrier, event queue with event, signal, alert or function
   with argument is set; every object held is retained. Halting clears them all, so a halted
   target fires nothing. */
#pragma once

#include "pb/base/pb_alert.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_signal.h"
#include "pb/sys/pb_lock.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcess pbProcess;
typedef struct pb___EventQueueImplementation pb___EventQueueImplementation;

typedef struct pb___Target {
    pb___Lock lock;
    pbProcess *process;
    pbBarrier *barrier;
    pb___EventQueueImplementation *eventQueue;
    pbObj *event;
    pbSignal *signal;
    pbAlert *alert;
    pbSignalFunc func;
    pbObj *argument;
} pb___Target;

/* Initialises the lock and binds the target; each object is retained, argument may be null. */
void pb___TargetInitWithProcess(pb___Target *target, pbProcess *prc);
void pb___TargetInitWithBarrier(pb___Target *target, pbBarrier *bar);
void pb___TargetInitWithEventQueue(pb___Target *target, pb___EventQueueImplementation *eq, pbObj *evt);
void pb___TargetInitWithSignal(pb___Target *target, pbSignal *sig);
void pb___TargetInitWithAlert(pb___Target *target, pbAlert *al);
void pb___TargetInitWithSignalFunc(pb___Target *target, pbSignalFunc sigf, pbObj *argument);

/* Acts on the target under its lock. */
void pb___TargetFire(pb___Target *target);
/* Releases and clears the target. */
void pb___TargetHalt(pb___Target *target);
/* Halts and finalises the lock. */
void pb___TargetFinalize(pb___Target *target);

PB_EXTERN_C_END
