/* The module "trio": trace output, the binary trace format written to files, rings and IPC. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module trio___module;
extern const pb___ModuleRecord trio___module_record;

pb___Module *trioModule(void);

PB_EXTERN_C_END
