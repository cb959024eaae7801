/* Certificates: the libcrypto certificate and its block, the readers, the public key, the
   fingerprints and the CRL distribution points. */
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificate_internal.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <memory>

#include "cry/hash/cry_hash.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/pkey/cry_pkey_public_key_private.h"
#include "cry/x509/cry_x509_crl_distribution.h"
#include "cry/x509/cry_x509_info_private.h"
#include "cry/x509/cry_x509_pem_object_private.h"
#include "cry/x509/cry_x509_tn_auth_list_private.h"

struct cryX509Certificate {
    pbObj obj;
    cryPem *pem;
    X509 *x509;
    std::atomic<pbStore *> store;  // null until first asked; never changes once set
};

PB_TYPE_CREATE_DECLARE(cryX509Certificate, cryX509Certificate);

namespace {

/* Fills libcrypto's cache of the decoded extensions too, while the certificate is the new value's
   alone: libcrypto fills it on first use under a lock but tests whether it is filled without one,
   so threads verifying with one shared certificate would race on it. */
cryPem *writeCertificate(X509 *x509)
{
    X509_check_purpose(x509, -1, 0);
    return cry::x509::pemFromDer<X509, i2d_X509>(x509, PEM_STRING_X509);
}
X509 *readCertificate(cryPem *pem)
{
    return cry::x509::derOfPem<X509, d2i_X509>(pem, {PEM_STRING_X509, PEM_STRING_X509_OLD});
}
X509 *dupCertificate(X509 *x509) { return X509_dup(x509); }
void freeCertificate(X509 *x509) { X509_free(x509); }

using Certificate = cry::x509::PemObject<cryX509Certificate, X509, cryX509CertificateCreateObj, &cryX509Certificate::x509,
                                         writeCertificate, readCertificate, dupCertificate, freeCertificate>;

void certificateFree(pbObj *obj)
{
    cryX509Certificate *cert = cryX509CertificateFrom(obj);
    Certificate::clear(cert);
    if (pbStore *store = cert->store.load(std::memory_order_relaxed)) pbStoreRelease(store);
}

PB_INT certificateCompare(pbObj *a, pbObj *b)
{
    return Certificate::compare(cryX509CertificateFrom(a), cryX509CertificateFrom(b));
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_CERTIFICATE, cryX509Certificate, cryX509Certificate, certificateFree,
               certificateCompare, nullptr);

namespace {

struct DistPointsFree {
    void operator()(CRL_DIST_POINTS *points) const { CRL_DIST_POINTS_free(points); }
};

/* The URIs of a full name, in order; a relative name or none gives none. */
pb::Ref<pbVector> pointUris(const DIST_POINT *point)
{
    auto uris = pb::adopt(pbVectorCreate());
    if (!point->distpoint || point->distpoint->type != 0) return uris;
    const GENERAL_NAMES *names = point->distpoint->name.fullname;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); i++) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names, i);
        if (!name || name->type != GEN_URI || !name->d.uniformResourceIdentifier) continue;
        const ASN1_IA5STRING *uri = name->d.uniformResourceIdentifier;
        auto text = pb::adopt(pbStringCreateFromUtf8((const char *)ASN1_STRING_get0_data(uri), ASN1_STRING_length(uri)));
        pbVectorAppendString(uris.ptr(), text.get());
    }
    return uris;
}

/* The directory names among the CRL issuers as one-line texts; null when there is none. */
pb::Ref<pbVector> pointIssuers(const DIST_POINT *point)
{
    pb::Ref<pbVector> issuers;
    for (int i = 0; i < sk_GENERAL_NAME_num(point->CRLissuer); i++) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(point->CRLissuer, i);
        if (!name || name->type != GEN_DIRNAME || !name->d.directoryName) continue;
        char *line = X509_NAME_oneline(name->d.directoryName, nullptr, 0);
        if (!line) continue;
        auto text = pb::adopt(pbStringCreateFromUtf8(line, -1));
        OPENSSL_free(line);
        if (!issuers) issuers = pb::adopt(pbVectorCreate());
        pbVectorAppendString(issuers.ptr(), text.get());
    }
    return issuers;
}

}  // namespace

extern "C" {

cryX509Certificate *cry___X509CertificateTryCreateFromOpensslX509Use(X509 *x509)
{
    PB_ASSERT(x509);
    return Certificate::use(x509);
}


cryX509Certificate *cry___X509CertificateTryCreateFromOpensslX509UpRef(X509 *x509)
{
    PB_ASSERT(x509);
    if (X509_up_ref(x509) != 1) return nullptr;
    return Certificate::use(x509);
}

cryX509Certificate *cry___X509CertificateTryCreateFromOpensslX509Copy(X509 *x509) { return Certificate::copy(x509); }
X509 *cry___X509CertificatePeekOpensslX509(cryX509Certificate *cert) { return Certificate::peek(cert); }

cryX509Certificate *cryX509CertificateTryCreateFromPem(cryPem *pem) { return Certificate::fromPem(pem); }

cryX509Certificate *cryX509CertificateTryCreateFromDer(pbBuffer *buffer)
{
    PB_ASSERT(buffer);
    const unsigned char *bytes = pbBufferBacking(buffer);
    X509 *x509 = bytes ? d2i_X509(nullptr, &bytes, (long)pbBufferLength(buffer)) : nullptr;
    if (!x509) {
        ERR_clear_error();
        return nullptr;
    }
    return Certificate::use(x509);
}

cryPem *cryX509CertificatePem(cryX509Certificate *cert) { return Certificate::pem(cert); }

/* Made once per value and shared: the lines are the block's Base64 text, which a stack writes
   to its trace for every trusted certificate each time it commits, and an edit of the store a
   caller gets copies it first. Two threads asking first may both make it; one is kept. */
pbStore *cryX509CertificateStore(cryX509Certificate *cert)
{
    PB_ASSERT(cert);
    pbStore *kept = cert->store.load(std::memory_order_acquire);
    if (!kept) {
        pbStore *made = Certificate::store(cert);
        if (cert->store.compare_exchange_strong(kept, made, std::memory_order_acq_rel, std::memory_order_acquire))
            kept = made;
        else
            pbStoreRelease(made);
    }
    return pbStoreRetain(kept);
}

cryX509Certificate *cryX509CertificateTryRestore(pbStore *store) { return Certificate::restore(store); }

cryPkeyPublic *cryX509CertificatePublicKey(cryX509Certificate *cert)
{
    PB_ASSERT(cert);
    EVP_PKEY *key = X509_get0_pubkey(cert->x509);
    if (!key) return nullptr;
    EVP_PKEY *pub = cry::pkey::publicHalf(key);
    return pub ? cry___PkeyPublicTryCreateFromOpensslEvpPkeyUse(pub) : nullptr;
}

PB_BOOL cryX509CertificateCheckPrivateKey(cryX509Certificate *cert, cryPkeyPrivate *privateKey)
{
    PB_ASSERT(cert);
    PB_ASSERT(privateKey);
    return X509_check_private_key(cert->x509, cry___PkeyPrivatePeekOpensslEvpPkey(privateKey)) == 1;
}

pbBuffer *cryX509CertificateTryFingerprint(cryX509Certificate *cert, cryHashAlgorithm alg)
{
    PB_ASSERT(cert);
    PB_ASSERT(CRY_HASH_ALGORITHM_OK( alg ));
    // The block's data is what i2d_X509 wrote for this certificate, which never changes: the DER
    // is not encoded again for each digest.
    auto der = pb::adopt(cryPemData(cert->pem));
    return cryHashTryCompute(alg, der.get());
}

cryX509Info *cryX509CertificateInfo(cryX509Certificate *cert)
{
    PB_ASSERT(cert);
    return cry___X509InfoCreateFromOpensslX509(cert->x509);
}

cryX509TNAuthList *cryX509CertificateTNAuthList(cryX509Certificate *cert)
{
    PB_ASSERT(cert);
    return cry___X509TNAuthListCreateFromOpensslX509(cert->x509);
}

pbVector *cryX509CertificateRevocationListDistribution(cryX509Certificate *cert)
{
    PB_ASSERT(cert);
    std::unique_ptr<CRL_DIST_POINTS, DistPointsFree> points(
        (CRL_DIST_POINTS *)X509_get_ext_d2i(cert->x509, NID_crl_distribution_points, nullptr, nullptr));
    if (!points) return nullptr;
    pb::Ref<pbVector> result;
    for (int i = 0; i < sk_DIST_POINT_num(points.get()); i++) {
        const DIST_POINT *point = sk_DIST_POINT_value(points.get(), i);
        if (!point) continue;
        auto uris = pointUris(point);
        if (pbVectorLength(uris.get()) == 0) continue;
        auto issuers = pointIssuers(point);
        auto distribution = pb::adopt(cryX509CrlDistributionCreate(uris.get(), issuers.get()));
        if (!result) result = pb::adopt(pbVectorCreate());
        pbVectorAppendObj(result.ptr(), cryX509CrlDistributionObj(distribution.get()));
    }
    return result.release();
}

}  // extern "C"
