/* Firing the target of a signalable, alertable or timer. */
#include "pb/base/pb_target_private.h"

#include <utility>

#include "pb/base/pb_event_queue_private.h"
#include "pb/exec/pb_process.h"

namespace {

// Clears every slot so that a binding function sets just its own kind afterwards. Nothing is
// released here, so a target that is still bound must be halted first or its references leak.
void init(pb___Target *target)
{
    pb___LockInitialize(&target->lock);
    target->process = nullptr;
    target->barrier = nullptr;
    target->eventQueue = nullptr;
    target->event = nullptr;
    target->signal = nullptr;
    target->alert = nullptr;
    target->func = nullptr;
    target->argument = nullptr;
}

template <class T>
T *retained(T *obj)
{
    return obj ? (T *)pbObjRetain((pbObj *)obj) : nullptr;
}

// Skipping null lets halt pass every slot without knowing which kind was bound, and makes a second
// halt harmless.
template <class T>
void releaseObj(T *obj)
{
    if (obj) pbObjRelease((pbObj *)obj);
}

}  // namespace

extern "C" {

void pb___TargetInitWithProcess(pb___Target *target, pbProcess *prc)
{
    PB_ASSERT(prc);
    init(target);
    target->process = retained(prc);
}

void pb___TargetInitWithBarrier(pb___Target *target, pbBarrier *bar)
{
    PB_ASSERT(bar);
    init(target);
    target->barrier = retained(bar);
}

void pb___TargetInitWithEventQueue(pb___Target *target, pb___EventQueueImplementation *eq, pbObj *evt)
{
    PB_ASSERT(eq);
    PB_ASSERT(evt);
    init(target);
    target->eventQueue = retained(eq);
    target->event = retained(evt);
}

void pb___TargetInitWithSignal(pb___Target *target, pbSignal *sig)
{
    PB_ASSERT(sig);
    init(target);
    target->signal = retained(sig);
}

void pb___TargetInitWithAlert(pb___Target *target, pbAlert *al)
{
    PB_ASSERT(al);
    init(target);
    target->alert = retained(al);
}

// The argument may be null, and sigf then receives null. The function itself carries no reference
// count.
void pb___TargetInitWithSignalFunc(pb___Target *target, pbSignalFunc sigf, pbObj *argument)
{
    PB_ASSERT(sigf);
    init(target);
    target->func = sigf;
    target->argument = retained(argument);
}

// The lock is held during the action, so a concurrent halt waits for it and cannot release the
// object in use. A function target therefore runs under this lock too. Firing clears nothing, so a
// target can fire repeatedly; after a halt no branch matches.
void pb___TargetFire(pb___Target *target)
{
    pb::LockGuard guard(&target->lock);
    if (target->process) {
        pbProcessSchedule(target->process);
    } else if (target->barrier) {
        pbBarrierUnblock(target->barrier);
    } else if (target->eventQueue) {
        pb___EventQueueImpWriteEvent(target->eventQueue, target->event);
    } else if (target->signal) {
        pbSignalAssert(target->signal);
    } else if (target->alert) {
        pbAlertSet(target->alert);
    } else if (target->func) {
        target->func(target->argument);
    }
}

void pb___TargetHalt(pb___Target *target)
{
    // Only carries the pointers out of the locked block; its own lock is neither initialised nor
    // taken.
    pb___Target old;
    {
        pb::LockGuard guard(&target->lock);
        old.process = std::exchange(target->process, nullptr);
        old.barrier = std::exchange(target->barrier, nullptr);
        old.eventQueue = std::exchange(target->eventQueue, nullptr);
        old.event = std::exchange(target->event, nullptr);
        old.signal = std::exchange(target->signal, nullptr);
        old.alert = std::exchange(target->alert, nullptr);
        old.argument = std::exchange(target->argument, nullptr);
        target->func = nullptr;
    }
    // Released outside the lock: a last release may free objects that take locks of their own.
    releaseObj(old.process);
    releaseObj(old.barrier);
    releaseObj(old.eventQueue);
    releaseObj(old.event);
    releaseObj(old.signal);
    releaseObj(old.alert);
    releaseObj(old.argument);
}

// The order matters: halting takes the lock, so the lock can be finalised only afterwards.
void pb___TargetFinalize(pb___Target *target)
{
    pb___TargetHalt(target);
    pb___LockFinalize(&target->lock);
}

}  // extern "C"
