/* Any bytes cut into DER certificates (one after the other, up to the first that does not
   decode) as the extra certificates of a fixed leaf, verified against a fixed root at a fixed
   time: a chain starts with the leaf, ends with the root and holds only given certificates. */
#include <string.h>

#include <openssl/x509.h>

#include "cry/base/cry_pem.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificate_chain_private.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry_fuzz_support.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_ref.h"

namespace cry_x509_chain_fuzz {

namespace {

/* P-256 certificates valid from 2026 to 2126; the seeds hold the leaf's issuer, "inter". */
constexpr const char kRootPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBQDCB56ADAgECAgEBMAoGCCqGSM49BAMCMA8xDTALBgNVBAMMBHJvb3QwIBcN\n"
    "MjYxMjE0MjAyMTQ5WhgPMjEyNjExMjAyMDIxNDlaMA8xDTALBgNVBAMMBHJvb3Qw\n"
    "WTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQ74h8W314hDysllqI1ByqGjCmIaXDQ\n"
    "g1Dmjevu69ko9IxMHm70fm5KiSV4MBqU1L+tnls2N7hTVQHKHopvRf0QozIwMDAP\n"
    "BgNVHRMBAf8EBTADAQH/MB0GA1UdDgQWBBR2VjjG/13mtQj8+/VtdPlhifcQIDAK\n"
    "BggqhkjOPQQDAgNIADBFAiBbIRdi1lZVOK7V6vXWbkWfMHWSSDkVnYr866z2trs3\n"
    "vwIhAPkleGPFFpvBLphHACC5hkOYphBgnuZScihEF6KqgVdr\n"
    "-----END CERTIFICATE-----\n"
    ;
constexpr const char kLeafPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBXzCCAQWgAwIBAgIBAzAKBggqhkjOPQQDAjAQMQ4wDAYDVQQDDAVpbnRlcjAg\n"
    "Fw0yNjEyMTQyMDIxNTBaGA8yMTI2MTEyMDIwMjE1MFowDzENMAsGA1UEAwwEbGVh\n"
    "ZjBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABNNV72cdD73xoeg4/i2JU2JabkmZ\n"
    "6PHA5OiCLHkDSHcqc1cCozVIdhz29fWt64xUSFDC2m9O1FO82/9H2SZuVd+jTzBN\n"
    "MAsGA1UdDwQEAwIHgDAdBgNVHQ4EFgQU4Tjt110kI+8AEup7Erq4lNn/F28wHwYD\n"
    "VR0jBBgwFoAUpxCWwdLLdImzJtYFYHZgufNK//gwCgYIKoZIzj0EAwIDSAAwRQIh\n"
    "AM1DGPBxr8S8MqdkSUBPy083CtFaMN4h+n9pNpaZ+4bAAiAeN5ahcCqQ9Y6jPge6\n"
    "FrjlqAbwD6iyDNkYf/sQ0eKn+g==\n"
    "-----END CERTIFICATE-----\n"
    ;

constexpr PB_INT kMaxExtra = 16;
constexpr PB_INT kAt = 1893456000;  // 2030-01-01

pb::Ref<cryX509Certificate> fixed(const char *pemText)
{
    auto text = pb::adopt(pbBufferCreateFromBytesCopy(pemText, (PB_INT)strlen(pemText)));
    auto pem = pb::adopt(cryPemTryDecode(text.get()));
    PBFUZZ_CHECK(pem);
    auto cert = pb::adopt(cryX509CertificateTryCreateFromPem(pem.get()));
    PBFUZZ_CHECK(cert);
    return cert;
}

bool inList(cryX509Certificates *certs, cryX509Certificate *cert)
{
    for (PB_INT i = 0; i < cryX509CertificatesCertificatesLength(certs); i++)
        if (cryX509CertificateEquals(pb::adopt(cryX509CertificatesCertificateAt(certs, i)).get(), cert)) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    // Made for each input: the corpus driver's shutdown waits for every object to go.
    auto leaf = fixed(kLeafPem);
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trusted.ptr(), fixed(kRootPem).get());
    auto at = pb::adopt(pbTimeTryCreateFromTimeT(kAt));

    auto extra = pb::adopt(cryX509CertificatesCreate());
    const unsigned char *p = data;
    while (cryX509CertificatesCertificatesLength(extra.get()) < kMaxExtra && p < data + size) {
        X509 *x509 = d2i_X509(nullptr, &p, (long)(data + size - p));
        if (!x509) break;
        if (auto cert = pb::adopt(cry___X509CertificateTryCreateFromOpensslX509Use(x509)))
            cryX509CertificatesAppendCertificate(extra.ptr(), cert.get());
    }
    auto chain = pb::adopt(cry___X509CertificateChainTryVerifyCertificate(leaf.get(), extra.get(), trusted.get(), at.get()));
    if (!chain) return 0;
    const PB_INT length = cryX509CertificatesCertificatesLength(chain.get());
    PBFUZZ_CHECK(length >= 2);
    PBFUZZ_CHECK(cryX509CertificateEquals(pb::adopt(cryX509CertificatesCertificateAt(chain.get(), 0)).get(), leaf.get()));
    auto last = pb::adopt(cryX509CertificatesCertificateAt(chain.get(), length - 1));
    PBFUZZ_CHECK(inList(trusted.get(), last.get()));
    for (PB_INT i = 1; i < length - 1; i++)
        PBFUZZ_CHECK(inList(extra.get(), pb::adopt(cryX509CertificatesCertificateAt(chain.get(), i)).get()));
    return 0;
}

}  // namespace cry_x509_chain_fuzz
