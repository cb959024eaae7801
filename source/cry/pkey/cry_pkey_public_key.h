/* Public keys: one libcrypto key held with its SubjectPublicKeyInfo PEM block ("PUBLIC KEY"),
   through which keys compare, store and print. Immutable. */
#pragma once

#include "cry/base/cry_pem.h"
#include "cry/pkey/cry_pkey_info.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryPkeyPublic cryPkeyPublic;

/* A "PUBLIC KEY" block; null for anything else. */
cryPkeyPublic *cryPkeyPublicTryCreateFromPem(cryPem *pem);

/* The canonical block. */
cryPem *cryPkeyPublicPem(cryPkeyPublic *key);
/* The block's text lines as a store array (cryPemStore). */
pbStore *cryPkeyPublicStore(cryPkeyPublic *key);
cryPkeyPublic *cryPkeyPublicTryRestore(pbStore *store);

cryPkeyInfo *cryPkeyPublicInfo(cryPkeyPublic *key);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_PKEY_PUBLIC, cryPkeyPublic, cryPkeyPublic);
