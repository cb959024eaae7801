/* Owners of the libcrypto objects a chain verification makes, and the untrusted certificates of
   a list as a stack of borrowed X509, shared by chain verification and the validator. */
#pragma once

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_certificates.h"
#include "pb/runtime/pb_ref.h"

namespace cry::x509 {

template <class T, void (*freeFn)(T *)>
struct Free {
    void operator()(T *p) const { freeFn(p); }
};

/* The stack holds borrowed certificates: sk_X509_free frees the stack only. */
inline void freeStack(STACK_OF(X509) * stack) { sk_X509_free(stack); }

using Stack = std::unique_ptr<STACK_OF(X509), Free<STACK_OF(X509), freeStack>>;
using Store = std::unique_ptr<X509_STORE, Free<X509_STORE, X509_STORE_free>>;
using Param = std::unique_ptr<X509_VERIFY_PARAM, Free<X509_VERIFY_PARAM, X509_VERIFY_PARAM_free>>;

/* The borrowed certificates of the list in list order; none for an absent or empty list. The
   list must outlive the stack. */
inline Stack borrowedStack(cryX509Certificates *certs)
{
    const PB_INT length = certs ? cryX509CertificatesCertificatesLength(certs) : 0;
    if (length == 0) return nullptr;
    Stack x509Extra(sk_X509_new_reserve(nullptr, (int)length));
    PB_ASSERT(x509Extra);
    for (PB_INT i = 0; i < length; i++) {
        auto cert = pb::adopt(cryX509CertificatesCertificateAt(certs, i));
        PB_ASSERT(sk_X509_push(x509Extra.get(), cry___X509CertificatePeekOpensslX509(cert.get())) > 0);
    }
    return x509Extra;
}

/* A verification's context with what it points at: the stack of extra certificates it names as
   its untrusted ones, and the list that owns them. The context goes first. */
class StoreCtx {
public:
    using Ctx = std::unique_ptr<X509_STORE_CTX, Free<X509_STORE_CTX, X509_STORE_CTX_free>>;

    StoreCtx() = default;
    StoreCtx(Ctx ctx, Stack extra, cryX509Certificates *list)
        : list_(pb::retain(list)), extra_(std::move(extra)), ctx_(std::move(ctx))
    {
    }

    X509_STORE_CTX *get() const { return ctx_.get(); }
    explicit operator bool() const { return ctx_ != nullptr; }

private:
    // Members go in reverse order of declaration.
    pb::Ref<cryX509Certificates> list_;
    Stack extra_;
    Ctx ctx_;
};

/* X509_verify_cert over a context of the store, the leaf and the extra certificates, with depth
   255 and partial chains (any trusted certificate ends a chain), at *seconds or now. The
   context, for its chain or error, still naming the extra certificates; null when it does not
   initialise. */
inline StoreCtx verify(X509_STORE *store, X509 *leaf, cryX509Certificates *extra, const PB_INT *seconds, bool *verified)
{
    *verified = false;
    Stack x509Extra = borrowedStack(extra);
    StoreCtx::Ctx x509StoreCtx(X509_STORE_CTX_new());
    PB_ASSERT(x509StoreCtx);
    if (X509_STORE_CTX_init(x509StoreCtx.get(), store, leaf, x509Extra.get()) != 1) return {};
    Param x509VerifyParam(X509_VERIFY_PARAM_new());
    PB_ASSERT(x509VerifyParam);
    X509_VERIFY_PARAM_set_depth(x509VerifyParam.get(), 255);
    PB_ASSERT(X509_VERIFY_PARAM_set_flags(x509VerifyParam.get(), X509_V_FLAG_PARTIAL_CHAIN) == 1);
    if (seconds) X509_VERIFY_PARAM_set_time(x509VerifyParam.get(), (time_t)*seconds);
    X509_STORE_CTX_set0_param(x509StoreCtx.get(), x509VerifyParam.release());
    *verified = X509_verify_cert(x509StoreCtx.get()) == 1;
    return StoreCtx(std::move(x509StoreCtx), std::move(x509Extra), extra);
}

}  // namespace cry::x509
