/* The ten operations the "packageInstall" peer drives its installation with, and its create-peer
   function: inside the library, and for tests. */
#pragma once

#include "zna_admin/rexec/zna_admin_rexec_function_peer.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

znaAdminRexecFunctionPeer *znaAdmin___RexecFunctionBackendPackageInstallTryCreatePeer(pbObj *closure, pbStore *parameters);

void znaAdmin___RexecFunctionBackendPackageInstallTraceCompleteAnchor(pbObj *backend, trAnchor *anchor);
PB_BOOL znaAdmin___RexecFunctionBackendPackageInstallEnd(pbObj *backend);
PB_INT znaAdmin___RexecFunctionBackendPackageInstallEndResult(pbObj *backend);
void znaAdmin___RexecFunctionBackendPackageInstallEndAddSignalable(pbObj *backend, pbSignalable *sigb);
void znaAdmin___RexecFunctionBackendPackageInstallEndDelSignalable(pbObj *backend, pbSignalable *sigb);
pbString *znaAdmin___RexecFunctionBackendPackageInstallOutput(pbObj *backend);
void znaAdmin___RexecFunctionBackendPackageInstallOutputAddAlertable(pbObj *backend, pbAlertable *alb);
void znaAdmin___RexecFunctionBackendPackageInstallOutputDelAlertable(pbObj *backend, pbAlertable *alb);
/* The bytes of an upload; false when the installation refuses them. */
PB_BOOL znaAdmin___RexecFunctionBackendPackageInstallWrite(pbObj *backend, pbBuffer *data);
void znaAdmin___RexecFunctionBackendPackageInstallAbort(pbObj *backend);

PB_EXTERN_C_END
