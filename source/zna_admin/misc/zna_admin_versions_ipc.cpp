/* The IPC function "znaAdminVersions": the versions of the installed products, whatever the
   request holds. */
#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "zna_admin/misc/zna_admin_versions_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

// Registers one IPC function whose handler opens a trace stream and links it to the request before
// it gathers the versions. The gathering runs inside the handler, so the answer waits for the last
// loader. Startup creates this table and shutdown releases it.
ipc___FunctionRows *versionsIpcFunctions = nullptr;

void versionsInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *)
{
    PB_ASSERT(req);
    auto trs = pb::adopt(trStreamCreateCstr("znaAdminVersions()", -1));
    auto anchor = pb::adopt(trAnchorCreate(trs.get(), TR_ANCHOR_FLAG_INCOMING | TR_LINK_FLAG_BACKWARD));
    ipcServerRequestTraceCompleteAnchor(req, anchor.get());
    // When no product is found, the answer is an empty store.
    ipc___FunctionRespondStore(req, pb::adopt(znaAdmin___VersionsStore(trs.get())).get());
}

constexpr ipc___FunctionRow kVersionsRows[] = {{"znaAdminVersions", IPC___FUNCTION_PAYLOAD_RAW, versionsInvoke}};

}  // namespace

extern "C" {

void znaAdmin___VersionsIpcStartup(void) { versionsIpcFunctions = ipc::functionRowsCreate(kVersionsRows); }

void znaAdmin___VersionsIpcShutdown(void) { pb::replace(&versionsIpcFunctions, nullptr); }

}  // extern "C"
