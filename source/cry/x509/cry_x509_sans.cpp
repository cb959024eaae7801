/* SAN sets: the dictionary of SANs, store form, the match and the reader of certificates. */
#include "cry/x509/cry_x509_sans.h"
#include "cry/x509/cry_x509_sans_private.h"

#include "cry/x509/cry_x509_decode_private.h"
#include "in/dns/in_dns_idna.h"
#include "pb/base/pb_dict.h"
#include "pb/runtime/pb_ref.h"

// Keeps a set of SANs as a sorted dictionary in which the SAN order decides what counts as a
// duplicate. Single changes go through a private copy of the set and edit its dictionary, while
// bulk changes, Restore and the certificate reader gather SANs in a vector and have
// createWithVector build the dictionary in one go. Matching two sets is a separate matter: it
// tries pairs with the wildcard rule and does not look up keys.
struct cryX509Sans {
    pbObj obj;
    pbDict *sans;  // every SAN as its own key and value
};

// Needed this early because createWithVector calls the create function above the PB_TYPE_DEFINE
// that supplies it.
PB_TYPE_CREATE_DECLARE(cryX509Sans, cryX509Sans);

namespace {

void sansFree(pbObj *obj)
{
    auto *sans = (cryX509Sans *)obj;
    if (sans->sans) pbDictRelease(sans->sans);
    sans->sans = nullptr;
}

PB_INT sansCompare(pbObj *objA, pbObj *objB)
{
    return pbDictCompare(((cryX509Sans *)objA)->sans, ((cryX509Sans *)objB)->sans);
}

// Reads the slot directly, with no range check and without taking a reference. Callers keep the
// index below pbDictLength and must not release the result.
cryX509San *sanAt(cryX509Sans *sans, PB_INT index) { return (cryX509San *)sans->sans->items[index].key; }

// A peer may send thousands of names: the set is built once, sorted, not inserted name by name.
cryX509Sans *createWithVector(pbVector *vector)
{
    cryX509Sans *sans = cryX509SansCreateObj();
    // The same vector serves as keys and as values, which makes each SAN its own value; equal SANs
    // in it end up as one entry.
    sans->sans = pbDictCreateWithKeysAndValues(vector, vector);
    return sans;
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_SANS, cryX509Sans, cryX509Sans, sansFree, sansCompare, nullptr);

extern "C" {

cryX509Sans *cryX509SansCreate(void)
{
    cryX509Sans *sans = cryX509SansCreateObj();
    sans->sans = pbDictCreate();
    return sans;
}

cryX509Sans *cryX509SansCreateFrom(cryX509Sans *source)
{
    PB_ASSERT(source);
    cryX509Sans *sans = cryX509SansCreateObj();
    // Only a reference to the dictionary is taken. The edit functions pass the address of the sans
    // field, so a dictionary that is still shared can be exchanged there while the source keeps
    // the old one.
    sans->sans = pbDictRetain(source->sans);
    return sans;
}

PB_INT cryX509SansLength(cryX509Sans *sans)
{
    PB_ASSERT(sans);
    return pbDictLength(sans->sans);
}

cryX509San *cryX509SansAt(cryX509Sans *sans, PB_INT index)
{
    PB_ASSERT(sans);
    return cryX509SanFrom(pbDictKeyAt(sans->sans, index));
}

PB_BOOL cryX509SansHas(cryX509Sans *sans, cryX509San *san)
{
    PB_ASSERT(sans);
    PB_ASSERT(san);
    return pbDictHasObjKey(sans->sans, cryX509SanObj(san));
}

void cryX509SansSet(cryX509Sans **sans, cryX509San *san)
{
    PB_ASSERT(sans);
    PB_ASSERT(*sans);
    PB_ASSERT(san);
    pbDictSetObjKey(&pb::makePrivate(sans, cryX509SansCreateFrom)->sans, cryX509SanObj(san), cryX509SanObj(san));
}

void cryX509SansDel(cryX509Sans **sans, cryX509San *san)
{
    PB_ASSERT(sans);
    PB_ASSERT(*sans);
    PB_ASSERT(san);
    // Asking first means that deleting a SAN that is not there leaves a shared set shared and
    // copies nothing.
    if (!pbDictHasObjKey((*sans)->sans, cryX509SanObj(san))) return;
    pbDictDelObjKey(&pb::makePrivate(sans, cryX509SansCreateFrom)->sans, cryX509SanObj(san));
}

void cryX509SansInclude(cryX509Sans **sans, cryX509Sans *source)
{
    PB_ASSERT(sans);
    PB_ASSERT(*sans);
    PB_ASSERT(source);
    // With nothing to add, the caller's set stays the same object.
    if (pbDictLength(source->sans) == 0) return;
    auto vector = pb::adopt(pbDictKeysVector((*sans)->sans));
    auto more = pb::adopt(pbDictKeysVector(source->sans));
    // Duplicates between the two sets are left to the rebuild: {a, b} including {b, c} gives the
    // vector a, b, b, c and then the set {a, b, c}.
    pbVectorAppend(vector.ptr(), more.get());
    // The caller's pointer moves to the new set, so no private copy is needed and other holders
    // keep the old content.
    pb::replace(sans, createWithVector(vector.get()));
}

void cryX509SansClear(cryX509Sans **sans)
{
    PB_ASSERT(sans);
    PB_ASSERT(*sans);
    if (pbDictLength((*sans)->sans) == 0) return;
    pbDictClear(&pb::makePrivate(sans, cryX509SansCreateFrom)->sans);
}

pbVector *cryX509SansVector(cryX509Sans *sans)
{
    PB_ASSERT(sans);
    return pbDictKeysVector(sans->sans);
}

void cryX509SansSetVector(cryX509Sans **sans, pbVector *vec)
{
    PB_ASSERT(sans);
    PB_ASSERT(*sans);
    PB_ASSERT(vec);
    // The members are later cast to cryX509San without a check, as in sanAt, so an object of
    // another sort must not get in.
    PB_ASSERT(pbVectorContainsOnly( vec, cryX509SanSort() ));
    pb::replace(sans, createWithVector(vec));
}

pbStore *cryX509SansStore(cryX509Sans *sans)
{
    PB_ASSERT(sans);
    auto store = pb::adopt(pbStoreCreateArray());
    const PB_INT n = pbDictLength(sans->sans);
    for (PB_INT i = 0; i < n; i++) pbStoreAppendStore(store.ptr(), pb::adopt(cryX509SanStore(sanAt(sans, i))).get());
    return store.release();
}

cryX509Sans *cryX509SansRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto vector = pb::adopt(pbVectorCreate());
    const PB_INT n = pbStoreLength(store);
    for (PB_INT i = 0; i < n; i++) {
        auto member = pb::adopt(pbStoreStoreAt(store, i));
        // A member that is no store is passed over here, and one that is a store but no valid SAN
        // by the next test, so one bad entry does not cost the others.
        if (!member) continue;
        if (auto san = pb::adopt(cryX509SanTryRestore(member.get()))) pbVectorAppendObj(vector.ptr(), cryX509SanObj(san.get()));
    }
    return createWithVector(vector.get());
}

PB_BOOL cryX509SansHasMatch(cryX509Sans *sansA, cryX509Sans *sansB, PB_BOOL wildcardSwitch)
{
    PB_ASSERT(sansA);
    PB_ASSERT(sansB);
    const PB_INT nA = pbDictLength(sansA->sans), nB = pbDictLength(sansB->sans);
    // Each pair may have to be tried, up to nA * nB of them, because a wildcard match cannot be
    // found by a key lookup in SAN order. With either set empty no pair is formed and the answer
    // is false.
    for (PB_INT i = 0; i < nA; i++)
        for (PB_INT j = 0; j < nB; j++)
            if (cryX509SanEqualsWildcard(sanAt(sansA, i), sanAt(sansB, j), wildcardSwitch)) return PB_TRUE;
    return PB_FALSE;
}

cryX509Sans *cry___X509SansCreateFromOpensslSubjectAltNames(const GENERAL_NAMES *generalNames)
{
    PB_ASSERT(generalNames);
    auto vector = pb::adopt(pbVectorCreate());
    const int n = sk_GENERAL_NAME_num(generalNames);
    for (int i = 0; i < n; i++) {
        const GENERAL_NAME *gn = sk_GENERAL_NAME_value(generalNames, i);
        if (!gn) continue;
        // Holds this round's reference and drops it at the end of the round; the vector has its
        // own by then.
        pb::Ref<cryX509San> san;
        if (gn->type == GEN_DNS && gn->d.dNSName) {
            // Read with its length: a name with U+0000 inside is no valid name and is skipped,
            // never cut at the U+0000 into another.
            auto name = pb::adopt(cry___X509TryDecodeAsn1String(gn->d.dNSName));
            if (!name || !inDnsIdnaDomainNameOk(name.get())) continue;
            auto unicode = pb::adopt(inDnsIdnaDomainNameToUnicode(name.get()));
            pbStringToCaseFold(unicode.ptr());
            // Checked a second time because the text has changed since the first check, and
            // cryX509SanCreateDnsName asserts a valid name.
            if (!inDnsIdnaDomainNameOk(unicode.get())) continue;
            san = pb::adopt(cryX509SanCreateDnsName(unicode.get()));
        } else if (gn->type == GEN_IPADD && gn->d.iPAddress) {
            const int length = ASN1_STRING_length(gn->d.iPAddress);
            const unsigned char *bytes = ASN1_STRING_get0_data(gn->d.iPAddress);
            // An IPv4 address has 4 bytes and an IPv6 address 16. The length picks the create
            // function below, which gets no length itself, so other sizes must stop here.
            if (!bytes || (length != 4 && length != 16)) continue;
            auto address = pb::adopt(length == 4 ? inAddressCreateV4(bytes) : inAddressCreateV6(bytes));
            san = pb::adopt(cryX509SanCreateIpAddress(address.get()));
        } else {
            continue;
        }
        pbVectorAppendObj(vector.ptr(), cryX509SanObj(san.get()));
    }
    return createWithVector(vector.get());
}

}  // extern "C"
