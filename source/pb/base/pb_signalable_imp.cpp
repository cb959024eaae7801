/* Signalable implementations: a target that signals fire. */
#include "pb/base/pb_signalable_private.h"

#include "pb/base/pb_target_holder_private.h"

namespace {

using Imp = pb::TargetImp<pb___SignalableImplementation>;

}  // namespace

// Defines the object that signals keep and fire: it carries one target, and firing, halting and
// freeing it are passed on to the TargetImp template instantiated for this type.
PB_TYPE_DEFINE(pb, PB___SIGNALABLE_IMP, pb___SignalableImp, pb___SignalableImplementation, Imp::free, nullptr, nullptr);

extern "C" {

pb___SignalableImplementation *pb___SignalableImpCreate(void) { return pb___SignalableImpCreateObj(); }
void pb___SignalableImpFire(pb___SignalableImplementation *imp) { Imp::fire(imp); }
void pb___SignalableImpHalt(pb___SignalableImplementation *imp) { Imp::halt(imp); }

}  // extern "C"
