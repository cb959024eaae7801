/* The system update: "apt-get update" and then the distribution upgrade or the installation of the
   product's packages, or in single-shot mode the product's update unit of systemd alone. Callers
   read the command lines and their output line by line and, once the end signal is asserted, the
   end result: 0, the first non-zero status (-1 after a signal), the largest value when a command
   could not start, the smallest after an abort. Releasing the update does not stop it. */
#pragma once

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminFunctionSystemUpdate znaAdminFunctionSystemUpdate;
typedef struct trAnchor trAnchor;

/* initiator: the product that asked for the update, or null; not empty. The update starts at once. */
znaAdminFunctionSystemUpdate *znaAdminFunctionSystemUpdateCreate(PB_BOOL singleShot, PB_BOOL productOnly,
                                                                 pbString *initiator, trAnchor *anchor);
void znaAdminFunctionSystemUpdateTraceCompleteAnchor(znaAdminFunctionSystemUpdate *update, trAnchor *anchor);

PB_BOOL znaAdminFunctionSystemUpdateEnd(znaAdminFunctionSystemUpdate *update);
PB_INT znaAdminFunctionSystemUpdateEndResult(znaAdminFunctionSystemUpdate *update);
void znaAdminFunctionSystemUpdateEndAddSignalable(znaAdminFunctionSystemUpdate *update, pbSignalable *signalable);
void znaAdminFunctionSystemUpdateEndDelSignalable(znaAdminFunctionSystemUpdate *update, pbSignalable *signalable);

/* The oldest line not yet taken (new reference), or null. */
pbString *znaAdminFunctionSystemUpdateOutput(znaAdminFunctionSystemUpdate *update);
void znaAdminFunctionSystemUpdateOutputAddAlertable(znaAdminFunctionSystemUpdate *update, pbAlertable *alertable);
void znaAdminFunctionSystemUpdateOutputDelAlertable(znaAdminFunctionSystemUpdate *update, pbAlertable *alertable);

/* No further command starts; the running one goes on to its end. */
void znaAdminFunctionSystemUpdateAbort(znaAdminFunctionSystemUpdate *update);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_FUNCTION_SYSTEM_UPDATE, znaAdminFunctionSystemUpdate,
                znaAdminFunctionSystemUpdate);
