/* Streaming signatures with a private key: the digest's update family, then the signature once
   (RSA PKCS#1 v1.5, or PSS for an RSA-PSS key; DER ECDSA for an EC key). One user at a time;
   misuse aborts as for cryHash. */
#pragma once

#include "cry/hash/cry_hash_algorithm.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct crySignSigner crySignSigner;

/* Null where libcrypto does not offer the algorithm's digest or refuses it. */
crySignSigner *crySignSignerTryCreate(cryHashAlgorithm alg, cryPkeyPrivate *privateKey);

void crySignSignerUpdateBytes(crySignSigner *signer, const void *bytes, PB_INT byteCount);
void crySignSignerUpdate(crySignSigner *signer, pbBuffer *buffer);
void crySignSignerUpdateInner(crySignSigner *signer, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount);
void crySignSignerUpdateOuter(crySignSigner *signer, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount);
void crySignSignerUpdateLeading(crySignSigner *signer, pbBuffer *buffer, PB_INT byteCount);
void crySignSignerUpdateTrailing(crySignSigner *signer, pbBuffer *buffer, PB_INT byteCount);

/* The signature; null where the key cannot sign the digest (an EdDSA or X25519 key, an RSA key
   too small for it). The signer takes no more updates and no second final either way. */
pbBuffer *crySignSignerFinal(crySignSigner *signer);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_SIGN_SIGNER, crySignSigner, crySignSigner);
