/* Certificate signing requests over an X509_REQ and its PEM block. */
#include "cry/x509/cry_x509_csr.h"
#include "cry/x509/cry_x509_csr_private.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "cry/base/cry_pem_private.h"
#include "cry/pkey/cry_pkey_key_private.h"
#include "cry/pkey/cry_pkey_private_key_private.h"
#include "cry/pkey/cry_pkey_public_key_private.h"
#include "pb/runtime/pb_ref.h"

struct cryX509Csr {
    pbObj obj;
    cryPem *pem;
    X509_REQ *req;
};

namespace {

void csrFree(pbObj *obj)
{
    cryX509Csr *csr = cryX509CsrFrom(obj);
    // A failed Use leaves the block unset.
    if (csr->pem) cryPemRelease(csr->pem);
    X509_REQ_free(csr->req);
}

PB_INT csrCompare(pbObj *a, pbObj *b) { return cryPemCompare(cryX509CsrFrom(a)->pem, cryX509CsrFrom(b)->pem); }

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_CSR, cryX509Csr, cryX509Csr, csrFree, csrCompare, nullptr);

extern "C" {

cryX509Csr *cry___X509CsrTryCreateFromOpensslX509ReqUse(X509_REQ *req)
{
    PB_ASSERT(req);
    auto csr = pb::adopt(cryX509CsrCreateObj());
    csr.get()->req = req;
    cry::pkey::Bio bio = cry::pkey::memoryBio();
    if (PEM_write_bio_X509_REQ(bio.get(), req) != 1) return nullptr;
    csr.get()->pem = cry___PemTryDecodeFromBio(bio.get());
    return csr.get()->pem ? csr.release() : nullptr;
}

cryX509Csr *cry___X509CsrTryCreateFromOpensslX509ReqCopy(X509_REQ *req)
{
    PB_ASSERT(req);
    X509_REQ *copy = X509_REQ_dup(req);
    return copy ? cry___X509CsrTryCreateFromOpensslX509ReqUse(copy) : nullptr;
}

X509_REQ *cry___X509CsrPeekOpensslX509Req(cryX509Csr *csr)
{
    PB_ASSERT(csr);
    return csr->req;
}

cryX509Csr *cryX509CsrTryCreateFromPem(cryPem *pem)
{
    PB_ASSERT(pem);
    cry::pkey::Bio bio = cry::pkey::memoryBio();
    if (!cry___PemEncodeToBio(pem, bio.get())) return nullptr;
    X509_REQ *req = PEM_read_bio_X509_REQ(bio.get(), nullptr, cry::pkey::noPassPhrase, nullptr);
    return req ? cry___X509CsrTryCreateFromOpensslX509ReqUse(req) : nullptr;
}

cryPem *cryX509CsrPem(cryX509Csr *csr)
{
    PB_ASSERT(csr);
    return cryPemRetain(csr->pem);
}

pbStore *cryX509CsrStore(cryX509Csr *csr)
{
    PB_ASSERT(csr);
    return cryPemStore(csr->pem);
}

cryX509Csr *cryX509CsrTryRestore(pbStore *store)
{
    auto pem = pb::adopt(cryPemTryRestore(store));
    return pem ? cryX509CsrTryCreateFromPem(pem.get()) : nullptr;
}

cryPkeyPublic *cryX509CsrPublicKey(cryX509Csr *csr)
{
    PB_ASSERT(csr);
    EVP_PKEY *key = X509_REQ_get0_pubkey(csr->req);
    if (!key) return nullptr;
    EVP_PKEY *pub = cry::pkey::publicHalf(key);
    return pub ? cry___PkeyPublicTryCreateFromOpensslEvpPkeyUse(pub) : nullptr;
}

PB_BOOL cryX509CsrCheckPrivateKey(cryX509Csr *csr, cryPkeyPrivate *privateKey)
{
    PB_ASSERT(csr);
    return X509_REQ_check_private_key(csr->req, cry___PkeyPrivatePeekOpensslEvpPkey(privateKey)) == 1;
}

}  // extern "C"
