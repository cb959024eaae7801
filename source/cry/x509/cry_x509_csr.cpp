/* Certificate signing requests over an X509_REQ and its PEM block. */
#include "cry/x509/cry_x509_csr.h"
#include "cry/x509/cry_x509_csr_private.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "cry/pkey/cry_pkey_key_private.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/pkey/cry_pkey_public_key_private.h"
#include "cry/x509/cry_x509_pem_object_private.h"

// Wraps a libcrypto request and its PEM block in one value. Nearly all the work is done by the
// PemObject template, instantiated as Request with four small functions that write, read,
// duplicate and free an X509_REQ. The type's free and compare hooks and the public functions
// forward to it, while the two key functions borrow the request through the peek bridge.
struct cryX509Csr {
    pbObj obj;
    cryPem *pem;
    X509_REQ *req;
};

PB_TYPE_CREATE_DECLARE(cryX509Csr, cryX509Csr);

namespace {

int writeRequest(BIO *bio, X509_REQ *req) { return PEM_write_bio_X509_REQ(bio, req); }
// Accepts the current label and the older "NEW CERTIFICATE REQUEST"; writeRequest emits only the
// current one.
X509_REQ *readRequest(cryPem *pem)
{
    return cry::x509::derOfPem<X509_REQ, d2i_X509_REQ>(pem, {PEM_STRING_X509_REQ, PEM_STRING_X509_REQ_OLD});
}
X509_REQ *dupRequest(X509_REQ *req) { return X509_REQ_dup(req); }
void freeRequest(X509_REQ *req) { X509_REQ_free(req); }

using Request = cry::x509::PemObject<cryX509Csr, X509_REQ, cryX509CsrCreateObj, &cryX509Csr::req, writeRequest,
                                     readRequest, dupRequest, freeRequest>;

void csrFree(pbObj *obj) { Request::clear(cryX509CsrFrom(obj)); }

PB_INT csrCompare(pbObj *a, pbObj *b) { return Request::compare(cryX509CsrFrom(a), cryX509CsrFrom(b)); }

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_CSR, cryX509Csr, cryX509Csr, csrFree, csrCompare, nullptr);

extern "C" {

cryX509Csr *cry___X509CsrTryCreateFromOpensslX509ReqUse(X509_REQ *req)
{
    PB_ASSERT(req);
    return Request::use(req);
}

cryX509Csr *cry___X509CsrTryCreateFromOpensslX509ReqCopy(X509_REQ *req)
{
    PB_ASSERT(req);
    return Request::copy(req);
}

X509_REQ *cry___X509CsrPeekOpensslX509Req(cryX509Csr *csr)
{
    PB_ASSERT(csr);
    return Request::peek(csr);
}

cryX509Csr *cryX509CsrTryCreateFromPem(cryPem *pem) { return Request::fromPem(pem); }

cryPem *cryX509CsrPem(cryX509Csr *csr)
{
    PB_ASSERT(csr);
    return Request::pem(csr);
}

pbStore *cryX509CsrStore(cryX509Csr *csr)
{
    PB_ASSERT(csr);
    return Request::store(csr);
}

cryX509Csr *cryX509CsrTryRestore(pbStore *store) { return Request::restore(store); }

cryPkeyPublic *cryX509CsrPublicKey(cryX509Csr *csr)
{
    EVP_PKEY *key = X509_REQ_get0_pubkey(cry___X509CsrPeekOpensslX509Req(csr));
    if (!key) return nullptr;
    // The get0 call lends a key that stays the request's, so it must not be released or given away
    // here; the result is built from what publicHalf returns.
    EVP_PKEY *pub = cry::pkey::publicHalf(key);
    return pub ? cry___PkeyPublicTryCreateFromOpensslEvpPkeyUse(pub) : nullptr;
}

PB_BOOL cryX509CsrCheckPrivateKey(cryX509Csr *csr, cryPkeyPrivate *privateKey)
{
    X509_REQ *req = cry___X509CsrPeekOpensslX509Req(csr);
    PB_ASSERT(privateKey);
    // Only 1 means a match. Comparing with 1 makes a mismatch and a libcrypto failure both answer
    // false.
    return X509_REQ_check_private_key(req, cry___PkeyPrivatePeekOpensslEvpPkey(privateKey)) == 1;
}

}  // extern "C"
