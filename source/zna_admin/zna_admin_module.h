/* The module "zna_admin", the daemon's administration of its host: every privileged function
   starts here, and every system command goes through its command execution. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module zna_admin___module;
extern const pb___ModuleRecord zna_admin___module_record;

pb___Module *zna_adminModule(void);

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *zna_admin___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
