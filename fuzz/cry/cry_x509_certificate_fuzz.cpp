/* Any bytes as a DER certificate: the reader never aborts; a certificate it gives writes a block
   that reads back as an equal certificate, and its fingerprints, public key, CRL distribution
   points and information are readable. */
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_certificates_internal.h"
#include "cry/x509/cry_x509_crl_distribution.h"
#include "cry_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

#include <openssl/err.h>

namespace cry_x509_certificate_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    auto der = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto cert = pb::adopt(cryX509CertificateTryCreateFromDer(der.get()));
    // Most inputs can end here: a refusal is a valid outcome, and the checks below bind only a
    // certificate the reader accepted.
    if (!cert) return 0;
    auto pem = pb::adopt(cryX509CertificatePem(cert.get()));
    auto back = pb::adopt(cryX509CertificateTryCreateFromPem(pem.get()));
    PBFUZZ_CHECK(back);
    PBFUZZ_CHECK(cryX509CertificateEquals(back.get(), cert.get()));
    // The block's data goes straight to the DER reader, so the bytes written are checked apart
    // from the label handling of the PEM reader.
    auto again = pb::adopt(cryX509CertificateTryCreateFromDer(pb::adopt(cryPemData(pem.get())).get()));
    PBFUZZ_CHECK(again && cryX509CertificateEquals(again.get(), cert.get()));

    for (cryHashAlgorithm alg : {CRY_HASH_ALGORITHM_SHA1, CRY_HASH_ALGORITHM_SHA2_256}) {
        auto print = pb::adopt(cryX509CertificateTryFingerprint(cert.get(), alg));
        // The digest size is in bits and the buffer length in bytes: SHA-1 gives 20 * 8 = 160,
        // SHA-256 gives 32 * 8 = 256.
        PBFUZZ_CHECK(print && pbBufferLength(print.get()) * 8 == cryHashAlgorithmDigestSizeBits(alg));
    }
    pb::adopt(cryX509CertificatePublicKey(cert.get()));
    // Null stands for no distribution points, so a list that is returned must hold at least one,
    // and each point at least one URI.
    if (auto points = pb::adopt(cryX509CertificateRevocationListDistribution(cert.get()))) {
        PBFUZZ_CHECK(pbVectorLength(points.get()) > 0);
        for (PB_INT i = 0; i < pbVectorLength(points.get()); i++) {
            // The vector keeps its element, which is used unadopted; only the URI list is owned
            // here.
            auto uris = pb::adopt(cryX509CrlDistributionUris(cryX509CrlDistributionFrom(pbVectorBacking(points.get())[i])));
            PBFUZZ_CHECK(pbVectorLength(uris.get()) > 0);
        }
    }
    auto info = pb::adopt(cryX509CertificateInfo(cert.get()));
    PBFUZZ_CHECK(info);
    auto certs = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(certs.ptr(), cert.get());
    auto subjects = pb::adopt(cry___X509CertificatesStoreSubjects(certs.get()));
    // One certificate went in, so exactly one subject entry must come out, whatever its name
    // holds.
    PBFUZZ_CHECK(pbStoreLength(subjects.get()) == 1);
    // OpenSSL's error queue belongs to the thread and outlives this call, so entries left above
    // would carry over into the next input.
    ERR_clear_error();
    return 0;
}

}  // namespace cry_x509_certificate_fuzz
