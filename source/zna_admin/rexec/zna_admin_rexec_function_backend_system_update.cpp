/* The remote function "systemUpdate": always the single-shot update, on behalf of the initiator
   its parameters name. Parameters that do not restore lose only the initiator, so a start never
   fails here; the update takes no input. */
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/function/zna_admin_function_system_update.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_private.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_system_update_private.h"
#include "zna_admin/rexec/zna_admin_rexec_function_system_update_options.h"
#include "zna_admin/zna_admin_private.h"

namespace {

znaAdminRexecFunctionBackend *systemUpdateBackend = nullptr;

znaAdminFunctionSystemUpdate *updateOf(pbObj *backend)
{
    PB_ASSERT(backend);
    return znaAdminFunctionSystemUpdateFrom(backend);
}

}  // namespace

extern "C" {

void znaAdmin___RexecFunctionBackendSystemUpdateTraceCompleteAnchor(pbObj *backend, trAnchor *anchor)
{
    PB_ASSERT(backend);
    PB_ASSERT(anchor);
    znaAdminFunctionSystemUpdateTraceCompleteAnchor(updateOf(backend), anchor);
}

PB_BOOL znaAdmin___RexecFunctionBackendSystemUpdateEnd(pbObj *backend)
{
    return znaAdminFunctionSystemUpdateEnd(updateOf(backend));
}

PB_INT znaAdmin___RexecFunctionBackendSystemUpdateEndResult(pbObj *backend)
{
    return znaAdminFunctionSystemUpdateEndResult(updateOf(backend));
}

void znaAdmin___RexecFunctionBackendSystemUpdateEndAddSignalable(pbObj *backend, pbSignalable *sigb)
{
    PB_ASSERT(backend);
    PB_ASSERT(sigb);
    znaAdminFunctionSystemUpdateEndAddSignalable(updateOf(backend), sigb);
}

void znaAdmin___RexecFunctionBackendSystemUpdateEndDelSignalable(pbObj *backend, pbSignalable *sigb)
{
    PB_ASSERT(backend);
    PB_ASSERT(sigb);
    znaAdminFunctionSystemUpdateEndDelSignalable(updateOf(backend), sigb);
}

pbString *znaAdmin___RexecFunctionBackendSystemUpdateOutput(pbObj *backend)
{
    return znaAdminFunctionSystemUpdateOutput(updateOf(backend));
}

void znaAdmin___RexecFunctionBackendSystemUpdateOutputAddAlertable(pbObj *backend, pbAlertable *alb)
{
    PB_ASSERT(backend);
    PB_ASSERT(alb);
    znaAdminFunctionSystemUpdateOutputAddAlertable(updateOf(backend), alb);
}

void znaAdmin___RexecFunctionBackendSystemUpdateOutputDelAlertable(pbObj *backend, pbAlertable *alb)
{
    PB_ASSERT(backend);
    PB_ASSERT(alb);
    znaAdminFunctionSystemUpdateOutputDelAlertable(updateOf(backend), alb);
}

PB_BOOL znaAdmin___RexecFunctionBackendSystemUpdateWrite(pbObj *backend, pbBuffer *data)
{
    PB_ASSERT(backend);
    PB_ASSERT(data);
    updateOf(backend);
    return PB_FALSE;
}

void znaAdmin___RexecFunctionBackendSystemUpdateAbort(pbObj *backend)
{
    znaAdminFunctionSystemUpdateAbort(updateOf(backend));
}

znaAdminRexecFunctionPeer *znaAdmin___RexecFunctionBackendSystemUpdateCreatePeer(pbObj *, pbStore *parameters)
{
    PB_ASSERT(parameters);
    auto options = pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsTryRestore(parameters));
    pb::Ref<pbString> initiator;
    if (options) initiator = pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsInitiator(options.get()));
    auto update = pb::adopt(znaAdminFunctionSystemUpdateCreate(PB_TRUE, PB_FALSE, initiator.get(), nullptr));
    return znaAdminRexecFunctionPeerCreate(
        znaAdminFunctionSystemUpdateObj(update.get()), znaAdmin___RexecFunctionBackendSystemUpdateTraceCompleteAnchor,
        znaAdmin___RexecFunctionBackendSystemUpdateEnd, znaAdmin___RexecFunctionBackendSystemUpdateEndResult,
        znaAdmin___RexecFunctionBackendSystemUpdateEndAddSignalable,
        znaAdmin___RexecFunctionBackendSystemUpdateEndDelSignalable, znaAdmin___RexecFunctionBackendSystemUpdateOutput,
        znaAdmin___RexecFunctionBackendSystemUpdateOutputAddAlertable,
        znaAdmin___RexecFunctionBackendSystemUpdateOutputDelAlertable, znaAdmin___RexecFunctionBackendSystemUpdateWrite,
        znaAdmin___RexecFunctionBackendSystemUpdateAbort);
}

void znaAdmin___RexecFunctionBackendSystemUpdateStartup(void)
{
    systemUpdateBackend = znaAdminRexecFunctionBackendCreateCstr(
        "systemUpdate", -1, znaAdmin___RexecFunctionBackendSystemUpdateCreatePeer, nullptr);
}

void znaAdmin___RexecFunctionBackendSystemUpdateShutdown(void) { pb::replace(&systemUpdateBackend, nullptr); }

}  // extern "C"
