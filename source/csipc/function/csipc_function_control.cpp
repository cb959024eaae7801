/* "csipcControlTerminateSetDesired": sets a terminate flag desired by the identifier its owner
   traced. Only a flag that exists is answered; a wrong or unknown identifier gets no answer. */
#include "cs/control/cs_control_terminate_internal.h"
#include "csipc/csipc_private.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_identifier.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

ipc___FunctionRows *controlFunctions = nullptr;

void csipc___FunctionControlTerminateSetDesiredFunc(pbObj *, ipcServerRequest *request,
                                                    const ipc___FunctionPayload *payload)
{
    PB_ASSERT(request);
    pb::Ref<pbIdentifier> identifier;
    if (!csipc___PayloadTryTake(CSIPC___PAYLOAD_CONTROL_TERMINATE, payload, nullptr, identifier.ptr(), nullptr, nullptr,
                                nullptr))
        return;
    if (cs___ControlTerminateDbTerminateSetDesired(identifier.get()))
        ipcServerRequestRespond(request, PB_TRUE, nullptr);
}

constexpr ipc___FunctionRow kControlRows[] = {
    {"csipcControlTerminateSetDesired", csipc::kPayloadShapes[CSIPC___PAYLOAD_CONTROL_TERMINATE],
     csipc___FunctionControlTerminateSetDesiredFunc},
};

}  // namespace

extern "C" {

void csipc___FunctionControlStartup(void) { controlFunctions = ipc::functionRowsCreate(kControlRows); }

void csipc___FunctionControlShutdown(void) { pb::replace(&controlFunctions, nullptr); }

}  // extern "C"
