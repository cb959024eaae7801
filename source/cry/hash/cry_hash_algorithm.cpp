/* The hash algorithm enum and its table of libcrypto digests and sizes. */
#include "cry/hash/cry_hash_algorithm.h"
#include "cry/hash/cry_hash_algorithm_private.h"

#include <openssl/evp.h>

#include <atomic>

#include "cry/cry_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

constexpr pb::NamedValue kAlgorithms[] = {
    PB_NAMED(CRY_HASH_ALGORITHM_MD5),      PB_NAMED(CRY_HASH_ALGORITHM_SHA1),
    PB_NAMED(CRY_HASH_ALGORITHM_SHA2_224), PB_NAMED(CRY_HASH_ALGORITHM_SHA2_256),
    PB_NAMED(CRY_HASH_ALGORITHM_SHA2_384), PB_NAMED(CRY_HASH_ALGORITHM_SHA2_512),
    PB_NAMED(CRY_HASH_ALGORITHM_SHA3_224), PB_NAMED(CRY_HASH_ALGORITHM_SHA3_256),
    PB_NAMED(CRY_HASH_ALGORITHM_SHA3_384), PB_NAMED(CRY_HASH_ALGORITHM_SHA3_512),
};
PB_ENUM_DEFINE(cryHashAlgorithm, cry___HashAlgorithm, kAlgorithms, CRY_HASH_ALGORITHM_OK, alg);

namespace {

struct Algorithm {
    const char *opensslName;
    PB_INT blockSizeBits;
    PB_INT digestSizeBits;
};

// By value.
constexpr Algorithm kTable[] = {
    {"MD5", 512, 128},
    {"SHA1", 512, 160},
    {"SHA2-224", 512, 224},
    {"SHA2-256", 512, 256},
    {"SHA2-384", 1024, 384},
    {"SHA2-512", 1024, 512},
    {"SHA3-224", 1152, 224},
    {"SHA3-256", 1088, 256},
    {"SHA3-384", 832, 384},
    {"SHA3-512", 576, 512},
};
static_assert(sizeof kTable / sizeof kTable[0] == CRY_HASH_ALGORITHM_SHA3_512 + 1);

const Algorithm &entry(cryHashAlgorithm alg)
{
    PB_ASSERT(CRY_HASH_ALGORITHM_OK( alg ));
    return kTable[alg];
}

}  // namespace

namespace cry {

/* Fetched once per algorithm and kept for the process: a digest named by a built-in getter is
   fetched again inside every init, under libcrypto's store lock. A failed fetch is not kept, so a
   provider loaded later is still found. */
const EVP_MD *hashAlgorithmDigest(cryHashAlgorithm alg)
{
    static std::atomic<EVP_MD *> fetched[sizeof kTable / sizeof kTable[0]];
    const char *name = entry(alg).opensslName;
    std::atomic<EVP_MD *> &slot = fetched[alg];
    EVP_MD *md = slot.load(std::memory_order_acquire);
    if (md) return md;
    md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) return nullptr;
    EVP_MD *kept = nullptr;
    if (slot.compare_exchange_strong(kept, md, std::memory_order_acq_rel)) return md;
    EVP_MD_free(md);
    return kept;
}

}  // namespace cry

extern "C" {

PB_INT cryHashAlgorithmBlockSizeBits(cryHashAlgorithm alg) { return entry(alg).blockSizeBits; }

PB_INT cryHashAlgorithmDigestSizeBits(cryHashAlgorithm alg) { return entry(alg).digestSizeBits; }

const char *cry___HashAlgorithmOpensslDigestName(cryHashAlgorithm alg) { return entry(alg).opensslName; }

}  // extern "C"
