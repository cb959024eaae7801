/* The shutdown and its IPC function. Every malformed request is answered false before any system
   call; the answer carries no payload either way. */
#include "zna_admin/shutdown/zna_admin_shutdown.h"

#include <sys/reboot.h>

#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/shutdown/zna_admin_shutdown_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

ipcFunction *shutdownIpcFunction = nullptr;

void shutdownInvoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    auto store = pb::adopt(znaAdmin___RequestStore(req));
    pb::Ref<pbString> text;
    if (store) text = pb::adopt(pbStoreValueCstr(store.get(), "shutdownType", -1));
    const znaAdminShutdownType st = text ? znaAdminShutdownTypeFromString(text.get()) : -1;
    if (!ZNA_ADMIN_SHUTDOWN_TYPE_OK(st)) {
        ipcServerRequestRespond(req, PB_FALSE, nullptr);
        return;
    }
    ipcServerRequestRespond(req, znaAdminShutdown(st), nullptr);
}

}  // namespace

extern "C" {

PB_BOOL znaAdminShutdown(znaAdminShutdownType st)
{
    PB_ASSERT(ZNA_ADMIN_SHUTDOWN_TYPE_OK( st ));
    return znaAdmin___SystemReboot(st == ZNA_ADMIN_SHUTDOWN_TYPE_HALT ? RB_POWER_OFF : RB_AUTOBOOT);
}

pbStore *znaAdmin___RequestStore(ipcServerRequest *req)
{
    auto payload = pb::adopt(ipcServerRequestPayload(req));
    auto decoder = pb::adopt(pbDecoderCreate(payload.get()));
    pb::Ref<pbStore> store;
    if (!pbDecoderTryDecodeStore(decoder.get(), store.ptr()) || pbDecoderRemaining(decoder.get()) != 0) return nullptr;
    return store.release();
}

void znaAdmin___RequestRespondStore(ipcServerRequest *req, pbStore *answer)
{
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeStore(encoder.get(), answer);
    ipcServerRequestRespond(req, PB_TRUE, pb::adopt(pbEncoderBuffer(encoder.get())).get());
}

void znaAdmin___RequestAnswerSet(ipcServerRequest *req, const char *key, PB_BOOL (*set)(pbString *, PB_BOOL *))
{
    auto store = pb::adopt(znaAdmin___RequestStore(req));
    auto value = store ? pb::adopt(pbStoreValueCstr(store.get(), key, -1)) : pb::Ref<pbString>();
    PB_BOOL rebootRequired = PB_FALSE;
    const PB_BOOL success = value ? set(value.get(), &rebootRequired) : PB_FALSE;
    auto answer = pb::adopt(pbStoreCreate());
    pbStoreSetValueBoolCstr(answer.ptr(), "success", -1, success);
    if (success) pbStoreSetValueBoolCstr(answer.ptr(), "rebootRequired", -1, rebootRequired);
    znaAdmin___RequestRespondStore(req, answer.get());
}

void znaAdmin___ShutdownIpcStartup(void)
{
    shutdownIpcFunction = ipcFunctionCreateCstr("znaAdminShutdown", -1, shutdownInvoke, nullptr);
}

void znaAdmin___ShutdownIpcShutdown(void)
{
    ipcFunctionRelease(shutdownIpcFunction);
    shutdownIpcFunction = nullptr;
}

}  // extern "C"
