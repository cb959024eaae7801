/* HMAC over an EVP_MAC_CTX, with the library's update family. */
#include "cry/mac/cry_mac.h"

#include <string.h>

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

struct FetchedMac {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ~FetchedMac() { EVP_MAC_free(mac); }
};

}  // namespace

extern "C" {

cryMac *cryMacTryCreateHmac(cryHashAlgorithm alg, pbBuffer *key)
{
    PB_ASSERT(CRY_HASH_ALGORITHM_OK( alg ));
    PB_ASSERT(key);
    FetchedMac hmac;
    if (!hmac.mac) return nullptr;
    auto mac = pb::adopt(cryMacCreateObj());
    mac.get()->macCtx = EVP_MAC_CTX_new(hmac.mac);
    if (!mac.get()->macCtx) return nullptr;
    // The parameter holds a private copy of the name: libcrypto takes a non-const pointer.
    char digestName[16];
    const char *name = cry___HashAlgorithmOpensslDigestName(alg);
    PB_ASSERT(strlen( name ) < sizeof digestName);
    strcpy(digestName, name);
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                                 OSSL_PARAM_construct_end()};
    // An empty buffer has no backing, and libcrypto refuses a null key even of length 0.
    static const unsigned char kNoKey = 0;
    const unsigned char *keyBytes = pbBufferBacking(key) ? pbBufferBacking(key) : &kNoKey;
    if (!EVP_MAC_init(mac.get()->macCtx, keyBytes, (size_t)pbBufferLength(key), params)) return nullptr;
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
