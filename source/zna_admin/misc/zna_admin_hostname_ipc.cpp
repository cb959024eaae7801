/* The IPC functions of the host name and domain. Each answers once with a store: the read
   functions the value when there is one, the set functions "success" and, after a success,
   "rebootRequired". A malformed request or a refused name is "success" false. */
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/misc/zna_admin_hostname.h"
#include "zna_admin/shutdown/zna_admin_shutdown_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

ipcFunction *hostnameIpcFunction = nullptr;
ipcFunction *setHostnameIpcFunction = nullptr;
ipcFunction *domainIpcFunction = nullptr;
ipcFunction *setDomainIpcFunction = nullptr;

void answerValue(ipcServerRequest *req, const char *key, pbString *value)
{
    auto answer = pb::adopt(pbStoreCreate());
    if (value) pbStoreSetValueCstr(answer.ptr(), key, -1, value);
    znaAdmin___RequestRespondStore(req, answer.get());
}

void hostnameInvoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    answerValue(req, "currentHostname", pb::adopt(znaAdminHostname()).get());
}

void setHostnameInvoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    znaAdmin___RequestAnswerSet(req, "newHostname", znaAdminSetHostname);
}

void domainInvoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    answerValue(req, "currentDomain", pb::adopt(znaAdminDomain()).get());
}

void setDomainInvoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    znaAdmin___RequestAnswerSet(req, "newDomain", znaAdminSetDomain);
}

}  // namespace

extern "C" {

void znaAdmin___HostnameIpcStartup(void)
{
    hostnameIpcFunction = ipcFunctionCreateCstr("znaAdminHostname", -1, hostnameInvoke, nullptr);
    setHostnameIpcFunction = ipcFunctionCreateCstr("znaAdminSetHostname", -1, setHostnameInvoke, nullptr);
    domainIpcFunction = ipcFunctionCreateCstr("znaAdminDomain", -1, domainInvoke, nullptr);
    setDomainIpcFunction = ipcFunctionCreateCstr("znaAdminSetDomain", -1, setDomainInvoke, nullptr);
}

void znaAdmin___HostnameIpcShutdown(void)
{
    for (ipcFunction **function : {&hostnameIpcFunction, &setHostnameIpcFunction, &domainIpcFunction,
                                   &setDomainIpcFunction}) {
        ipcFunctionRelease(*function);
        *function = nullptr;
    }
}

}  // extern "C"
