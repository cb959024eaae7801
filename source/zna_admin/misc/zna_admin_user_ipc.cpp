/* The IPC functions of the administration account "znadmin". Each answers once with a store:
   the state when the account can be read, else "success". A set answers when its command ended,
   so the session goes on meanwhile. The password is handed on and never kept, traced or
   answered. */
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/misc/zna_admin_user.h"
#include "zna_admin/misc/zna_admin_user_private.h"
#include "zna_admin/misc/zna_admin_request_private.h"
#include "zna_admin/shutdown/zna_admin_shutdown_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

constexpr const char kAdminAccount[] = "znadmin";

ipcFunction *adminStateIpcFunction = nullptr;
ipcFunction *setAdminStateIpcFunction = nullptr;
ipcFunction *setAdminPasswordIpcFunction = nullptr;

/* The text under key of the request's store, or null. */
pb::Ref<pbString> requestText(ipcServerRequest *req, const char *key)
{
    auto store = pb::adopt(znaAdmin___RequestStore(req));
    return store ? pb::adopt(pbStoreValueCstr(store.get(), key, -1)) : pb::Ref<pbString>();
}

void adminStateInvoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    auto answer = pb::adopt(pbStoreCreate());
    const PB_INT state = znaAdminUserStateCstr(kAdminAccount, -1);
    if (state >= 0)
        pbStoreSetValueCstr(answer.ptr(), "userState", -1, pb::adopt(znaAdminUserStateToString(state)).get());
    znaAdmin___RequestRespondStore(req, answer.get());
}

/* Answers the request with the outcome, whenever it comes. */
zna::admin::CommandDone respondWhenDone(ipcServerRequest *req)
{
    return [held = pb::retain(req)](bool success) {
        znaAdmin___RequestRespondSuccess(held.get(), PB_BOOL_FROM(success));
    };
}

pb::Ref<pbString> adminAccount() { return pb::adopt(pbStringCreateFromCstr(kAdminAccount, -1)); }

void setAdminStateInvoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    auto text = requestText(req, "enabled");
    PB_BOOL enabled = PB_FALSE;
    if (!text || !pbStringScanBool(text.get(), 0, -1, PB_TRUE, &enabled, nullptr))
        return znaAdmin___RequestRespondSuccess(req, PB_FALSE);
    zna::admin::setUserState(adminAccount().get(), enabled, respondWhenDone(req));
}

void setAdminPasswordInvoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    auto password = requestText(req, "newPassword");
    if (!password) return znaAdmin___RequestRespondSuccess(req, PB_FALSE);
    zna::admin::setUserPassword(adminAccount().get(), password.get(), respondWhenDone(req));
}

}  // namespace

extern "C" {

void znaAdmin___RequestRespondSuccess(ipcServerRequest *req, PB_BOOL success)
{
    auto answer = pb::adopt(pbStoreCreate());
    pbStoreSetValueBoolCstr(answer.ptr(), "success", -1, success);
    znaAdmin___RequestRespondStore(req, answer.get());
}

void znaAdmin___AdminUserIpcStartup(void)
{
    adminStateIpcFunction = ipcFunctionCreateCstr("znaAdminAdminState", -1, adminStateInvoke, nullptr);
    setAdminStateIpcFunction = ipcFunctionCreateCstr("znaAdminSetAdminState", -1, setAdminStateInvoke, nullptr);
    setAdminPasswordIpcFunction =
        ipcFunctionCreateCstr("znaAdminSetAdminPassword", -1, setAdminPasswordInvoke, nullptr);
}

void znaAdmin___AdminUserIpcShutdown(void)
{
    for (ipcFunction **function : {&adminStateIpcFunction, &setAdminStateIpcFunction, &setAdminPasswordIpcFunction}) {
        ipcFunctionRelease(*function);
        *function = nullptr;
    }
}

}  // extern "C"
