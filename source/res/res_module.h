/* The module "res": resource names under three roots, file operations on them and the resource
   tool. Its record names "pb" as dependency. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module res___module;
extern const pb___ModuleRecord res___module_record;

pb___Module *resModule(void);

PB_EXTERN_C_END
