/* Signalables: the public object of a registration with signals (see pb_target_holder.h). */
#include "pb/base/pb_signalable.h"

#include "pb/base/pb_signalable_private.h"
#include "pb/base/pb_target_holder_private.h"

// The public object holds a pointer to a separate implementation object, and signals register that
// one. Each create function binds one kind of target, and the work of creating, firing and freeing
// is done by the TargetHolder template, instantiated here for this pair of types.
struct pbSignalable {
    pbObj obj;
    pb___SignalableImplementation *imp;
};

// Declares pbSignalableCreateObj early, because Holder takes it as a template argument and
// PB_TYPE_DEFINE, further down, needs Holder::free in turn.
PB_TYPE_CREATE_DECLARE(pbSignalable, pbSignalable);

namespace {

using Holder = pb::TargetHolder<pbSignalable, pb___SignalableImplementation, pbSignalableCreateObj, pb___SignalableImpCreate>;

}  // namespace

PB_TYPE_DEFINE(pb, PB_SIGNALABLE, pbSignalable, pbSignalable, Holder::free, nullptr, nullptr);

extern "C" {

pbSignalable *pbSignalableCreateWithProcess(pbProcess *prc) { return Holder::withProcess(prc); }
pbSignalable *pbSignalableCreateWithBarrier(pbBarrier *bar) { return Holder::withBarrier(bar); }
pbSignalable *pbSignalableCreateWithEventQueue(pbEventQueue *eq, pbObj *evt) { return Holder::withEventQueue(eq, evt); }
pbSignalable *pbSignalableCreateWithSignal(pbSignal *sig) { return Holder::withSignal(sig); }
pbSignalable *pbSignalableCreateWithAlert(pbAlert *al) { return Holder::withAlert(al); }
pbSignalable *pbSignalableCreateWithSignalFunc(pbSignalFunc sigf, pbObj *argument) { return Holder::withSignalFunc(sigf, argument); }
pb___SignalableImplementation *pb___SignalableImp(pbSignalable *sigb) { return Holder::imp(sigb); }
void pb___SignalableSignal(pbSignalable *sigb) { Holder::fire(sigb); }

}  // extern "C"
