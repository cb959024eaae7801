/* Alertables: the public object of a registration with alerts (see pb_target_holder.h). */
#include "pb/base/pb_alertable.h"

#include "pb/base/pb_alertable_private.h"
#include "pb/base/pb_target_holder_private.h"

// Pairs the public object with one implementation and leaves creation, firing and freeing to
// pb::TargetHolder. An alert gets the implementation through pb___AlertableImp and keeps that, not
// the pbAlertable; pb___AlertableAlert fires the same target without an alert.
struct pbAlertable {
    pbObj obj;
    pb___AlertableImplementation *imp;
};

// Needed ahead of PB_TYPE_DEFINE, because Holder takes pbAlertableCreateObj as a template argument
// and the type definition in turn names Holder::free.
PB_TYPE_CREATE_DECLARE(pbAlertable, pbAlertable);

namespace {

using Holder = pb::TargetHolder<pbAlertable, pb___AlertableImplementation, pbAlertableCreateObj, pb___AlertableImpCreate>;

}  // namespace

PB_TYPE_DEFINE(pb, PB_ALERTABLE, pbAlertable, pbAlertable, Holder::free, nullptr, nullptr);

extern "C" {

pbAlertable *pbAlertableCreateWithProcess(pbProcess *prc) { return Holder::withProcess(prc); }
pbAlertable *pbAlertableCreateWithBarrier(pbBarrier *bar) { return Holder::withBarrier(bar); }
pbAlertable *pbAlertableCreateWithEventQueue(pbEventQueue *eq, pbObj *evt) { return Holder::withEventQueue(eq, evt); }
pbAlertable *pbAlertableCreateWithSignal(pbSignal *sig) { return Holder::withSignal(sig); }
pbAlertable *pbAlertableCreateWithAlert(pbAlert *al) { return Holder::withAlert(al); }
pbAlertable *pbAlertableCreateWithSignalFunc(pbSignalFunc sigf, pbObj *argument) { return Holder::withSignalFunc(sigf, argument); }
pb___AlertableImplementation *pb___AlertableImp(pbAlertable *alb) { return Holder::imp(alb); }
void pb___AlertableAlert(pbAlertable *alb) { Holder::fire(alb); }

pbBarrier *pb___AlertableBarrier(pbAlertable *alb)
{
    PB_ASSERT(alb);
    pb___Target *target = &alb->imp->target;
    pb::LockGuard guard(&target->lock);
    // Retained while the target's lock is still held, so the barrier cannot be dropped between the
    // read and the retain; the caller has to release it.
    return target->barrier ? (pbBarrier *)pbObjRetain((pbObj *)target->barrier) : nullptr;
}

}  // extern "C"
