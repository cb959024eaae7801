/* New RSA key pairs. */
#pragma once

#include "cry/pkey/cry_pkey_private_key.h"

PB_EXTERN_C_BEGIN

/* bits: 1024 to 16384 (outside aborts). OpenSSL's default public exponent; null when OpenSSL
   fails. */
cryPkeyPrivate *cryTryGenerateRsaKeyPair(PB_INT bits);

PB_EXTERN_C_END
