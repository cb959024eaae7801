/* The AES block transform over an EVP_CIPHER_CTX in ECB mode. */
#include "cry/aes/cry_aes.h"

#include <openssl/evp.h>

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

struct cryAes {
    pbObj obj;
    PB_INT mode;
    PB_INT operation;
    pbBuffer *key;
    EVP_CIPHER_CTX *intCipherCtx;
};

namespace {

void aesFree(pbObj *obj)
{
    cryAes *aes = cryAesFrom(obj);
    pbBufferRelease(aes->key);
    EVP_CIPHER_CTX_free(aes->intCipherCtx);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_AES, cryAes, cryAes, aesFree, nullptr, nullptr);

extern "C" {

PB_BOOL cryAesValidateKeyLength(PB_INT bits) { return bits == 128 || bits == 192 || bits == 256; }

PB_BOOL cryAesValidateKey(pbBuffer *key)
{
    PB_ASSERT(key);
    return cryAesValidateKeyLength(pbBufferBitLength(key));
}

cryAes *cryAesTryCreate(PB_INT mode, PB_INT operation, pbBuffer *key)
{
    PB_ASSERT(mode == CRY_AES_MODE_ECB);
    PB_ASSERT(CRY_AES_OPERATION_OK( operation ));
    PB_ASSERT(key);
    PB_ASSERT(cryAesValidateKey( key ));
    const PB_INT bits = pbBufferBitLength(key);
    const EVP_CIPHER *cipher = bits == 128 ? EVP_aes_128_ecb() : bits == 192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    auto aes = pb::adopt(cryAesCreateObj());
    aes.get()->mode = mode;
    aes.get()->operation = operation;
    aes.get()->key = pbBufferRetain(key);
    aes.get()->intCipherCtx = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX *ctx = aes.get()->intCipherCtx;
    if (!ctx) return nullptr;
    const int encrypt = operation == CRY_AES_OPERATION_ENCRYPT ? 1 : 0;
    if (!EVP_CipherInit(ctx, cipher, pbBufferBacking(key), nullptr, encrypt)) return nullptr;
    // Before the first block: with padding on, a decrypt holds its first block back.
    if (!EVP_CIPHER_CTX_set_padding(ctx, 0)) return nullptr;
    return aes.release();
}

PB_INT cryAesMode(cryAes *aes)
{
    PB_ASSERT(aes);
    return aes->mode;
}

PB_INT cryAesOperation(cryAes *aes)
{
    PB_ASSERT(aes);
    return aes->operation;
}

pbBuffer *cryAesKey(cryAes *aes)
{
    PB_ASSERT(aes);
    return pbBufferRetain(aes->key);
}

void cryAesProcessBlock(cryAes *aes, void *destBlock, const void *sourceBlock)
{
    unsigned char *dest = (unsigned char *)destBlock;
    const unsigned char *source = (const unsigned char *)sourceBlock;
    PB_ASSERT(aes);
    PB_ASSERT(dest);
    PB_ASSERT(source);
    PB_ASSERT(dest != source);
    int outl = 0;
    PB_ASSERT(1 == EVP_CipherUpdate( aes->intCipherCtx, dest, &outl, source, 16 ));
    PB_ASSERT(outl == 16);
}

}  // extern "C"
