/* CRLs: the libcrypto CRL and its block, the times and issuer, and the revoked-serial set,
   built once under the value's lock. */
#include "cry/x509/cry_x509_crl.h"
#include "cry/x509/cry_x509_crl_private.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>

#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_decode_private.h"
#include "cry/x509/cry_x509_pem_object_private.h"
#include "pb/base/pb_vector.h"
#include "pb/sys/pb_lock.h"

struct cryX509Crl {
    pbObj obj;
    cryPem *pem;
    X509_CRL *crl;
    pb___Lock lock;
    std::atomic<pbDict *> revokedSerials;  // null until first asked; set once under lock
};

PB_TYPE_CREATE_DECLARE(cryX509Crl, cryX509Crl);

namespace {

/* Every CRL is made here, so its lock always exists when it is freed. */
cryX509Crl *crlCreateObj()
{
    cryX509Crl *crl = cryX509CrlCreateObj();
    pb___LockInitialize(&crl->lock);
    return crl;
}

/* Also sorts the entries by serial, in place, as libcrypto's lookup by certificate does on its
   first call: done here, before the value is shared, that lookup never reorders them while
   another thread reads them for the serial set. The block is made first, from the cached
   encoding, so it keeps the issuer's order. */
cryPem *writeCrl(X509_CRL *crl)
{
    cryPem *pem = cry::x509::pemFromDer<X509_CRL, i2d_X509_CRL>(crl, PEM_STRING_X509_CRL);
    sk_X509_REVOKED_sort(X509_CRL_get_REVOKED(crl));
    return pem;
}
X509_CRL *readCrl(cryPem *pem) { return cry::x509::derOfPem<X509_CRL, d2i_X509_CRL>(pem, {PEM_STRING_X509_CRL}); }
X509_CRL *dupCrl(X509_CRL *crl) { return X509_CRL_dup(crl); }
void freeCrl(X509_CRL *crl) { X509_CRL_free(crl); }

using Crl = cry::x509::PemObject<cryX509Crl, X509_CRL, crlCreateObj, &cryX509Crl::crl, writeCrl, readCrl, dupCrl, freeCrl>;

void crlFree(pbObj *obj)
{
    cryX509Crl *crl = cryX509CrlFrom(obj);
    Crl::clear(crl);
    if (pbDict *serials = crl->revokedSerials.load(std::memory_order_relaxed)) pbDictRelease(serials);
    pb___LockFinalize(&crl->lock);
}

PB_INT crlCompare(pbObj *a, pbObj *b) { return Crl::compare(cryX509CrlFrom(a), cryX509CrlFrom(b)); }

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_CRL, cryX509Crl, cryX509Crl, crlFree, crlCompare, nullptr);

namespace {

/* The serials collected first and sorted once: a CRL lists them in any order, and inserting one
   by one costs a move of half the set each time. */
pbDict *buildRevokedSerials(X509_CRL *crl)
{
    auto serials = pb::adopt(pbVectorCreate());
    STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(crl);
    const int n = sk_X509_REVOKED_num(revoked);
    for (int i = 0; i < n; i++) {
        const X509_REVOKED *entry = sk_X509_REVOKED_value(revoked, i);
        const ASN1_INTEGER *number = entry ? X509_REVOKED_get0_serialNumber(entry) : nullptr;
        if (!number) continue;
        auto serial = pb::adopt(cry___X509TryDecodeAsn1Integer(number));
        if (serial) pbVectorAppendObj(serials.ptr(), bnIntObj(serial.get()));
    }
    return pbDictCreateWithKeysAndValues(serials.get(), serials.get());
}

/* The set, borrowed from the value. */
pbDict *revokedSerials(cryX509Crl *crl)
{
    PB_ASSERT(crl);
    if (pbDict *serials = crl->revokedSerials.load(std::memory_order_acquire)) return serials;
    pb::LockGuard guard(&crl->lock);
    pbDict *serials = crl->revokedSerials.load(std::memory_order_relaxed);
    if (!serials) {
        serials = buildRevokedSerials(crl->crl);
        crl->revokedSerials.store(serials, std::memory_order_release);
    }
    return serials;
}

}  // namespace

extern "C" {

cryX509Crl *cry___X509CrlTryCreateFromOpensslX509CrlUse(X509_CRL *crl)
{
    PB_ASSERT(crl);
    return Crl::use(crl);
}

cryX509Crl *cry___X509CrlTryCreateFromOpensslX509CrlCopy(X509_CRL *crl) { return Crl::copy(crl); }
X509_CRL *cry___X509CrlPeekOpensslX509Crl(cryX509Crl *crl) { return Crl::peek(crl); }

cryX509Crl *cryX509CrlTryCreateFromPem(cryPem *pem) { return Crl::fromPem(pem); }
cryPem *cryX509CrlPem(cryX509Crl *crl) { return Crl::pem(crl); }
pbStore *cryX509CrlStore(cryX509Crl *crl) { return Crl::store(crl); }
cryX509Crl *cryX509CrlTryRestore(pbStore *store) { return Crl::restore(store); }

pbTime *cryX509CrlLastUpdate(cryX509Crl *crl)
{
    PB_ASSERT(crl);
    const ASN1_TIME *time = X509_CRL_get0_lastUpdate(Crl::peek(crl));
    return time ? cry___X509TryDecodeAsn1Time(time) : nullptr;
}

pbTime *cryX509CrlNextUpdate(cryX509Crl *crl)
{
    PB_ASSERT(crl);
    const ASN1_TIME *time = X509_CRL_get0_nextUpdate(Crl::peek(crl));
    return time ? cry___X509TryDecodeAsn1Time(time) : nullptr;
}

pbString *cryX509CrlIssuer(cryX509Crl *crl)
{
    PB_ASSERT(crl);
    const X509_NAME *issuer = X509_CRL_get_issuer(Crl::peek(crl));
    return issuer ? cry___X509TryDecodeX509Name(issuer) : nullptr;
}

pbDict *cryX509CrlRevokedSerials(cryX509Crl *crl) { return pbDictRetain(revokedSerials(crl)); }

PB_BOOL cryX509CrlRevokedBySerial(cryX509Crl *crl, bnInt *serial)
{
    PB_ASSERT(serial);
    return pbDictHasObjKey(revokedSerials(crl), bnIntObj(serial));
}

PB_BOOL cryX509CrlRevokedByCertificate(cryX509Crl *crl, cryX509Certificate *cert)
{
    PB_ASSERT(cert);
    X509_REVOKED *entry = nullptr;
    // libcrypto's lookup matches serial and issuer; 2 is an entry with reason removeFromCRL,
    // which takes a certificate off hold and so does not revoke it.
    return X509_CRL_get0_by_cert(Crl::peek(crl), &entry, cry___X509CertificatePeekOpensslX509(cert)) == 1;
}

}  // extern "C"
