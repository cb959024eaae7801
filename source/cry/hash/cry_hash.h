/* Streaming digests over libcrypto: feed bytes, buffers or ranges of them, then take the digest
   once. One user at a time. Ranges beyond their buffer, negative counts and any use after the
   final abort. */
#pragma once

#include "cry/hash/cry_hash_algorithm.h"
#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryHash cryHash;

/* Null where libcrypto does not offer the algorithm or refuses it (a FIPS configuration). */
cryHash *cryHashTryCreate(cryHashAlgorithm alg);

/* bytes may be null only for 0 bytes. */
void cryHashUpdateBytes(cryHash *hash, const void *bytes, PB_INT byteCount);
void cryHashUpdate(cryHash *hash, pbBuffer *buffer);
/* The bytes from byteOffset up to byteOffset + byteCount. */
void cryHashUpdateInner(cryHash *hash, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount);
/* All but that range: first the bytes before it, then the bytes after it. */
void cryHashUpdateOuter(cryHash *hash, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount);
void cryHashUpdateLeading(cryHash *hash, pbBuffer *buffer, PB_INT byteCount);
void cryHashUpdateTrailing(cryHash *hash, pbBuffer *buffer, PB_INT byteCount);
/* The low 8 bits of value. */
void cryHashUpdateByte(cryHash *hash, PB_INT value);

/* The digest; the object takes no more updates and no second final. */
pbBuffer *cryHashFinal(cryHash *hash);

/* The digest of the whole buffer; null where cryHashTryCreate gives null. */
pbBuffer *cryHashTryCompute(cryHashAlgorithm alg, pbBuffer *buffer);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_HASH, cryHash, cryHash);
