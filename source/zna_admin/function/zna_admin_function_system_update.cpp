/* The system update callers hold: a handle on its implementation, whose process keeps it alive
   until the sequence ends, so releasing the handle does not stop the update. */
#include "zna_admin/function/zna_admin_function_system_update.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/function/zna_admin_function_system_update_private.h"

// Gives callers a reference-counted handle and passes each call on to the implementation object
// behind it. Creation builds that object and starts it at once. Calls about the end or the output
// fetch the signal or alert as a new reference, use it and drop it within the same statement. The
// pointer is set at creation and cleared only when the handle is freed, so the handle has no lock
// of its own.
struct znaAdminFunctionSystemUpdate {
    pbObj obj;
    znaAdmin___FunctionSystemUpdateImp *imp;
};

namespace {

void systemUpdateFree(pbObj *obj)
{
    // Drops the handle's reference and nothing more: neither abort nor halt is requested here.
    pb::replace(&znaAdminFunctionSystemUpdateFrom(obj)->imp, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_FUNCTION_SYSTEM_UPDATE, znaAdminFunctionSystemUpdate,
               znaAdminFunctionSystemUpdate, systemUpdateFree, nullptr, nullptr);

extern "C" {

znaAdminFunctionSystemUpdate *znaAdminFunctionSystemUpdateCreate(PB_BOOL singleShot, PB_BOOL productOnly,
                                                                 pbString *initiator, trAnchor *anchor)
{
    auto update = pb::adopt(znaAdminFunctionSystemUpdateCreateObj());
    update->imp = znaAdmin___FunctionSystemUpdateImpCreate(singleShot, productOnly, initiator, anchor);
    // Creation of the implementation only sets it up; this schedules the first run, without which
    // no command would start.
    znaAdmin___FunctionSystemUpdateImpStart(update->imp);
    return update.release();
}

void znaAdminFunctionSystemUpdateTraceCompleteAnchor(znaAdminFunctionSystemUpdate *update, trAnchor *anchor)
{
    PB_ASSERT(update);
    znaAdmin___FunctionSystemUpdateImpTraceCompleteAnchor(update->imp, anchor);
}

PB_BOOL znaAdminFunctionSystemUpdateEnd(znaAdminFunctionSystemUpdate *update)
{
    PB_ASSERT(update);
    // The signal comes back retained, so it is adopted here; otherwise each poll would leak a
    // reference.
    return pbSignalAsserted(pb::adopt(znaAdmin___FunctionSystemUpdateImpEndSignal(update->imp)).get());
}

PB_INT znaAdminFunctionSystemUpdateEndResult(znaAdminFunctionSystemUpdate *update)
{
    PB_ASSERT(update);
    // Final only once the end signal is asserted: before that, 0 may just mean that nothing has
    // failed yet.
    return znaAdmin___FunctionSystemUpdateImpEndResult(update->imp);
}

void znaAdminFunctionSystemUpdateEndAddSignalable(znaAdminFunctionSystemUpdate *update, pbSignalable *signalable)
{
    PB_ASSERT(update);
    PB_ASSERT(signalable);
    // The temporary reference ends with the statement, but the signal itself lives on in the
    // implementation, and the registration with it.
    pbSignalAddSignalable(pb::adopt(znaAdmin___FunctionSystemUpdateImpEndSignal(update->imp)).get(), signalable);
}

void znaAdminFunctionSystemUpdateEndDelSignalable(znaAdminFunctionSystemUpdate *update, pbSignalable *signalable)
{
    PB_ASSERT(update);
    PB_ASSERT(signalable);
    pbSignalDelSignalable(pb::adopt(znaAdmin___FunctionSystemUpdateImpEndSignal(update->imp)).get(), signalable);
}

pbString *znaAdminFunctionSystemUpdateOutput(znaAdminFunctionSystemUpdate *update)
{
    PB_ASSERT(update);
    // Taking a line removes it from the queue, so two readers of one update would share the lines
    // out between them.
    return znaAdmin___FunctionSystemUpdateImpOutput(update->imp);
}

void znaAdminFunctionSystemUpdateOutputAddAlertable(znaAdminFunctionSystemUpdate *update, pbAlertable *alertable)
{
    PB_ASSERT(update);
    PB_ASSERT(alertable);
    pbAlertAddAlertable(pb::adopt(znaAdmin___FunctionSystemUpdateImpOutputAlert(update->imp)).get(), alertable);
}

void znaAdminFunctionSystemUpdateOutputDelAlertable(znaAdminFunctionSystemUpdate *update, pbAlertable *alertable)
{
    PB_ASSERT(update);
    PB_ASSERT(alertable);
    pbAlertDelAlertable(pb::adopt(znaAdmin___FunctionSystemUpdateImpOutputAlert(update->imp)).get(), alertable);
}

void znaAdminFunctionSystemUpdateAbort(znaAdminFunctionSystemUpdate *update)
{
    PB_ASSERT(update);
    znaAdmin___FunctionSystemUpdateImpAbort(update->imp);
}

znaAdmin___FunctionSystemUpdateImp *znaAdmin___FunctionSystemUpdateImpOf(znaAdminFunctionSystemUpdate *update)
{
    PB_ASSERT(update);
    // No reference is added, so the pointer is good only while the caller keeps the handle.
    return update->imp;
}

}  // extern "C"
