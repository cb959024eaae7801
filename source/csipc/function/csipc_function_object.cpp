/* "csipcObjectStatus" and the registration of the two object observe functions, whose work is the
   status server's. A payload that does not decode and an unknown object get no answer. */
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_table.h"
#include "cs/status/cs_status.h"
#include "csipc/csipc_private.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

ipc___FunctionRows *objectFunctions = nullptr;

void csipc___FunctionObjectStatusFunc(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    PB_ASSERT(request);
    pb::Ref<pbString> name;
    if (!csipc___PayloadTryTake(CSIPC___PAYLOAD_OBJECT_STATUS, payload, name.ptr(), nullptr, nullptr, nullptr, nullptr))
        return;
    auto object = pb::adopt(csObjectTableLookupObjectByName(name.get()));
    if (!object) return;
    auto status = pb::adopt(csObjectStatus(object.get()));
    ipc___FunctionRespondStore(request, pb::adopt(csipc::statusStore(status.get())).get());
}

/* The status server reads the identifier before the rest: the payload comes raw. */
void csipc___FunctionObjectStatusStartObserveFunc(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    csipc::observe(request, csipc___StatusServerHandleObjectStartObserve);
}

void csipc___FunctionObjectStatusStopObserveFunc(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    csipc::observe(request, csipc___StatusServerHandleObjectStopObserve);
}

constexpr ipc___FunctionRow kObjectRows[] = {
    {"csipcObjectStatus", csipc::kPayloadShapes[CSIPC___PAYLOAD_OBJECT_STATUS], csipc___FunctionObjectStatusFunc},
    {"csipcObjectStatusStartObserve", IPC___FUNCTION_PAYLOAD_RAW, csipc___FunctionObjectStatusStartObserveFunc},
    {"csipcObjectStatusStopObserve", IPC___FUNCTION_PAYLOAD_RAW, csipc___FunctionObjectStatusStopObserveFunc},
};

}  // namespace

extern "C" {

void csipc___FunctionObjectStartup(void) { objectFunctions = ipc::functionRowsCreate(kObjectRows); }

void csipc___FunctionObjectShutdown(void) { pb::replace(&objectFunctions, nullptr); }

}  // extern "C"
