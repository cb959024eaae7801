/* Any bytes as a key block, to both key readers: the first byte picks a label for the rest as the
   block's data, or the rest is read as PEM text. A key read re-reads from its own block to an
   equal key, and so does the public key of a private one. */
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/pkey/cry_pkey_public_key.h"
#include "cry_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

namespace cry_pkey_pem_fuzz {

namespace {

const char *const kLabels[] = {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY",
                               "PUBLIC KEY",  "RSA PUBLIC KEY",  "CERTIFICATE"};
constexpr size_t kLabelCount = sizeof kLabels / sizeof kLabels[0];

pb::Ref<cryPem> blockOf(const uint8_t *data, size_t size)
{
    auto rest = pb::adopt(pbBufferCreateFromBytesCopy(data + 1, (PB_INT)size - 1));
    if (data[0] % (kLabelCount + 1) == kLabelCount) return pb::adopt(cryPemTryDecode(rest.get()));
    auto pem = pb::adopt(cryPemCreate());
    auto label = pb::adopt(pbStringCreateFromCstr(kLabels[data[0] % (kLabelCount + 1)], -1));
    cryPemSetLabel(pem.ptr(), label.get());
    cryPemSetData(pem.ptr(), rest.get());
    return pem;
}

void checkPublic(cryPkeyPublic *key)
{
    auto pem = pb::adopt(cryPkeyPublicPem(key));
    auto again = pb::adopt(cryPkeyPublicTryCreateFromPem(pem.get()));
    PBFUZZ_CHECK(again && cryPkeyPublicEquals(again.get(), key));
    pb::adopt(cryPkeyPublicInfo(key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    if (size == 0) return 0;
    auto pem = blockOf(data, size);
    if (!pem) return 0;
    // The pass phrase of an encrypted block is empty, and its iteration count comes from the
    // input: a slow unit, not a finding.
    auto label = pb::adopt(cryPemLabel(pem.get()));
    if (pbStringEqualsCstr(label.get(), "ENCRYPTED PRIVATE KEY", -1)) return 0;
    if (auto key = pb::adopt(cryPkeyPrivateTryCreateFromPem(pem.get()))) {
        auto own = pb::adopt(cryPkeyPrivatePem(key.get()));
        auto again = pb::adopt(cryPkeyPrivateTryCreateFromPem(own.get()));
        PBFUZZ_CHECK(again && cryPkeyPrivateEquals(again.get(), key.get()));
        pb::adopt(cryPkeyPrivateInfo(key.get()));
        if (auto pub = pb::adopt(cryPkeyPrivatePublicKey(key.get()))) checkPublic(pub.get());
    }
    if (auto pub = pb::adopt(cryPkeyPublicTryCreateFromPem(pem.get()))) checkPublic(pub.get());
    return 0;
}

}  // namespace cry_pkey_pem_fuzz
