/* The IPC functions of the administration account "znadmin". Each answers once with a store:
   the state when the account can be read, else "success". A set answers when its command ended,
   so the session goes on meanwhile. The password is handed on and never kept, traced or
   answered. */
#include "ipc/server/ipc_function_rows_internal.h"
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

ipc___FunctionRows *adminUserIpcFunctions = nullptr;

/* The text under key of the request's store, or null. */
pb::Ref<pbString> requestText(const ipc___FunctionPayload *values, const char *key)
{
    auto store = pb::adopt(znaAdmin___RequestStore(values));
    return store ? pb::adopt(pbStoreValueCstr(store.get(), key, -1)) : pb::Ref<pbString>();
}

void adminStateInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *)
{
    PB_ASSERT(req);
    auto answer = pb::adopt(pbStoreCreate());
    const PB_INT state = znaAdminUserStateCstr(kAdminAccount, -1);
    if (state >= 0)
        pbStoreSetValueCstr(answer.ptr(), "userState", -1, pb::adopt(znaAdminUserStateToString(state)).get());
    ipc___FunctionRespondStore(req, answer.get());
}

/* Answers the request with the outcome, whenever it comes. */
zna::admin::CommandDone respondWhenDone(ipcServerRequest *req)
{
    return [held = pb::retain(req)](bool success) {
        znaAdmin___RequestRespondSuccess(held.get(), PB_BOOL_FROM(success));
    };
}

pb::Ref<pbString> adminAccount() { return pb::adopt(pbStringCreateFromCstr(kAdminAccount, -1)); }

void setAdminStateInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    PB_ASSERT(req);
    auto text = requestText(values, "enabled");
    PB_BOOL enabled = PB_FALSE;
    if (!text || !pbStringScanBool(text.get(), 0, -1, PB_TRUE, &enabled, nullptr))
        return znaAdmin___RequestRespondSuccess(req, PB_FALSE);
    zna::admin::setUserState(adminAccount().get(), enabled, respondWhenDone(req));
}

void setAdminPasswordInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    PB_ASSERT(req);
    auto password = requestText(values, "newPassword");
    if (!password) return znaAdmin___RequestRespondSuccess(req, PB_FALSE);
    zna::admin::setUserPassword(adminAccount().get(), password.get(), respondWhenDone(req));
}

/* The sets answer a malformed payload with "success" false themselves. */
constexpr ipc___FunctionRow kAdminUserRows[] = {
    {"znaAdminAdminState", IPC___FUNCTION_PAYLOAD_RAW, adminStateInvoke},
    {"znaAdminSetAdminState", IPC___FUNCTION_PAYLOAD_RAW, setAdminStateInvoke},
    {"znaAdminSetAdminPassword", IPC___FUNCTION_PAYLOAD_RAW, setAdminPasswordInvoke},
};

}  // namespace

extern "C" {

void znaAdmin___RequestRespondSuccess(ipcServerRequest *req, PB_BOOL success)
{
    auto answer = pb::adopt(pbStoreCreate());
    pbStoreSetValueBoolCstr(answer.ptr(), "success", -1, success);
    ipc___FunctionRespondStore(req, answer.get());
}

void znaAdmin___AdminUserIpcStartup(void) { adminUserIpcFunctions = ipc::functionRowsCreate(kAdminUserRows); }

void znaAdmin___AdminUserIpcShutdown(void) { pb::replace(&adminUserIpcFunctions, nullptr); }

}  // extern "C"
