/* The implementation object of an alertable, which alerts keep and fire. */
#pragma once

#include "pb/base/pb_alertable_internal.h"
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

PB_EXTERN_C_END
