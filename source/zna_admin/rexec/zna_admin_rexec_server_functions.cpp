/* The four IPC functions of remote execution: each finds the session's server under the module's
   key, making it on the session's first request, and hands the request to the server's operation
   of the same name, which answers it. The server reads the payload itself (codec values one after
   another), so the rows take it raw. */
#include "ipc/server/ipc_function_rows_internal.h"
#include "ipc/server/ipc_server_session.h"
#include "pb/base/pb_boxed_unique.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/rexec/zna_admin_rexec_server_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

pbBoxedUnique *rexecKey = nullptr;
ipc___FunctionRows *rexecFunctions = nullptr;

pb::Ref<znaAdmin___RexecServer> serverOf(ipcServerRequest *req)
{
    auto session = pb::adopt(ipcServerRequestSession(req));
    if (auto found = pb::adopt(ipcServerSessionKey(session.get(), pbBoxedUniqueObj(rexecKey))))
        return pb::retain(znaAdmin___RexecServerFrom(found.get()));
    auto server = pb::adopt(znaAdmin___RexecServerCreate(nullptr));
    ipcServerSessionSetKey(session.get(), pbBoxedUniqueObj(rexecKey), znaAdmin___RexecServerObj(server.get()));
    return server;
}

template <void (*kOperation)(znaAdmin___RexecServer *, ipcServerRequest *)>
void invoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *)
{
    PB_ASSERT(req);
    kOperation(serverOf(req).get(), req);
}

constexpr ipc___FunctionRow kRexecRows[] = {
    {"znaAdminRexecServerStart", IPC___FUNCTION_PAYLOAD_RAW, invoke<znaAdmin___RexecServerStart>},
    {"znaAdminRexecServerStop", IPC___FUNCTION_PAYLOAD_RAW, invoke<znaAdmin___RexecServerStop>},
    {"znaAdminRexecServerRead", IPC___FUNCTION_PAYLOAD_RAW, invoke<znaAdmin___RexecServerRead>},
    {"znaAdminRexecServerWrite", IPC___FUNCTION_PAYLOAD_RAW, invoke<znaAdmin___RexecServerWrite>},
};

}  // namespace

extern "C" {

void znaAdmin___RexecFunctionsStartup(void)
{
    rexecKey = pbBoxedUniqueCreate();
    rexecFunctions = ipc::functionRowsCreate(kRexecRows);
}

void znaAdmin___RexecFunctionsShutdown(void)
{
    pb::replace(&rexecKey, nullptr);
    pb::replace(&rexecFunctions, nullptr);
}

}  // extern "C"
