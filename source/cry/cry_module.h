/* The module "cry": cryptography on top of libcrypto (PEM, random bytes, digests, HMAC, AES). */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module cry___module;
extern const pb___ModuleRecord cry___module_record;

pb___Module *cryModule(void);

PB_EXTERN_C_END
