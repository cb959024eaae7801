/* The internal functions of in_module.h, shared by the library's own files and its tests only. */
#pragma once

#include "in/in_module.h"

PB_EXTERN_C_BEGIN

/* The module information: {"interfaces": [{"identifier", "state"}, ...]}; the closure is ignored. */
pbStore *in___CsModuleInfoFunc(pbObj *closure);

/* The steps of the module's hooks in the order they run (for the test of that order): the name
   of step idx, its hook (0 start-up, 1 shutdown, 2 shutdown-wait) and whether it is built. */
PB_INT in___ModuleStepsCount(void);
const char *in___ModuleStepName(PB_INT idx);
PB_INT in___ModuleStepHook(PB_INT idx);
PB_BOOL in___ModuleStepPresent(PB_INT idx);

PB_EXTERN_C_END
