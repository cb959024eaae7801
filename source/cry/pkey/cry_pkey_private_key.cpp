/* Private keys over an EVP_PKEY and its PKCS#8 block. */
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"

#include <openssl/pem.h>

#include "cry/pkey/cry_pkey_key_private.h"
#include "cry/pkey/cry_pkey_public_key_private.h"

struct cryPkeyPrivate {
    pbObj obj;
    cry::pkey::Key key;
};

namespace {

int writePkcs8(BIO *bio, EVP_PKEY *pkey)
{
    return PEM_write_bio_PKCS8PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
}

void privateKeyFree(pbObj *obj) { cry::pkey::freeKey(&cryPkeyPrivateFrom(obj)->key); }

PB_INT privateKeyCompare(pbObj *a, pbObj *b)
{
    return cry::pkey::compare(cryPkeyPrivateFrom(a)->key, cryPkeyPrivateFrom(b)->key, writePkcs8);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_PKEY_PRIVATE, cryPkeyPrivate, cryPkeyPrivate, privateKeyFree, privateKeyCompare, nullptr);

namespace {

EVP_PKEY *readPrivateKey(BIO *bio) { return PEM_read_bio_PrivateKey(bio, nullptr, cry::pkey::noPassPhrase, nullptr); }

using PrivateKeyType = cry::pkey::Type<cryPkeyPrivate, cryPkeyPrivateCreateObj, writePkcs8, readPrivateKey>;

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
    EVP_PKEY *pub = cry::pkey::publicHalf(PrivateKeyType::peek(key));
    return pub ? cry___PkeyPublicTryCreateFromOpensslEvpPkeyUse(pub) : nullptr;
}

}  // extern "C"
