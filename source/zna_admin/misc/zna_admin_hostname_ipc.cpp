/* The IPC functions of the host name and domain. Each answers once with a store: the read
   functions the value when there is one, the set functions "success" and, after a success,
   "rebootRequired". A malformed request or a refused name is "success" false. */
#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/misc/zna_admin_hostname.h"
#include "zna_admin/shutdown/zna_admin_shutdown_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

ipc___FunctionRows *hostnameIpcFunctions = nullptr;

void answerValue(ipcServerRequest *req, const char *key, pbString *value)
{
    auto answer = pb::adopt(pbStoreCreate());
    if (value) pbStoreSetValueCstr(answer.ptr(), key, -1, value);
    ipc___FunctionRespondStore(req, answer.get());
}

void hostnameInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *)
{
    PB_ASSERT(req);
    answerValue(req, "currentHostname", pb::adopt(znaAdminHostname()).get());
}

void setHostnameInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    PB_ASSERT(req);
    znaAdmin___RequestAnswerSet(req, values, "newHostname", znaAdminSetHostname);
}

void domainInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *)
{
    PB_ASSERT(req);
    answerValue(req, "currentDomain", pb::adopt(znaAdminDomain()).get());
}

void setDomainInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    PB_ASSERT(req);
    znaAdmin___RequestAnswerSet(req, values, "newDomain", znaAdminSetDomain);
}

/* The reads do not look at the payload and the sets answer a malformed one themselves: raw rows. */
constexpr ipc___FunctionRow kHostnameRows[] = {
    {"znaAdminHostname", IPC___FUNCTION_PAYLOAD_RAW, hostnameInvoke},
    {"znaAdminSetHostname", IPC___FUNCTION_PAYLOAD_RAW, setHostnameInvoke},
    {"znaAdminDomain", IPC___FUNCTION_PAYLOAD_RAW, domainInvoke},
    {"znaAdminSetDomain", IPC___FUNCTION_PAYLOAD_RAW, setDomainInvoke},
};

}  // namespace

extern "C" {

void znaAdmin___HostnameIpcStartup(void) { hostnameIpcFunctions = ipc::functionRowsCreate(kHostnameRows); }

void znaAdmin___HostnameIpcShutdown(void) { pb::replace(&hostnameIpcFunctions, nullptr); }

}  // extern "C"
