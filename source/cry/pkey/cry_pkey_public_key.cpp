/* Public keys over an EVP_PKEY and its SubjectPublicKeyInfo block. */
#include "cry/pkey/cry_pkey_public_key.h"
#include "cry/pkey/cry_pkey_public_key_private.h"

#include <openssl/pem.h>

#include "cry/pkey/cry_pkey_key_private.h"

// Wraps a libcrypto key as a runtime object whose text form is a SubjectPublicKeyInfo block, by
// handing a writer and a reader to the shared key template. The exported functions forward to that
// template, which writes the block as soon as it takes a key over. Comparing, storing and
// restoring then work on that block.
struct cryPkeyPublic {
    pbObj obj;
    cry::pkey::Key key;
};

namespace {

int writePublicKey(BIO *bio, EVP_PKEY *pkey) { return PEM_write_bio_PUBKEY(bio, pkey); }

// Gives back the block and the one reference to the libcrypto key that the object holds, whether
// it came by Use, UpRef or Copy.
void publicKeyFree(pbObj *obj) { cry::pkey::freeKey(&cryPkeyPublicFrom(obj)->key); }

PB_INT publicKeyCompare(pbObj *a, pbObj *b)
{
    // Compares what libcrypto writes for each key, not the EVP_PKEY pointers, so a key and its
    // duplicate can match.
    return cry::pkey::compare(cryPkeyPublicFrom(a)->key, cryPkeyPublicFrom(b)->key, writePublicKey);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_PKEY_PUBLIC, cryPkeyPublic, cryPkeyPublic, publicKeyFree, publicKeyCompare, nullptr);

namespace {

EVP_PKEY *readPublicKey(BIO *bio) { return PEM_read_bio_PUBKEY(bio, nullptr, cry::pkey::noPassPhrase, nullptr); }

using PublicKeyType = cry::pkey::Type<cryPkeyPublic, cryPkeyPublicCreateObj, writePublicKey, readPublicKey>;

}  // namespace

extern "C" {

cryPkeyPublic *cry___PkeyPublicTryCreateFromOpensslEvpPkeyUse(EVP_PKEY *pkey) { return PublicKeyType::use(pkey); }
cryPkeyPublic *cry___PkeyPublicTryCreateFromOpensslEvpPkeyUpRef(EVP_PKEY *pkey) { return PublicKeyType::upRef(pkey); }
cryPkeyPublic *cry___PkeyPublicTryCreateFromOpensslEvpPkeyCopy(EVP_PKEY *pkey) { return PublicKeyType::copy(pkey); }
EVP_PKEY *cry___PkeyPublicPeekOpensslEvpPkey(cryPkeyPublic *key) { return PublicKeyType::peek(key); }

// Public keys have no admit check, so the block goes straight to the reader. The block kept is the
// one written back from the parsed key, not the caller's.
cryPkeyPublic *cryPkeyPublicTryCreateFromPem(cryPem *pem) { return PublicKeyType::fromPem(pem); }
cryPem *cryPkeyPublicPem(cryPkeyPublic *key) { return PublicKeyType::pem(key); }
pbStore *cryPkeyPublicStore(cryPkeyPublic *key) { return PublicKeyType::store(key); }
cryPkeyPublic *cryPkeyPublicTryRestore(pbStore *store) { return PublicKeyType::restore(store); }
cryPkeyInfo *cryPkeyPublicInfo(cryPkeyPublic *key) { return PublicKeyType::info(key); }

}  // extern "C"
