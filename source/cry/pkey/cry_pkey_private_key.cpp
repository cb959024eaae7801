/* Private keys over an EVP_PKEY and its PKCS#8 block. */
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <limits.h>

#include "cry/base/cry_kdf_work_private.h"
#include "cry/pkey/cry_pkey_key_private.h"
#include "cry/pkey/cry_pkey_public_key_private.h"

// Wraps a libcrypto key as a runtime object and gives the shared key template its private-key
// parts: a PKCS#8 writer, a PEM reader and a check that runs before the reader. The exported
// functions forward to that template, so ownership and block handling live there. A key from PEM
// passes the check, is parsed, and is then written out again to make its canonical block. A
// generated key skips the writing until its block is first needed, which a comparison, a store or
// a request for the PEM brings about.
struct cryPkeyPrivate {
    pbObj obj;
    cry::pkey::Key key;
};

namespace {

int writePkcs8(BIO *bio, EVP_PKEY *pkey)
{
    // With a null cipher the PKCS#8 block is written unencrypted, so no pass phrase or callback is
    // needed.
    return PEM_write_bio_PKCS8PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
}

void privateKeyFree(pbObj *obj) { cry::pkey::freeKey(&cryPkeyPrivateFrom(obj)->key); }

PB_INT privateKeyCompare(pbObj *a, pbObj *b)
{
    // Comparing makes the block of a generated key that has none yet, so it can cost a write for
    // each side.
    return cry::pkey::compare(cryPkeyPrivateFrom(a)->key, cryPkeyPrivateFrom(b)->key, writePkcs8);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_PKEY_PRIVATE, cryPkeyPrivate, cryPkeyPrivate, privateKeyFree, privateKeyCompare, nullptr);

namespace {

EVP_PKEY *readPrivateKey(BIO *bio) { return PEM_read_bio_PrivateKey(bio, nullptr, cry::pkey::noPassPhrase, nullptr); }

/* An encrypted PKCS#8 key runs the derivation it names before any password is checked (and the
   empty one libcrypto tries may open it), so its work is bounded first, whatever the label. */
bool derivationAdmitted(cryPem *pem)
{
    auto data = pb::adopt(cryPemData(pem));
    const unsigned char *bytes = pbBufferBacking(data.get());
    const PB_INT length = pbBufferLength(data.get());
    // Without bytes there is no derivation to bound; the reader decides what becomes of the block.
    if (!bytes || length > LONG_MAX) return true;
    // Leaves libcrypto's error queue as the caller had it.
    ERR_set_mark();
    // Null means the data does not have the shape of an encrypted PKCS#8 key, as with a plain one,
    // and the block is admitted. The call moves bytes forward, so it no longer marks the start.
    X509_SIG *sig = d2i_X509_SIG(nullptr, &bytes, (long)length);
    bool admitted = true;
    if (sig) {
        const X509_ALGOR *alg;
        X509_SIG_get0(sig, &alg, nullptr);
        admitted = cry::kdf::Budget(cry::kdf::kMaxIterations).admit(alg);
        // alg points into sig, so the budget has to judge it before this free.
        X509_SIG_free(sig);
    }
    // Drops the errors that a failed parse pushed since the mark, which is the normal case for an
    // unencrypted key.
    ERR_pop_to_mark();
    return admitted;
}

using PrivateKeyType =
    cry::pkey::Type<cryPkeyPrivate, cryPkeyPrivateCreateObj, writePkcs8, readPrivateKey, derivationAdmitted>;

}  // namespace

extern "C" {

cryPkeyPrivate *cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUse(EVP_PKEY *pkey) { return PrivateKeyType::use(pkey); }
cryPkeyPrivate *cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUpRef(EVP_PKEY *pkey)
{
    return PrivateKeyType::upRef(pkey);
}
cryPkeyPrivate *cry___PkeyPrivateTryCreateFromOpensslEvpPkeyCopy(EVP_PKEY *pkey) { return PrivateKeyType::copy(pkey); }
cryPkeyPrivate *cry___PkeyPrivateCreateFromGeneratedOpensslEvpPkey(EVP_PKEY *pkey)
{
    return PrivateKeyType::adoptGenerated(pkey);
}
EVP_PKEY *cry___PkeyPrivatePeekOpensslEvpPkey(cryPkeyPrivate *key) { return PrivateKeyType::peek(key); }

cryPkeyPrivate *cryPkeyPrivateTryCreateFromPem(cryPem *pem) { return PrivateKeyType::fromPem(pem); }
cryPem *cryPkeyPrivatePem(cryPkeyPrivate *key) { return PrivateKeyType::pem(key); }
pbStore *cryPkeyPrivateStore(cryPkeyPrivate *key) { return PrivateKeyType::store(key); }
cryPkeyPrivate *cryPkeyPrivateTryRestore(pbStore *store) { return PrivateKeyType::restore(store); }
cryPkeyInfo *cryPkeyPrivateInfo(cryPkeyPrivate *key) { return PrivateKeyType::info(key); }

cryPkeyPublic *cryPkeyPrivatePublicKey(cryPkeyPrivate *key)
{
    // publicHalf returns a new key, independent of the private one. Use takes it over even when it
    // fails, so it is not freed here.
    EVP_PKEY *pub = cry::pkey::publicHalf(PrivateKeyType::peek(key));
    return pub ? cry___PkeyPublicTryCreateFromOpensslEvpPkeyUse(pub) : nullptr;
}

}  // extern "C"
