/* The module "unix": the Unix platform layer. Its record names "pb" and "tr" as dependencies and
   no extension. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module unix___module;
extern const pb___ModuleRecord unix___module_record;

pb___Module *unixModule(void);

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *unix___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
