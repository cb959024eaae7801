/* The module "ins": TLS over TCP channels and DTLS over UDP channels, configured as TLS/DTLS
   stacks. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module ins___module;
extern const pb___ModuleRecord ins___module_record;

pb___Module *insModule(void);

PB_EXTERN_C_END
