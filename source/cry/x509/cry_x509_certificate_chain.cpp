/* Chain verification with libcrypto's X509_verify_cert: partial chains, no purpose, host, policy
   or revocation check, and a check of the leaf's key usages of its own, since libcrypto knows no
   purpose for signers of data. */
#include "cry/x509/cry_x509_certificate_chain_private.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_certificates_internal.h"
#include "cry/x509/cry_x509_openssl_private.h"

namespace {

/* A key usage or extended key usage that is present must admit signing data. */
bool maySign(X509 *leaf)
{
    const uint32_t usage = X509_get_key_usage(leaf);
    if (usage != UINT32_MAX && !(usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION))) return false;
    const uint32_t extended = X509_get_extended_key_usage(leaf);
    return extended == UINT32_MAX || (extended & (XKU_CODE_SIGN | XKU_ANYEKU));
}

}  // namespace

extern "C" {

cryX509Certificates *cry___X509CertificateChainTryVerifyCertificate(cryX509Certificate *certificate,
                                                                    cryX509Certificates *extraCertificates,
                                                                    cryX509Certificates *trustedCertificates,
                                                                    pbTime *tm)
{
    PB_ASSERT(certificate);
    PB_ASSERT(trustedCertificates);
    PB_ASSERT(tm);
    PB_INT seconds;
    if (!pbTimeTryConvertToTimeT(tm, &seconds)) return nullptr;

    X509 *leaf = cry___X509CertificatePeekOpensslX509(certificate);
    cry::x509::Store store(cry___X509CertificatesCreateOpensslX509Store(trustedCertificates));
    bool verified;
    cry::x509::StoreCtx ctx = cry::x509::verify(store.get(), leaf, extraCertificates, &seconds, &verified);
    if (!verified || !maySign(leaf)) return nullptr;
    return cry___X509CertificatesTryCreateFromOpensslStackOfX509(X509_STORE_CTX_get0_chain(ctx.get()));
}

}  // extern "C"
