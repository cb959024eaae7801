/* The internal functions of pb_runtime.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/runtime/pb_runtime_internal.h"

PB_EXTERN_C_BEGIN

/* Milliseconds to wait for one module's objects at unload. */
PB_INT pb___RuntimeUnloadModuleTimeout(void);

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order, kShutdown for the runtime's stop) and whether the build has its hooks; null
   past the last. */
const char *pb___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
