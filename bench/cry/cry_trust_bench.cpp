/* Signing and verifying a trust token over 64 MiB (RSA-2048 signer below a P-256 root put in
   the anchor's place, SHA2-256) beside raw EVP_DigestSign and EVP_DigestVerify over the same
   bytes with the same key and digest. */
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "bench_peer.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/trust/cry_trust_anchor_private.h"
#include "cry/trust/cry_trust_token.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr PB_INT kDataBytes = (PB_INT)64 << 20;

/* A certificate of key named cn, valid from a day ago for a year, signed by signerKey in the
   name of issuer (itself when null), with CA:TRUE for a CA. */
X509 *certify(const char *cn, EVP_PKEY *key, X509 *issuer, EVP_PKEY *signerKey, bool ca)
{
    X509 *x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ca ? 1 : 2);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8, (const unsigned char *)cn, -1, -1, 0);
    X509_set_issuer_name(x, X509_get_subject_name(issuer ? issuer : x));
    X509_gmtime_adj(X509_getm_notBefore(x), -86400);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400 * 365);
    X509_set_pubkey(x, key);
    BASIC_CONSTRAINTS *bc = BASIC_CONSTRAINTS_new();
    bc->ca = ca ? 0xFF : 0;
    X509_add1_ext_i2d(x, NID_basic_constraints, bc, 1, X509V3_ADD_DEFAULT);
    BASIC_CONSTRAINTS_free(bc);
    X509_sign(x, signerKey, EVP_sha256());
    return x;
}

/* Made once: key generation would dominate a run. The objects over them are made by each
   benchmark, so that none outlives the runtime. */
struct Material {
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", (size_t)2048);
    X509 *root = nullptr;
    X509 *leaf = nullptr;
    Material()
    {
        EVP_PKEY *rootKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        root = certify("bench root", rootKey, nullptr, rootKey, true);
        leaf = certify("bench signer", key, root, rootKey, false);
        EVP_PKEY_free(rootKey);
    }
};

const Material &material()
{
    static const Material m;
    return m;
}

struct Setup {
    pb::Ref<cryPkeyPrivate> key = pb::adopt(cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUpRef(material().key));
    pb::Ref<pbBuffer> data;
    pb::Ref<cryTrustToken> token = pb::adopt(cryTrustTokenCreate());

    Setup()
    {
        data = pb::adopt(pbBufferCreate());
        pbBufferAppendByteRun(data.ptr(), 0x5a, kDataBytes);
        cryTrustTokenSetCertificate(token.ptr(),
                                    pb::adopt(cry___X509CertificateTryCreateFromOpensslX509UpRef(material().leaf)).get());
        cryTrustTokenSetHashAlgorithm(token.ptr(), CRY_HASH_ALGORITHM_SHA2_256);
        cryTrustTokenSetTimeNow(token.ptr());
        cry___TrustAnchorDbgSet(pb::adopt(cry___X509CertificateTryCreateFromOpensslX509UpRef(material().root)).get());
    }
    ~Setup() { cry___TrustAnchorDbgSet(nullptr); }
};

void BM_CryTrustTokenSign(benchmark::State &state)
{
    Setup s;
    for (auto _ : state) {
        auto token = s.token;
        const PB_BOOL ok = cryTrustTokenTrySignWithBuffer(token.ptr(), s.key.get(), s.data.get());
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * kDataBytes);
}

void BM_EvpDigestSignPeer(benchmark::State &state)
{
    Setup s;
    for (auto _ : state) {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        unsigned char signature[256];
        size_t length = sizeof signature;
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, material().key);
        EVP_DigestSignUpdate(ctx, pbBufferBacking(s.data.get()), (size_t)kDataBytes);
        EVP_DigestSignFinal(ctx, signature, &length);
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(signature);
    }
    state.SetBytesProcessed(state.iterations() * kDataBytes);
}

BENCHMARK(BM_CryTrustTokenSign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvpDigestSignPeer)->Unit(benchmark::kMillisecond);
ZN_BENCH_PEER(BM_CryTrustTokenSign, BM_EvpDigestSignPeer);

void BM_CryTrustTokenVerify(benchmark::State &state)
{
    Setup s;
    if (!cryTrustTokenTrySignWithBuffer(s.token.ptr(), s.key.get(), s.data.get())) state.SkipWithError("not signed");
    for (auto _ : state) {
        const PB_BOOL ok = cryTrustTokenTryVerifyWithBuffer(s.token.get(), s.data.get());
        if (!ok) state.SkipWithError("not verified");
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * kDataBytes);
}

void BM_EvpDigestVerifyPeer(benchmark::State &state)
{
    Setup s;
    unsigned char signature[256];
    size_t length = sizeof signature;
    EVP_MD_CTX *signer = EVP_MD_CTX_new();
    EVP_DigestSignInit(signer, nullptr, EVP_sha256(), nullptr, material().key);
    EVP_DigestSign(signer, signature, &length, pbBufferBacking(s.data.get()), (size_t)kDataBytes);
    EVP_MD_CTX_free(signer);
    for (auto _ : state) {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, material().key);
        EVP_DigestVerifyUpdate(ctx, pbBufferBacking(s.data.get()), (size_t)kDataBytes);
        const int ok = EVP_DigestVerifyFinal(ctx, signature, length);
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * kDataBytes);
}

BENCHMARK(BM_CryTrustTokenVerify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvpDigestVerifyPeer)->Unit(benchmark::kMillisecond);
ZN_BENCH_PEER(BM_CryTrustTokenVerify, BM_EvpDigestVerifyPeer);

}  // namespace
