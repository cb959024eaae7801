/* The module "dbg": diagnostics over IPC (a deliberate abort, process and object statistics, a
   trace file on demand). Its record names "ipc pb trio" as dependencies. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module dbg___module;
extern const pb___ModuleRecord dbg___module_record;

pb___Module *dbgModule(void);

PB_EXTERN_C_END
