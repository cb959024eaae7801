/* The system update's implementation: the process that runs the command sequence under its
   monitor, and the state the facade reads. */
#pragma once

#include "pb/base/pb_alert.h"
#include "pb/base/pb_signal.h"
#include "zna_admin/function/zna_admin_function_system_update.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdmin___FunctionSystemUpdateImp znaAdmin___FunctionSystemUpdateImp;

znaAdmin___FunctionSystemUpdateImp *znaAdmin___FunctionSystemUpdateImpCreate(PB_BOOL singleShot,
                                                                             PB_BOOL productOnly,
                                                                             pbString *initiator,
                                                                             trAnchor *anchor);
/* Schedules the process for its first run (apart from creation, so tests can ask first). */
void znaAdmin___FunctionSystemUpdateImpStart(znaAdmin___FunctionSystemUpdateImp *imp);
void znaAdmin___FunctionSystemUpdateImpTraceCompleteAnchor(znaAdmin___FunctionSystemUpdateImp *imp,
                                                           trAnchor *anchor);
pbSignal *znaAdmin___FunctionSystemUpdateImpEndSignal(znaAdmin___FunctionSystemUpdateImp *imp);
PB_INT znaAdmin___FunctionSystemUpdateImpEndResult(znaAdmin___FunctionSystemUpdateImp *imp);
pbString *znaAdmin___FunctionSystemUpdateImpOutput(znaAdmin___FunctionSystemUpdateImp *imp);
pbAlert *znaAdmin___FunctionSystemUpdateImpOutputAlert(znaAdmin___FunctionSystemUpdateImp *imp);
void znaAdmin___FunctionSystemUpdateImpAbort(znaAdmin___FunctionSystemUpdateImp *imp);
/* Stops following the commands without the end signal, unless an output line named the
   initiator (the update is then replacing the product that holds it). Nothing calls it on
   release: an update nobody holds runs to its end. */
void znaAdmin___FunctionSystemUpdateImpHalt(znaAdmin___FunctionSystemUpdateImp *imp);
PB_BOOL znaAdmin___FunctionSystemUpdateImpInitiatorSeen(znaAdmin___FunctionSystemUpdateImp *imp);
/* Whether its process has halted (it runs no more). */
PB_BOOL znaAdmin___FunctionSystemUpdateImpHalted(znaAdmin___FunctionSystemUpdateImp *imp);

/* The implementation behind an update (borrowed). */
znaAdmin___FunctionSystemUpdateImp *znaAdmin___FunctionSystemUpdateImpOf(znaAdminFunctionSystemUpdate *update);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN___FUNCTION_SYSTEM_UPDATE_IMP, znaAdmin___FunctionSystemUpdateImp,
                znaAdmin___FunctionSystemUpdateImp);
