/* The ten operations the "systemUpdate" peer drives its update with, and its create-peer
   function: inside the library, and for tests. */
#pragma once

#include "zna_admin/rexec/zna_admin_rexec_function_peer.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

znaAdminRexecFunctionPeer *znaAdmin___RexecFunctionBackendSystemUpdateCreatePeer(pbObj *closure, pbStore *parameters);

void znaAdmin___RexecFunctionBackendSystemUpdateTraceCompleteAnchor(pbObj *backend, trAnchor *anchor);
PB_BOOL znaAdmin___RexecFunctionBackendSystemUpdateEnd(pbObj *backend);
PB_INT znaAdmin___RexecFunctionBackendSystemUpdateEndResult(pbObj *backend);
void znaAdmin___RexecFunctionBackendSystemUpdateEndAddSignalable(pbObj *backend, pbSignalable *sigb);
void znaAdmin___RexecFunctionBackendSystemUpdateEndDelSignalable(pbObj *backend, pbSignalable *sigb);
pbString *znaAdmin___RexecFunctionBackendSystemUpdateOutput(pbObj *backend);
void znaAdmin___RexecFunctionBackendSystemUpdateOutputAddAlertable(pbObj *backend, pbAlertable *alb);
void znaAdmin___RexecFunctionBackendSystemUpdateOutputDelAlertable(pbObj *backend, pbAlertable *alb);
/* Always false: the update takes no input. */
PB_BOOL znaAdmin___RexecFunctionBackendSystemUpdateWrite(pbObj *backend, pbBuffer *data);
void znaAdmin___RexecFunctionBackendSystemUpdateAbort(pbObj *backend);

PB_EXTERN_C_END
