/* Certificate lists: a vector of certificates, its editors, the store form and the bridges to
   libcrypto's stacks and stores. */
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_certificates_internal.h"

#include <openssl/x509_vfy.h>

#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_info.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Keeps an ordered certificate list as a value around one pbVector, which several lists may share.
// Every new list is built by createWithVector, whether it starts empty or comes from another list,
// PEM blocks, a libcrypto stack or a store. Edits in place go through editable, which separates
// the caller's list from its other holders before the vector is touched, while setting a whole
// vector swaps in a new list. For verification the list is turned into a libcrypto store, and the
// resulting chain comes back as a stack.
struct cryX509Certificates {
    pbObj obj;
    pbVector *certificates;  // cryX509Certificate objects only
};

// Declared ahead of PB_TYPE_DEFINE because createWithVector needs the object constructor before
// that point.
PB_TYPE_CREATE_DECLARE(cryX509Certificates, cryX509Certificates);

namespace {

void certificatesFree(pbObj *obj)
{
    cryX509Certificates *certs = cryX509CertificatesFrom(obj);
    if (certs->certificates) pbVectorRelease(certs->certificates);
}

PB_INT certificatesCompare(pbObj *a, pbObj *b)
{
    pbVector *vectorA = cryX509CertificatesFrom(a)->certificates;
    pbVector *vectorB = cryX509CertificatesFrom(b)->certificates;
    // A list without a vector sorts before one that has one: with only vectorA missing the result
    // is 0 - 1 = -1, and with both missing it is 0.
    if (!vectorA || !vectorB) return (vectorA != nullptr) - (vectorB != nullptr);
    return pbVectorCompare(vectorA, vectorB);
}

/* The list holding vector (retained). */
cryX509Certificates *createWithVector(pbVector *vector)
{
    cryX509Certificates *certs = cryX509CertificatesCreateObj();
    // The list takes a reference of its own, so callers that adopted a fresh vector can let theirs
    // go on return.
    certs->certificates = pbVectorRetain(vector);
    return certs;
}

/* The certificate at index, borrowed. */
cryX509Certificate *certificateAt(cryX509Certificates *certs, PB_INT index)
{
    // Neither the index nor the lifetime is guarded here: callers keep the index below
    // pbVectorLength and hold the list while they use the result.
    return cryX509CertificateFrom(pbVectorBacking(certs->certificates)[index]);
}

/* The caller's list made private, for an edit of its vector. */
pbVector **editable(cryX509Certificates **certs)
{
    PB_ASSERT(certs);
    PB_ASSERT(*certs);
    // Copying happens on two levels: this makes the list object private, and the pbVector editor
    // given the field's address then does the same for the vector. Editing the field of a shared
    // list would change it for every holder. The returned address lies inside the list, so it must
    // be used before the caller's variable changes again.
    return &pb::makePrivate(certs, cryX509CertificatesCreateFrom)->certificates;
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_CERTIFICATES, cryX509Certificates, cryX509Certificates, certificatesFree,
               certificatesCompare, nullptr);

extern "C" {

cryX509Certificates *cryX509CertificatesCreate(void)
{
    auto vector = pb::adopt(pbVectorCreate());
    return createWithVector(vector.get());
}

cryX509Certificates *cryX509CertificatesCreateFrom(cryX509Certificates *source)
{
    PB_ASSERT(source);
    // Only the vector reference is duplicated, so a copy costs the same for any length;
    // pb::makePrivate uses this function for edits.
    return createWithVector(source->certificates);
}

cryX509Certificates *cryX509CertificatesTryCreateFromPemVector(pbVector *pv)
{
    PB_ASSERT(pv);
    PB_ASSERT(pbVectorContainsOnly( pv, cryPemSort() ));
    auto vector = pb::adopt(pbVectorCreate());
    const PB_INT n = pbVectorLength(pv);
    for (PB_INT i = 0; i < n; i++) {
        auto cert = pb::adopt(cryX509CertificateTryCreateFromPem(cryPemFrom(pbVectorBacking(pv)[i])));
        // One bad block drops the whole result: the vector built so far is released on return,
        // along with the certificates it holds.
        if (!cert) return nullptr;
        pbVectorAppendObj(vector.ptr(), cryX509CertificateObj(cert.get()));
    }
    return createWithVector(vector.get());
}

cryX509Certificates *cry___X509CertificatesTryCreateFromOpensslStackOfX509(STACK_OF(X509) * stack)
{
    PB_ASSERT(stack);
    auto vector = pb::adopt(pbVectorCreate());
    const int n = sk_X509_num(stack);
    for (int i = 0; i < n; i++) {
        X509 *x509 = sk_X509_value(stack, i);
        if (!x509) return nullptr;
        // UpRef rather than Use, because the stack keeps its own references and its owner still
        // frees them.
        auto cert = pb::adopt(cry___X509CertificateTryCreateFromOpensslX509UpRef(x509));
        if (!cert) return nullptr;
        pbVectorAppendObj(vector.ptr(), cryX509CertificateObj(cert.get()));
    }
    return createWithVector(vector.get());
}

// The caller owns the returned store and frees it. The store holds its own references to the
// certificates, so it may outlive the list. Running out of memory fails an assertion instead of
// returning null.
X509_STORE *cry___X509CertificatesCreateOpensslX509Store(cryX509Certificates *certs)
{
    PB_ASSERT(certs);
    X509_STORE *x509Store = X509_STORE_new();
    PB_ASSERT(x509Store);
    const PB_INT n = pbVectorLength(certs->certificates);
    for (PB_INT i = 0; i < n; i++) {
        cryX509Certificate *cert = certificateAt(certs, i);
        // libcrypto answers 1 for a certificate already in the store: only memory failure is 0.
        PB_ASSERT(X509_STORE_add_cert( x509Store, cry___X509CertificatePeekOpensslX509( cert ) ) > 0);
    }
    return x509Store;
}

pbStore *cryX509CertificatesStore(cryX509Certificates *certs)
{
    PB_ASSERT(certs);
    auto store = pb::adopt(pbStoreCreateArray());
    const PB_INT n = pbVectorLength(certs->certificates);
    for (PB_INT i = 0; i < n; i++) {
        cryX509Certificate *cert = certificateAt(certs, i);
        // The adopted temporary gives back the reference from cryX509CertificateStore once the
        // append is done.
        pbStoreAppendStore(store.ptr(), pb::adopt(cryX509CertificateStore(cert)).get());
    }
    return store.release();
}

pbStore *cry___X509CertificatesStoreSubjects(cryX509Certificates *certs)
{
    PB_ASSERT(certs);
    auto store = pb::adopt(pbStoreCreateArray());
    const PB_INT n = pbVectorLength(certs->certificates);
    for (PB_INT i = 0; i < n; i++) {
        auto info = pb::adopt(cryX509CertificateInfo(certificateAt(certs, i)));
        auto subject = pb::adopt(cryX509InfoSubject(info.get()));
        // A certificate without a subject still takes a place, so positions match the list: three
        // certificates of which the second has none give [first, null, third].
        if (subject) pbStoreAppendValue(store.ptr(), subject.get());
        else pbStoreAppendValueNull(store.ptr());
    }
    return store.release();
}

cryX509Certificates *cryX509CertificatesRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto vector = pb::adopt(pbVectorCreate());
    const PB_INT n = pbStoreLength(store);
    for (PB_INT i = 0; i < n; i++) {
        auto member = pb::adopt(pbStoreStoreAt(store, i));
        // Skipped members leave no gap, so later certificates move up: if the second of three
        // members is not a store, the third ends up at index 1.
        if (!member) continue;
        if (auto cert = pb::adopt(cryX509CertificateTryRestore(member.get())))
            pbVectorAppendObj(vector.ptr(), cryX509CertificateObj(cert.get()));
    }
    return createWithVector(vector.get());
}

pbVector *cryX509CertificatesCertificatesVector(cryX509Certificates *certs)
{
    PB_ASSERT(certs);
    // The caller gets the list's own vector with an added reference, not a copy of its elements.
    return pbVectorRetain(certs->certificates);
}

void cryX509CertificatesSetCertificatesVector(cryX509Certificates **certs, pbVector *vec)
{
    PB_ASSERT(certs);
    PB_ASSERT(*certs);
    PB_ASSERT(vec);
    PB_ASSERT(pbVectorContainsOnly( vec, cryX509CertificateSort() ));
    // The new list retains vec before the old list is replaced, so vec may be the vector the old
    // list holds. Other holders of the old list keep it unchanged.
    pb::replace(certs, createWithVector(vec));
}

void cryX509CertificatesClearCertificates(cryX509Certificates **certs)
{
    PB_ASSERT(certs);
    PB_ASSERT(*certs);
    // Returning early spares an empty list that is shared from being copied for nothing.
    if (pbVectorLength((*certs)->certificates) == 0) return;
    pbVectorClear(editable(certs));
}

PB_INT cryX509CertificatesCertificatesLength(cryX509Certificates *certs)
{
    PB_ASSERT(certs);
    return pbVectorLength(certs->certificates);
}

cryX509Certificate *cryX509CertificatesCertificateAt(cryX509Certificates *certs, PB_INT index)
{
    PB_ASSERT(certs);
    return cryX509CertificateFrom(pbVectorObjAt(certs->certificates, index));
}

void cryX509CertificatesSetCertificateAt(cryX509Certificates **certs, PB_INT index, cryX509Certificate *cert)
{
    // Checked before editable runs, so a null certificate is caught before the list is copied;
    // editable itself checks certs and *certs.
    PB_ASSERT(cert);
    pbVectorSetObjAt(editable(certs), index, cryX509CertificateObj(cert));
}

void cryX509CertificatesDelCertificateAt(cryX509Certificates **certs, PB_INT index)
{
    pbVectorDelAt(editable(certs), index);
}

void cryX509CertificatesAppendCertificate(cryX509Certificates **certs, cryX509Certificate *cert)
{
    PB_ASSERT(cert);
    pbVectorAppendObj(editable(certs), cryX509CertificateObj(cert));
}

void cryX509CertificatesPrependCertificate(cryX509Certificates **certs, cryX509Certificate *cert)
{
    PB_ASSERT(cert);
    pbVectorPrependObj(editable(certs), cryX509CertificateObj(cert));
}

void cryX509CertificatesInsertCertificate(cryX509Certificates **certs, PB_INT index, cryX509Certificate *cert)
{
    PB_ASSERT(cert);
    pbVectorInsertObj(editable(certs), index, cryX509CertificateObj(cert));
}

// The bulk form behind append and prepend. Inserting a list [A, B] into itself at index 1 gives
// [A, A, B, B], since the elements are read from the vector as it was before the edit.
void cryX509CertificatesInsert(cryX509Certificates **certs, PB_INT index, cryX509Certificates *source)
{
    PB_ASSERT(source);
    // The source may be the caller's own list: hold its vector across the edit.
    auto from = pb::retain(source->certificates);
    pbVectorInsert(editable(certs), index, from.get());
}

void cryX509CertificatesAppend(cryX509Certificates **certs, cryX509Certificates *source)
{
    // These checks cannot be left to editable, because the length is read from *certs before the
    // insert is called.
    PB_ASSERT(certs);
    PB_ASSERT(*certs);
    // The length serves as the index just past the last element: a list of three inserts at 3.
    cryX509CertificatesInsert(certs, pbVectorLength((*certs)->certificates), source);
}

void cryX509CertificatesPrepend(cryX509Certificates **certs, cryX509Certificates *source)
{
    cryX509CertificatesInsert(certs, 0, source);
}

}  // extern "C"
