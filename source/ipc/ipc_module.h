/* The module "ipc": framed messages between the product's programs over TCP or TLS, its servers,
   clients and the functions they call. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module ipc___module;
extern const pb___ModuleRecord ipc___module_record;

pb___Module *ipcModule(void);

PB_EXTERN_C_END
