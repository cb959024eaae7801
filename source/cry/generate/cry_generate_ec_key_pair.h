/* New EC key pairs on a named curve. */
#pragma once

#include "cry/pkey/cry_pkey_ec_named_curve.h"
#include "cry/pkey/cry_pkey_private_key.h"

PB_EXTERN_C_BEGIN

/* curve: a value of the curve table (outside aborts); null when OpenSSL fails. */
cryPkeyPrivate *cryTryGenerateEcKeyPair(cryPkeyEcNamedCurve curve);

PB_EXTERN_C_END
