/* ECDSA signatures between their DER form (a SEQUENCE of r and s) and the raw form r || s, each
   number big-endian and as wide as the curve's order. Three curves convert: prime256v1 (32 bytes
   each), secp384r1 (48) and secp521r1 (66); any other value gives null. */
#pragma once

#include "cry/pkey/cry_pkey_ec_named_curve.h"
#include "pb/base/pb_buffer.h"

PB_EXTERN_C_BEGIN

/* The whole input must be one DER signature, whose numbers fit the width; else null. */
pbBuffer *crySignConvertDerToRaw(pbBuffer *input, cryPkeyEcNamedCurve curve);
/* The first raw length bytes of the input; null when it is shorter. */
pbBuffer *crySignConvertRawToDer(pbBuffer *input, cryPkeyEcNamedCurve curve);

PB_EXTERN_C_END
