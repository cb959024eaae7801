/* The module "in": internetworking (IP, transport and link-layer addresses, networks, interface
   state). */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module in___module;
extern const pb___ModuleRecord in___module_record;

pb___Module *inModule(void);

typedef struct pbStore pbStore;

PB_EXTERN_C_END
