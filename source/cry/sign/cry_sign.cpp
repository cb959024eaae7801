/* The one-call forms of the signer and the verifier. */
#include "cry/sign/cry_sign.h"

#include "cry/sign/cry_sign_signer.h"
#include "cry/sign/cry_sign_verifier.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

extern "C" {

// Signs or verifies one whole buffer by making a signer or verifier, feeding it the data once and
// asking for the result; the object is released on every return path.
pbBuffer *crySignTrySign(cryHashAlgorithm alg, cryPkeyPrivate *privateKey, pbBuffer *data)
{
    PB_ASSERT(data);
    auto signer = pb::adopt(crySignSignerTryCreate(alg, privateKey));
    if (!signer) return nullptr;
    crySignSignerUpdate(signer.get(), data);
    return crySignSignerFinal(signer.get());
}

PB_BOOL crySignVerify(cryHashAlgorithm alg, cryPkeyPublic *publicKey, pbBuffer *signature, pbBuffer *data)
{
    PB_ASSERT(data);
    auto verifier = pb::adopt(crySignVerifierTryCreate(alg, publicKey, signature));
    // A caller cannot tell this case from a signature that does not match.
    if (!verifier) return PB_FALSE;
    crySignVerifierUpdate(verifier.get(), data);
    return crySignVerifierFinal(verifier.get());
}

}  // extern "C"
