/* The module "res": resource names under three roots, file operations on them, the same
   operations as IPC functions and the resource tool. Its record names "ipc pb" as dependencies. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module res___module;
extern const pb___ModuleRecord res___module_record;

pb___Module *resModule(void);

PB_EXTERN_C_END
