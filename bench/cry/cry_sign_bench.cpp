/* Signing and verifying 1 KiB with RSA-2048 and P-256 beside the raw EVP_Sign and EVP_Verify
   calls on the same key and digest, and a private key read from its PEM block beside
   PEM_read_bio_PrivateKey. */
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string>

#include "bench_peer.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/pkey/cry_pkey_public_key_private.h"
#include "cry/sign/cry_sign.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr PB_INT kDataBytes = 1024;

struct Keys {
    pb::Ref<cryPkeyPrivate> key;
    pb::Ref<cryPkeyPublic> pub;
    pb::Ref<pbBuffer> data;
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);

    explicit Keys(EVP_PKEY *pkey)
        : key(pb::adopt(cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUpRef(pkey))),
          pub(pb::adopt(cryPkeyPrivatePublicKey(key.get())))
    {
        std::string bytes((size_t)kDataBytes, '\0');
        for (PB_INT i = 0; i < kDataBytes; i++) bytes[(size_t)i] = (char)(i * 131 + 7);
        data = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), kDataBytes));
    }
    ~Keys() { EVP_MD_free(md); }
};

/* Generated once, RSA key generation would dominate a run; the objects over them are made by
   each benchmark, so that none outlives the runtime. */
EVP_PKEY *generated(int rsa)
{
    static EVP_PKEY *rsaKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", (size_t)2048);
    static EVP_PKEY *ecKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    return rsa ? rsaKey : ecKey;
}

void keyKinds(benchmark::internal::Benchmark *b) { b->ArgName("rsa")->Arg(1)->Arg(0); }

void BM_CrySign(benchmark::State &state)
{
    Keys keys(generated((int)state.range(0)));
    for (auto _ : state) {
        auto signature = pb::adopt(crySignTrySign(CRY_HASH_ALGORITHM_SHA2_256, keys.key.get(), keys.data.get()));
        benchmark::DoNotOptimize(signature.get());
    }
}

void BM_EvpSignPeer(benchmark::State &state)
{
    Keys keys(generated((int)state.range(0)));
    EVP_PKEY *pkey = cry___PkeyPrivatePeekOpensslEvpPkey(keys.key.get());
    for (auto _ : state) {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        unsigned char *signature = (unsigned char *)OPENSSL_malloc((size_t)EVP_PKEY_get_size(pkey));
        unsigned int length = 0;
        EVP_SignInit_ex(ctx, keys.md, nullptr);
        EVP_SignUpdate(ctx, pbBufferBacking(keys.data.get()), kDataBytes);
        EVP_SignFinal(ctx, signature, &length, pkey);
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(signature);
        OPENSSL_free(signature);
    }
}

BENCHMARK(BM_CrySign)->Apply(keyKinds);
BENCHMARK(BM_EvpSignPeer)->Apply(keyKinds);
ZN_BENCH_PEER(BM_CrySign, BM_EvpSignPeer);

void BM_CryVerify(benchmark::State &state)
{
    Keys keys(generated((int)state.range(0)));
    auto signature = pb::adopt(crySignTrySign(CRY_HASH_ALGORITHM_SHA2_256, keys.key.get(), keys.data.get()));
    for (auto _ : state) {
        const PB_BOOL ok = crySignVerify(CRY_HASH_ALGORITHM_SHA2_256, keys.pub.get(), signature.get(), keys.data.get());
        benchmark::DoNotOptimize(ok);
    }
}

void BM_EvpVerifyPeer(benchmark::State &state)
{
    Keys keys(generated((int)state.range(0)));
    auto signature = pb::adopt(crySignTrySign(CRY_HASH_ALGORITHM_SHA2_256, keys.key.get(), keys.data.get()));
    EVP_PKEY *pkey = cry___PkeyPublicPeekOpensslEvpPkey(keys.pub.get());
    for (auto _ : state) {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_VerifyInit_ex(ctx, keys.md, nullptr);
        EVP_VerifyUpdate(ctx, pbBufferBacking(keys.data.get()), kDataBytes);
        const int ok =
            EVP_VerifyFinal(ctx, pbBufferBacking(signature.get()), (unsigned int)pbBufferLength(signature.get()), pkey);
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(ok);
    }
}

BENCHMARK(BM_CryVerify)->Apply(keyKinds);
BENCHMARK(BM_EvpVerifyPeer)->Apply(keyKinds);
ZN_BENCH_PEER(BM_CryVerify, BM_EvpVerifyPeer);

/* Reading a key is reading it, writing its PKCS#8 block and reading that block back. */
void BM_CryPkeyPrivateFromPem(benchmark::State &state)
{
    Keys keys(generated((int)state.range(0)));
    auto pem = pb::adopt(cryPkeyPrivatePem(keys.key.get()));
    for (auto _ : state) {
        auto key = pb::adopt(cryPkeyPrivateTryCreateFromPem(pem.get()));
        benchmark::DoNotOptimize(key.get());
    }
}

void BM_PemReadPrivateKeyPeer(benchmark::State &state)
{
    Keys keys(generated((int)state.range(0)));
    auto pem = pb::adopt(cryPkeyPrivatePem(keys.key.get()));
    auto text = pb::adopt(cryPemEncode(pem.get()));
    for (auto _ : state) {
        BIO *bio = BIO_new_mem_buf(pbBufferBacking(text.get()), (int)pbBufferLength(text.get()));
        EVP_PKEY *pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(pkey);
        EVP_PKEY_free(pkey);
        BIO_free(bio);
    }
}

BENCHMARK(BM_CryPkeyPrivateFromPem)->Apply(keyKinds);
BENCHMARK(BM_PemReadPrivateKeyPeer)->Apply(keyKinds);
ZN_BENCH_PEER(BM_CryPkeyPrivateFromPem, BM_PemReadPrivateKeyPeer);

}  // namespace
