/* Streaming HMAC (RFC 2104) over any hash algorithm, on libcrypto's EVP_MAC: the digest's update
   family, then the MAC once. One user at a time; misuse aborts as for cryHash. */
#pragma once

#include "cry/hash/cry_hash_algorithm.h"
#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryMac cryMac;

/* The whole buffer is the key (empty is a key of length 0); null where libcrypto refuses. */
cryMac *cryMacTryCreateHmac(cryHashAlgorithm alg, pbBuffer *key);

void cryMacUpdateBytes(cryMac *mac, const void *bytes, PB_INT byteCount);
void cryMacUpdate(cryMac *mac, pbBuffer *buffer);
void cryMacUpdateInner(cryMac *mac, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount);
void cryMacUpdateOuter(cryMac *mac, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount);
void cryMacUpdateLeading(cryMac *mac, pbBuffer *buffer, PB_INT byteCount);
void cryMacUpdateTrailing(cryMac *mac, pbBuffer *buffer, PB_INT byteCount);
void cryMacUpdateByte(cryMac *mac, PB_INT value);

/* The MAC, as long as the algorithm's digest. */
pbBuffer *cryMacFinal(cryMac *mac);

pbBuffer *cryMacTryComputeHmac(cryHashAlgorithm alg, pbBuffer *key, pbBuffer *data);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_MAC, cryMac, cryMac);
