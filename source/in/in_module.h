/* The module "in": internetworking (IP, transport and link-layer addresses, networks, interface
   state). */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module in___module;
extern const pb___ModuleRecord in___module_record;

pb___Module *inModule(void);

typedef struct pbStore pbStore;
/* The module information: {"interfaces": [{"identifier", "state"}, ...]}; the closure is ignored. */
pbStore *in___CsModuleInfoFunc(pbObj *closure);

/* The steps of the module's hooks in the order they run (for the test of that order): the name
   of step idx, its hook (0 start-up, 1 shutdown, 2 shutdown-wait) and whether it is built. */
PB_INT in___ModuleStepsCount(void);
const char *in___ModuleStepName(PB_INT idx);
PB_INT in___ModuleStepHook(PB_INT idx);
PB_BOOL in___ModuleStepPresent(PB_INT idx);

PB_EXTERN_C_END
