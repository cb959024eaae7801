/* Signers over an EVP_MD_CTX, with the library's update family, signed at the end with
   EVP_SignFinal. */
#include "cry/sign/cry_sign_signer.h"

#include <openssl/evp.h>

#include "cry/cry_private.h"
#include "cry/hash/cry_hash_algorithm_private.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

// Signs a stream of bytes: creation starts a digest in an OpenSSL context, the update calls add
// bytes to it through signerFeed, and crySignSignerFinal turns the digest into one signature. The
// signer holds its own reference to the key and owns the context until signerFree runs. Creation
// does not set final, so the code relies on new objects starting zeroed. The bytes count in the
// order they are fed, however they are split between calls.
struct crySignSigner {
    pbObj obj;
    cryHashAlgorithm alg;
    cryPkeyPrivate *key;
    EVP_MD_CTX *mdCtx;
    PB_BOOL final;
};

namespace {

void signerFree(pbObj *obj)
{
    crySignSigner *signer = crySignSignerFrom(obj);
    cryPkeyPrivateRelease(signer->key);
    EVP_MD_CTX_free(signer->mdCtx);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_SIGN_SIGNER, crySignSigner, crySignSigner, signerFree, nullptr, nullptr);

namespace {

void signerFeed(crySignSigner *signer, const uint8_t *data, PB_INT bytesToHash)
{
    // The cast narrows the count, so a single piece has to fit an unsigned int.
    PB_ASSERT(EVP_SignUpdate( signer->mdCtx, data, (unsigned int)bytesToHash ));
}

using SignerUpdates = cry::Updates<crySignSigner, signerFeed>;

}  // namespace

extern "C" {

crySignSigner *crySignSignerTryCreate(cryHashAlgorithm alg, cryPkeyPrivate *privateKey)
{
    PB_ASSERT(CRY_HASH_ALGORITHM_OK( alg ));
    PB_ASSERT(privateKey);
    auto signer = pb::adopt(crySignSignerCreateObj());
    signer->alg = alg;
    signer->key = cryPkeyPrivateRetain(privateKey);
    signer->mdCtx = EVP_MD_CTX_new();
    PB_ASSERT(signer->mdCtx);
    const EVP_MD *md = cry::hashAlgorithmDigest(alg);
    // Returning here drops the adopted signer, and signerFree then gives back the key reference
    // and the context.
    if (!md || !EVP_SignInit_ex(signer->mdCtx, md, nullptr)) return nullptr;
    return signer.release();
}

void crySignSignerUpdateBytes(crySignSigner *signer, const void *bytes, PB_INT byteCount)
{
    SignerUpdates::bytes(signer, bytes, byteCount);
}
void crySignSignerUpdate(crySignSigner *signer, pbBuffer *buffer) { SignerUpdates::buffer(signer, buffer); }
void crySignSignerUpdateInner(crySignSigner *signer, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount)
{
    SignerUpdates::inner(signer, buffer, byteOffset, byteCount);
}
void crySignSignerUpdateOuter(crySignSigner *signer, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount)
{
    SignerUpdates::outer(signer, buffer, byteOffset, byteCount);
}
void crySignSignerUpdateLeading(crySignSigner *signer, pbBuffer *buffer, PB_INT byteCount)
{
    SignerUpdates::leading(signer, buffer, byteCount);
}
void crySignSignerUpdateTrailing(crySignSigner *signer, pbBuffer *buffer, PB_INT byteCount)
{
    SignerUpdates::trailing(signer, buffer, byteCount);
}

pbBuffer *crySignSignerFinal(crySignSigner *signer)
{
    PB_ASSERT(signer);
    PB_ASSERT(!signer->final);
    // Set before the steps that can fail, so a signer whose signing failed cannot be finished a
    // second time either.
    signer->final = PB_TRUE;
    EVP_PKEY *pkey = cry___PkeyPrivatePeekOpensslEvpPkey(signer->key);
    // This is the largest size a signature of the key can have, not the exact one: a P-256 key
    // reports 72, while its DER signature is often 70 or 71 bytes. The real length comes from
    // EVP_SignFinal.
    const int size = EVP_PKEY_get_size(pkey);
    if (size <= 0) return nullptr;
    auto *signature = (unsigned char *)pbMemAlloc(size);
    unsigned int length = 0;
    // Keys come from stores and the vault: one that cannot sign this digest is a result, not a fault.
    if (EVP_SignFinal(signer->mdCtx, signature, &length, pkey) != 1) {
        pbMemFree(signature);
        return nullptr;
    }
    PB_ASSERT(length > 0 && length <= (unsigned int)size);
    // The buffer takes over the allocation, so it is not freed on this path.
    return pbBufferCreateFromBytesUse(signature, length);
}

}  // extern "C"
