/* The module "tr": tracing. Its record names "pb" as dependency and the trace output module "trio"
   as extension. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module tr___module;
extern const pb___ModuleRecord tr___module_record;

pb___Module *trModule(void);

PB_EXTERN_C_END
