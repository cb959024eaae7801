/* The module "tr": tracing. Its record names "pb" as dependency and the trace output module "trio"
   as extension. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module tr___module;
extern const pb___ModuleRecord tr___module_record;

pb___Module *trModule(void);

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *tr___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
