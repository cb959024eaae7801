/* "csipcObjectStatus" and the registration of the two object observe functions, whose work is the
   status server's. A payload that does not decode and an unknown object get no answer. */
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_table.h"
#include "cs/status/cs_status.h"
#include "csipc/csipc_private.h"
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

ipcFunction *functionObjectStatus = nullptr;
ipcFunction *functionObjectStatusStartObserve = nullptr;
ipcFunction *functionObjectStatusStopObserve = nullptr;

void csipc___FunctionObjectStatusFunc(pbObj *, ipcServerRequest *request)
{
    PB_ASSERT(request);
    pb::Ref<pbString> name;
    if (!csipc___PayloadTryDecode(CSIPC___PAYLOAD_OBJECT_STATUS, pb::adopt(ipcServerRequestPayload(request)).get(),
                                  name.ptr(), nullptr, nullptr, nullptr, nullptr))
        return;
    auto object = pb::adopt(csObjectTableLookupObjectByName(name.get()));
    if (!object) return;
    auto status = pb::adopt(csObjectStatus(object.get()));
    csipc::respondStore(request, pb::adopt(csipc::statusStore(status.get())).get());
}

void csipc___FunctionObjectStatusStartObserveFunc(pbObj *, ipcServerRequest *request)
{
    csipc::observe(request, csipc___StatusServerHandleObjectStartObserve);
}

void csipc___FunctionObjectStatusStopObserveFunc(pbObj *, ipcServerRequest *request)
{
    csipc::observe(request, csipc___StatusServerHandleObjectStopObserve);
}

}  // namespace

extern "C" {

void csipc___FunctionObjectStartup(void)
{
    functionObjectStatus = ipcFunctionCreateCstr("csipcObjectStatus", -1, csipc___FunctionObjectStatusFunc, nullptr);
    functionObjectStatusStartObserve = ipcFunctionCreateCstr("csipcObjectStatusStartObserve", -1,
                                                             csipc___FunctionObjectStatusStartObserveFunc, nullptr);
    functionObjectStatusStopObserve = ipcFunctionCreateCstr("csipcObjectStatusStopObserve", -1,
                                                            csipc___FunctionObjectStatusStopObserveFunc, nullptr);
}

void csipc___FunctionObjectShutdown(void)
{
    pb::replace(&functionObjectStatus, nullptr);
    pb::replace(&functionObjectStatusStartObserve, nullptr);
    pb::replace(&functionObjectStatusStopObserve, nullptr);
}

}  // extern "C"
