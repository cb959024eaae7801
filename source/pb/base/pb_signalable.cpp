/* Signalables: the public object holds the implementation that signals keep; freeing it halts
   the implementation, so registrations that outlive it fire nothing. */
#include "pb/base/pb_signalable.h"

#include "pb/base/pb_event_queue_imp.h"
#include "pb/base/pb_signalable_imp.h"
#include "pb/runtime/pb_ref.h"

struct pbSignalable {
    pbObj obj;
    pb___SignalableImplementation *imp;
};

PB_TYPE_CREATE_DECLARE(pbSignalable, pbSignalable)

namespace {

void signalableFree(pbObj *obj)
{
    pbSignalable *sigb = (pbSignalable *)obj;
    pb___SignalableImpHalt(sigb->imp);
    pb___SignalableImpRelease(sigb->imp);
}

/* Takes over a freshly bound implementation. */
pbSignalable *create(pb___SignalableImplementation *imp)
{
    pbSignalable *sigb = pbSignalableCreateObj();
    sigb->imp = imp;
    return sigb;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_SIGNALABLE, pbSignalable, pbSignalable, signalableFree, nullptr, nullptr)

extern "C" {

pbSignalable *pbSignalableCreateWithProcess(pbProcess *prc)
{
    PB_ASSERT(prc);
    pb___SignalableImplementation *imp = pb___SignalableImpCreate();
    pb___TargetInitWithProcess(&imp->target, prc);
    return create(imp);
}

pbSignalable *pbSignalableCreateWithBarrier(pbBarrier *bar)
{
    PB_ASSERT(bar);
    pb___SignalableImplementation *imp = pb___SignalableImpCreate();
    pb___TargetInitWithBarrier(&imp->target, bar);
    return create(imp);
}

pbSignalable *pbSignalableCreateWithEventQueue(pbEventQueue *eq, pbObj *evt)
{
    PB_ASSERT(eq);
    PB_ASSERT(evt);
    auto eqImp = pb::adopt(pb___EventQueueImp(eq));
    pb___SignalableImplementation *imp = pb___SignalableImpCreate();
    pb___TargetInitWithEventQueue(&imp->target, eqImp.get(), evt);
    return create(imp);
}

pbSignalable *pbSignalableCreateWithSignal(pbSignal *sig)
{
    PB_ASSERT(sig);
    pb___SignalableImplementation *imp = pb___SignalableImpCreate();
    pb___TargetInitWithSignal(&imp->target, sig);
    return create(imp);
}

pbSignalable *pbSignalableCreateWithAlert(pbAlert *al)
{
    PB_ASSERT(al);
    pb___SignalableImplementation *imp = pb___SignalableImpCreate();
    pb___TargetInitWithAlert(&imp->target, al);
    return create(imp);
}

pbSignalable *pbSignalableCreateWithSignalFunc(pbSignalFunc sigf, pbObj *argument)
{
    PB_ASSERT(sigf);
    pb___SignalableImplementation *imp = pb___SignalableImpCreate();
    pb___TargetInitWithSignalFunc(&imp->target, sigf, argument);
    return create(imp);
}

pb___SignalableImplementation *pb___SignalableImp(pbSignalable *sigb)
{
    PB_ASSERT(sigb);
    return pb___SignalableImpRetain(sigb->imp);
}

void pb___SignalableSignal(pbSignalable *sigb)
{
    PB_ASSERT(sigb);
    pb___SignalableImpFire(sigb->imp);
}

}  // extern "C"
