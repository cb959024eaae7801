/* "csipcUpdate": a configuration brought up to date by every registered migration, for a client
   that holds an old one; the daemon's own configuration is not touched. */
#include "cs/update/cs_update.h"
#include "cs/update/cs_update_table.h"
#include "csipc/csipc_private.h"
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

ipcFunction *functionUpdate = nullptr;

void csipc___FunctionUpdateFunc(pbObj *, ipcServerRequest *request)
{
    PB_ASSERT(request);
    pb::Ref<pbStore> config;
    if (!csipc___PayloadTryDecode(CSIPC___PAYLOAD_UPDATE, pb::adopt(ipcServerRequestPayload(request)).get(), nullptr,
                                  nullptr, config.ptr(), nullptr, nullptr))
        return;
    auto update = pb::adopt(csUpdateCreate(config.get()));
    csUpdateTableUpdate(update.ptr());
    csipc::respondStore(request, pb::adopt(csUpdateCurrent(update.get())).get());
}

}  // namespace

extern "C" {

void csipc___FunctionUpdateStartup(void)
{
    functionUpdate = ipcFunctionCreateCstr("csipcUpdate", -1, csipc___FunctionUpdateFunc, nullptr);
}

void csipc___FunctionUpdateShutdown(void) { pb::replace(&functionUpdate, nullptr); }

}  // extern "C"
