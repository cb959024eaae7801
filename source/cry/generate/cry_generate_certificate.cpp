/* Self-signed certificates, and the naming that generated requests share. */
#include "cry/generate/cry_generate_certificate.h"

#include <atomic>
#include <string>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "cry/base/cry_random.h"
#include "cry/generate/cry_generate_private.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/uuid/cry_uuid.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "in/dns/in_dns_idna.h"
#include "in/dns/in_dns_idna_internal.h"
#include "pb/base/pb_time.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"

namespace {

// Builds a self-signed certificate for a private key and holds the naming helpers that request
// generation uses too. Both exported generators end in makeCertificate, which gets the key and
// alternative name text from prepare, fills an X509 step by step, signs it and hands it to the
// wrapper. A step that fails returns null, and the owning pointers free what was built so far. The
// failure flag is atomic with relaxed order, since no other data depends on when it changes.
std::atomic<bool> failureSet{false};

using X509Ptr = std::unique_ptr<X509, cry::generate::Free<X509, X509_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, cry::generate::Free<X509_EXTENSION, X509_EXTENSION_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, cry::generate::Free<BIGNUM, BN_free>>;

std::string utf8Of(pbString *text)
{
    PB_INT length = 0;
    char *utf8 = pbStringConvertToUtf8(text, PB_FALSE, &length);
    // Copies by length rather than up to a terminator, so a zero byte inside the text is kept. The
    // copy must exist before the buffer is freed.
    std::string result(utf8 ? utf8 : "", (size_t)length);
    pbMemFree(utf8);
    return result;
}

/* From a day before now to days after now; false when a bound has no time_t. */
bool setValidity(X509 *x509, PB_INT days)
{
    // Turns down the largest PB_INT before days + 1 below can overflow.
    if (!PB_INT_ADD_OK( days, 1 )) return false;
    auto time = pb::adopt(pbTimeNow());
    pbTimeShiftDays(time.ptr(), -1);
    PB_INT notBefore = 0;
    if (!pbTimeTryConvertToTimeT(time.get(), &notBefore)) return false;
    // The time already stands one day back, so 30 days means a shift of 31 from yesterday, which
    // ends 30 days from now. Reading the clock once ties both bounds to the same moment.
    pbTimeShiftDays(time.ptr(), days + 1);
    PB_INT notAfter = 0;
    if (!pbTimeTryConvertToTimeT(time.get(), &notAfter)) return false;
    return ASN1_TIME_set(X509_getm_notBefore(x509), (time_t)notBefore) &&
           ASN1_TIME_set(X509_getm_notAfter(x509), (time_t)notAfter);
}

/* 16 random bytes, the top bit clear so the number stays positive, never zero: renewed
   certificates of one issuer never share a serial number. */
bool setSerial(X509 *x509)
{
    unsigned char bytes[16];
    bool zero = true;
    while (zero) {
        cryRandomBytes(bytes, sizeof bytes);
        // Must come before the zero test: 0x80 followed by fifteen zero bytes is a zero number
        // only once the top bit is cleared.
        bytes[0] &= 0x7f;
        for (unsigned char b : bytes) zero = zero && b == 0;
    }
    // BN_bin2bn reads big-endian, so bytes[0] is the most significant byte and the one to mask.
    // The value is written into the certificate's own serial field, and the BIGNUM is only a
    // temporary.
    BignumPtr serial(BN_bin2bn(bytes, sizeof bytes, nullptr));
    return serial && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x509));
}

// OpenSSL parses the text in its configuration syntax, where commas separate values, so callers
// must pass text whose commas are meant. X509_add_ext stores a copy at the end of the list, which
// is why ext is still freed here.
bool addExtension(X509 *x509, X509V3_CTX *ctx, int nid, const std::string &text)
{
    ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, text.c_str()));
    return ext && X509_add_ext(x509, ext.get(), -1);
}

cryX509Certificate *makeCertificate(cryPkeyPrivate *privateKey, pbString *dnsName, pbString *commonName, PB_INT days,
                                    PB_BOOL clientAuth, PB_BOOL serverAuth)
{
    PB_ASSERT(privateKey);
    PB_ASSERT(days >= 0);
    EVP_PKEY *pkey = nullptr;
    pb::Ref<pbString> altName;
    if (!cry::generate::prepare(privateKey, dnsName, &pkey, &altName)) return nullptr;
    X509Ptr x509(X509_new());
    if (!x509) return nullptr;
    if (!X509_set_version(x509.get(), X509_VERSION_3) || !setSerial(x509.get()) || !setValidity(x509.get(), days) ||
        !X509_set_pubkey(x509.get(), pkey))
        return nullptr;
    // The subject points into the certificate and is not owned here. The common name has to be in
    // it before X509_set_issuer_name, which copies the name as it is at that moment.
    X509_NAME *subject = X509_get_subject_name(x509.get());
    if (!cry::generate::setCommonName(subject, dnsName, commonName) || !X509_set_issuer_name(x509.get(), subject))
        return nullptr;

    X509V3_CTX ctx;
    // Issuer and subject are the same certificate, as it signs itself.
    X509V3_set_ctx(&ctx, x509.get(), x509.get(), nullptr, nullptr, 0);
    if (altName && !addExtension(x509.get(), &ctx, NID_subject_alt_name, utf8Of(altName.get()))) return nullptr;
    if (clientAuth || serverAuth) {
        // Gives "clientAuth", "serverAuth" or "clientAuth,serverAuth"; the comma appears only when
        // both are set.
        std::string usage = clientAuth ? "clientAuth" : "";
        if (serverAuth) usage += clientAuth ? ",serverAuth" : "serverAuth";
        if (!addExtension(x509.get(), &ctx, NID_ext_key_usage, usage)) return nullptr;
    }
    // The signature covers the fields and extensions, so it comes after all of them; a later
    // change would invalidate it.
    if (!X509_sign(x509.get(), pkey, EVP_sha256())) return nullptr;
    // Ownership leaves x509 here, so this function no longer frees the certificate, even if the
    // wrapper gives null.
    return cry___X509CertificateTryCreateFromOpensslX509Use(x509.release());
}

}  // namespace

namespace cry::generate {

bool failing() { return failureSet.load(std::memory_order_relaxed); }

// Without a DNS name altName is left untouched and the result is true, so callers tell "no
// extension wanted" (true, altName null) from "name refused" (false).
bool prepare(cryPkeyPrivate *privateKey, pbString *dnsName, EVP_PKEY **pkey, pb::Ref<pbString> *altName)
{
    PB_ASSERT(privateKey);
    if (failing()) return false;
    *pkey = cry___PkeyPrivatePeekOpensslEvpPkey(privateKey);
    if (!dnsName) return true;
    *altName = subjectAltNameText(dnsName);
    return static_cast<bool>(*altName);
}

// Only null counts as not given: an empty commonName does not fall back to dnsName. The 64
// character limit also applies to the fallback, so a DNS name of 70 characters without a
// commonName makes generation fail.
bool setCommonName(X509_NAME *name, pbString *dnsName, pbString *commonName)
{
    pb::Ref<pbString> text;
    if (commonName) text = pb::retain(commonName);
    else if (dnsName) text = pb::retain(dnsName);
    else {
        auto uuid = pb::adopt(cryUuidCreate());
        text = pb::adopt(cryUuidToString(uuid.get()));
    }
    const std::string utf8 = utf8Of(text.get());
    return X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, (const unsigned char *)utf8.data(),
                                      (int)utf8.size(), -1, 0) == 1;
}

pb::Ref<pbString> subjectAltNameText(pbString *dnsName)
{
    PB_ASSERT(dnsName);
    // The name is checked twice, as given and again in its ASCII form, because the ASCII form is
    // what goes into the text. For example, "münchen.example" becomes
    // "DNS:xn--mnchen-3ya.example".
    if (!inDnsIdnaDomainNameOk(dnsName)) return {};
    auto ascii = pb::adopt(inDnsIdnaDomainNameToAscii(dnsName));
    if (!ascii || !in___DnsIdnaDomainNameOk(ascii.get(), PB_TRUE, PB_TRUE)) return {};
    auto text = pb::adopt(pbStringCreateFromCstr("DNS:", -1));
    pbStringAppend(text.ptr(), ascii.get());
    return text;
}

}  // namespace cry::generate

extern "C" {

void cry___GenerateDbgSetFailure(PB_BOOL fail) { failureSet.store(fail != PB_FALSE, std::memory_order_relaxed); }

cryX509Certificate *cryTryGenerateCertificate(cryPkeyPrivate *privateKey, pbString *dnsName, pbString *commonName,
                                              PB_INT days)
{
    return makeCertificate(privateKey, dnsName, commonName, days, PB_FALSE, PB_FALSE);
}

cryX509Certificate *cryTryGenerateCertificateWithExtendedKeyUsage(cryPkeyPrivate *privateKey, pbString *dnsName,
                                                                  pbString *commonName, PB_INT days,
                                                                  PB_BOOL clientAuth, PB_BOOL serverAuth)
{
    // makeCertificate takes two false flags as a plain certificate without the extension, so that
    // case has to be stopped here.
    PB_ASSERT(clientAuth || serverAuth);
    return makeCertificate(privateKey, dnsName, commonName, days, clientAuth, serverAuth);
}

}  // extern "C"
