/* cryX509Csr: a PKCS#10 certificate signing request held with the PEM block libcrypto writes for
   it ("CERTIFICATE REQUEST"), through which requests compare, store and print. Immutable. */
#pragma once

#include "cry/base/cry_pem.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/pkey/cry_pkey_public_key.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509Csr cryX509Csr;

/* A request block; null for anything else. No pass phrase is ever asked for. The request's own
   signature is not checked. */
cryX509Csr *cryX509CsrTryCreateFromPem(cryPem *pem);

/* The canonical block. */
cryPem *cryX509CsrPem(cryX509Csr *csr);
/* The block's text lines as a store array (cryPemStore). */
pbStore *cryX509CsrStore(cryX509Csr *csr);
cryX509Csr *cryX509CsrTryRestore(pbStore *store);

/* The requested public key; null when libcrypto cannot decode it. */
cryPkeyPublic *cryX509CsrPublicKey(cryX509Csr *csr);
/* Whether privateKey is the private half of the requested public key. */
PB_BOOL cryX509CsrCheckPrivateKey(cryX509Csr *csr, cryPkeyPrivate *privateKey);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_CSR, cryX509Csr, cryX509Csr);
