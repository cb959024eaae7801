/* Streaming checks of a signature with a public key: the digest's update family, then the answer
   once. One user at a time; misuse aborts as for cryHash. */
#pragma once

#include "cry/hash/cry_hash_algorithm.h"
#include "cry/pkey/cry_pkey_public_key.h"
#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct crySignVerifier crySignVerifier;

/* Null where libcrypto does not offer the algorithm's digest or refuses it. */
crySignVerifier *crySignVerifierTryCreate(cryHashAlgorithm alg, cryPkeyPublic *publicKey, pbBuffer *signature);

void crySignVerifierUpdateBytes(crySignVerifier *verifier, const void *bytes, PB_INT byteCount);
void crySignVerifierUpdate(crySignVerifier *verifier, pbBuffer *buffer);
void crySignVerifierUpdateInner(crySignVerifier *verifier, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount);
void crySignVerifierUpdateOuter(crySignVerifier *verifier, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount);
void crySignVerifierUpdateLeading(crySignVerifier *verifier, pbBuffer *buffer, PB_INT byteCount);
void crySignVerifierUpdateTrailing(crySignVerifier *verifier, pbBuffer *buffer, PB_INT byteCount);

/* True exactly when the signature is the key's over the bytes fed: a wrong or malformed signature,
   one longer than libcrypto takes and a libcrypto failure are all false. */
PB_BOOL crySignVerifierFinal(crySignVerifier *verifier);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_SIGN_VERIFIER, crySignVerifier, crySignVerifier);
