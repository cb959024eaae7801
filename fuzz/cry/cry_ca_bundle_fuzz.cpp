/* Any bytes as the system's CA bundle: the reader never aborts, and the certificates it finds,
   written out as a bundle again, read back as the same list. */
#include "cry/base/cry_pem.h"
#include "cry/x509stack/cry_x509_system_private.h"
#include "cry_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

namespace cry_ca_bundle_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    auto text = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto certs = pb::adopt(cry___X509SystemTryReadBundle(text.get()));
    if (!certs) return 0;
    auto bundle = pb::adopt(pbBufferCreate());
    for (PB_INT i = 0; i < cryX509CertificatesCertificatesLength(certs.get()); i++) {
        auto cert = pb::adopt(cryX509CertificatesCertificateAt(certs.get(), i));
        auto pem = pb::adopt(cryX509CertificatePem(cert.get()));
        auto encoded = pb::adopt(cryPemEncode(pem.get()));
        pbBufferAppend(bundle.ptr(), encoded.get());
    }
    auto again = pb::adopt(cry___X509SystemTryReadBundle(bundle.get()));
    PBFUZZ_CHECK(again && cryX509CertificatesEquals(again.get(), certs.get()));
    return 0;
}

}  // namespace cry_ca_bundle_fuzz
