/* The module "csipc": the configuration and status subsystem over IPC (module and object
   configuration, information and status, normalising, migrations, remote terminate flags) and
   status observation by notifies. Its record names "cs ipc pb tr" as dependencies. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module csipc___module;
extern const pb___ModuleRecord csipc___module_record;

pb___Module *csipcModule(void);

PB_EXTERN_C_END
