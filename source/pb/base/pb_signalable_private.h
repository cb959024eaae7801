/* The implementation object of a signalable, which signals keep and fire. */
#pragma once

#include "pb/base/pb_signalable.h"
#include "pb/base/pb_target_private.h"

PB_EXTERN_C_BEGIN

struct pb___SignalableImplementation {
    pbObj obj;
    pb___Target target;
};

pb___SignalableImplementation *pb___SignalableImpCreate(void);
void pb___SignalableImpFire(pb___SignalableImplementation *imp);
void pb___SignalableImpHalt(pb___SignalableImplementation *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB___SIGNALABLE_IMP, pb___SignalableImp, pb___SignalableImplementation);

PB_EXTERN_C_BEGIN

/* The implementation object, retained. */
pb___SignalableImplementation *pb___SignalableImp(pbSignalable *sigb);

PB_EXTERN_C_END
