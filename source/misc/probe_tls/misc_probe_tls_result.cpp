/* The TLS probe's result: the peer's certificate and chain. */
#include "misc/probe_tls/misc_probe_tls_result.h"

#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds up to two references, the peer's certificate and its chain, each null while absent and
// each set or deleted without regard to the other. A result starts empty and is filled through the
// setters or from a store. Changes go through editResult, which may put a private copy in the
// caller's pointer, so a result already handed to someone else does not change under them.
struct miscProbeTlsResult {
    pbObj obj;
    cryX509Certificate *peerCertificate;
    cryX509Certificates *peerChain;
};

namespace {

// Either member may still be null, as in a result that was never filled.
void probeTlsResultFree(pbObj *obj)
{
    auto *result = (struct miscProbeTlsResult *)obj;
    pb::replace(&result->peerCertificate, nullptr);
    pb::replace(&result->peerChain, nullptr);
}

// Makes *result safe to write to, copying it through CreateFrom when it is shared. The caller must
// go on with the updated pointer, not with one saved earlier.
struct miscProbeTlsResult *editResult(struct miscProbeTlsResult **result)
{
    PB_ASSERT(result);
    PB_ASSERT(*result);
    return pb::makePrivate(result, miscProbeTlsResultCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(misc, MISC_PROBE_TLS_RESULT, miscProbeTlsResult, struct miscProbeTlsResult, probeTlsResultFree, nullptr,
               nullptr);

extern "C" {

// No member is set here: a new object's null pointers already mean that both are absent.
struct miscProbeTlsResult *miscProbeTlsResultCreate(void) { return miscProbeTlsResultCreateObj(); }

// The copy shares the certificate and chain objects with its source and takes its own reference to
// each, so either result can be freed first.
struct miscProbeTlsResult *miscProbeTlsResultCreateFrom(struct miscProbeTlsResult *source)
{
    PB_ASSERT(source);
    auto *result = miscProbeTlsResultCreateObj();
    if (source->peerCertificate) result->peerCertificate = cryX509CertificateRetain(source->peerCertificate);
    if (source->peerChain) result->peerChain = cryX509CertificatesRetain(source->peerChain);
    return result;
}

pbStore *miscProbeTlsResultStore(struct miscProbeTlsResult *result)
{
    PB_ASSERT(result);
    auto store = pb::adopt(pbStoreCreate());
    // An absent member gets no entry at all, so a result with only a certificate yields a store
    // with the single entry "peerCertificate".
    if (result->peerCertificate)
        pbStoreSetStoreCstr(store.ptr(), "peerCertificate", -1,
                            pb::adopt(cryX509CertificateStore(result->peerCertificate)).get());
    if (result->peerChain)
        pbStoreSetStoreCstr(store.ptr(), "peerChain", -1, pb::adopt(cryX509CertificatesStore(result->peerChain)).get());
    return store.release();
}

struct miscProbeTlsResult *miscProbeTlsResultRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto result = pb::adopt(miscProbeTlsResultCreate());
    // Plain assignment is enough, since the new result holds nothing that would have to be
    // released. If the certificate cannot be restored, the pointer stays null and the chain is
    // still tried.
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "peerCertificate", -1)))
        result->peerCertificate = cryX509CertificateTryRestore(sub.get());
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "peerChain", -1)))
        result->peerChain = cryX509CertificatesRestore(sub.get());
    return result.release();
}

cryX509Certificate *miscProbeTlsResultPeerCertificate(struct miscProbeTlsResult *result)
{
    PB_ASSERT(result);
    // The caller owns the returned reference; null means absent and needs no release.
    return result->peerCertificate ? cryX509CertificateRetain(result->peerCertificate) : nullptr;
}

PB_BOOL miscProbeTlsResultHasPeerCertificate(struct miscProbeTlsResult *result)
{
    PB_ASSERT(result);
    return result->peerCertificate ? PB_TRUE : PB_FALSE;
}

void miscProbeTlsResultSetPeerCertificate(struct miscProbeTlsResult **result, cryX509Certificate *peerCertificate)
{
    PB_ASSERT(peerCertificate);
    // The result takes a reference of its own, so the caller keeps the one it passed in and must
    // still release it.
    pb::replace(&editResult(result)->peerCertificate, cryX509CertificateRetain(peerCertificate));
}

void miscProbeTlsResultDelPeerCertificate(struct miscProbeTlsResult **result)
{
    pb::replace(&editResult(result)->peerCertificate, nullptr);
}

cryX509Certificates *miscProbeTlsResultPeerChain(struct miscProbeTlsResult *result)
{
    PB_ASSERT(result);
    return result->peerChain ? cryX509CertificatesRetain(result->peerChain) : nullptr;
}

PB_BOOL miscProbeTlsResultHasPeerChain(struct miscProbeTlsResult *result)
{
    PB_ASSERT(result);
    return result->peerChain ? PB_TRUE : PB_FALSE;
}

void miscProbeTlsResultSetPeerChain(struct miscProbeTlsResult **result, cryX509Certificates *chain)
{
    PB_ASSERT(chain);
    pb::replace(&editResult(result)->peerChain, cryX509CertificatesRetain(chain));
}

// Removes the chain from the caller's result only; another holder of the formerly shared object
// still has it.
void miscProbeTlsResultDelPeerChain(struct miscProbeTlsResult **result)
{
    pb::replace(&editResult(result)->peerChain, nullptr);
}

}  // extern "C"
