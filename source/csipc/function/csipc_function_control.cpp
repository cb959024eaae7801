/* "csipcControlTerminateSetDesired": sets a terminate flag desired by the identifier its owner
   traced. Only a flag that exists is answered; a wrong or unknown identifier gets no answer. */
#include "cs/control/cs_control_terminate_internal.h"
#include "csipc/csipc_private.h"
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

ipcFunction *functionControlTerminateSetDesired = nullptr;

void csipc___FunctionControlTerminateSetDesiredFunc(pbObj *, ipcServerRequest *request)
{
    PB_ASSERT(request);
    pb::Ref<pbIdentifier> identifier;
    if (!csipc___PayloadTryDecode(CSIPC___PAYLOAD_CONTROL_TERMINATE, pb::adopt(ipcServerRequestPayload(request)).get(),
                                  nullptr, identifier.ptr(), nullptr, nullptr, nullptr))
        return;
    if (cs___ControlTerminateDbTerminateSetDesired(identifier.get())) ipcServerRequestRespond(request, PB_TRUE, nullptr);
}

}  // namespace

extern "C" {

void csipc___FunctionControlStartup(void)
{
    functionControlTerminateSetDesired = ipcFunctionCreateCstr(
        "csipcControlTerminateSetDesired", -1, csipc___FunctionControlTerminateSetDesiredFunc, nullptr);
}

void csipc___FunctionControlShutdown(void) { pb::replace(&functionControlTerminateSetDesired, nullptr); }

}  // extern "C"
