/* The internal functions of pb_alertable.h that other libraries bind: the barrier behind an
   alertable, for a poll thread that wakes the passing thread itself, and whether anyone waits. */
#pragma once

#include "pb/base/pb_alertable.h"

PB_EXTERN_C_BEGIN

/* The barrier the alertable unblocks, retained, or null for any other target. */
pbBarrier *pb___AlertableBarrier(pbAlertable *alb);
/* Whether the alert is unset and its one registration is an alertable that unblocks barrier. */
PB_BOOL pb___AlertSoleBarrier(pbAlert *al, pbBarrier *barrier);
/* Whether any alertable is registered with the alert. */
PB_BOOL pb___AlertHasAlertables(pbAlert *al);

PB_EXTERN_C_END
