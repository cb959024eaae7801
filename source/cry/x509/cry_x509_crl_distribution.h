/* cryX509CrlDistribution: one CRL distribution point of a certificate, where its CRL can be
   fetched (URIs, unchecked: nothing here fetches them) and who issues it (directory names as
   libcrypto's one-line text). Immutable; it has no stored form. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509CrlDistribution cryX509CrlDistribution;

/* Both vectors (of strings) are held, not copied; issuers may be null. */
cryX509CrlDistribution *cryX509CrlDistributionCreate(pbVector *uris, pbVector *issuers);
cryX509CrlDistribution *cryX509CrlDistributionCreateFrom(cryX509CrlDistribution *source);

pbVector *cryX509CrlDistributionUris(cryX509CrlDistribution *distribution);
/* Null when the point names no issuer. */
pbVector *cryX509CrlDistributionIssuers(cryX509CrlDistribution *distribution);
PB_BOOL cryX509CrlDistributionHasIssuers(cryX509CrlDistribution *distribution);

/* An empty store. */
pbStore *cryX509CrlDistributionStore(cryX509CrlDistribution *distribution);
/* Always null. */
cryX509CrlDistribution *cryX509CrlDistributionTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_CRL_DISTRIBUTION, cryX509CrlDistribution, cryX509CrlDistribution);
