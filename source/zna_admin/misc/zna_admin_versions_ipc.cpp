/* The IPC function "znaAdminVersions": the versions of the installed products, whatever the
   request holds. */
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "zna_admin/misc/zna_admin_versions_private.h"
#include "zna_admin/shutdown/zna_admin_shutdown_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

ipcFunction *versionsIpcFunction = nullptr;

void versionsInvoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    auto trs = pb::adopt(trStreamCreateCstr("znaAdminVersions()", -1));
    auto anchor = pb::adopt(trAnchorCreate(trs.get(), TR_ANCHOR_FLAG_INCOMING | TR_LINK_FLAG_BACKWARD));
    ipcServerRequestTraceCompleteAnchor(req, anchor.get());
    znaAdmin___RequestRespondStore(req, pb::adopt(znaAdmin___VersionsStore(trs.get())).get());
}

}  // namespace

extern "C" {

void znaAdmin___VersionsIpcStartup(void)
{
    versionsIpcFunction = ipcFunctionCreateCstr("znaAdminVersions", -1, versionsInvoke, nullptr);
}

void znaAdmin___VersionsIpcShutdown(void)
{
    ipcFunctionRelease(versionsIpcFunction);
    versionsIpcFunction = nullptr;
}

}  // extern "C"
