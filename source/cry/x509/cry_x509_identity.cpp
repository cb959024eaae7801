/* X.509 identities: the value, its compare and its store form. */
#include "cry/x509/cry_x509_identity.h"

#include "pb/runtime/pb_ref.h"

// Bundles a private key, a certificate and a list of extra certificates in one reference-counted
// value. The Set and Del functions take the address of the caller's pointer, get the object to
// change from pb::makePrivate with cryX509IdentityCreateFrom as its copier, and swap a single
// member. Getters return a new reference, or null for an absent key or certificate. The members
// are independent: setting one neither checks nor changes the others.
struct cryX509Identity {
    pbObj obj;
    cryPkeyPrivate *privateKey;
    cryX509Certificate *certificate;
    cryX509Certificates *extraCertificates;
};

namespace {

void identityFree(pbObj *obj)
{
    cryX509Identity *ident = cryX509IdentityFrom(obj);
    if (ident->privateKey) cryPkeyPrivateRelease(ident->privateKey);
    if (ident->certificate) cryX509CertificateRelease(ident->certificate);
    if (ident->extraCertificates) cryX509CertificatesRelease(ident->extraCertificates);
}

/* An absent member sorts before a present one. */
template <class T>
PB_INT compareMember(T *a, T *b, PB_INT (*compare)(T *, T *))
{
    // With one side null the result is -1 or 1: a null and b present give 0 - 1 = -1. Two nulls
    // give 0, equal, so compare is never called with a null.
    if (!a || !b) return (a != nullptr) - (b != nullptr);
    return compare(a, b);
}

PB_INT identityCompare(pbObj *objA, pbObj *objB)
{
    cryX509Identity *a = cryX509IdentityFrom(objA);
    cryX509Identity *b = cryX509IdentityFrom(objB);
    // The key decides first, then the certificate, then the extra certificates; a later member
    // counts only when the earlier ones are equal.
    if (PB_INT r = compareMember(a->privateKey, b->privateKey, cryPkeyPrivateCompare)) return r;
    if (PB_INT r = compareMember(a->certificate, b->certificate, cryX509CertificateCompare)) return r;
    return compareMember(a->extraCertificates, b->extraCertificates, cryX509CertificatesCompare);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_IDENTITY, cryX509Identity, cryX509Identity, identityFree, identityCompare, nullptr);

extern "C" {

cryX509Identity *cryX509IdentityCreate(void)
{
    cryX509Identity *ident = cryX509IdentityCreateObj();
    // Starts with an empty list instead of null, because copying, reading and storing use this
    // member without a null check.
    ident->extraCertificates = cryX509CertificatesCreate();
    return ident;
}

// Shares the members by taking references. That is enough for a private copy, since the setters
// replace a member pointer and do not alter the object behind it.
cryX509Identity *cryX509IdentityCreateFrom(cryX509Identity *source)
{
    PB_ASSERT(source);
    cryX509Identity *ident = cryX509IdentityCreateObj();
    ident->privateKey = source->privateKey ? cryPkeyPrivateRetain(source->privateKey) : nullptr;
    ident->certificate = source->certificate ? cryX509CertificateRetain(source->certificate) : nullptr;
    ident->extraCertificates = cryX509CertificatesRetain(source->extraCertificates);
    return ident;
}

cryPkeyPrivate *cryX509IdentityPrivateKey(cryX509Identity *ident)
{
    PB_ASSERT(ident);
    return ident->privateKey ? cryPkeyPrivateRetain(ident->privateKey) : nullptr;
}

PB_BOOL cryX509IdentityHasPrivateKey(cryX509Identity *ident)
{
    PB_ASSERT(ident);
    return ident->privateKey != nullptr;
}

void cryX509IdentitySetPrivateKey(cryX509Identity **ident, cryPkeyPrivate *key)
{
    PB_ASSERT(ident);
    PB_ASSERT(*ident);
    PB_ASSERT(key);
    // The identity takes its own reference and the caller keeps theirs. *ident may point to a
    // different object afterwards, so callers must go on with the updated pointer.
    pb::replace(&pb::makePrivate(ident, cryX509IdentityCreateFrom)->privateKey, cryPkeyPrivateRetain(key));
}

void cryX509IdentityDelPrivateKey(cryX509Identity **ident)
{
    PB_ASSERT(ident);
    PB_ASSERT(*ident);
    // Null is the absent state that cryX509IdentityHasPrivateKey tests for, so deleting an absent
    // key leaves it absent.
    pb::replace(&pb::makePrivate(ident, cryX509IdentityCreateFrom)->privateKey, nullptr);
}

cryX509Certificate *cryX509IdentityCertificate(cryX509Identity *ident)
{
    PB_ASSERT(ident);
    return ident->certificate ? cryX509CertificateRetain(ident->certificate) : nullptr;
}

PB_BOOL cryX509IdentityHasCertificate(cryX509Identity *ident)
{
    PB_ASSERT(ident);
    return ident->certificate != nullptr;
}

void cryX509IdentitySetCertificate(cryX509Identity **ident, cryX509Certificate *cert)
{
    PB_ASSERT(ident);
    PB_ASSERT(*ident);
    PB_ASSERT(cert);
    pb::replace(&pb::makePrivate(ident, cryX509IdentityCreateFrom)->certificate, cryX509CertificateRetain(cert));
}

void cryX509IdentityDelCertificate(cryX509Identity **ident)
{
    PB_ASSERT(ident);
    PB_ASSERT(*ident);
    pb::replace(&pb::makePrivate(ident, cryX509IdentityCreateFrom)->certificate, nullptr);
}

cryX509Certificates *cryX509IdentityExtraCertificates(cryX509Identity *ident)
{
    PB_ASSERT(ident);
    return cryX509CertificatesRetain(ident->extraCertificates);
}

void cryX509IdentitySetExtraCertificates(cryX509Identity **ident, cryX509Certificates *certs)
{
    PB_ASSERT(ident);
    PB_ASSERT(*ident);
    PB_ASSERT(certs);
    // There is no Del function for this member; setting an empty list clears it.
    pb::replace(&pb::makePrivate(ident, cryX509IdentityCreateFrom)->extraCertificates,
                cryX509CertificatesRetain(certs));
}

pbStore *cryX509IdentityStore(cryX509Identity *ident, PB_BOOL includePrivateKey)
{
    PB_ASSERT(ident);
    auto store = pb::adopt(pbStoreCreate());
    // The key is written only on request. A store made without it restores to an identity that has
    // no private key.
    if (includePrivateKey && ident->privateKey) {
        auto key = pb::adopt(cryPkeyPrivateStore(ident->privateKey));
        pbStoreSetStoreCstr(store.ptr(), "privateKey", -1, key.get());
    }
    if (ident->certificate) {
        auto cert = pb::adopt(cryX509CertificateStore(ident->certificate));
        pbStoreSetStoreCstr(store.ptr(), "certificate", -1, cert.get());
    }
    // An empty list is left out; restoring then keeps the empty list that cryX509IdentityCreate
    // supplies, so the round trip gives the same state.
    if (cryX509CertificatesCertificatesLength(ident->extraCertificates) > 0) {
        auto extra = pb::adopt(cryX509CertificatesStore(ident->extraCertificates));
        pbStoreSetStoreCstr(store.ptr(), "extraCertificates", -1, extra.get());
    }
    return store.release();
}

cryX509Identity *cryX509IdentityRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto ident = pb::adopt(cryX509IdentityCreate());
    // A missing entry and one for which TryRestore gives null both leave the identity without a
    // key, and nothing else reports it; callers that need the key must test for it. The
    // certificate below behaves the same way. Plain assignment is enough for both, as a new
    // identity holds neither.
    if (auto key = pb::adopt(pbStoreStoreCstr(store, "privateKey", -1)))
        ident.get()->privateKey = cryPkeyPrivateTryRestore(key.get());
    if (auto cert = pb::adopt(pbStoreStoreCstr(store, "certificate", -1)))
        ident.get()->certificate = cryX509CertificateTryRestore(cert.get());
    // Uses pb::replace, unlike the two members above, because the new identity already holds an
    // empty list whose reference must be released.
    if (auto extra = pb::adopt(pbStoreStoreCstr(store, "extraCertificates", -1)))
        pb::replace(&ident.get()->extraCertificates, cryX509CertificatesRestore(extra.get()));
    return ident.release();
}

}  // extern "C"
