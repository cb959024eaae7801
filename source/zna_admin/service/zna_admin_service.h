/* Control of a system service by name: its state (enabled, started), setting that state and
   killing it. This platform knows no service: a state reads as -1 and every change fails, and
   callers take that to mean the service cannot be controlled. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define ZNA_ADMIN_SERVICE_STATE_ENABLED ((PB_INT)1)
#define ZNA_ADMIN_SERVICE_STATE_STARTED ((PB_INT)2)

/* Keeps the two named bits. */
PB_INT znaAdminServiceStateNormalize(PB_INT state);
/* Flag names joined by "|", normalised. */
PB_INT znaAdminServiceStateFromString(pbString *pbs);
/* The names of the set flags, lowest bit first, joined by "|". */
pbString *znaAdminServiceStateToString(PB_INT state);

/* The service's ZNA_ADMIN_SERVICE_STATE flags; negative when it cannot be read (always, here). */
PB_INT znaAdminServiceState(pbString *name);
PB_INT znaAdminServiceStateCstr(const char *name, PB_INT nameLength);

/* Enables, disables, starts or stops the service towards the wished flags; false when nothing was
   changed (always, here). */
PB_BOOL znaAdminSetServiceState(pbString *name, PB_INT state);
PB_BOOL znaAdminSetServiceStateCstr(const char *name, PB_INT nameLength, PB_INT state);

/* Kills the service's processes; false when nothing was killed (always, here). */
PB_BOOL znaAdminKillService(pbString *name);
PB_BOOL znaAdminKillServiceCstr(const char *name, PB_INT nameLength);

PB_EXTERN_C_END
