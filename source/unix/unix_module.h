/* The module "unix": the Unix platform layer. Its record names "pb" and "tr" as dependencies and
   no extension. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module unix___module;
extern const pb___ModuleRecord unix___module_record;

pb___Module *unixModule(void);

PB_EXTERN_C_END
