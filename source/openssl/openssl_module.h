/* The module "openssl": records once per process which libcrypto runs (its version text and
   whether the default library context is in FIPS mode) as the runtime's user information
   "openssl". No library links it; the modules whose records name it load it first. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module openssl___module;
extern const pb___ModuleRecord openssl___module_record;

/* The module object (static, never freed). */
pb___Module *opensslModule(void);

PB_EXTERN_C_END
