/* The registry of running package installations under one monitor. The halt takes a snapshot
   under the monitor and aborts outside it: an abort may end the installation, which then leaves
   the registry, and the snapshot's references keep every installation alive until it was asked. */
#include "zna_admin/base/zna_admin_install_registry_private.h"

#include <atomic>

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/zna_admin_private.h"

PB_EXTERN_C_BEGIN
/* The package installation's abort, built with it. */
PB___HIDDEN void znaAdmin___FunctionPackageInstallImpAbort(pbObj *installation) __attribute__((weak));
PB_EXTERN_C_END

namespace {

pbMonitor *registryMonitor = nullptr;
pbDict *installDict = nullptr;
std::atomic<znaAdmin___InstallAbortFunc> abortOverride{nullptr};

}  // namespace

extern "C" {

void znaAdmin___InstallRegistryStartup(void)
{
    registryMonitor = pbMonitorCreate();
    installDict = pbDictCreate();
}

void znaAdmin___InstallRegistryHalt(void)
{
    auto installations = pb::adopt(znaAdmin___InstallRegistrySnapshot());
    znaAdmin___InstallAbortFunc abortFunc = abortOverride.load();
    if (!abortFunc) abortFunc = znaAdmin___FunctionPackageInstallImpAbort;
    if (!abortFunc) return;
    for (PB_INT i = 0; i < pbVectorLength(installations.get()); i++)
        abortFunc(pb::adopt(pbVectorObjAt(installations.get(), i)).get());
}

void znaAdmin___InstallRegistryShutdown(void)
{
    pbMonitorRelease(registryMonitor);
    registryMonitor = nullptr;
    pbDictRelease(installDict);
    installDict = nullptr;
}

void znaAdmin___AddFunctionPackageInstall(pbObj *pi)
{
    PB_ASSERT(pi);
    pb::MonitorGuard guard(registryMonitor);
    pbDictSetObjKey(&installDict, pi, pi);
}

void znaAdmin___DelFunctionPackageInstall(pbObj *pi)
{
    PB_ASSERT(pi);
    pb::MonitorGuard guard(registryMonitor);
    pbDictDelObjKey(&installDict, pi);
}

pbVector *znaAdmin___InstallRegistrySnapshot(void)
{
    pb::MonitorGuard guard(registryMonitor);
    return pbDictKeysVector(installDict);
}

void znaAdmin___InstallRegistrySetAbortFunc(znaAdmin___InstallAbortFunc abortFunc) { abortOverride.store(abortFunc); }

}  // extern "C"
