/* The raw AES block transform: one key, one direction, one 16-byte block per call, each block on
   its own (ECB), no padding. A building block for protocols that chain blocks themselves. */
#pragma once

#include "cry/aes/cry_aes_mode.h"
#include "cry/aes/cry_aes_operation.h"
#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryAes cryAes;

/* 128, 192 or 256. */
PB_BOOL cryAesValidateKeyLength(PB_INT bits);
/* A key of exactly 16, 24 or 32 whole bytes. */
PB_BOOL cryAesValidateKey(pbBuffer *key);

/* The mode, the operation and the key must be valid; null where libcrypto refuses. */
cryAes *cryAesTryCreate(PB_INT mode, PB_INT operation, pbBuffer *key);

PB_INT cryAesMode(cryAes *aes);
PB_INT cryAesOperation(cryAes *aes);
pbBuffer *cryAesKey(cryAes *aes);

/* 16 bytes at source into 16 bytes at dest, two distinct areas. */
void cryAesProcessBlock(cryAes *aes, void *destBlock, const void *sourceBlock);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_AES, cryAes, cryAes);
