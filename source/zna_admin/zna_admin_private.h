/* What the files of the administration library share and nothing outside it may bind to: the
   start-up list of its pieces. Hidden, each hook binds inside the library when it is linked; weak,
   an area whose code is not built yet is skipped. */
#pragma once

#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

/* Every component, in start-up order (pb_component.h): the temporary directory, the registry of
   running commands (its halt ends them, after the installations were asked to abort), the registry
   of running package installations (its halt asks them to abort), then the areas. The flag sets and
   enumerations come before any IPC function, the capability set after the user and service
   states, the backend table before the backends and the functions that look them up; the
   runner stops them newest first, which keeps every one of those orders. */
#define ZNA_ADMIN___MODULE_COMPONENTS(X)                                                           \
    X(TempDirectory, ONCE) X(ExecuteRegistry, HALT_SHUTDOWN) X(InstallRegistry, HALT_WAIT)         \
    X(ServiceState, SHUTDOWN) X(UserState, SHUTDOWN) X(NetworkDeviceState, SHUTDOWN)               \
    X(Capabilities, SHUTDOWN)                                                                      \
    X(ShutdownType, SHUTDOWN) X(ShutdownIpc, SHUTDOWN) X(CapabilitiesIpc, SHUTDOWN)                \
    X(TimezoneIpc, SHUTDOWN) X(VersionsIpc, SHUTDOWN) X(HostnameIpc, SHUTDOWN)                     \
    X(AdminUserIpc, SHUTDOWN) X(SshdIpc, SHUTDOWN) X(RexecFunctionBackend, SHUTDOWN)               \
    X(RemoteExecute, SHUTDOWN) X(RexecFunctionBackendSystemUpdate, SHUTDOWN)                       \
    X(RexecFunctionBackendPackageInstall, SHUTDOWN) X(RexecFunctions, SHUTDOWN)                    \
    X(CarpState, SHUTDOWN) X(RepositoryProxyIpc, SHUTDOWN) X(CertificateStoreUser, SHUTDOWN)       \
    X(CertificateStoreLocation, SHUTDOWN) X(CertificateStoreIpc, SHUTDOWN)                         \
    X(FileSystemStatsIpc, SHUTDOWN)

#define ZNA_ADMIN___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(znaAdmin, name, phase)

PB_EXTERN_C_BEGIN
ZNA_ADMIN___MODULE_COMPONENTS(ZNA_ADMIN___COMPONENT_HOOKS)

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *zna_admin___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
