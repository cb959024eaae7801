/* The module "misc": miscellaneous system services. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module misc___module;
extern const pb___ModuleRecord misc___module_record;

pb___Module *miscModule(void);

PB_EXTERN_C_END
