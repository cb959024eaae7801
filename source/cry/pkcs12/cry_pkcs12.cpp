/* PKCS#12 containers: the value, its store form, and the bridges to libcrypto's encoder and
   parser. */
#include "cry/pkcs12/cry_pkcs12.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <limits.h>

#include <cstddef>

#include <memory>

#include "cry/base/cry_kdf_work_private.h"
#include "cry/pkey/cry_pkey_key_private.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

struct cryPkcs12 {
    pbObj obj;
    cryPkeyPrivate *privateKey;
    cryX509Certificate *certificate;
    cryX509Certificates *certificates;
};

namespace {

void pkcs12Free(pbObj *obj)
{
    cryPkcs12 *pkcs12 = cryPkcs12From(obj);
    if (pkcs12->privateKey) cryPkeyPrivateRelease(pkcs12->privateKey);
    if (pkcs12->certificate) cryX509CertificateRelease(pkcs12->certificate);
    if (pkcs12->certificates) cryX509CertificatesRelease(pkcs12->certificates);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_PKCS12, cryPkcs12, cryPkcs12, pkcs12Free, nullptr, nullptr);

namespace {

/* libcrypto takes the password as a C string: one holding U+0000 would protect the container
   under the part before it. */
bool cutShort(pbString *password) { return password && pbStringFindChar(password, 0, 0) >= 0; }

/* The password as NUL-terminated UTF-8, wiped before it is freed; null without one. */
class Password {
public:
    explicit Password(pbString *password)
    {
        if (password) text_ = pbStringConvertToUtf8(password, PB_TRUE, &length_);
    }
    ~Password()
    {
        if (!text_) return;
        OPENSSL_cleanse(text_, (size_t)length_);
        pbMemFree(text_);
    }
    Password(const Password &) = delete;
    Password &operator=(const Password &) = delete;

    const char *get() const { return text_; }

private:
    char *text_ = nullptr;
    PB_INT length_ = 0;
};

struct Pkcs12Free {
    void operator()(PKCS12 *p12) const { PKCS12_free(p12); }
};
struct PkeyFree {
    void operator()(EVP_PKEY *pkey) const { EVP_PKEY_free(pkey); }
};
struct X509Free {
    void operator()(X509 *x509) const { X509_free(x509); }
};
/* Frees the stack and the X509s it still holds. */
struct X509StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
/* Frees the stack alone: its X509s are borrowed. */
struct BorrowedStackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};

using Pkcs12 = std::unique_ptr<PKCS12, Pkcs12Free>;

struct SafeBagsFree {
    void operator()(STACK_OF(PKCS12_SAFEBAG) * bags) const { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }
};
struct AuthSafesFree {
    void operator()(STACK_OF(PKCS7) * safes) const { sk_PKCS7_pop_free(safes, PKCS7_free); }
};
using SafeBags = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), SafeBagsFree>;
using AuthSafes = std::unique_ptr<STACK_OF(PKCS7), AuthSafesFree>;

/* The iterations all derivations of one container may run: its MAC, its certificates and its key
   each at the limit, as `openssl pkcs12 -iter` writes them. */
constexpr uint64_t kMaxContainerIterations = 3 * cry::kdf::kMaxIterations;

/* The shrouded keys of bags, nested safe contents included. */
bool admitBags(cry::kdf::Budget *budget, const STACK_OF(PKCS12_SAFEBAG) * bags)
{
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); i++) {
        const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags, i);
        const int nid = PKCS12_SAFEBAG_get_nid(bag);
        if (nid == NID_pkcs8ShroudedKeyBag) {
            const X509_ALGOR *alg;
            X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
            if (!budget->admit(alg)) return false;
        } else if (nid == NID_safeContentsBag && !admitBags(budget, PKCS12_SAFEBAG_get0_safes(bag))) {
            return false;
        }
    }
    return true;
}

/* The bags of an encrypted part, opened as PKCS12_parse will: without a password, or with the
   empty one, as no password and as the empty one. Null when neither opens it. */
SafeBags decryptedBags(PKCS7 *p7, const char *pass)
{
    if (pass && *pass) return SafeBags(PKCS12_unpack_p7encdata(p7, pass, -1));
    SafeBags bags(PKCS12_unpack_p7encdata(p7, nullptr, -1));
    if (!bags) bags.reset(PKCS12_unpack_p7encdata(p7, "", -1));
    return bags;
}

/* Every derivation PKCS12_parse would run, read before it runs any: the MAC's, each encrypted
   part's and each shrouded key's, the keys inside an encrypted part once that part (itself
   admitted) is open. A part that does not decode or open is left to PKCS12_parse to fail. */
bool admitContainer(cry::kdf::Budget *budget, PKCS12 *p12, const char *pass)
{
    if (PKCS12_mac_present(p12)) {
        const ASN1_INTEGER *iterations = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12);
        if (!budget->admitIterations(iterations)) return false;
    }
    AuthSafes safes(PKCS12_unpack_authsafes(p12));
    for (int i = 0; safes && i < sk_PKCS7_num(safes.get()); i++) {
        PKCS7 *p7 = sk_PKCS7_value(safes.get(), i);
        SafeBags bags;
        switch (OBJ_obj2nid(p7->type)) {
        case NID_pkcs7_data:
            bags.reset(PKCS12_unpack_p7data(p7));
            break;
        case NID_pkcs7_encrypted:
            if (!p7->d.encrypted || !p7->d.encrypted->enc_data) break;
            if (!budget->admit(p7->d.encrypted->enc_data->algorithm)) return false;
            bags = decryptedBags(p7, pass);
            break;
        default:
            break;
        }
        if (bags && !admitBags(budget, bags.get())) return false;
    }
    return true;
}

/* The container's certificates in list order, borrowed; null for an empty list. */
std::unique_ptr<STACK_OF(X509), BorrowedStackFree> borrowedStack(cryX509Certificates *certs)
{
    const PB_INT length = cryX509CertificatesCertificatesLength(certs);
    if (length == 0) return nullptr;
    std::unique_ptr<STACK_OF(X509), BorrowedStackFree> stack(sk_X509_new_null());
    PB_ASSERT(stack);
    for (PB_INT i = 0; i < length; i++) {
        auto cert = pb::adopt(cryX509CertificatesCertificateAt(certs, i));
        PB_ASSERT(sk_X509_push(stack.get(), cry___X509CertificatePeekOpensslX509(cert.get())) > 0);
    }
    return stack;
}

/* What a failed parse tells: the diagnostic and libcrypto's error code (0 but for PKCS12_parse). */
struct Failure {
    pb::Ref<pbString> text;
    uint64_t code = 0;

    std::nullptr_t set(const char *why)
    {
        text = pb::adopt(pbStringCreateFromCstr(why, -1));
        return nullptr;
    }
};

/* libcrypto's text of the code, written into a buffer of our own: ERR_error_string without
   one writes into a static buffer every thread shares. */
pb::Ref<pbString> parseFailure(unsigned long code)
{
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return pb::adopt(pbStringCreateFromFormatCstr("PKCS12_parse() failed: %lc", -1, text));
}

cryPkcs12 *parse(Failure *failure, pbBuffer *buffer, pbString *password)
{
    if (cutShort(password)) return failure->set("the password holds U+0000");
    const Password pass(password);
    cry::pkey::Bio bio = cry::pkey::memoryBio();
    const PB_INT length = pbBufferLength(buffer);
    if (length > INT_MAX || (length > 0 && BIO_write(bio.get(), pbBufferBacking(buffer), (int)length) != (int)length))
        return failure->set("BIO_write() failed");
    Pkcs12 p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12) return failure->set("d2i_PKCS12_bio() failed");
    cry::kdf::Budget budget(kMaxContainerIterations);
    if (!admitContainer(&budget, p12.get(), pass.get())) return failure->set(budget.why().c_str());

    // The queue starts empty, so the first error is this parse's.
    ERR_clear_error();
    EVP_PKEY *pkeyOut = nullptr;
    X509 *certOut = nullptr;
    STACK_OF(X509) *extraOut = nullptr;
    const int parsed = PKCS12_parse(p12.get(), pass.get(), &pkeyOut, &certOut, &extraOut);
    const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(pkeyOut);
    const std::unique_ptr<X509, X509Free> cert(certOut);
    const std::unique_ptr<STACK_OF(X509), X509StackFree> extra(extraOut);
    if (parsed != 1) {
        failure->code = ERR_get_error();
        failure->text = parseFailure((unsigned long)failure->code);
        return nullptr;
    }

    if (!pkey) return failure->set("PKCS12_parse() returned no private key!");
    auto privateKey = pb::adopt(cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUpRef(pkey.get()));
    if (!privateKey) return failure->set("cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUpRef() failed");
    if (!cert) return failure->set("PKCS12_parse() returned no certificate!");
    auto certificate = pb::adopt(cry___X509CertificateTryCreateFromOpensslX509UpRef(cert.get()));
    if (!certificate) return failure->set("cry___X509CertificateTryCreateFromOpensslX509UpRef() failed");
    // From the front: libcrypto hands the extra certificates over in the container's order.
    auto certificates = pb::adopt(cryX509CertificatesCreate());
    while (extra && sk_X509_num(extra.get()) > 0) {
        auto next = pb::adopt(cry___X509CertificateTryCreateFromOpensslX509Use(sk_X509_shift(extra.get())));
        if (!next) return failure->set("cry___X509CertificateTryCreateFromOpensslX509Use() failed");
        cryX509CertificatesAppendCertificate(certificates.ptr(), next.get());
    }

    cryPkcs12 *pkcs12 = cryPkcs12CreateObj();
    pkcs12->privateKey = privateKey.release();
    pkcs12->certificate = certificate.release();
    pkcs12->certificates = certificates.release();
    return pkcs12;
}

}  // namespace

extern "C" {

cryPkcs12 *cryPkcs12TryCreate(cryX509Certificate *certificate, cryPkeyPrivate *privateKey,
                              cryX509Certificates *certificates)
{
    PB_ASSERT(certificate);
    PB_ASSERT(privateKey);
    if (!cryX509CertificateCheckPrivateKey(certificate, privateKey)) return nullptr;
    cryPkcs12 *pkcs12 = cryPkcs12CreateObj();
    pkcs12->privateKey = cryPkeyPrivateRetain(privateKey);
    pkcs12->certificate = cryX509CertificateRetain(certificate);
    pkcs12->certificates = certificates ? cryX509CertificatesRetain(certificates) : cryX509CertificatesCreate();
    return pkcs12;
}

cryPkeyPrivate *cryPkcs12PrivateKey(cryPkcs12 *pkcs12)
{
    PB_ASSERT(pkcs12);
    return cryPkeyPrivateRetain(pkcs12->privateKey);
}

cryX509Certificate *cryPkcs12Certificate(cryPkcs12 *pkcs12)
{
    PB_ASSERT(pkcs12);
    return cryX509CertificateRetain(pkcs12->certificate);
}

cryX509Certificates *cryPkcs12Certificates(cryPkcs12 *pkcs12)
{
    PB_ASSERT(pkcs12);
    return cryX509CertificatesRetain(pkcs12->certificates);
}

pbStore *cryPkcs12Store(cryPkcs12 *pkcs12)
{
    PB_ASSERT(pkcs12);
    auto store = pb::adopt(pbStoreCreate());
    auto key = pb::adopt(cryPkeyPrivateStore(pkcs12->privateKey));
    pbStoreSetStoreCstr(store.ptr(), "privateKey", -1, key.get());
    auto cert = pb::adopt(cryX509CertificateStore(pkcs12->certificate));
    pbStoreSetStoreCstr(store.ptr(), "certificate", -1, cert.get());
    auto certs = pb::adopt(cryX509CertificatesStore(pkcs12->certificates));
    pbStoreSetStoreCstr(store.ptr(), "certificates", -1, certs.get());
    return store.release();
}

pbBuffer *cryPkcs12TryEncode(cryPkcs12 *pkcs12, pbString *password)
{
    PB_ASSERT(pkcs12);
    if (cutShort(password)) return nullptr;
    const Password pass(password);
    auto extra = borrowedStack(pkcs12->certificates);
    // Zero algorithms and counts take libcrypto's defaults.
    Pkcs12 p12(PKCS12_create(pass.get(), nullptr, cry___PkeyPrivatePeekOpensslEvpPkey(pkcs12->privateKey),
                             cry___X509CertificatePeekOpensslX509(pkcs12->certificate), extra.get(), 0, 0, 0, 0, 0));
    if (!p12) {
        ERR_clear_error();
        return nullptr;
    }
    cry::pkey::Bio bio = cry::pkey::memoryBio();
    PB_ASSERT(i2d_PKCS12_bio(bio.get(), p12.get()) == 1);
    auto der = pb::adopt(pbBufferCreate());
    unsigned char piece[128];
    int read;
    while ((read = BIO_read(bio.get(), piece, sizeof piece)) > 0) pbBufferAppendBytes(der.ptr(), piece, read);
    PB_ASSERT(BIO_eof(bio.get()));
    return der.release();
}

cryPkcs12 *cryPkcs12TryCreateFromBufferWithDiagnosticsAndCode(pbBuffer *buffer, pbString *password,
                                                              pbString **diagnostics, uint64_t *code)
{
    PB_ASSERT(buffer);
    if (code) *code = 0;
    Failure failure;
    cryPkcs12 *pkcs12 = parse(&failure, buffer, password);
    // Nothing of this call is left for the thread's next reader of the queue.
    ERR_clear_error();
    if (pkcs12) return pkcs12;
    if (code) *code = failure.code;
    if (diagnostics) pb::replace(diagnostics, failure.text.release());
    return nullptr;
}

cryPkcs12 *cryPkcs12TryCreateFromBufferWithDiagnostics(pbBuffer *buffer, pbString *password, pbString **diagnostics)
{
    return cryPkcs12TryCreateFromBufferWithDiagnosticsAndCode(buffer, password, diagnostics, nullptr);
}

cryPkcs12 *cryPkcs12TryCreateFromBuffer(pbBuffer *buffer, pbString *password)
{
    return cryPkcs12TryCreateFromBufferWithDiagnosticsAndCode(buffer, password, nullptr, nullptr);
}

}  // extern "C"
