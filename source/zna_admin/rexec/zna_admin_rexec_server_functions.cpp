/* The four IPC functions of remote execution: each finds the session's server under the module's
   key, making it on the session's first request, and hands the request to the server's operation
   of the same name, which answers it. */
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server_session.h"
#include "pb/base/pb_boxed_unique.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/rexec/zna_admin_rexec_server_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

pbBoxedUnique *rexecKey = nullptr;
ipcFunction *functionServerStart = nullptr;
ipcFunction *functionServerStop = nullptr;
ipcFunction *functionServerRead = nullptr;
ipcFunction *functionServerWrite = nullptr;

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
void invoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    kOperation(serverOf(req).get(), req);
}

}  // namespace

extern "C" {

void znaAdmin___RexecFunctionsStartup(void)
{
    rexecKey = pbBoxedUniqueCreate();
    functionServerStart =
        ipcFunctionCreateCstr("znaAdminRexecServerStart", -1, invoke<znaAdmin___RexecServerStart>, nullptr);
    functionServerStop = ipcFunctionCreateCstr("znaAdminRexecServerStop", -1, invoke<znaAdmin___RexecServerStop>, nullptr);
    functionServerRead = ipcFunctionCreateCstr("znaAdminRexecServerRead", -1, invoke<znaAdmin___RexecServerRead>, nullptr);
    functionServerWrite =
        ipcFunctionCreateCstr("znaAdminRexecServerWrite", -1, invoke<znaAdmin___RexecServerWrite>, nullptr);
}

void znaAdmin___RexecFunctionsShutdown(void)
{
    pb::replace(&rexecKey, nullptr);
    pb::replace(&functionServerStart, nullptr);
    pb::replace(&functionServerStop, nullptr);
    pb::replace(&functionServerRead, nullptr);
    pb::replace(&functionServerWrite, nullptr);
}

}  // extern "C"
