/* Any bytes as the data of a certificate request block: a request read stores and restores to an
   equal request, re-reads from its own block, and its public key re-reads from its block. */
#include "cry/pkey/cry_pkey_public_key.h"
#include "cry/x509/cry_x509_csr.h"
#include "cry_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

namespace cry_x509_csr_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    auto pem = pb::adopt(cryPemCreate());
    auto label = pb::adopt(pbStringCreateFromCstr("CERTIFICATE REQUEST", -1));
    auto bytes = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    cryPemSetLabel(pem.ptr(), label.get());
    cryPemSetData(pem.ptr(), bytes.get());
    auto csr = pb::adopt(cryX509CsrTryCreateFromPem(pem.get()));
    if (!csr) return 0;
    auto store = pb::adopt(cryX509CsrStore(csr.get()));
    auto back = pb::adopt(cryX509CsrTryRestore(store.get()));
    PBFUZZ_CHECK(back && cryX509CsrEquals(back.get(), csr.get()));
    auto own = pb::adopt(cryX509CsrPem(csr.get()));
    auto again = pb::adopt(cryX509CsrTryCreateFromPem(own.get()));
    PBFUZZ_CHECK(again && cryX509CsrEquals(again.get(), csr.get()));
    if (auto pub = pb::adopt(cryX509CsrPublicKey(csr.get()))) {
        auto pubPem = pb::adopt(cryPkeyPublicPem(pub.get()));
        auto pubAgain = pb::adopt(cryPkeyPublicTryCreateFromPem(pubPem.get()));
        PBFUZZ_CHECK(pubAgain && cryPkeyPublicEquals(pubAgain.get(), pub.get()));
    }
    return 0;
}

}  // namespace cry_x509_csr_fuzz
