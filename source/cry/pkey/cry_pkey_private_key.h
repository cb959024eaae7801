/* Private keys: one libcrypto key of any kind it reads, held with its unencrypted PKCS#8 PEM
   block ("PRIVATE KEY"), through which keys compare, store and print. Immutable. */
#pragma once

#include "cry/base/cry_pem.h"
#include "cry/pkey/cry_pkey_info.h"
#include "cry/pkey/cry_pkey_public_key.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryPkeyPrivate cryPkeyPrivate;

/* A PKCS#8 or traditional key block; null for anything else. No pass phrase is ever asked for:
   an encrypted block gives null (unless its pass phrase is empty), and so, before any key
   derivation runs, does one whose derivation would cost more than 2,000,000 iterations. */
cryPkeyPrivate *cryPkeyPrivateTryCreateFromPem(cryPem *pem);

/* The canonical block. */
cryPem *cryPkeyPrivatePem(cryPkeyPrivate *key);
/* The block's text lines as a store array (cryPemStore). */
pbStore *cryPkeyPrivateStore(cryPkeyPrivate *key);
cryPkeyPrivate *cryPkeyPrivateTryRestore(pbStore *store);

cryPkeyPublic *cryPkeyPrivatePublicKey(cryPkeyPrivate *key);
cryPkeyInfo *cryPkeyPrivateInfo(cryPkeyPrivate *key);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_PKEY_PRIVATE, cryPkeyPrivate, cryPkeyPrivate);
