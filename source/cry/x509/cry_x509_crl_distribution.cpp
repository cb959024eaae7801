/* CRL distribution points: two vectors of text, compared by identity. */
#include "cry/x509/cry_x509_crl_distribution.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds one distribution point as two retained vectors and hands them back with a new reference on
// each read. Both constructors end in cryX509CrlDistributionCreate, so a copy shares the source's
// vectors instead of duplicating their elements. No function here changes a value once it is made.
// Storing gives an empty store and restoring gives null, so a value does not survive a round trip
// through a store.
struct cryX509CrlDistribution {
    pbObj obj;
    pbVector *uris;
    pbVector *issuers;  // null when the point names none
};

namespace {

void distributionFree(pbObj *obj)
{
    cryX509CrlDistribution *distribution = cryX509CrlDistributionFrom(obj);
    if (distribution->uris) pbVectorRelease(distribution->uris);
    if (distribution->issuers) pbVectorRelease(distribution->issuers);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_CRL_DISTRIBUTION, cryX509CrlDistribution, cryX509CrlDistribution, distributionFree,
               nullptr, nullptr);

extern "C" {

cryX509CrlDistribution *cryX509CrlDistributionCreate(pbVector *uris, pbVector *issuers)
{
    PB_ASSERT(uris);
    cryX509CrlDistribution *distribution = cryX509CrlDistributionCreateObj();
    distribution->uris = pbVectorRetain(uris);
    // Only a null pointer means that no issuer is named. An empty vector is kept as given, and
    // cryX509CrlDistributionHasIssuers then answers true.
    distribution->issuers = issuers ? pbVectorRetain(issuers) : nullptr;
    return distribution;
}

cryX509CrlDistribution *cryX509CrlDistributionCreateFrom(cryX509CrlDistribution *source)
{
    PB_ASSERT(source);
    return cryX509CrlDistributionCreate(source->uris, source->issuers);
}

pbVector *cryX509CrlDistributionUris(cryX509CrlDistribution *distribution)
{
    PB_ASSERT(distribution);
    return pbVectorRetain(distribution->uris);
}

pbVector *cryX509CrlDistributionIssuers(cryX509CrlDistribution *distribution)
{
    PB_ASSERT(distribution);
    return distribution->issuers ? pbVectorRetain(distribution->issuers) : nullptr;
}

PB_BOOL cryX509CrlDistributionHasIssuers(cryX509CrlDistribution *distribution)
{
    PB_ASSERT(distribution);
    return distribution->issuers != nullptr;
}

pbStore *cryX509CrlDistributionStore(cryX509CrlDistribution *distribution)
{
    PB_ASSERT(distribution);
    return pbStoreCreate();
}

cryX509CrlDistribution *cryX509CrlDistributionTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    return nullptr;
}

}  // extern "C"
