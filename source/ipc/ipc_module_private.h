/* The internal functions of ipc_module.h, shared by the library's own files and its tests only. */
#pragma once

#include "ipc/ipc_module.h"

PB_EXTERN_C_BEGIN

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *ipc___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
