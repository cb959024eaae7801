/* Alertable implementations: a target that alerts fire. */
#include "pb/base/pb_alertable_imp.h"

namespace {

void impFree(pbObj *obj) { pb___TargetFinalize(&((pb___AlertableImplementation *)obj)->target); }

}  // namespace

PB_TYPE_DEFINE(pb, PB___ALERTABLE_IMP, pb___AlertableImp, pb___AlertableImplementation, impFree, nullptr, nullptr)

extern "C" {

pb___AlertableImplementation *pb___AlertableImpCreate(void)
{
    return pb___AlertableImpCreateObj();
}

void pb___AlertableImpFire(pb___AlertableImplementation *imp)
{
    PB_ASSERT(imp);
    pb___TargetFire(&imp->target);
}

void pb___AlertableImpHalt(pb___AlertableImplementation *imp)
{
    PB_ASSERT(imp);
    pb___TargetHalt(&imp->target);
}

}  // extern "C"
