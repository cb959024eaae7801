/* HMAC over an EVP_MAC_CTX, with the library's update family. */
#include "cry/mac/cry_mac.h"

#include <string.h>

#include <atomic>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "cry/cry_private.h"
#include "cry/hash/cry_hash_algorithm_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

struct cryMac {
    pbObj obj;
    EVP_MAC_CTX *macCtx;
    PB_BOOL final;
};

namespace {

void macFree(pbObj *obj) { EVP_MAC_CTX_free(cryMacFrom(obj)->macCtx); }

}  // namespace

PB_TYPE_DEFINE(cry, CRY_MAC, cryMac, cryMac, macFree, nullptr, nullptr);

namespace {

void feed(cryMac *mac, const uint8_t *data, PB_INT bytes)
{
    PB_ASSERT(EVP_MAC_update( mac->macCtx, data, (size_t)bytes ));
}

using Updates = cry::Updates<cryMac, feed>;

/* HMAC, fetched once and kept for the process (a fetch per call takes libcrypto's store lock); a
   failed fetch is not kept, so a provider loaded later is still found. */
EVP_MAC *hmacAlgorithm()
{
    static std::atomic<EVP_MAC *> fetched;
    EVP_MAC *mac = fetched.load(std::memory_order_acquire);
    if (mac) return mac;
    mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac) return nullptr;
    EVP_MAC *kept = nullptr;
    if (fetched.compare_exchange_strong(kept, mac, std::memory_order_acq_rel)) return mac;
    EVP_MAC_free(mac);
    return kept;
}

/* A new HMAC context of the algorithm's digest, not yet keyed; null when libcrypto refuses. */
EVP_MAC_CTX *hmacContext(cryHashAlgorithm alg)
{
    EVP_MAC *hmac = hmacAlgorithm();
    if (!hmac) return nullptr;
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(hmac);
    if (!ctx) return nullptr;
    // The parameter holds a private copy of the name: libcrypto takes a non-const pointer.
    char digestName[16];
    const char *name = cry___HashAlgorithmOpensslDigestName(alg);
    PB_ASSERT(strlen( name ) < sizeof digestName);
    strcpy(digestName, name);
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                                 OSSL_PARAM_construct_end()};
    if (EVP_MAC_CTX_set_params(ctx, params)) return ctx;
    EVP_MAC_CTX_free(ctx);
    return nullptr;
}

/* Keys the context (the digest stays); an empty buffer has no backing, and libcrypto refuses a
   null key even of length 0. */
bool keyed(EVP_MAC_CTX *ctx, pbBuffer *key)
{
    static const unsigned char kNoKey = 0;
    const unsigned char *keyBytes = pbBufferBacking(key) ? pbBufferBacking(key) : &kNoKey;
    return EVP_MAC_init(ctx, keyBytes, (size_t)pbBufferLength(key), nullptr);
}

/* One unkeyed context per algorithm, made once: each MAC starts from a copy, which spares the
   digest's fetch by name that setting it costs. */
EVP_MAC_CTX *hmacTemplate(cryHashAlgorithm alg)
{
    static std::atomic<EVP_MAC_CTX *> templates[CRY_HASH_ALGORITHM_SHA3_512 + 1];
    std::atomic<EVP_MAC_CTX *> &slot = templates[alg];
    EVP_MAC_CTX *ctx = slot.load(std::memory_order_acquire);
    if (ctx) return ctx;
    ctx = hmacContext(alg);
    if (!ctx) return nullptr;
    EVP_MAC_CTX *kept = nullptr;
    if (slot.compare_exchange_strong(kept, ctx, std::memory_order_acq_rel)) return ctx;
    EVP_MAC_CTX_free(ctx);
    return kept;
}

}  // namespace

extern "C" {

cryMac *cryMacTryCreateHmac(cryHashAlgorithm alg, pbBuffer *key)
{
    PB_ASSERT(CRY_HASH_ALGORITHM_OK( alg ));
    PB_ASSERT(key);
    EVP_MAC_CTX *from = hmacTemplate(alg);
    if (!from) return nullptr;
    auto mac = pb::adopt(cryMacCreateObj());
    mac.get()->macCtx = EVP_MAC_CTX_dup(from);
    if (!mac.get()->macCtx || !keyed(mac.get()->macCtx, key)) return nullptr;
    return mac.release();
}

void cryMacUpdateBytes(cryMac *mac, const void *bytes, PB_INT byteCount) { Updates::bytes(mac, bytes, byteCount); }
void cryMacUpdate(cryMac *mac, pbBuffer *buffer) { Updates::buffer(mac, buffer); }
void cryMacUpdateInner(cryMac *mac, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount)
{
    Updates::inner(mac, buffer, byteOffset, byteCount);
}
void cryMacUpdateOuter(cryMac *mac, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount)
{
    Updates::outer(mac, buffer, byteOffset, byteCount);
}
void cryMacUpdateLeading(cryMac *mac, pbBuffer *buffer, PB_INT byteCount) { Updates::leading(mac, buffer, byteCount); }
void cryMacUpdateTrailing(cryMac *mac, pbBuffer *buffer, PB_INT byteCount)
{
    Updates::trailing(mac, buffer, byteCount);
}
void cryMacUpdateByte(cryMac *mac, PB_INT value) { Updates::byte(mac, value); }

pbBuffer *cryMacFinal(cryMac *mac)
{
    PB_ASSERT(mac);
    PB_ASSERT(!mac->final);
    mac->final = PB_TRUE;
    size_t outl = 0;
    PB_ASSERT(EVP_MAC_final( mac->macCtx, NULL, &outl, 0 ));
    PB_ASSERT(outl > 0);
    const size_t outsize = outl;
    unsigned char *out = (unsigned char *)pbMemAlloc((PB_INT)outsize);
    PB_ASSERT(EVP_MAC_final( mac->macCtx, out, &outl, outsize ));
    PB_ASSERT(outl == outsize);
    return pbBufferCreateFromBytesUse(out, (PB_INT)outsize);
}

pbBuffer *cryMacTryComputeHmac(cryHashAlgorithm alg, pbBuffer *key, pbBuffer *data)
{
    PB_ASSERT(data);
    auto mac = pb::adopt(cryMacTryCreateHmac(alg, key));
    if (!mac) return nullptr;
    cryMacUpdate(mac.get(), data);
    return cryMacFinal(mac.get());
}

}  // extern "C"
