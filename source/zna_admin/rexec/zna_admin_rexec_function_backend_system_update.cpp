/* The remote function "systemUpdate": always the single-shot update, on behalf of the initiator
   its parameters name. Parameters that do not restore lose only the initiator, so a start never
   fails here; the update takes no input. */
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/function/zna_admin_function_system_update.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_operations.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_private.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_system_update_private.h"
#include "zna_admin/rexec/zna_admin_rexec_function_system_update_options.h"
#include "zna_admin/zna_admin_private.h"

namespace {

znaAdminRexecFunctionBackend *systemUpdateBackend = nullptr;

PB_BOOL refuseInput(znaAdminFunctionSystemUpdate *, pbBuffer *) { return PB_FALSE; }

}  // namespace

extern "C" {

ZNA_ADMIN___REXEC_FUNCTION_BACKEND_OPERATIONS(SystemUpdate, znaAdminFunctionSystemUpdate, refuseInput)

znaAdminRexecFunctionPeer *znaAdmin___RexecFunctionBackendSystemUpdateCreatePeer(pbObj *, pbStore *parameters)
{
    PB_ASSERT(parameters);
    auto options = pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsTryRestore(parameters));
    pb::Ref<pbString> initiator;
    if (options) initiator = pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsInitiator(options.get()));
    auto update = pb::adopt(znaAdminFunctionSystemUpdateCreate(PB_TRUE, PB_FALSE, initiator.get(), nullptr));
    return SystemUpdatePeerCreate(update.get());
}

void znaAdmin___RexecFunctionBackendSystemUpdateStartup(void)
{
    systemUpdateBackend = znaAdminRexecFunctionBackendCreateCstr(
        "systemUpdate", -1, znaAdmin___RexecFunctionBackendSystemUpdateCreatePeer, nullptr);
}

void znaAdmin___RexecFunctionBackendSystemUpdateShutdown(void) { pb::replace(&systemUpdateBackend, nullptr); }

}  // extern "C"
