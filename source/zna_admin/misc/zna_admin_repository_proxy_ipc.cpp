/* The IPC functions of the proxies: the read answers the fragment's value with passwords (only
   pinned peers reach it); the set writes a request's value. A sub-store that is there but does
   not restore is refused whole rather than dropped, so a client never loses a proxy silently. */
#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/misc/zna_admin_repository_proxy_private.h"
#include "zna_admin/shutdown/zna_admin_shutdown_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

ipc___FunctionRows *repositoryProxyIpcFunctions = nullptr;

void repositoryProxyInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *)
{
    PB_ASSERT(req);
    auto answer = pb::adopt(pbStoreCreate());
    if (auto value = pb::adopt(znaAdminRepositoryProxyData()))
        pbStoreSetStoreCstr(answer.ptr(), "repositoryProxy", -1,
                            pb::adopt(znaAdminRepositoryProxyDataStore(value.get(), PB_TRUE)).get());
    ipc___FunctionRespondStore(req, answer.get());
}

bool setFromRequest(const ipc___FunctionPayload *values)
{
    auto store = pb::adopt(znaAdmin___RequestStore(values));
    auto proxies = store ? pb::adopt(pbStoreStoreCstr(store.get(), "repositoryProxy", -1)) : pb::Ref<pbStore>();
    if (!proxies) return false;
    for (const char *key : {"http", "https"}) {
        auto sub = pb::adopt(pbStoreStoreCstr(proxies.get(), key, -1));
        if (sub && !pb::adopt(znaAdminProxyDataTryRestore(sub.get()))) return false;
    }
    return znaAdminSetRepositoryProxyData(pb::adopt(znaAdminRepositoryProxyDataRestore(proxies.get())).get());
}

void setRepositoryProxyInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    PB_ASSERT(req);
    auto answer = pb::adopt(pbStoreCreate());
    pbStoreSetValueBoolCstr(answer.ptr(), "success", -1, PB_BOOL_FROM(setFromRequest(values)));
    ipc___FunctionRespondStore(req, answer.get());
}

/* The set answers a malformed payload with "success" false itself. */
constexpr ipc___FunctionRow kRepositoryProxyRows[] = {
    {"znaAdminRepositoryProxy", IPC___FUNCTION_PAYLOAD_RAW, repositoryProxyInvoke},
    {"znaAdminSetRepositoryProxy", IPC___FUNCTION_PAYLOAD_RAW, setRepositoryProxyInvoke},
};

}  // namespace

extern "C" {

void znaAdmin___RepositoryProxyIpcStartup(void)
{
    repositoryProxyIpcFunctions = ipc::functionRowsCreate(kRepositoryProxyRows);
}

void znaAdmin___RepositoryProxyIpcShutdown(void) { pb::replace(&repositoryProxyIpcFunctions, nullptr); }

}  // extern "C"
