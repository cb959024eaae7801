/* Any bytes as the content of a CRL PEM block: the reader never aborts; a CRL it gives answers
   its serial set (every member revoked by serial), times, issuer and whether a fixed certificate
   is revoked, and reads back from its store as an equal CRL. */
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "cry/base/cry_pem.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_crl.h"
#include "cry_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

namespace cry_x509_crl_fuzz {

namespace {

/* A certificate with serial 0x1001 whose issuer is the seeds' CA ("O=Test PKI, CN=Test caA"),
   made once (libcrypto's object only; each input wraps it anew, so no value outlives the run). */
X509 *fixedX509()
{
    static X509 *x509 = [] {
        X509 *made = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(made), 0x1001);
        X509_NAME *issuer = X509_NAME_new();
        X509_NAME_add_entry_by_txt(issuer, "O", MBSTRING_ASC, (const unsigned char *)"Test PKI", -1, -1, 0);
        X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC, (const unsigned char *)"Test caA", -1, -1, 0);
        X509_set_issuer_name(made, issuer);
        X509_set_subject_name(made, issuer);
        X509_NAME_free(issuer);
        X509_gmtime_adj(X509_getm_notBefore(made), 0);
        X509_gmtime_adj(X509_getm_notAfter(made), 86400);
        EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        X509_set_pubkey(made, key);
        X509_sign(made, key, nullptr);
        EVP_PKEY_free(key);
        return made;
    }();
    return x509;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    auto pem = pb::adopt(cryPemCreate());
    cryPemSetLabel(pem.ptr(), pb::adopt(pbStringCreateFromCstr("X509 CRL", -1)).get());
    cryPemSetData(pem.ptr(), pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size)).get());
    auto crl = pb::adopt(cryX509CrlTryCreateFromPem(pem.get()));
    if (!crl) {
        ERR_clear_error();
        return 0;
    }
    auto serials = pb::adopt(cryX509CrlRevokedSerials(crl.get()));
    for (PB_INT i = 0; i < pbDictLength(serials.get()); i++)
        PBFUZZ_CHECK(cryX509CrlRevokedBySerial(crl.get(), bnIntFrom(serials->items[i].key)));
    pb::adopt(cryX509CrlLastUpdate(crl.get()));
    pb::adopt(cryX509CrlNextUpdate(crl.get()));
    pb::adopt(cryX509CrlIssuer(crl.get()));
    auto cert = pb::adopt(cry___X509CertificateTryCreateFromOpensslX509UpRef(fixedX509()));
    PBFUZZ_CHECK(cert);
    (void)cryX509CrlRevokedByCertificate(crl.get(), cert.get());
    auto store = pb::adopt(cryX509CrlStore(crl.get()));
    auto back = pb::adopt(cryX509CrlTryRestore(store.get()));
    PBFUZZ_CHECK(back && cryX509CrlEquals(back.get(), crl.get()));
    ERR_clear_error();
    return 0;
}

}  // namespace cry_x509_crl_fuzz
