/* The remote function "packageInstall": a signed package installation from the parameters, an
   upload to a path when a size is announced, else a resource file already on the host. Parameters
   that do not restore or a name that does not decode refuse the start. */
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "res/res_name.h"
#include "zna_admin/function/zna_admin_function_package_install.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_package_install_private.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_private.h"
#include "zna_admin/rexec/zna_admin_rexec_function_package_install_options.h"
#include "zna_admin/zna_admin_private.h"

namespace {

znaAdminRexecFunctionBackend *packageInstallBackend = nullptr;

znaAdminFunctionPackageInstall *installationOf(pbObj *backend)
{
    PB_ASSERT(backend);
    return znaAdminFunctionPackageInstallFrom(backend);
}

}  // namespace

extern "C" {

void znaAdmin___RexecFunctionBackendPackageInstallTraceCompleteAnchor(pbObj *backend, trAnchor *anchor)
{
    PB_ASSERT(backend);
    PB_ASSERT(anchor);
    znaAdminFunctionPackageInstallTraceCompleteAnchor(installationOf(backend), anchor);
}

PB_BOOL znaAdmin___RexecFunctionBackendPackageInstallEnd(pbObj *backend)
{
    return znaAdminFunctionPackageInstallEnd(installationOf(backend));
}

PB_INT znaAdmin___RexecFunctionBackendPackageInstallEndResult(pbObj *backend)
{
    return znaAdminFunctionPackageInstallEndResult(installationOf(backend));
}

void znaAdmin___RexecFunctionBackendPackageInstallEndAddSignalable(pbObj *backend, pbSignalable *sigb)
{
    PB_ASSERT(backend);
    PB_ASSERT(sigb);
    znaAdminFunctionPackageInstallEndAddSignalable(installationOf(backend), sigb);
}

void znaAdmin___RexecFunctionBackendPackageInstallEndDelSignalable(pbObj *backend, pbSignalable *sigb)
{
    PB_ASSERT(backend);
    PB_ASSERT(sigb);
    znaAdminFunctionPackageInstallEndDelSignalable(installationOf(backend), sigb);
}

pbString *znaAdmin___RexecFunctionBackendPackageInstallOutput(pbObj *backend)
{
    return znaAdminFunctionPackageInstallOutput(installationOf(backend));
}

void znaAdmin___RexecFunctionBackendPackageInstallOutputAddAlertable(pbObj *backend, pbAlertable *alb)
{
    PB_ASSERT(backend);
    PB_ASSERT(alb);
    znaAdminFunctionPackageInstallOutputAddAlertable(installationOf(backend), alb);
}

void znaAdmin___RexecFunctionBackendPackageInstallOutputDelAlertable(pbObj *backend, pbAlertable *alb)
{
    PB_ASSERT(backend);
    PB_ASSERT(alb);
    znaAdminFunctionPackageInstallOutputDelAlertable(installationOf(backend), alb);
}

PB_BOOL znaAdmin___RexecFunctionBackendPackageInstallWrite(pbObj *backend, pbBuffer *data)
{
    PB_ASSERT(backend);
    PB_ASSERT(data);
    return znaAdminFunctionPackageInstallWrite(installationOf(backend), data);
}

void znaAdmin___RexecFunctionBackendPackageInstallAbort(pbObj *backend)
{
    znaAdminFunctionPackageInstallAbort(installationOf(backend));
}

znaAdminRexecFunctionPeer *znaAdmin___RexecFunctionBackendPackageInstallTryCreatePeer(pbObj *, pbStore *parameters)
{
    PB_ASSERT(parameters);
    auto options = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsTryRestore(parameters));
    if (!options) return nullptr;
    auto fileName = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsFileName(options.get()));
    const PB_INT fileSize = znaAdminRexecFunctionPackageInstallOptionsFileSize(options.get());
    auto initiator = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsInitiator(options.get()));
    auto product = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsProduct(options.get()));
    auto signature = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsSignature(options.get()));
    pb::Ref<pbPath> path;
    pb::Ref<resName> res;
    if (fileSize > 0) {
        path = pb::adopt(pbPathTryDecode(fileName.get()));
        if (!path) return nullptr;
    } else {
        res = pb::adopt(resNameTryDecode(fileName.get()));
        if (!res) return nullptr;
    }
    auto installation = pb::adopt(znaAdminFunctionPackageInstallCreate(path.get(), res.get(), fileSize, signature.get(),
                                                                       initiator.get(), product.get(), nullptr));
    return znaAdminRexecFunctionPeerCreate(
        znaAdminFunctionPackageInstallObj(installation.get()),
        znaAdmin___RexecFunctionBackendPackageInstallTraceCompleteAnchor, znaAdmin___RexecFunctionBackendPackageInstallEnd,
        znaAdmin___RexecFunctionBackendPackageInstallEndResult,
        znaAdmin___RexecFunctionBackendPackageInstallEndAddSignalable,
        znaAdmin___RexecFunctionBackendPackageInstallEndDelSignalable,
        znaAdmin___RexecFunctionBackendPackageInstallOutput,
        znaAdmin___RexecFunctionBackendPackageInstallOutputAddAlertable,
        znaAdmin___RexecFunctionBackendPackageInstallOutputDelAlertable,
        znaAdmin___RexecFunctionBackendPackageInstallWrite, znaAdmin___RexecFunctionBackendPackageInstallAbort);
}

void znaAdmin___RexecFunctionBackendPackageInstallStartup(void)
{
    packageInstallBackend = znaAdminRexecFunctionBackendCreateCstr(
        "packageInstall", -1, znaAdmin___RexecFunctionBackendPackageInstallTryCreatePeer, nullptr);
}

void znaAdmin___RexecFunctionBackendPackageInstallShutdown(void) { pb::replace(&packageInstallBackend, nullptr); }

}  // extern "C"
