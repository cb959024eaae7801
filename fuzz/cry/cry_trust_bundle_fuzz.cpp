/* Any bytes as a trust bundle: unpacked, the token's store restored again, and verified over the
   data under a fixed anchor (the seeds hold bundles of a signer below it). A token restores to
   the same store, packs again to a bundle that unpacks to the same token and data, and verifies
   only with a certificate and a signature. */
#include <string.h>

#include <string>

#include "cry/base/cry_pem.h"
#include "cry/trust/cry_trust_anchor_private.h"
#include "cry/trust/cry_trust_bundle.h"
#include "cry/trust/cry_trust_token.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry_fuzz_support.h"
#include "pb/base/pb_store_encode.h"
#include "pb/runtime/pb_ref.h"

namespace cry_trust_bundle_fuzz {

namespace {

/* A P-256 root valid from 2026 to 2126; its key signed the seeds' leaf and was discarded. */
constexpr const char kRootPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBfzCCASWgAwIBAgIUIQN26N90+AWEOxD9nlIflDWRqiYwCgYIKoZIzj0EAwIw\n"
    "FDESMBAGA1UEAwwJZnV6eiByb290MCAXDTI2MTIxNDIzMDgzMFoYDzIxMjYxMTIw\n"
    "MjMwODMwWjAUMRIwEAYDVQQDDAlmdXp6IHJvb3QwWTATBgcqhkjOPQIBBggqhkjO\n"
    "PQMBBwNCAATQMGoMO4oS0ZosNjp1/b752YVdEkdFP5Q5iUBLCSJMAqEsI1uq0ttH\n"
    "MBtWZdqsXLENz9sy6foLOcEz8ksLZMNio1MwUTAdBgNVHQ4EFgQUp8Mj7kqo3klF\n"
    "Ctacv7YjrhSrIScwHwYDVR0jBBgwFoAUp8Mj7kqo3klFCtacv7YjrhSrIScwDwYD\n"
    "VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiEAoITLmiIePqOQYLkv2wjH\n"
    "IBv/SwZHTjmagya5TQhs/oQCIB+2S/PgT6WH5KomBpkrBEQ8A/E+zyKwf65KjwrW\n"
    "GGY1\n"
    "-----END CERTIFICATE-----\n"
    ;

pb::Ref<cryX509Certificate> fixedRoot()
{
    auto text = pb::adopt(pbBufferCreateFromBytesCopy(kRootPem, (PB_INT)strlen(kRootPem)));
    auto pem = pb::adopt(cryPemTryDecode(text.get()));
    PBFUZZ_CHECK(pem);
    auto cert = pb::adopt(cryX509CertificateTryCreateFromPem(pem.get()));
    PBFUZZ_CHECK(cert);
    return cert;
}

std::string storeText(cryTrustToken *token)
{
    auto store = pb::adopt(cryTrustTokenStore(token));
    auto text = pb::adopt(pbStoreEncodeHeaderless(store.get(), PB_STORE_ENCODING_HEADERLESS_STANDARD));
    PBFUZZ_CHECK(text);
    return std::string((const char *)pbBufferBacking(text.get()), (size_t)pbBufferLength(text.get()));
}

bool sameBytes(pbBuffer *a, pbBuffer *b)
{
    return pbBufferLength(a) == pbBufferLength(b) &&
           (pbBufferLength(a) == 0 || memcmp(pbBufferBacking(a), pbBufferBacking(b), (size_t)pbBufferLength(a)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    auto input = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto unpacked = pb::adopt(pbBufferCreate());
    auto token = pb::adopt(cryTrustBundleTryUnpackWithBuffer(input.get(), unpacked.ptr()));
    if (!token) {
        PBFUZZ_CHECK(pbBufferLength(unpacked.get()) == 0);
        return 0;
    }
    const std::string text = storeText(token.get());
    auto restored = pb::adopt(cryTrustTokenRestore(pb::adopt(cryTrustTokenStore(token.get())).get()));
    PBFUZZ_CHECK(storeText(restored.get()) == text);

    auto bundle = pb::adopt(pbBufferCreate());
    PBFUZZ_CHECK(cryTrustBundleTryPackWithBuffer(token.get(), unpacked.get(), bundle.ptr()));
    auto again = pb::adopt(pbBufferCreate());
    auto repacked = pb::adopt(cryTrustBundleTryUnpackWithBuffer(bundle.get(), again.ptr()));
    PBFUZZ_CHECK(repacked);
    PBFUZZ_CHECK(storeText(repacked.get()) == text);
    PBFUZZ_CHECK(sameBytes(again.get(), unpacked.get()));

    // Made for each input: the corpus driver's shutdown waits for every object to go.
    cry___TrustAnchorDbgSet(fixedRoot().get());
    const bool verified = cryTrustTokenTryVerifyWithBuffer(token.get(), unpacked.get());
    cry___TrustAnchorDbgSet(nullptr);
    if (verified) PBFUZZ_CHECK(cryTrustTokenHasCertificate(token.get()) && cryTrustTokenHasSignature(token.get()));
    return 0;
}

}  // namespace cry_trust_bundle_fuzz
