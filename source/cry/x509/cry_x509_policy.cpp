/* Validation policies: fields and store form. */
#include "cry/x509/cry_x509_policy.h"

#include "pb/runtime/pb_ref.h"

// Keeps the settings of one validation policy in a reference-counted object: a flag word that is
// always there, and three optional fields where null means absent. Getters of those fields hand
// out a new reference or null. The Set and Del functions go through editable, which gives the
// caller's pointer a policy of its own before a field changes, so other holders of a shared policy
// do not see the edit. Store writes the fields that are set, and Restore fills a fresh policy from
// them.
struct cryX509Policy {
    pbObj obj;
    PB_INT flags;
    pbTime *time;
    cryX509Sans *acceptableSans;
    inAddress *lenientSubjectChecksIpAddress;
};

namespace {

// Replacing with null drops the reference a field holds and also serves for fields that were never
// set.
void policyFree(pbObj *obj)
{
    auto *pol = (cryX509Policy *)obj;
    pb::replace(&pol->time, nullptr);
    pb::replace(&pol->acceptableSans, nullptr);
    pb::replace(&pol->lenientSubjectChecksIpAddress, nullptr);
}

// The pointer behind pol may be exchanged for a copy here, so a caller must write through the
// returned pointer and not through one it read from *pol earlier.
cryX509Policy *editable(cryX509Policy **pol)
{
    PB_ASSERT(pol);
    PB_ASSERT(*pol);
    return pb::makePrivate(pol, cryX509PolicyCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_POLICY, cryX509Policy, cryX509Policy, policyFree, nullptr, nullptr);

extern "C" {

cryX509Policy *cryX509PolicyCreate(void) { return cryX509PolicyCreateObj(); }

// The copy shares the time, SAN set and address with the source by taking references. That is
// enough because the setters exchange whole field pointers and do not edit the objects behind
// them.
cryX509Policy *cryX509PolicyCreateFrom(cryX509Policy *source)
{
    PB_ASSERT(source);
    cryX509Policy *pol = cryX509PolicyCreateObj();
    pol->flags = source->flags;
    pol->time = source->time ? pbTimeRetain(source->time) : nullptr;
    pol->acceptableSans = source->acceptableSans ? cryX509SansRetain(source->acceptableSans) : nullptr;
    pol->lenientSubjectChecksIpAddress =
        source->lenientSubjectChecksIpAddress ? inAddressRetain(source->lenientSubjectChecksIpAddress) : nullptr;
    return pol;
}

PB_INT cryX509PolicyFlags(cryX509Policy *pol)
{
    PB_ASSERT(pol);
    return pol->flags;
}

void cryX509PolicySetFlags(cryX509Policy **pol, PB_INT flags)
{
    editable(pol)->flags = cryX509PolicyFlagsNormalize(flags);
}

pbTime *cryX509PolicyTime(cryX509Policy *pol)
{
    PB_ASSERT(pol);
    return pol->time ? pbTimeRetain(pol->time) : nullptr;
}

PB_BOOL cryX509PolicyHasTime(cryX509Policy *pol)
{
    PB_ASSERT(pol);
    return pol->time != nullptr;
}

void cryX509PolicySetTime(cryX509Policy **pol, pbTime *time)
{
    PB_ASSERT(time);
    // The new reference is taken before the old one is dropped, so setting the very time the
    // policy already holds does not free it.
    pb::replace(&editable(pol)->time, pbTimeRetain(time));
}

void cryX509PolicyDelTime(cryX509Policy **pol) { pb::replace(&editable(pol)->time, nullptr); }

cryX509Sans *cryX509PolicyAcceptableSans(cryX509Policy *pol)
{
    PB_ASSERT(pol);
    return pol->acceptableSans ? cryX509SansRetain(pol->acceptableSans) : nullptr;
}

PB_BOOL cryX509PolicyHasAcceptableSans(cryX509Policy *pol)
{
    PB_ASSERT(pol);
    return pol->acceptableSans != nullptr;
}

void cryX509PolicySetAcceptableSans(cryX509Policy **pol, cryX509Sans *sans)
{
    PB_ASSERT(sans);
    pb::replace(&editable(pol)->acceptableSans, cryX509SansRetain(sans));
}

void cryX509PolicyDelAcceptableSans(cryX509Policy **pol)
{
    pb::replace(&editable(pol)->acceptableSans, nullptr);
}

inAddress *cryX509PolicyLenientSubjectChecksIpAddress(cryX509Policy *pol)
{
    PB_ASSERT(pol);
    return pol->lenientSubjectChecksIpAddress ? inAddressRetain(pol->lenientSubjectChecksIpAddress) : nullptr;
}

PB_BOOL cryX509PolicyHasLenientSubjectChecksIpAddress(cryX509Policy *pol)
{
    PB_ASSERT(pol);
    return pol->lenientSubjectChecksIpAddress != nullptr;
}

void cryX509PolicySetLenientSubjectChecksIpAddress(cryX509Policy **pol, inAddress *address)
{
    PB_ASSERT(address);
    pb::replace(&editable(pol)->lenientSubjectChecksIpAddress, inAddressRetain(address));
}

void cryX509PolicyDelLenientSubjectChecksIpAddress(cryX509Policy **pol)
{
    pb::replace(&editable(pol)->lenientSubjectChecksIpAddress, nullptr);
}

pbStore *cryX509PolicyStore(cryX509Policy *pol)
{
    PB_ASSERT(pol);
    auto store = pb::adopt(pbStoreCreate());
    // A flag word of 0 is left out, and Restore gets 0 back because a fresh policy starts with it.
    if (pol->flags)
        pbStoreSetValueCstr(store.ptr(), "flags", -1, pb::adopt(cryX509PolicyFlagsToString(pol->flags)).get());
    if (pol->time) pbStoreSetValueCstr(store.ptr(), "time", -1, pb::adopt(pbTimeToString(pol->time)).get());
    if (pol->acceptableSans)
        pbStoreSetStoreCstr(store.ptr(), "acceptableSans", -1, pb::adopt(cryX509SansStore(pol->acceptableSans)).get());
    if (pol->lenientSubjectChecksIpAddress)
        pbStoreSetValueCstr(store.ptr(), "lenientSubjectChecksIpAddress", -1,
                            pb::adopt(inAddressToString(pol->lenientSubjectChecksIpAddress)).get());
    return store.release();
}

cryX509Policy *cryX509PolicyRestore(pbStore *store)
{
    PB_ASSERT(store);
    // The fresh policy has no other holder yet, so its fields are written directly, without
    // editable.
    cryX509Policy *pol = cryX509PolicyCreate();
    if (auto text = pb::adopt(pbStoreValueCstr(store, "flags", -1))) pol->flags = cryX509PolicyFlagsFromString(text.get());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "time", -1))) pol->time = pbTimeTryCreateFromString(text.get());
    // A sub-store that is there yields a set even when none of its members reads, since
    // cryX509SansRestore skips those. The field is then present but empty, which is not the same
    // as absent.
    if (auto sans = pb::adopt(pbStoreStoreCstr(store, "acceptableSans", -1)))
        pol->acceptableSans = cryX509SansRestore(sans.get());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "lenientSubjectChecksIpAddress", -1)))
        pol->lenientSubjectChecksIpAddress = inAddressTryCreateFromString(text.get());
    return pol;
}

}  // extern "C"
