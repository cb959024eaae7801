/* Verifiers over an EVP_MD_CTX, with the library's update family, checked at the end with
   EVP_VerifyFinal. */
#include "cry/sign/cry_sign_verifier.h"

#include <limits.h>

#include <openssl/evp.h>

#include "cry/cry_private.h"
#include "cry/hash/cry_hash_algorithm_private.h"
#include "cry/pkey/cry_pkey_public_key_private.h"
#include "pb/runtime/pb_ref.h"

// Checks a signature over a stream of bytes: creation takes the expected signature and starts a
// digest in an OpenSSL context, the update calls add bytes through verifierFeed, and
// crySignVerifierFinal compares once. The verifier holds references to the key and the signature,
// so the caller may drop its own after creation. As with the signer, final is not set on creation
// and has to start out zeroed. The bytes must come in the order in which they were signed.
struct crySignVerifier {
    pbObj obj;
    cryHashAlgorithm alg;
    cryPkeyPublic *key;
    pbBuffer *signature;
    EVP_MD_CTX *mdCtx;
    PB_BOOL final;
};

namespace {

// A creation that fails early gets here with mdCtx still null, which EVP_MD_CTX_free accepts.
void verifierFree(pbObj *obj)
{
    crySignVerifier *verifier = crySignVerifierFrom(obj);
    cryPkeyPublicRelease(verifier->key);
    pbBufferRelease(verifier->signature);
    EVP_MD_CTX_free(verifier->mdCtx);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_SIGN_VERIFIER, crySignVerifier, crySignVerifier, verifierFree, nullptr, nullptr);

namespace {

void verifierFeed(crySignVerifier *verifier, const uint8_t *data, PB_INT bytesToHash)
{
    PB_ASSERT(EVP_VerifyUpdate( verifier->mdCtx, data, (unsigned int)bytesToHash ));
}

using VerifierUpdates = cry::Updates<crySignVerifier, verifierFeed>;

}  // namespace

extern "C" {

crySignVerifier *crySignVerifierTryCreate(cryHashAlgorithm alg, cryPkeyPublic *publicKey, pbBuffer *signature)
{
    PB_ASSERT(CRY_HASH_ALGORITHM_OK( alg ));
    PB_ASSERT(publicKey);
    PB_ASSERT(signature);
    auto verifier = pb::adopt(crySignVerifierCreateObj());
    verifier->alg = alg;
    verifier->key = cryPkeyPublicRetain(publicKey);
    verifier->signature = pbBufferRetain(signature);
    verifier->mdCtx = EVP_MD_CTX_new();
    if (!verifier->mdCtx) return nullptr;
    // The algorithm may come from outside (a trust token names it): a digest libcrypto refuses is
    // a result, never the end of the process.
    const EVP_MD *md = cry::hashAlgorithmDigest(alg);
    // A null digest is tested first, so an algorithm without one never reaches EVP_VerifyInit_ex.
    if (!md || !EVP_VerifyInit_ex(verifier->mdCtx, md, nullptr)) return nullptr;
    return verifier.release();
}

void crySignVerifierUpdateBytes(crySignVerifier *verifier, const void *bytes, PB_INT byteCount)
{
    VerifierUpdates::bytes(verifier, bytes, byteCount);
}
void crySignVerifierUpdate(crySignVerifier *verifier, pbBuffer *buffer) { VerifierUpdates::buffer(verifier, buffer); }
void crySignVerifierUpdateInner(crySignVerifier *verifier, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount)
{
    VerifierUpdates::inner(verifier, buffer, byteOffset, byteCount);
}
void crySignVerifierUpdateOuter(crySignVerifier *verifier, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount)
{
    VerifierUpdates::outer(verifier, buffer, byteOffset, byteCount);
}
void crySignVerifierUpdateLeading(crySignVerifier *verifier, pbBuffer *buffer, PB_INT byteCount)
{
    VerifierUpdates::leading(verifier, buffer, byteCount);
}
void crySignVerifierUpdateTrailing(crySignVerifier *verifier, pbBuffer *buffer, PB_INT byteCount)
{
    VerifierUpdates::trailing(verifier, buffer, byteCount);
}

PB_BOOL crySignVerifierFinal(crySignVerifier *verifier)
{
    PB_ASSERT(verifier);
    PB_ASSERT(!verifier->final);
    // Set before the length check, so even a signature refused for its length uses up the single
    // answer.
    verifier->final = PB_TRUE;
    // Without the bound below, the cast to unsigned int would wrap: a length of 4294967552 would
    // become 256, the size of an RSA 2048 signature, and only the first 256 bytes would be
    // checked.
    const PB_INT length = pbBufferLength(verifier->signature);
    // libcrypto takes the length as unsigned int: a longer signature is no signature of a key.
    if (length > (PB_INT)UINT_MAX) return PB_FALSE;
    static const unsigned char kNone = 0;
    // The backing of an empty signature can be null. The static byte then gives libcrypto a valid
    // pointer to go with the length of 0.
    const unsigned char *bytes = pbBufferBacking(verifier->signature);
    // EVP_VerifyFinal returns 1 for a match, 0 for a mismatch and can return a negative value on
    // an error. Comparing with 1 keeps an error from counting as true.
    return EVP_VerifyFinal(verifier->mdCtx, bytes ? bytes : &kNone, (unsigned int)length,
                           cry___PkeyPublicPeekOpensslEvpPkey(verifier->key)) == 1;
}

}  // extern "C"
