/* Streaming digests over an EVP_MD_CTX, with the library's update family. */
#include "cry/hash/cry_hash.h"
#include "cry/hash/cry_hash_private.h"

#include <openssl/evp.h>

#include "cry/cry_private.h"
#include "cry/hash/cry_hash_algorithm_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

// Computes digests in two ways. A cryHash object owns its context and is fed through the update
// functions until cryHashFinal closes it. cryHashTryCompute instead borrows a context kept per
// thread and algorithm, and starts it afresh for each buffer. Both ways feed their bytes through
// cry::Updates, each with its own feed function that passes them to libcrypto.
struct cryHash {
    pbObj obj;
    EVP_MD_CTX *mdCtx;
    PB_BOOL final;
};

namespace {

void hashFree(pbObj *obj) { EVP_MD_CTX_free(cryHashFrom(obj)->mdCtx); }

}  // namespace

PB_TYPE_DEFINE(cry, CRY_HASH, cryHash, cryHash, hashFree, nullptr, nullptr);

namespace {

// The update functions return nothing, so a failing libcrypto update aborts rather than leaving a
// digest over partial input.
void feed(cryHash *hash, const uint8_t *data, PB_INT bytesToHash)
{
    PB_ASSERT(EVP_DigestUpdate( hash->mdCtx, data, (size_t)bytesToHash ));
}

using Updates = cry::Updates<cryHash, feed>;

/* A one-shot digest runs in a context of its thread kept for its algorithm: a context made and
   freed per call costs about what hashing 64 bytes does. */
struct OneShot {
    EVP_MD_CTX *mdCtx;
    PB_BOOL final;
};

void feedOneShot(OneShot *shot, const uint8_t *data, PB_INT bytesToHash)
{
    PB_ASSERT(EVP_DigestUpdate( shot->mdCtx, data, (size_t)bytesToHash ));
}

using OneShotUpdates = cry::Updates<OneShot, feedOneShot>;

struct OneShotContexts {
    // Indexed by algorithm value, 0 to 9, hence the + 1. Unused slots stay null, which
    // EVP_MD_CTX_free accepts.
    EVP_MD_CTX *contexts[CRY_HASH_ALGORITHM_SHA3_512 + 1] = {};
    ~OneShotContexts()
    {
        for (EVP_MD_CTX *ctx : contexts) EVP_MD_CTX_free(ctx);
    }
    EVP_MD_CTX *at(cryHashAlgorithm alg)
    {
        PB_ASSERT(CRY_HASH_ALGORITHM_OK( alg ));
        // A reference to the slot, so that a context made on first use is kept for the thread's
        // next call.
        EVP_MD_CTX *&ctx = contexts[alg];
        if (!ctx) ctx = EVP_MD_CTX_new();
        PB_ASSERT(ctx);
        return ctx;
    }
};

// One set per thread, so no lock is needed; the destructor frees the contexts when the thread
// ends.
thread_local OneShotContexts oneShotContexts;

}  // namespace

extern "C" {

cryHash *cryHashTryCreate(cryHashAlgorithm alg)
{
    const EVP_MD *md = cry::hashAlgorithmDigest(alg);
    auto hash = pb::adopt(cryHashCreateObj());
    hash.get()->mdCtx = EVP_MD_CTX_new();
    PB_ASSERT(hash.get()->mdCtx);
    // On failure the adopted reference is dropped, and hashFree frees the context with the object.
    if (!md || !EVP_DigestInit_ex(hash.get()->mdCtx, md, nullptr)) return nullptr;
    return hash.release();
}

void cryHashUpdateBytes(cryHash *hash, const void *bytes, PB_INT byteCount) { Updates::bytes(hash, bytes, byteCount); }
void cryHashUpdate(cryHash *hash, pbBuffer *buffer) { Updates::buffer(hash, buffer); }
void cryHashUpdateInner(cryHash *hash, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount)
{
    Updates::inner(hash, buffer, byteOffset, byteCount);
}
void cryHashUpdateOuter(cryHash *hash, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount)
{
    Updates::outer(hash, buffer, byteOffset, byteCount);
}
void cryHashUpdateLeading(cryHash *hash, pbBuffer *buffer, PB_INT byteCount)
{
    Updates::leading(hash, buffer, byteCount);
}
void cryHashUpdateTrailing(cryHash *hash, pbBuffer *buffer, PB_INT byteCount)
{
    Updates::trailing(hash, buffer, byteCount);
}
void cryHashUpdateByte(cryHash *hash, PB_INT value) { Updates::byte(hash, value); }

pbBuffer *cryHashFinal(cryHash *hash)
{
    PB_ASSERT(hash);
    PB_ASSERT(!hash->final);
    // Marks the object as finished, so a second final stops at the assertion above.
    hash->final = PB_TRUE;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // The array has room for libcrypto's largest digest; digestLength tells how much was written,
    // such as 32 bytes for SHA2-256, and only that much is copied out.
    PB_ASSERT(EVP_DigestFinal_ex( hash->mdCtx, (unsigned char *)digest, &digestLength ));
    return pbBufferCreateFromBytesCopy(digest, digestLength);
}

PB_BOOL cry___HashIsFinal(cryHash *hash)
{
    PB_ASSERT(hash);
    return hash->final;
}

pbBuffer *cryHashTryCompute(cryHashAlgorithm alg, pbBuffer *buffer)
{
    PB_ASSERT(buffer);
    const EVP_MD *md = cry::hashAlgorithmDigest(alg);
    if (!md) return nullptr;
    OneShot shot{oneShotContexts.at(alg), PB_FALSE};
    // Initialising again discards whatever state the previous digest left in the kept context.
    if (!EVP_DigestInit_ex(shot.mdCtx, md, nullptr)) return nullptr;
    OneShotUpdates::buffer(&shot, buffer);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // The context is not freed here, since it stays with the thread for reuse.
    PB_ASSERT(EVP_DigestFinal_ex( shot.mdCtx, digest, &digestLength ));
    return pbBufferCreateFromBytesCopy(digest, digestLength);
}

}  // extern "C"
