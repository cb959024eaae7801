/* Trust tokens: members, store form, signing and verification against the trust anchor. */
#include "cry/trust/cry_trust_token.h"

#include "cry/base/cry_pem.h"
#include "cry/sign/cry_sign_signer.h"
#include "cry/sign/cry_sign_verifier.h"
#include "cry/trust/cry_trust_anchor_private.h"
#include "cry/trust/cry_trust_pieces_private.h"
#include "cry/x509/cry_x509_certificate_chain_private.h"
#include "pb/base/pb_buffer.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/runtime/pb_ref.h"

// Holds a token's members, converts it to and from a store, and signs or verifies it together with
// outside data. Setters go through editable, which keeps an edit from reaching other holders of
// the same token. Signing and verifying share one recipe: the encoding of the token without its
// signature goes first, then the data. Verification also needs the certificate to chain to the
// trust anchor. Since the encoding covers the other members, they have to be set before signing,
// and changing one afterwards makes the signature fail.
struct cryTrustToken {
    pbObj obj;
    cryX509Certificate *certificate;
    cryX509Certificates *extraCertificates;
    pbTime *time;
    pbStore *metaData;
    cryHashAlgorithm hashAlgorithm;
    pbBuffer *signature;
};

namespace {

constexpr const char kSignatureLabel[] = "TOKEN SIGNATURE";

void tokenFree(pbObj *obj)
{
    auto *token = (cryTrustToken *)obj;
    pb::replace(&token->certificate, nullptr);
    pb::replace(&token->extraCertificates, nullptr);
    pb::replace(&token->time, nullptr);
    pb::replace(&token->metaData, nullptr);
    pb::replace(&token->signature, nullptr);
}

// Gives a token that may be changed in place. When others hold the token too,
// cryTrustTokenCreateFrom makes a copy and *token is pointed at it, so callers must go on with
// *token and not with a pointer saved earlier.
cryTrustToken *editable(cryTrustToken **token)
{
    PB_ASSERT(token);
    PB_ASSERT(*token);
    return pb::makePrivate(token, cryTrustTokenCreateFrom);
}

pbStore *signatureStore(pbBuffer *signature)
{
    auto pem = pb::adopt(cryPemCreate());
    cryPemSetLabel(pem.ptr(), pb::adopt(pbStringCreateFromCstr(kSignatureLabel, -1)).get());
    cryPemSetData(pem.ptr(), signature);
    return cryPemStore(pem.get());
}

/* The data of a block labelled as a signature; null for any other store. */
pbBuffer *signatureOfStore(pbStore *store)
{
    auto pem = pb::adopt(cryPemTryRestore(store));
    if (!pem) return nullptr;
    auto label = pb::adopt(cryPemLabel(pem.get()));
    // The label keeps another kind of PEM block, such as a certificate stored under the same key,
    // from being taken for a signature.
    if (!pbStringEqualsCstr(label.get(), kSignatureLabel, -1)) return nullptr;
    return cryPemData(pem.get());
}

/* What the signature covers ahead of the data: the legacy binary store form of the token
   without its signature. */
pb::Ref<pbBuffer> signedEncoding(cryTrustToken *token)
{
    // The extra reference makes the token shared, so deleting the signature below works on a copy
    // and the caller's token keeps its own. Without it, verify would lose the signature it is
    // about to check.
    auto unsignedToken = pb::retain(token);
    if (token->signature) cryTrustTokenDelSignature(unsignedToken.ptr());
    // Everything the store form holds is signed: certificates, time, metadata and hash algorithm.
    // Signer and verifier must arrive at the same bytes, so a token restored from a store has to
    // encode as it did when it was signed.
    auto store = pb::adopt(cryTrustTokenStore(unsignedToken.get()));
    return pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(store.get()));
}

/* The moment the chain is judged at: the token's time, which may not lie ahead of now, or now. */
pb::Ref<pbTime> verificationTime(cryTrustToken *token)
{
    auto now = pb::adopt(pbTimeNow());
    if (!token->time) return now;
    PB_INT ahead = 0;
    // The difference runs from now to the token's time. With now at 12:00:00, a time of 12:00:05
    // gives 5 and is refused, while 11:59:00 gives -60 and is used. A difference that cannot be
    // computed is refused as well.
    if (!pbTimeDeltaSeconds(now.get(), token->time, &ahead) || ahead > 0) return nullptr;
    return pb::retain(token->time);
}

bool chainsToAnchor(cryTrustToken *token)
{
    auto anchor = pb::adopt(cry___TrustAnchorCertificate());
    auto time = verificationTime(token);
    if (!anchor || !time) return false;
    // The anchor is the only entry in the trusted list. The token's extra certificates are passed
    // separately, so a token cannot bring its own root.
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trusted.ptr(), anchor.get());
    // The chain counts both ends: a signer's certificate issued directly by the anchor gives 2 and
    // passes, while the anchor's certificate alone gives 1 and fails the test below.
    auto chain = pb::adopt(cry___X509CertificateChainTryVerifyCertificate(token->certificate, token->extraCertificates,
                                                                          trusted.get(), time.get()));
    // A token signed with the anchor's own key proves nothing about the signer.
    return chain && cryX509CertificatesCertificatesLength(chain.get()) > 1;
}

/* Signs the token's encoding, then what feed hands the signer; feed returns false when its data
   failed. The signature goes into *token only on success. */
template <class Feed>
bool sign(cryTrustToken **token, cryPkeyPrivate *privateKey, Feed feed)
{
    PB_ASSERT(token);
    PB_ASSERT(*token);
    PB_ASSERT(privateKey);
    // The private key must belong to the token's certificate, since verify takes the public key
    // from there. Nothing here compares the two; a mismatch shows only on verification.
    auto signer = pb::adopt(crySignSignerTryCreate((*token)->hashAlgorithm, privateKey));
    if (!signer) return false;
    // The encoding goes in ahead of the data, and verify feeds the two in the same order. Signing
    // again over an older signature works, because the encoding leaves that out.
    crySignSignerUpdate(signer.get(), signedEncoding(*token).get());
    if (!feed(signer.get())) return false;
    auto signature = pb::adopt(crySignSignerFinal(signer.get()));
    if (!signature) return false;
    // The only step that changes the token, reached once everything else has succeeded. It may
    // point *token at a copy.
    cryTrustTokenSetSignature(token, signature.get());
    return true;
}

/* The checks of the certificate and its chain, then the signature over the token's encoding and
   what feed hands the verifier. */
template <class Feed>
bool verify(cryTrustToken *token, Feed feed)
{
    PB_ASSERT(token);
    // A token without a certificate is an ordinary false; only a null token is misuse.
    if (!token->certificate) return false;
    auto publicKey = pb::adopt(cryX509CertificatePublicKey(token->certificate));
    // The signature is tested here because crySignVerifierTryCreate asserts on a null one. All
    // these checks come before feed, so the data source is not read for a token that is refused on
    // its own account.
    if (!publicKey || !chainsToAnchor(token) || !token->signature) return false;
    auto verifier = pb::adopt(crySignVerifierTryCreate(token->hashAlgorithm, publicKey.get(), token->signature));
    if (!verifier) return false;
    crySignVerifierUpdate(verifier.get(), signedEncoding(token).get());
    // When the data source fails, the final check is skipped and the answer is false, even if the
    // bytes read so far happened to match.
    return feed(verifier.get()) && crySignVerifierFinal(verifier.get());
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_TRUST_TOKEN, cryTrustToken, cryTrustToken, tokenFree, nullptr, nullptr);

extern "C" {

// A new token has empty metadata and a valid hash algorithm, and every setter keeps it so.
// cryTrustTokenStore and cryTrustTokenMetaData use the metadata without a null check on the
// strength of that.
cryTrustToken *cryTrustTokenCreate(void)
{
    cryTrustToken *token = cryTrustTokenCreateObj();
    token->metaData = pbStoreCreate();
    token->hashAlgorithm = CRY_HASH_ALGORITHM_SHA2_512;
    return token;
}

// The copy shares the member objects by reference and duplicates none of them. Replacing a member
// in one token then leaves the other alone, which is all that editable needs.
cryTrustToken *cryTrustTokenCreateFrom(cryTrustToken *source)
{
    PB_ASSERT(source);
    cryTrustToken *token = cryTrustTokenCreateObj();
    token->certificate = pb::retain(source->certificate).release();
    token->extraCertificates = pb::retain(source->extraCertificates).release();
    token->time = pb::retain(source->time).release();
    token->metaData = pb::retain(source->metaData).release();
    token->hashAlgorithm = source->hashAlgorithm;
    token->signature = pb::retain(source->signature).release();
    return token;
}

// Gives a new reference that the caller releases, or null when no certificate is set; the other
// getters of optional members do the same.
cryX509Certificate *cryTrustTokenCertificate(cryTrustToken *token)
{
    PB_ASSERT(token);
    return pb::retain(token->certificate).release();
}

PB_BOOL cryTrustTokenHasCertificate(cryTrustToken *token)
{
    PB_ASSERT(token);
    return token->certificate != nullptr;
}

void cryTrustTokenSetCertificate(cryTrustToken **token, cryX509Certificate *certificate)
{
    PB_ASSERT(certificate);
    // The new certificate is retained before the old one is released, so setting the one already
    // held is harmless. A signature already present stays in place but no longer fits, so the
    // token has to be signed again.
    pb::replace(&editable(token)->certificate, cryX509CertificateRetain(certificate));
}

void cryTrustTokenDelCertificate(cryTrustToken **token) { pb::replace(&editable(token)->certificate, nullptr); }

cryX509Certificates *cryTrustTokenExtraCertificates(cryTrustToken *token)
{
    PB_ASSERT(token);
    return pb::retain(token->extraCertificates).release();
}

PB_BOOL cryTrustTokenHasExtraCertificates(cryTrustToken *token)
{
    PB_ASSERT(token);
    return token->extraCertificates != nullptr;
}

void cryTrustTokenSetExtraCertificates(cryTrustToken **token, cryX509Certificates *certificates)
{
    PB_ASSERT(certificates);
    pb::replace(&editable(token)->extraCertificates, cryX509CertificatesRetain(certificates));
}

void cryTrustTokenDelExtraCertificates(cryTrustToken **token)
{
    pb::replace(&editable(token)->extraCertificates, nullptr);
}

pbTime *cryTrustTokenTime(cryTrustToken *token)
{
    PB_ASSERT(token);
    return pb::retain(token->time).release();
}

PB_BOOL cryTrustTokenHasTime(cryTrustToken *token)
{
    PB_ASSERT(token);
    return token->time != nullptr;
}

void cryTrustTokenSetTime(cryTrustToken **token, pbTime *time)
{
    PB_ASSERT(time);
    pb::replace(&editable(token)->time, pbTimeRetain(time));
}

// pbTimeNow already gives an owned reference, so there is no retain here, unlike in
// cryTrustTokenSetTime.
void cryTrustTokenSetTimeNow(cryTrustToken **token) { pb::replace(&editable(token)->time, pbTimeNow()); }

void cryTrustTokenDelTime(cryTrustToken **token) { pb::replace(&editable(token)->time, nullptr); }

pbStore *cryTrustTokenMetaData(cryTrustToken *token)
{
    PB_ASSERT(token);
    return pbStoreRetain(token->metaData);
}

void cryTrustTokenSetMetaData(cryTrustToken **token, pbStore *metaData)
{
    PB_ASSERT(metaData);
    pb::replace(&editable(token)->metaData, pbStoreRetain(metaData));
}

cryHashAlgorithm cryTrustTokenHashAlgorithm(cryTrustToken *token)
{
    PB_ASSERT(token);
    return token->hashAlgorithm;
}

void cryTrustTokenSetHashAlgorithm(cryTrustToken **token, cryHashAlgorithm alg)
{
    // An invalid value from a caller aborts, whereas cryTrustTokenRestore quietly ignores one
    // found in a store.
    PB_ASSERT(CRY_HASH_ALGORITHM_OK( alg ));
    editable(token)->hashAlgorithm = alg;
}

pbBuffer *cryTrustTokenSignature(cryTrustToken *token)
{
    PB_ASSERT(token);
    return pb::retain(token->signature).release();
}

PB_BOOL cryTrustTokenHasSignature(cryTrustToken *token)
{
    PB_ASSERT(token);
    return token->signature != nullptr;
}

void cryTrustTokenSetSignature(cryTrustToken **token, pbBuffer *signature)
{
    PB_ASSERT(signature);
    pb::replace(&editable(token)->signature, pbBufferRetain(signature));
}

void cryTrustTokenDelSignature(cryTrustToken **token) { pb::replace(&editable(token)->signature, nullptr); }

// Members that are not set leave no entry. This form is both what gets stored and what
// signedEncoding signs, so changing a key name, a value's text form or the set of entries would
// break the signatures of existing tokens.
pbStore *cryTrustTokenStore(cryTrustToken *token)
{
    PB_ASSERT(token);
    auto store = pb::adopt(pbStoreCreate());
    if (token->certificate)
        pbStoreSetStoreCstr(store.ptr(), "certificate", -1, pb::adopt(cryX509CertificateStore(token->certificate)).get());
    if (token->extraCertificates)
        pbStoreSetStoreCstr(store.ptr(), "extraCertificates", -1,
                            pb::adopt(cryX509CertificatesStore(token->extraCertificates)).get());
    if (token->time) pbStoreSetValueCstr(store.ptr(), "time", -1, pb::adopt(pbTimeToString(token->time)).get());
    pbStoreSetStoreCstr(store.ptr(), "metaData", -1, token->metaData);
    pbStoreSetValueCstr(store.ptr(), "hashAlgorithm", -1, pb::adopt(cryHashAlgorithmToString(token->hashAlgorithm)).get());
    if (token->signature)
        pbStoreSetStoreCstr(store.ptr(), "signature", -1, pb::adopt(signatureStore(token->signature)).get());
    return store.release();
}

// Never gives null: an entry that is missing or does not parse leaves its member at the value
// cryTrustTokenCreate gave it, or null. The fields are written directly, as nobody else holds the
// token yet and the setters would abort on a null from a failed parse.
cryTrustToken *cryTrustTokenRestore(pbStore *store)
{
    PB_ASSERT(store);
    cryTrustToken *token = cryTrustTokenCreate();
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "certificate", -1)))
        token->certificate = cryX509CertificateTryRestore(sub.get());
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "extraCertificates", -1)))
        token->extraCertificates = cryX509CertificatesRestore(sub.get());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "time", -1))) token->time = pbTimeTryCreateFromString(text.get());
    // release hands the reference over to the token, and the empty store made on creation is
    // dropped.
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "metaData", -1))) pb::replace(&token->metaData, sub.release());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "hashAlgorithm", -1))) {
        const cryHashAlgorithm alg = cryHashAlgorithmFromString(text.get());
        // An unknown algorithm name leaves SHA2-512 in place.
        if (CRY_HASH_ALGORITHM_OK( alg )) token->hashAlgorithm = alg;
    }
    // A block that is not a labelled signature gives null, so the token counts as unsigned and
    // verify turns it down.
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "signature", -1))) token->signature = signatureOfStore(sub.get());
    return token;
}

// Reads the source to its end, so the caller needs a fresh one to pack the same data afterwards.
// 2500000 bytes reach the signer as 1000000, 1000000 and 500000; the split does not affect the
// digest. A read error gives false and leaves *token as it was.
PB_BOOL cryTrustTokenTrySign(cryTrustToken **token, cryPkeyPrivate *privateKey, pbByteSource *data)
{
    PB_ASSERT(data);
    return sign(token, privateKey, [data](crySignSigner *signer) {
        return cry::trust::eachPiece(data, cry::trust::kSignPiece, [signer](const uint8_t *bytes, PB_INT count) {
            crySignSignerUpdateBytes(signer, bytes, count);
            return true;
        });
    });
}

PB_BOOL cryTrustTokenTrySignWithBuffer(cryTrustToken **token, cryPkeyPrivate *privateKey, pbBuffer *data)
{
    PB_ASSERT(data);
    // The same bytes as through a source on the buffer, without copying them out first.
    return sign(token, privateKey, [data](crySignSigner *signer) {
        crySignSignerUpdate(signer, data);
        return true;
    });
}

// Works on data signed through either signing function, since only the bytes and their order
// count. False stands for a bad token, a wrong signature and a source error alike.
PB_BOOL cryTrustTokenTryVerify(cryTrustToken *token, pbByteSource *data)
{
    PB_ASSERT(data);
    return verify(token, [data](crySignVerifier *verifier) {
        return cry::trust::eachPiece(data, cry::trust::kSignPiece, [verifier](const uint8_t *bytes, PB_INT count) {
            crySignVerifierUpdateBytes(verifier, bytes, count);
            return true;
        });
    });
}

PB_BOOL cryTrustTokenTryVerifyWithBuffer(cryTrustToken *token, pbBuffer *data)
{
    PB_ASSERT(data);
    return verify(token, [data](crySignVerifier *verifier) {
        // The whole buffer goes in at once and no source can fail, so the callback always reports
        // success and the answer rests on the checks in verify.
        crySignVerifierUpdate(verifier, data);
        return true;
    });
}

}  // extern "C"
