/* Alertables: the public object holds the implementation that alerts keep; freeing it halts
   the implementation, so registrations that outlive it fire nothing. */
#include "pb/base/pb_alertable.h"

#include "pb/base/pb_event_queue_imp.h"
#include "pb/base/pb_alertable_imp.h"
#include "pb/runtime/pb_ref.h"

struct pbAlertable {
    pbObj obj;
    pb___AlertableImplementation *imp;
};

PB_TYPE_CREATE_DECLARE(pbAlertable, pbAlertable)

namespace {

void alertableFree(pbObj *obj)
{
    pbAlertable *alb = (pbAlertable *)obj;
    pb___AlertableImpHalt(alb->imp);
    pb___AlertableImpRelease(alb->imp);
}

/* Takes over a freshly bound implementation. */
pbAlertable *create(pb___AlertableImplementation *imp)
{
    pbAlertable *alb = pbAlertableCreateObj();
    alb->imp = imp;
    return alb;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_ALERTABLE, pbAlertable, pbAlertable, alertableFree, nullptr, nullptr)

extern "C" {

pbAlertable *pbAlertableCreateWithProcess(pbProcess *prc)
{
    PB_ASSERT(prc);
    pb___AlertableImplementation *imp = pb___AlertableImpCreate();
    pb___TargetInitWithProcess(&imp->target, prc);
    return create(imp);
}

pbAlertable *pbAlertableCreateWithBarrier(pbBarrier *bar)
{
    PB_ASSERT(bar);
    pb___AlertableImplementation *imp = pb___AlertableImpCreate();
    pb___TargetInitWithBarrier(&imp->target, bar);
    return create(imp);
}

pbAlertable *pbAlertableCreateWithEventQueue(pbEventQueue *eq, pbObj *evt)
{
    PB_ASSERT(eq);
    PB_ASSERT(evt);
    auto eqImp = pb::adopt(pb___EventQueueImp(eq));
    pb___AlertableImplementation *imp = pb___AlertableImpCreate();
    pb___TargetInitWithEventQueue(&imp->target, eqImp.get(), evt);
    return create(imp);
}

pbAlertable *pbAlertableCreateWithSignal(pbSignal *sig)
{
    PB_ASSERT(sig);
    pb___AlertableImplementation *imp = pb___AlertableImpCreate();
    pb___TargetInitWithSignal(&imp->target, sig);
    return create(imp);
}

pbAlertable *pbAlertableCreateWithAlert(pbAlert *al)
{
    PB_ASSERT(al);
    pb___AlertableImplementation *imp = pb___AlertableImpCreate();
    pb___TargetInitWithAlert(&imp->target, al);
    return create(imp);
}

pbAlertable *pbAlertableCreateWithSignalFunc(pbSignalFunc sigf, pbObj *argument)
{
    PB_ASSERT(sigf);
    pb___AlertableImplementation *imp = pb___AlertableImpCreate();
    pb___TargetInitWithSignalFunc(&imp->target, sigf, argument);
    return create(imp);
}

pb___AlertableImplementation *pb___AlertableImp(pbAlertable *alb)
{
    PB_ASSERT(alb);
    return pb___AlertableImpRetain(alb->imp);
}

void pb___AlertableAlert(pbAlertable *alb)
{
    PB_ASSERT(alb);
    pb___AlertableImpFire(alb->imp);
}

}  // extern "C"
