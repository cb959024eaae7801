/* The shutdown and its IPC function. Every malformed request is answered false before any system
   call; the answer carries no payload either way. */
#include "zna_admin/shutdown/zna_admin_shutdown.h"

#include <sys/reboot.h>

#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/shutdown/zna_admin_shutdown_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

// Lets an IPC peer power off or restart the host. The row table created at startup routes a
// request to shutdownInvoke, which turns the text under "shutdownType" into a type, makes the
// system call and answers with its result. Two helpers beside it decode a raw payload and answer
// for set functions; they share no state with the shutdown.
ipc___FunctionRows *shutdownIpcFunctions = nullptr;

void shutdownInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    PB_ASSERT(req);
    auto text = pb::adopt(pbStoreValueCstr(values->store, "shutdownType", -1));
    // Missing text takes the same path as unknown text: both give -1, which the range check below
    // refuses. "1" gives REBOOT, "2" is refused.
    const znaAdminShutdownType st = text ? znaAdminShutdownTypeFromString(text.get()) : -1;
    if (!ZNA_ADMIN_SHUTDOWN_TYPE_OK(st)) {
        ipcServerRequestRespond(req, PB_FALSE, nullptr);
        return;
    }
    ipcServerRequestRespond(req, znaAdminShutdown(st), nullptr);
}

constexpr ipc___FunctionRow kShutdownRows[] = {{"znaAdminShutdown", IPC___FUNCTION_PAYLOAD_STORE, shutdownInvoke}};

}  // namespace

extern "C" {

PB_BOOL znaAdminShutdown(znaAdminShutdownType st)
{
    PB_ASSERT(ZNA_ADMIN_SHUTDOWN_TYPE_OK( st ));
    // The assertion leaves two values, so whatever is not HALT is REBOOT.
    return znaAdmin___SystemReboot(st == ZNA_ADMIN_SHUTDOWN_TYPE_HALT ? RB_POWER_OFF : RB_AUTOBOOT);
}

pbStore *znaAdmin___RequestStore(const ipc___FunctionPayload *values)
{
    PB_ASSERT(values && values->raw);
    ipc___FunctionPayload decoded = {};
    if (!ipc___FunctionPayloadTryDecode(IPC___FUNCTION_PAYLOAD_STORE, values->raw, &decoded)) return nullptr;
    // The reference passes to the caller, as znaAdmin___RequestAnswerSet shows by adopting it.
    return decoded.store;  // the shape fills the store alone, which is handed on
}

void znaAdmin___RequestAnswerSet(ipcServerRequest *req, const ipc___FunctionPayload *values, const char *key,
                                 PB_BOOL (*set)(pbString *, PB_BOOL *))
{
    auto store = pb::adopt(znaAdmin___RequestStore(values));
    auto value = store ? pb::adopt(pbStoreValueCstr(store.get(), key, -1)) : pb::Ref<pbString>();
    PB_BOOL rebootRequired = PB_FALSE;
    // Without a value set is not called, and the answer is a plain failure.
    const PB_BOOL success = value ? set(value.get(), &rebootRequired) : PB_FALSE;
    auto answer = pb::adopt(pbStoreCreate());
    pbStoreSetValueBoolCstr(answer.ptr(), "success", -1, success);
    if (success) pbStoreSetValueBoolCstr(answer.ptr(), "rebootRequired", -1, rebootRequired);
    ipc___FunctionRespondStore(req, answer.get());
}

void znaAdmin___ShutdownIpcStartup(void) { shutdownIpcFunctions = ipc::functionRowsCreate(kShutdownRows); }

void znaAdmin___ShutdownIpcShutdown(void) { pb::replace(&shutdownIpcFunctions, nullptr); }

}  // extern "C"
