/* Signatures over one buffer, in one call. */
#pragma once

#include "cry/hash/cry_hash_algorithm.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/pkey/cry_pkey_public_key.h"
#include "pb/base/pb_buffer.h"

PB_EXTERN_C_BEGIN

/* Null where no signer can be made or the key cannot sign (crySignSignerFinal). */
pbBuffer *crySignTrySign(cryHashAlgorithm alg, cryPkeyPrivate *privateKey, pbBuffer *data);
/* False also where no verifier can be made. */
PB_BOOL crySignVerify(cryHashAlgorithm alg, cryPkeyPublic *publicKey, pbBuffer *signature, pbBuffer *data);

PB_EXTERN_C_END
