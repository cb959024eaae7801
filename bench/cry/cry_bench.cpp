/* Digests, HMAC and AES blocks beside the raw EVP calls they wrap (the algorithm fetched once), on
   the same bytes, so the figures show what the objects, the buffers and the checks cost on top of
   libcrypto; and the PEM bundle decoder at two sizes of one bundle, to show it grows with the
   input. */
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <string>
#include <vector>

#include "bench_peer.h"
#include "cry/aes/cry_aes.h"
#include "cry/base/cry_pem.h"
#include "cry/base/cry_pem_vector.h"
#include "cry/hash/cry_hash.h"
#include "cry/mac/cry_mac.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"

namespace {

pb::Ref<pbBuffer> filled(PB_INT size)
{
    std::string bytes((size_t)size, '\0');
    for (PB_INT i = 0; i < size; i++) bytes[(size_t)i] = (char)(i * 131 + 7);
    return pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), size));
}

void sizes(benchmark::internal::Benchmark *b) { b->Arg(64)->Arg(1024)->Arg(1048576); }

template <cryHashAlgorithm Alg>
void BM_CryHash(benchmark::State &state)
{
    auto data = filled(state.range(0));
    for (auto _ : state) {
        auto digest = pb::adopt(cryHashTryCompute(Alg, data.get()));
        benchmark::DoNotOptimize(digest.get());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

/* The digest fetched once before the loop; a context per call, as a one-shot digest needs. */
template <const EVP_MD *(*Md)(void)>
void BM_EvpDigestPeer(benchmark::State &state)
{
    auto data = filled(state.range(0));
    EVP_MD *md = EVP_MD_fetch(nullptr, EVP_MD_get0_name(Md()), nullptr);
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, pbBufferBacking(data.get()), (size_t)pbBufferLength(data.get()));
        EVP_DigestFinal_ex(ctx, digest, &length);
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_CryHash<CRY_HASH_ALGORITHM_SHA2_256>)->Apply(sizes);
BENCHMARK(BM_EvpDigestPeer<EVP_sha256>)->Apply(sizes);
ZN_BENCH_PEER(BM_CryHash<CRY_HASH_ALGORITHM_SHA2_256>, BM_EvpDigestPeer<EVP_sha256>);
BENCHMARK(BM_CryHash<CRY_HASH_ALGORITHM_SHA2_512>)->Apply(sizes);
BENCHMARK(BM_EvpDigestPeer<EVP_sha512>)->Apply(sizes);
ZN_BENCH_PEER(BM_CryHash<CRY_HASH_ALGORITHM_SHA2_512>, BM_EvpDigestPeer<EVP_sha512>);
BENCHMARK(BM_CryHash<CRY_HASH_ALGORITHM_SHA3_256>)->Apply(sizes);
BENCHMARK(BM_EvpDigestPeer<EVP_sha3_256>)->Apply(sizes);
ZN_BENCH_PEER(BM_CryHash<CRY_HASH_ALGORITHM_SHA3_256>, BM_EvpDigestPeer<EVP_sha3_256>);

void BM_CryHmacSha256(benchmark::State &state)
{
    auto data = filled(state.range(0));
    auto key = filled(32);
    for (auto _ : state) {
        auto mac = pb::adopt(cryMacTryComputeHmac(CRY_HASH_ALGORITHM_SHA2_256, key.get(), data.get()));
        benchmark::DoNotOptimize(mac.get());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CryHmacSha256)->Apply(sizes);

/* HMAC fetched once before the loop; a context per call, keyed and given its digest by name. */
void BM_EvpMacPeer(benchmark::State &state)
{
    auto data = filled(state.range(0));
    auto key = filled(32);
    EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    char digestName[] = "SHA2-256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                                 OSSL_PARAM_construct_end()};
    for (auto _ : state) {
        unsigned char out[EVP_MAX_MD_SIZE];
        size_t length = 0;
        EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(hmac);
        EVP_MAC_init(ctx, pbBufferBacking(key.get()), 32, params);
        EVP_MAC_update(ctx, pbBufferBacking(data.get()), (size_t)pbBufferLength(data.get()));
        EVP_MAC_final(ctx, out, &length, sizeof out);
        EVP_MAC_CTX_free(ctx);
        benchmark::DoNotOptimize(out);
    }
    EVP_MAC_free(hmac);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EvpMacPeer)->Apply(sizes);
ZN_BENCH_PEER(BM_CryHmacSha256, BM_EvpMacPeer);

constexpr int kAesBlocks = 4096;

void BM_CryAesBlocks(benchmark::State &state)
{
    auto key = filled(state.range(0));
    auto aes = pb::adopt(cryAesTryCreate(CRY_AES_MODE_ECB, CRY_AES_OPERATION_ENCRYPT, key.get()));
    std::vector<unsigned char> in(16 * kAesBlocks, 0x5a), out(16 * kAesBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kAesBlocks; i++) cryAesProcessBlock(aes.get(), &out[16 * i], &in[16 * i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 16 * kAesBlocks);
}
BENCHMARK(BM_CryAesBlocks)->Arg(16)->Arg(32);

void BM_EvpCipherUpdatePeer(benchmark::State &state)
{
    auto key = filled(state.range(0));
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit(ctx, state.range(0) == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), pbBufferBacking(key.get()),
                   nullptr, 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<unsigned char> in(16 * kAesBlocks, 0x5a), out(16 * kAesBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kAesBlocks; i++) {
            int outl = 0;
            EVP_CipherUpdate(ctx, &out[16 * i], &outl, &in[16 * i], 16);
        }
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * 16 * kAesBlocks);
}
BENCHMARK(BM_EvpCipherUpdatePeer)->Arg(16)->Arg(32);
ZN_BENCH_PEER(BM_CryAesBlocks, BM_EvpCipherUpdatePeer);

/* A bundle of n blocks: certificates of some 1 KiB and empty blocks, with comment lines. */
pb::Ref<pbBuffer> bundle(int n)
{
    auto blocks = pb::adopt(pbVectorCreate());
    auto cert = filled(900);
    auto empty = pb::adopt(pbBufferCreate());
    auto label = pb::adopt(pbStringCreateFromCstr("CERTIFICATE", -1));
    for (int i = 0; i < n; i++) {
        auto pem = pb::adopt(cryPemCreate());
        cryPemSetLabel(pem.ptr(), label.get());
        cryPemSetData(pem.ptr(), i % 4 == 3 ? empty.get() : cert.get());
        pbVectorAppendObj(blocks.ptr(), cryPemObj(pem.get()));
    }
    auto text = pb::adopt(cryPemVectorEncode(blocks.get()));
    return text;
}

/* The argument is the number of blocks: 10x the input should take about 10x the time. */
void BM_CryPemVectorDecode(benchmark::State &state)
{
    auto text = bundle((int)state.range(0));
    for (auto _ : state) {
        auto blocks = pb::adopt(cryPemVectorTryDecode(text.get()));
        benchmark::DoNotOptimize(blocks.get());
    }
    state.SetBytesProcessed(state.iterations() * pbBufferLength(text.get()));
}
BENCHMARK(BM_CryPemVectorDecode)->Arg(20)->Arg(200);

}  // namespace
