/* Chain verification with libcrypto's X509_verify_cert: partial chains, no purpose, host, policy
   or revocation check, and a check of the leaf's key usages of its own, since libcrypto knows no
   purpose for signers of data. */
#include "cry/x509/cry_x509_certificate_chain_private.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

#include "cry/x509/cry_x509_certificate_private.h"
#include "cry/x509/cry_x509_certificates_private.h"

namespace {

template <class T, void (*freeFn)(T *)>
struct Free {
    void operator()(T *p) const { freeFn(p); }
};

/* The stack holds borrowed certificates: sk_X509_free frees the stack only. */
void freeStack(STACK_OF(X509) * stack) { sk_X509_free(stack); }

using Stack = std::unique_ptr<STACK_OF(X509), Free<STACK_OF(X509), freeStack>>;
using Store = std::unique_ptr<X509_STORE, Free<X509_STORE, X509_STORE_free>>;
using StoreCtx = std::unique_ptr<X509_STORE_CTX, Free<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Param = std::unique_ptr<X509_VERIFY_PARAM, Free<X509_VERIFY_PARAM, X509_VERIFY_PARAM_free>>;

/* The borrowed certificates of the list; none for an absent or empty list. */
Stack untrustedStack(cryX509Certificates *certs)
{
    const PB_INT length = certs ? cryX509CertificatesCertificatesLength(certs) : 0;
    if (length == 0) return nullptr;
    Stack stack(sk_X509_new_reserve(nullptr, (int)length));
    PB_ASSERT(stack);
    for (PB_INT i = 0; i < length; i++) {
        auto cert = pb::adopt(cryX509CertificatesCertificateAt(certs, i));
        // The list holds its certificates while the stack lives.
        PB_ASSERT(sk_X509_push(stack.get(), cry___X509CertificatePeekOpensslX509(cert.get())) > 0);
    }
    return stack;
}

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
    Stack untrusted = untrustedStack(extraCertificates);
    Store store(cry___X509CertificatesCreateOpensslX509Store(trustedCertificates));
    StoreCtx ctx(X509_STORE_CTX_new());
    PB_ASSERT(ctx);
    if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf, untrusted.get()) != 1) return nullptr;

    Param param(X509_VERIFY_PARAM_new());
    PB_ASSERT(param);
    X509_VERIFY_PARAM_set_depth(param.get(), 255);
    PB_ASSERT(X509_VERIFY_PARAM_set_flags(param.get(), X509_V_FLAG_PARTIAL_CHAIN) == 1);
    X509_VERIFY_PARAM_set_time(param.get(), (time_t)seconds);
    X509_STORE_CTX_set0_param(ctx.get(), param.release());

    if (X509_verify_cert(ctx.get()) != 1 || !maySign(leaf)) return nullptr;
    return cry___X509CertificatesTryCreateFromOpensslStackOfX509(X509_STORE_CTX_get0_chain(ctx.get()));
}

}  // extern "C"
