/* The IPC functions of the SSH daemon: the state of the service "ssh" and the listen
   configuration. Each answers once with a store; "success" of a configuration set (answered when
   the check of the new file ended) tells whether the file was written, and a restart runs (and
   counts) only when the service's state can be read and says it is started. */
#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/misc/zna_admin_ssh.h"
#include "zna_admin/misc/zna_admin_ssh_private.h"
#include "zna_admin/misc/zna_admin_sshd_private.h"
#include "zna_admin/service/zna_admin_service.h"
#include "zna_admin/misc/zna_admin_request_private.h"
#include "zna_admin/shutdown/zna_admin_shutdown_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

constexpr const char kSshService[] = "ssh";

ipc___FunctionRows *sshdIpcFunctions = nullptr;

void sshdStateInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *)
{
    PB_ASSERT(req);
    auto answer = pb::adopt(pbStoreCreate());
    const PB_INT state = znaAdminServiceStateCstr(kSshService, -1);
    if (state >= 0)
        pbStoreSetValueCstr(answer.ptr(), "serviceState", -1, pb::adopt(znaAdminServiceStateToString(state)).get());
    ipc___FunctionRespondStore(req, answer.get());
}

void setSshdStateInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    PB_ASSERT(req);
    auto store = pb::adopt(znaAdmin___RequestStore(values));
    auto text = store ? pb::adopt(pbStoreValueCstr(store.get(), "serviceState", -1)) : pb::Ref<pbString>();
    znaAdmin___RequestRespondSuccess(
        req,
        PB_BOOL_FROM(text && znaAdminSetServiceStateCstr(kSshService, -1, znaAdminServiceStateFromString(text.get()))));
}

void sshdConfigInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *)
{
    PB_ASSERT(req);
    auto answer = pb::adopt(pbStoreCreate());
    if (auto config = pb::adopt(znaAdminSshdConfig()))
        pbStoreSetStoreCstr(answer.ptr(), "config", -1, pb::adopt(znaAdminSshConfigStore(config.get())).get());
    ipc___FunctionRespondStore(req, answer.get());
}

/* Stops and starts the service when its state says it is started. */
bool restartSshWhenStarted()
{
    const PB_INT state = znaAdminServiceStateCstr(kSshService, -1);
    if (state < 0) return true;
    if (!(state & ZNA_ADMIN_SERVICE_STATE_STARTED)) return true;
    return znaAdminSetServiceStateCstr(kSshService, -1, state & ~ZNA_ADMIN_SERVICE_STATE_STARTED) &&
           znaAdminSetServiceStateCstr(kSshService, -1, state);
}

void setSshdConfigInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    PB_ASSERT(req);
    auto store = pb::adopt(znaAdmin___RequestStore(values));
    auto nested = store ? pb::adopt(pbStoreStoreCstr(store.get(), "config", -1)) : pb::Ref<pbStore>();
    // A listen entry that does not parse would be left out, and sshd would listen more widely.
    if (!nested || !znaAdmin___SshConfigStoreOk(nested.get())) return znaAdmin___RequestRespondSuccess(req, PB_FALSE);
    auto config = pb::adopt(znaAdminSshConfigTryRestore(nested.get()));
    if (!config) return znaAdmin___RequestRespondSuccess(req, PB_FALSE);
    // Answered once the new file was checked and written, so the session goes on meanwhile.
    zna::admin::setSshdConfig(config.get(), [held = pb::retain(req)](bool written) {
        znaAdmin___RequestRespondSuccess(held.get(), PB_BOOL_FROM(written && restartSshWhenStarted()));
    });
}

/* The sets answer a malformed payload with "success" false themselves. */
constexpr ipc___FunctionRow kSshdRows[] = {
    {"znaAdminSshdState", IPC___FUNCTION_PAYLOAD_RAW, sshdStateInvoke},
    {"znaAdminSetSshdState", IPC___FUNCTION_PAYLOAD_RAW, setSshdStateInvoke},
    {"znaAdminSshdConfig", IPC___FUNCTION_PAYLOAD_RAW, sshdConfigInvoke},
    {"znaAdminSetSshdConfig", IPC___FUNCTION_PAYLOAD_RAW, setSshdConfigInvoke},
};

}  // namespace

extern "C" {

void znaAdmin___SshdIpcStartup(void) { sshdIpcFunctions = ipc::functionRowsCreate(kSshdRows); }

void znaAdmin___SshdIpcShutdown(void) { pb::replace(&sshdIpcFunctions, nullptr); }

}  // extern "C"
