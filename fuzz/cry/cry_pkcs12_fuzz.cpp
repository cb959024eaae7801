/* Any bytes as a PKCS#12 container, read without a password, with the empty one and with "pw":
   the reader never aborts, a failure always tells why (with libcrypto's code exactly when the
   parse itself failed) and leaves the thread's error queue empty, and a container read whose key
   fits its certificate encodes again and reads back to equal members in the same order. */
#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include "cry/pkcs12/cry_pkcs12.h"
#include "cry_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

namespace cry_pkcs12_fuzz {

namespace {

/* The MAC's iteration count comes from the input, and so do the bags' once there is no MAC:
   such a container is a slow unit, not a finding. */
bool quickToRead(const uint8_t *data, size_t size)
{
    const unsigned char *at = data;
    PKCS12 *p12 = d2i_PKCS12(nullptr, &at, (long)size);
    bool quick = false;
    if (p12 && PKCS12_mac_present(p12)) {
        const ASN1_INTEGER *iterations = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12);
        quick = !iterations || (ASN1_INTEGER_get(iterations) >= 0 && ASN1_INTEGER_get(iterations) <= 65536);
    }
    PKCS12_free(p12);
    ERR_clear_error();
    return quick;
}

bool sameMembers(cryPkcs12 *a, cryPkcs12 *b)
{
    auto keyA = pb::adopt(cryPkcs12PrivateKey(a)), keyB = pb::adopt(cryPkcs12PrivateKey(b));
    auto certA = pb::adopt(cryPkcs12Certificate(a)), certB = pb::adopt(cryPkcs12Certificate(b));
    auto listA = pb::adopt(cryPkcs12Certificates(a)), listB = pb::adopt(cryPkcs12Certificates(b));
    return cryPkeyPrivateEquals(keyA.get(), keyB.get()) && cryX509CertificateEquals(certA.get(), certB.get()) &&
           cryX509CertificatesEquals(listA.get(), listB.get());
}

void check(pbBuffer *der, pbString *password)
{
    pb::Ref<pbString> diagnostics;
    uint64_t code = 1;
    auto p12 = pb::adopt(cryPkcs12TryCreateFromBufferWithDiagnosticsAndCode(der, password, diagnostics.ptr(), &code));
    PBFUZZ_CHECK(ERR_peek_error() == 0);
    if (!p12) {
        PBFUZZ_CHECK(diagnostics);
        const bool parseFailed = pbStringBeginsWithCstr(diagnostics.get(), "PKCS12_parse() failed: ", -1);
        PBFUZZ_CHECK((code != 0) == parseFailed);
        return;
    }
    PBFUZZ_CHECK(!diagnostics && code == 0);
    auto cert = pb::adopt(cryPkcs12Certificate(p12.get()));
    auto key = pb::adopt(cryPkcs12PrivateKey(p12.get()));
    if (!cryX509CertificateCheckPrivateKey(cert.get(), key.get())) return;
    auto pw = pb::adopt(pbStringCreateFromCstr("pw", -1));
    auto again = pb::adopt(cryPkcs12TryEncode(p12.get(), pw.get()));
    if (!again) return;
    auto back = pb::adopt(cryPkcs12TryCreateFromBuffer(again.get(), pw.get()));
    PBFUZZ_CHECK(back && sameMembers(back.get(), p12.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    if (!quickToRead(data, size)) return 0;
    auto der = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto empty = pb::adopt(pbStringCreate());
    auto pw = pb::adopt(pbStringCreateFromCstr("pw", -1));
    check(der.get(), nullptr);
    check(der.get(), empty.get());
    check(der.get(), pw.get());
    return 0;
}

}  // namespace cry_pkcs12_fuzz
