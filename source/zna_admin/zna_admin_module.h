/* The module "zna_admin", the daemon's administration of its host: every privileged function
   starts here, and every system command goes through its command execution. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module zna_admin___module;
extern const pb___ModuleRecord zna_admin___module_record;

pb___Module *zna_adminModule(void);

PB_EXTERN_C_END
