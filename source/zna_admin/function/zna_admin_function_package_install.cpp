/* The installation object callers hold: a thin holder of the implementation, whose free stops
   following the installation (the registry keeps the implementation until its process ends). */
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/function/zna_admin_function_package_install_private.h"

// Gives callers a handle on an installation and forwards their calls to the implementation behind
// it, keeping no state and taking no lock of its own. After Create, the work goes on in the
// implementation's process while the caller streams bytes in with Write, takes output lines and
// watches for the end. The end signal and the output alert come back from the implementation as
// new references, so the calls using them adopt each one and drop it when the statement ends.
struct znaAdminFunctionPackageInstall {
    pbObj obj;
    znaAdmin___FunctionPackageInstallImp *imp;
};

namespace {

void packageInstallFree(pbObj *obj)
{
    auto *pi = znaAdminFunctionPackageInstallFrom(obj);
    // A holder whose implementation was never set has nothing to halt or release.
    if (!pi->imp) return;
    // Halt only sets a flag and schedules the process, so the following may stop after this
    // function has returned. It must come before the release, which gives up the reference the
    // call depends on.
    znaAdmin___FunctionPackageInstallImpHalt(pi->imp);
    znaAdmin___FunctionPackageInstallImpRelease(pi->imp);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL, znaAdminFunctionPackageInstall,
               znaAdminFunctionPackageInstall, packageInstallFree, nullptr, nullptr);

extern "C" {

znaAdminFunctionPackageInstall *znaAdminFunctionPackageInstallCreate(pbPath *optFilePath, resName *optRes,
                                                                     PB_INT fileSize, pbString *signature,
                                                                     pbString *initiator, pbString *product,
                                                                     trAnchor *anchor)
{
    auto pi = pb::adopt(znaAdminFunctionPackageInstallCreateObj());
    // A file that cannot be prepared still yields an implementation, which ends through its own
    // process; the caller learns of it from End, not from a null here.
    pi->imp = znaAdmin___FunctionPackageInstallImpCreate(optFilePath, optRes, fileSize, signature, initiator, product,
                                                         anchor);
    return pi.release();
}

void znaAdminFunctionPackageInstallTraceCompleteAnchor(znaAdminFunctionPackageInstall *pi, trAnchor *anchor)
{
    PB_ASSERT(pi);
    znaAdmin___FunctionPackageInstallImpTraceCompleteAnchor(pi->imp, anchor);
}

PB_BOOL znaAdminFunctionPackageInstallWrite(znaAdminFunctionPackageInstall *pi, pbBuffer *buffer)
{
    PB_ASSERT(pi);
    return znaAdmin___FunctionPackageInstallImpWrite(pi->imp, buffer);
}

PB_BOOL znaAdminFunctionPackageInstallEnd(znaAdminFunctionPackageInstall *pi)
{
    PB_ASSERT(pi);
    return pbSignalAsserted(pb::adopt(znaAdmin___FunctionPackageInstallImpEndSignal(pi->imp)).get());
}

PB_INT znaAdminFunctionPackageInstallEndResult(znaAdminFunctionPackageInstall *pi)
{
    PB_ASSERT(pi);
    // Readable at any time. Until a result is stored it is RESULT_NONE, which is also the final
    // value after an abnormal exit, so only End tells the two apart.
    return znaAdmin___FunctionPackageInstallImpEndResult(pi->imp);
}

void znaAdminFunctionPackageInstallEndAddSignalable(znaAdminFunctionPackageInstall *pi, pbSignalable *signalable)
{
    PB_ASSERT(pi);
    pbSignalAddSignalable(pb::adopt(znaAdmin___FunctionPackageInstallImpEndSignal(pi->imp)).get(), signalable);
}

void znaAdminFunctionPackageInstallEndDelSignalable(znaAdminFunctionPackageInstall *pi, pbSignalable *signalable)
{
    PB_ASSERT(pi);
    pbSignalDelSignalable(pb::adopt(znaAdmin___FunctionPackageInstallImpEndSignal(pi->imp)).get(), signalable);
}

pbString *znaAdminFunctionPackageInstallOutput(znaAdminFunctionPackageInstall *pi)
{
    PB_ASSERT(pi);
    // The reference goes to the caller, who has to release it.
    return znaAdmin___FunctionPackageInstallImpOutput(pi->imp);
}

void znaAdminFunctionPackageInstallOutputAddAlertable(znaAdminFunctionPackageInstall *pi, pbAlertable *alertable)
{
    PB_ASSERT(pi);
    PB_ASSERT(alertable);
    pbAlertAddAlertable(pb::adopt(znaAdmin___FunctionPackageInstallImpOutputAlert(pi->imp)).get(), alertable);
}

void znaAdminFunctionPackageInstallOutputDelAlertable(znaAdminFunctionPackageInstall *pi, pbAlertable *alertable)
{
    PB_ASSERT(pi);
    PB_ASSERT(alertable);
    pbAlertDelAlertable(pb::adopt(znaAdmin___FunctionPackageInstallImpOutputAlert(pi->imp)).get(), alertable);
}

void znaAdminFunctionPackageInstallAbort(znaAdminFunctionPackageInstall *pi)
{
    PB_ASSERT(pi);
    znaAdmin___FunctionPackageInstallImpAbort(znaAdmin___FunctionPackageInstallImpObj(pi->imp));
}

}  // extern "C"
