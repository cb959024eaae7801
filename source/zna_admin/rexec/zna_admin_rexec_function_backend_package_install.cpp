/* The remote function "packageInstall": a signed package installation from the parameters, an
   upload to a path when a size is announced, else a resource file already on the host. Parameters
   that do not restore or a name that does not decode refuse the start. */
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "res/res_name.h"
#include "zna_admin/function/zna_admin_function_package_install.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_operations.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_package_install_private.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_private.h"
#include "zna_admin/rexec/zna_admin_rexec_function_package_install_options.h"
#include "zna_admin/zna_admin_private.h"

namespace {

// Turns a start's parameter store into a package installation wrapped in a peer. The options are
// restored first, the announced size then decides how the file name is read, and the new
// installation goes to the peer together with the operations the macro generates. This handle
// keeps the function registered from startup until shutdown.
znaAdminRexecFunctionBackend *packageInstallBackend = nullptr;

}  // namespace

extern "C" {

// Also generates PackageInstallTaskOf and PackageInstallPeerCreate, so it has to stand ahead of
// the create-peer function that uses the latter. Uploaded bytes go straight to the installation's
// own write.
ZNA_ADMIN___REXEC_FUNCTION_BACKEND_OPERATIONS(PackageInstall, znaAdminFunctionPackageInstall,
                                              znaAdminFunctionPackageInstallWrite)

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
    // Just one of path and res is set from here on. A size of 1 decodes the name as a path and
    // leaves res null; a size of 0 decodes it as a resource name and leaves path null. A negative
    // size does not get this far, as the restore refuses it.
    if (fileSize > 0) {
        path = pb::adopt(pbPathTryDecode(fileName.get()));
        if (!path) return nullptr;
    } else {
        res = pb::adopt(resNameTryDecode(fileName.get()));
        if (!res) return nullptr;
    }
    auto installation = pb::adopt(znaAdminFunctionPackageInstallCreate(path.get(), res.get(), fileSize, signature.get(),
                                                                       initiator.get(), product.get(), nullptr));
    // The local reference ends with this return, so it no longer keeps the installation alive for
    // the peer.
    return PackageInstallPeerCreate(installation.get());
}

void znaAdmin___RexecFunctionBackendPackageInstallStartup(void)
{
    packageInstallBackend = znaAdminRexecFunctionBackendCreateCstr(
        "packageInstall", -1, znaAdmin___RexecFunctionBackendPackageInstallTryCreatePeer, nullptr);
}

// Sets the handle back to null as well, so a later startup begins without an old registration.
void znaAdmin___RexecFunctionBackendPackageInstallShutdown(void) { pb::replace(&packageInstallBackend, nullptr); }

}  // extern "C"
