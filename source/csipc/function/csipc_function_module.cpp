/* "csipcModuleConfig", "csipcModuleInfo", "csipcModuleStatus" and the registration of the two
   module observe functions, whose work is the status server's. A payload that does not decode and
   the status of a module cs does not know get no answer. */
#include "cs/module/cs_module_backend.h"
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

ipcFunction *functionModuleConfig = nullptr;
ipcFunction *functionModuleInfo = nullptr;
ipcFunction *functionModuleStatus = nullptr;
ipcFunction *functionModuleStatusStartObserve = nullptr;
ipcFunction *functionModuleStatusStopObserve = nullptr;

void csipc___FunctionModuleConfigFunc(pbObj *, ipcServerRequest *request)
{
    PB_ASSERT(request);
    pb::Ref<pbString> name;
    PB_BOOL full = PB_FALSE, includePrivate = PB_FALSE;
    if (!csipc___PayloadTryDecode(CSIPC___PAYLOAD_MODULE_CONFIG, pb::adopt(ipcServerRequestPayload(request)).get(),
                                  name.ptr(), nullptr, nullptr, &full, &includePrivate))
        return;
    csipc::respondStore(request, pb::adopt(csModuleConfigByModuleName(name.get(), full, includePrivate)).get());
}

void csipc___FunctionModuleInfoFunc(pbObj *, ipcServerRequest *request)
{
    PB_ASSERT(request);
    pb::Ref<pbString> name;
    if (!csipc___PayloadTryDecode(CSIPC___PAYLOAD_MODULE_INFO, pb::adopt(ipcServerRequestPayload(request)).get(),
                                  name.ptr(), nullptr, nullptr, nullptr, nullptr))
        return;
    csipc::respondStore(request, pb::adopt(csModuleInfoByModuleName(name.get())).get());
}

void csipc___FunctionModuleStatusFunc(pbObj *, ipcServerRequest *request)
{
    PB_ASSERT(request);
    pb::Ref<pbString> name;
    if (!csipc___PayloadTryDecode(CSIPC___PAYLOAD_MODULE_STATUS, pb::adopt(ipcServerRequestPayload(request)).get(),
                                  name.ptr(), nullptr, nullptr, nullptr, nullptr))
        return;
    if (!csModuleTableHasModuleName(name.get())) return;
    auto status = pb::adopt(csModuleStatusByModuleName(name.get()));
    csipc::respondStore(request, pb::adopt(csipc::statusStore(status.get())).get());
}

void csipc___FunctionModuleStatusStartObserveFunc(pbObj *, ipcServerRequest *request)
{
    csipc::observe(request, csipc___StatusServerHandleModuleStartObserve);
}

void csipc___FunctionModuleStatusStopObserveFunc(pbObj *, ipcServerRequest *request)
{
    csipc::observe(request, csipc___StatusServerHandleModuleStopObserve);
}

}  // namespace

extern "C" {

void csipc___FunctionModuleStartup(void)
{
    functionModuleConfig = ipcFunctionCreateCstr("csipcModuleConfig", -1, csipc___FunctionModuleConfigFunc, nullptr);
    functionModuleInfo = ipcFunctionCreateCstr("csipcModuleInfo", -1, csipc___FunctionModuleInfoFunc, nullptr);
    functionModuleStatus = ipcFunctionCreateCstr("csipcModuleStatus", -1, csipc___FunctionModuleStatusFunc, nullptr);
    functionModuleStatusStartObserve = ipcFunctionCreateCstr("csipcModuleStatusStartObserve", -1,
                                                             csipc___FunctionModuleStatusStartObserveFunc, nullptr);
    functionModuleStatusStopObserve = ipcFunctionCreateCstr("csipcModuleStatusStopObserve", -1,
                                                            csipc___FunctionModuleStatusStopObserveFunc, nullptr);
}

void csipc___FunctionModuleShutdown(void)
{
    pb::replace(&functionModuleConfig, nullptr);
    pb::replace(&functionModuleInfo, nullptr);
    pb::replace(&functionModuleStatus, nullptr);
    pb::replace(&functionModuleStatusStartObserve, nullptr);
    pb::replace(&functionModuleStatusStopObserve, nullptr);
}

}  // extern "C"
