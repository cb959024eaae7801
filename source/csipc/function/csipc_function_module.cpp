/* "csipcModuleConfig", "csipcModuleInfo", "csipcModuleStatus" and the registration of the two
   module observe functions, whose work is the status server's. A payload that does not decode and
   the status of a module cs does not know get no answer. */
#include "cs/module/cs_module_backend.h"
#include "cs/status/cs_status.h"
#include "csipc/csipc_private.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Answers IPC requests about a module named in the payload and passes observe requests on to the
// session's status server. The row table ties each function name to a payload shape and a handler;
// start-up registers the rows and shutdown drops them. The query handlers share one path: take the
// decoded payload, ask cs by module name, respond with a store. A handler that returns early
// leaves the request without a response.
ipc___FunctionRows *moduleFunctions = nullptr;

void csipc___FunctionModuleConfigFunc(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    PB_ASSERT(request);
    pb::Ref<pbString> name;
    // Both flags come from the payload; the take replaces them only on success, and on failure
    // they are not used.
    PB_BOOL full = PB_FALSE, includePrivate = PB_FALSE;
    if (!csipc___PayloadTryTake(CSIPC___PAYLOAD_MODULE_CONFIG, payload, name.ptr(), nullptr, nullptr, &full,
                                &includePrivate))
        return;
    // The adopted store is a temporary that lives to the end of this statement, so it stays valid
    // throughout the respond call.
    ipc___FunctionRespondStore(request, pb::adopt(csModuleConfigByModuleName(name.get(), full, includePrivate)).get());
}

void csipc___FunctionModuleInfoFunc(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    PB_ASSERT(request);
    pb::Ref<pbString> name;
    // This kind carries only a name, so the other outputs are passed as null.
    if (!csipc___PayloadTryTake(CSIPC___PAYLOAD_MODULE_INFO, payload, name.ptr(), nullptr, nullptr, nullptr, nullptr))
        return;
    ipc___FunctionRespondStore(request, pb::adopt(csModuleInfoByModuleName(name.get())).get());
}

void csipc___FunctionModuleStatusFunc(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    PB_ASSERT(request);
    pb::Ref<pbString> name;
    if (!csipc___PayloadTryTake(CSIPC___PAYLOAD_MODULE_STATUS, payload, name.ptr(), nullptr, nullptr, nullptr, nullptr))
        return;
    // Checked first to keep two cases apart: an unknown module gets no response, while a known
    // module without a status is answered with an empty store by statusStore.
    if (!csModuleTableHasModuleName(name.get())) return;
    auto status = pb::adopt(csModuleStatusByModuleName(name.get()));
    ipc___FunctionRespondStore(request, pb::adopt(csipc::statusStore(status.get())).get());
}

/* The status server reads the identifier before the rest: the payload comes raw. */
void csipc___FunctionModuleStatusStartObserveFunc(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    csipc::observe(request, csipc___StatusServerHandleModuleStartObserve);
}

void csipc___FunctionModuleStatusStopObserveFunc(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    // A stop goes through the same session lookup as a start, so it reaches the server that holds
    // the observation.
    csipc::observe(request, csipc___StatusServerHandleModuleStopObserve);
}

// For the query rows, the kind that picks the shape must be the kind its handler passes to
// csipc___PayloadTryTake, since the row decodes by one and the handler checks by the other. The
// config row, for example, decodes a string with flags, and its handler reads a name and two
// flags. The observe rows stay raw and ignore the decoded payload argument.
constexpr ipc___FunctionRow kModuleRows[] = {
    {"csipcModuleConfig", csipc::kPayloadShapes[CSIPC___PAYLOAD_MODULE_CONFIG], csipc___FunctionModuleConfigFunc},
    {"csipcModuleInfo", csipc::kPayloadShapes[CSIPC___PAYLOAD_MODULE_INFO], csipc___FunctionModuleInfoFunc},
    {"csipcModuleStatus", csipc::kPayloadShapes[CSIPC___PAYLOAD_MODULE_STATUS], csipc___FunctionModuleStatusFunc},
    {"csipcModuleStatusStartObserve", IPC___FUNCTION_PAYLOAD_RAW, csipc___FunctionModuleStatusStartObserveFunc},
    {"csipcModuleStatusStopObserve", IPC___FUNCTION_PAYLOAD_RAW, csipc___FunctionModuleStatusStopObserveFunc},
};

}  // namespace

extern "C" {

void csipc___FunctionModuleStartup(void) { moduleFunctions = ipc::functionRowsCreate(kModuleRows); }

void csipc___FunctionModuleShutdown(void) { pb::replace(&moduleFunctions, nullptr); }

}  // extern "C"
