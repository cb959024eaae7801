/* The registry of the package installations that are running: the module's halt asks each to
   abort. An installation adds its implementation object when it is made and removes it when its
   process has finished. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

/* Stores the installation under itself (an existing entry is replaced). */
void znaAdmin___AddFunctionPackageInstall(pbObj *installation);
/* Removes it; no entry is no error. */
void znaAdmin___DelFunctionPackageInstall(pbObj *installation);

/* The module's halt: asks every installation of a snapshot to abort, outside the monitor. */
void znaAdmin___InstallRegistryHalt(void);

/* The installations in the registry's key order (new reference). */
pbVector *znaAdmin___InstallRegistrySnapshot(void);

/* What the halt calls for each installation: the package installation's abort unless a test
   replaced it (null restores that). */
typedef void (*znaAdmin___InstallAbortFunc)(pbObj *installation);
void znaAdmin___InstallRegistrySetAbortFunc(znaAdmin___InstallAbortFunc abortFunc);

PB_EXTERN_C_END
