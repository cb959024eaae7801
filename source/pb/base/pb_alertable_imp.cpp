/* Alertable implementations: a target that alerts fire. */
#include "pb/base/pb_alertable_private.h"

#include "pb/base/pb_target_holder_private.h"

namespace {

using Imp = pb::TargetImp<pb___AlertableImplementation>;

}  // namespace

// Binds the shared target code of pb::TargetImp to this object type: alerts fire through
// pb___AlertableImpFire, while pb___AlertableImpCreate serves as the factory that the public
// alertable's holder is given.
PB_TYPE_DEFINE(pb, PB___ALERTABLE_IMP, pb___AlertableImp, pb___AlertableImplementation, Imp::free, nullptr, nullptr);

extern "C" {

pb___AlertableImplementation *pb___AlertableImpCreate(void) { return pb___AlertableImpCreateObj(); }
void pb___AlertableImpFire(pb___AlertableImplementation *imp) { Imp::fire(imp); }
void pb___AlertableImpHalt(pb___AlertableImplementation *imp) { Imp::halt(imp); }

}  // extern "C"
