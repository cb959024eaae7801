/* The internal functions of cs_module.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/cs_module.h"

PB_EXTERN_C_BEGIN

/* The module's trace stream "cs", retained; null before start-up. */
trStream *cs___ModuleTrStream(void);

/* The components the hooks run, in start-up order (for tests): the count, the name at an index,
   whether the build has its hooks, the name of the component that stops at a step of shutdown
   (the shutdown hook's first, then the shutdown-wait hook's). */
PB_INT cs___ModuleDbgComponentsCount(void);
const char *cs___ModuleDbgComponentName(PB_INT idx);
PB_BOOL cs___ModuleDbgComponentPresent(PB_INT idx);
const char *cs___ModuleDbgComponentShutdownName(PB_INT step);

PB_EXTERN_C_END
