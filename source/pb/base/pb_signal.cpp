/* Signals. Assertion fires every registration under the signal's lock, in a fixed order:
   signalables, chained signals, alerts, barriers; each kind the direct slot first. */
#include "pb/base/pb_signal.h"

#include <utility>

#include "pb/base/pb_alert.h"
#include "pb/base/pb_obj_set_private.h"
#include "pb/base/pb_signalable_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_lock.h"

// A signal is a flag that goes from 0 to 1 once, together with the objects to act on when it does.
// Registrations wait in four sets, and threads wait on one shared barrier that the first waiter
// creates. pbSignalAssert flips the flag, opens the barrier and empties the sets while it holds
// the lock. Adding, removing and waiting take the same lock, so a registration is either in a set
// before the flip or fired by the call that adds it. pbSleepTimed builds on this by chaining a
// signal of its own.
struct pbSignal {
    pbObj obj;
    pb___Lock lock;
    int32_t asserted;
    pbBarrier *waitBarrier;
    pb::RegistrationSet signalables;
    pb::RegistrationSet signals;
    pb::RegistrationSet alerts;
    pb::RegistrationSet barriers;
};

namespace {

using SetMember = pb::RegistrationSet pbSignal::*;

bool isAsserted(pbSignal *sig) { return __atomic_load_n(&sig->asserted, __ATOMIC_ACQUIRE) != 0; }

void fireSignalable(pbObj *obj) { pb___SignalableImpFire((pb___SignalableImplementation *)obj); }
// Runs under the lock of the signal being asserted and takes the chained signal's lock in turn, so
// locks nest in the direction of the chain.
void fireSignal(pbObj *obj) { pbSignalAssert((pbSignal *)obj); }
void fireAlert(pbObj *obj) { pbAlertSet((pbAlert *)obj); }
void fireBarrier(pbObj *obj) { pbBarrierUnblock((pbBarrier *)obj); }

/* An asserted signal fires a new registration at once instead of keeping it. */
void addRegistration(pbSignal *sig, SetMember set, pbObj *obj, void (*fire)(pbObj *))
{
    // The test and the add must share one lock hold. If pbSignalAssert came between them, it would
    // empty the sets first and the late entry would stay there unfired.
    pb::LockGuard guard(&sig->lock);
    if (isAsserted(sig)) fire(obj);
    else pb::registrationSetAdd(&(sig->*set), obj);
}

void delRegistration(pbSignal *sig, SetMember set, pbObj *obj)
{
    pb::LockGuard guard(&sig->lock);
    pb::registrationSetDel(&(sig->*set), obj);
}

void signalFree(pbObj *obj)
{
    pbSignal *sig = (pbSignal *)obj;
    // Null if nobody has waited or the signal was asserted, as pbSignalAssert moves the reference
    // out. Registrations still in the sets are dropped without firing.
    if (sig->waitBarrier) pbBarrierRelease(sig->waitBarrier);
    pb::registrationSetClear(&sig->signalables);
    pb::registrationSetClear(&sig->signals);
    pb::registrationSetClear(&sig->alerts);
    pb::registrationSetClear(&sig->barriers);
    pb___LockFinalize(&sig->lock);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_SIGNAL, pbSignal, pbSignal, signalFree, nullptr, nullptr);

extern "C" {

pbSignal *pbSignalCreate(void)
{
    pbSignal *sig = pbSignalCreateObj();
    pb___LockInitialize(&sig->lock);
    sig->signalables = pb::RegistrationSet{};
    sig->signals = pb::RegistrationSet{};
    sig->alerts = pb::RegistrationSet{};
    sig->barriers = pb::RegistrationSet{};
    return sig;
}

PB_BOOL pbSignalAsserted(pbSignal *sig)
{
    PB_ASSERT(sig);
    // May be true while targets are still being fired, because pbSignalAssert sets the flag before
    // it runs them.
    return isAsserted(sig);
}

void pbSignalAssert(pbSignal *sig)
{
    PB_ASSERT(sig);
    pb::RegistrationSet fired[4];
    pb::Ref<pbBarrier> waitBarrier;
    {
        pb::LockGuard guard(&sig->lock);
        int32_t expected = 0;
        // One caller changes 0 to 1. A concurrent caller on another thread waits for the lock
        // first, so it returns here after the first one has fired the targets.
        if (!__atomic_compare_exchange_n(&sig->asserted, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return;
        // The signal's reference moves to a local declared outside the block, so it is released
        // after the lock. Waiting threads hold references of their own.
        waitBarrier = pb::adopt(std::exchange(sig->waitBarrier, nullptr));
        if (waitBarrier) pbBarrierUnblock(waitBarrier.get());
        fired[0] = pb::registrationSetTake(&sig->signalables);
        fired[1] = pb::registrationSetTake(&sig->signals);
        fired[2] = pb::registrationSetTake(&sig->alerts);
        fired[3] = pb::registrationSetTake(&sig->barriers);
        pb::registrationSetForEach(fired[0], fireSignalable);
        pb::registrationSetForEach(fired[1], fireSignal);
        pb::registrationSetForEach(fired[2], fireAlert);
        pb::registrationSetForEach(fired[3], fireBarrier);
    }
    // Dropped after the lock is given back: a last release may take other locks.
    for (pb::RegistrationSet &set : fired) pb::registrationSetClear(&set);
}

void pbSignalWait(pbSignal *sig)
{
    PB_ASSERT(sig);
    pb::Ref<pbBarrier> waitBarrier;
    {
        pb::LockGuard guard(&sig->lock);
        if (isAsserted(sig)) return;
        if (!sig->waitBarrier) sig->waitBarrier = pbBarrierCreate(PB_TRUE);
        // The waiter needs its own reference, because pbSignalAssert gives up the signal's one
        // once it has unblocked the barrier.
        waitBarrier = pb::retain(sig->waitBarrier);
    }
    // Passed outside the lock, since pbSignalAssert needs that lock to unblock the barrier.
    pbBarrierPass(waitBarrier.get());
}

PB_BOOL pbSignalWaitTimed(pbSignal *sig, PB_INT millisec)
{
    PB_ASSERT(sig);
    pb::Ref<pbBarrier> waitBarrier;
    {
        pb::LockGuard guard(&sig->lock);
        if (isAsserted(sig)) return PB_TRUE;
        if (!sig->waitBarrier) sig->waitBarrier = pbBarrierCreate(PB_TRUE);
        waitBarrier = pb::retain(sig->waitBarrier);
    }
    return pbBarrierPassTimed(waitBarrier.get(), millisec);
}

void pbSignalAddSignalable(pbSignal *sig, pbSignalable *sigb)
{
    PB_ASSERT(sig);
    PB_ASSERT(sigb);
    auto imp = pb::adopt(pb___SignalableImp(sigb));
    addRegistration(sig, &pbSignal::signalables, imp.obj(), fireSignalable);
}

void pbSignalDelSignalable(pbSignal *sig, pbSignalable *sigb)
{
    PB_ASSERT(sig);
    PB_ASSERT(sigb);
    // The set holds the implementation object, so the removal has to look for that and not for
    // sigb.
    auto imp = pb::adopt(pb___SignalableImp(sigb));
    delRegistration(sig, &pbSignal::signalables, imp.obj());
}

void pbSignalAddSignal(pbSignal *sig, pbSignal *chainedSignal)
{
    PB_ASSERT(sig);
    PB_ASSERT(chainedSignal);
    addRegistration(sig, &pbSignal::signals, &chainedSignal->obj, fireSignal);
}

void pbSignalDelSignal(pbSignal *sig, pbSignal *chainedSignal)
{
    PB_ASSERT(sig);
    PB_ASSERT(chainedSignal);
    delRegistration(sig, &pbSignal::signals, &chainedSignal->obj);
}

void pbSignalAddAlert(pbSignal *sig, pbAlert *al)
{
    PB_ASSERT(sig);
    PB_ASSERT(al);
    addRegistration(sig, &pbSignal::alerts, pbAlertObj(al), fireAlert);
}

void pbSignalDelAlert(pbSignal *sig, pbAlert *al)
{
    PB_ASSERT(sig);
    PB_ASSERT(al);
    delRegistration(sig, &pbSignal::alerts, pbAlertObj(al));
}

void pbSignalAddBarrier(pbSignal *sig, pbBarrier *waitBarrier)
{
    PB_ASSERT(sig);
    PB_ASSERT(waitBarrier);
    addRegistration(sig, &pbSignal::barriers, pbBarrierObj(waitBarrier), fireBarrier);
}

void pbSignalDelBarrier(pbSignal *sig, pbBarrier *waitBarrier)
{
    PB_ASSERT(sig);
    PB_ASSERT(waitBarrier);
    delRegistration(sig, &pbSignal::barriers, pbBarrierObj(waitBarrier));
}

PB_BOOL pbSignalHasSignalables(pbSignal *sig)
{
    PB_ASSERT(sig);
    pb::LockGuard guard(&sig->lock);
    if (isAsserted(sig)) return PB_FALSE;
    return !pb::registrationSetEmpty(sig->signalables) || !pb::registrationSetEmpty(sig->signals) ||
           !pb::registrationSetEmpty(sig->alerts) || !pb::registrationSetEmpty(sig->barriers);
}

void pbSleep(pbSignal *sig)
{
    pbSleepTimed(sig, -1);
}

PB_BOOL pbSleepTimed(pbSignal *sig, PB_INT millisec)
{
    // The wait is on a private signal, so a null sig works too: nothing asserts own then, and the
    // call ends by the time limit or, with -1, not at all.
    auto own = pb::adopt(pbSignalCreate());
    if (sig) pbSignalAddSignal(sig, own.get());
    PB_BOOL result = pbSignalWaitTimed(own.get(), millisec);
    // Needed after a timeout, when sig would otherwise keep own registered. After an assertion the
    // set has already been emptied.
    if (sig) pbSignalDelSignal(sig, own.get());
    return result;
}

}  // extern "C"
