/* The implementation object of an alertable, which alerts keep and fire. */
#pragma once

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_target_private.h"

PB_EXTERN_C_BEGIN

struct pb___AlertableImplementation {
    pbObj obj;
    pb___Target target;
};

pb___AlertableImplementation *pb___AlertableImpCreate(void);
void pb___AlertableImpFire(pb___AlertableImplementation *imp);
void pb___AlertableImpHalt(pb___AlertableImplementation *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB___ALERTABLE_IMP, pb___AlertableImp, pb___AlertableImplementation);

PB_EXTERN_C_BEGIN

/* The implementation object, retained. */
pb___AlertableImplementation *pb___AlertableImp(pbAlertable *alb);
/* Fires the target at once, without an alert. */
void pb___AlertableAlert(pbAlertable *alb);
/* The barrier the alertable unblocks, retained, or null for any other target. */
pbBarrier *pb___AlertableBarrier(pbAlertable *alb);
/* Whether the alert is unset and its one registration is an alertable that unblocks barrier. */
PB_BOOL pb___AlertSoleBarrier(pbAlert *al, pbBarrier *barrier);

PB_EXTERN_C_END
