/* Signalable implementations: a target that signals fire. */
#include "pb/base/pb_signalable_imp.h"

namespace {

void impFree(pbObj *obj) { pb___TargetFinalize(&((pb___SignalableImplementation *)obj)->target); }

}  // namespace

PB_TYPE_DEFINE(pb, PB___SIGNALABLE_IMP, pb___SignalableImp, pb___SignalableImplementation, impFree, nullptr, nullptr)

extern "C" {

pb___SignalableImplementation *pb___SignalableImpCreate(void)
{
    return pb___SignalableImpCreateObj();
}

void pb___SignalableImpFire(pb___SignalableImplementation *imp)
{
    PB_ASSERT(imp);
    pb___TargetFire(&imp->target);
}

void pb___SignalableImpHalt(pb___SignalableImplementation *imp)
{
    PB_ASSERT(imp);
    pb___TargetHalt(&imp->target);
}

}  // extern "C"
