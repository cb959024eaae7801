/* "csipcUpdate": a configuration brought up to date by every registered migration, for a client
   that holds an old one; the daemon's own configuration is not touched. The payload is one store
   and the answer too, in the legacy binary form (the one decoder's and encoder's Store). */
#include "cs/update/cs_update.h"
#include "cs/update/cs_update_table.h"
#include "csipc/csipc_private.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

ipc___FunctionRows *updateFunctions = nullptr;

void csipc___FunctionUpdateFunc(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    PB_ASSERT(request);
    pb::Ref<pbStore> config;
    if (!csipc___PayloadTryTake(CSIPC___PAYLOAD_UPDATE, payload, nullptr, nullptr, config.ptr(), nullptr, nullptr))
        return;
    auto update = pb::adopt(csUpdateCreate(config.get()));
    csUpdateTableUpdate(update.ptr());
    ipc___FunctionRespondStore(request, pb::adopt(csUpdateCurrent(update.get())).get());
}

constexpr ipc___FunctionRow kUpdateRows[] = {
    {"csipcUpdate", csipc::kPayloadShapes[CSIPC___PAYLOAD_UPDATE], csipc___FunctionUpdateFunc},
};

}  // namespace

extern "C" {

void csipc___FunctionUpdateStartup(void) { updateFunctions = ipc::functionRowsCreate(kUpdateRows); }

void csipc___FunctionUpdateShutdown(void) { pb::replace(&updateFunctions, nullptr); }

}  // extern "C"
