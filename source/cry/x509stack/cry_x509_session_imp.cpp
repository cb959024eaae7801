/* The X.509 session's implementation: its own change signals, chained to the stack's of the
   commit it was made from, so that it hears of the next change only; and an OpenSSL reference of
   its own on that commit's store. */
#include "cry/x509stack/cry_x509_session_private.h"

#include <openssl/x509_vfy.h>

#include "cry/cry_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Keeps what a session reads of one stack commit, each object under a reference of its own.
// Creation retains the inputs and links a fresh signal behind each of the stack's two, so users
// register on the session's signals and not on the stack's. Freeing undoes those links first, then
// drops the references. Halting is a separate, earlier step that releases nothing.
void sessionImpFree(pbObj *obj)
{
    auto *imp = (cry___X509SessionImp *)obj;
    // Unlinked while both signals are still held, since the calls below clear the pointers that
    // this needs.
    if (imp->stackIdentityChangedSignal && imp->identityChangedSignal)
        pbSignalDelSignal(imp->stackIdentityChangedSignal, imp->identityChangedSignal);
    if (imp->stackTrustChangedSignal && imp->trustChangedSignal)
        pbSignalDelSignal(imp->stackTrustChangedSignal, imp->trustChangedSignal);
    pb::replace(&imp->traceStream, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->identity, nullptr);
    pb::replace(&imp->trustedCertificates, nullptr);
    pb::replace(&imp->trustedSans, nullptr);
    pb::replace(&imp->stackIdentityChangedSignal, nullptr);
    pb::replace(&imp->stackTrustChangedSignal, nullptr);
    pb::replace(&imp->identityChangedSignal, nullptr);
    pb::replace(&imp->trustChangedSignal, nullptr);
    // Gives back the reference taken at creation; OpenSSL destroys the store only with its last
    // one.
    if (imp->intX509Store) X509_STORE_free(imp->intX509Store);
}

/* A signal of the session's own, asserted with the stack's. */
pbSignal *chained(pbSignal *stackSignal)
{
    pbSignal *own = pbSignalCreate();
    pbSignalAddSignal(stackSignal, own);
    // The caller owns this reference, and must later undo the link with pbSignalDelSignal on the
    // same pair.
    return own;
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY___X509_SESSION_IMP, cry___X509SessionImp, cry___X509SessionImp, sessionImpFree, nullptr,
               nullptr);

extern "C" {

cry___X509SessionImp *cry___X509SessionImpCreate(struct cryX509StackOptions *options, cryX509Identity *optionalIdentity,
                                                 cryX509Certificates *trustedCertificates,
                                                 cryX509Sans *optionalTrustedSans, X509_STORE *x509Store,
                                                 pbSignal *identityChangedSignal, pbSignal *trustChangedSignal,
                                                 trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    PB_ASSERT(trustedCertificates);
    PB_ASSERT(x509Store);
    PB_ASSERT(identityChangedSignal);
    PB_ASSERT(trustChangedSignal);
    auto imp = pb::adopt(cry___X509SessionImpCreateObj());
    imp->options = cryX509StackOptionsRetain(options);
    imp->identity = cry::retained(optionalIdentity);
    imp->trustedCertificates = cryX509CertificatesRetain(trustedCertificates);
    imp->trustedSans = cry::retained(optionalTrustedSans);
    // The stack's signals are kept as well as the session's own, because sessionImpFree needs both
    // ends to undo each link.
    imp->stackIdentityChangedSignal = pbSignalRetain(identityChangedSignal);
    imp->stackTrustChangedSignal = pbSignalRetain(trustChangedSignal);
    imp->identityChangedSignal = chained(identityChangedSignal);
    imp->trustChangedSignal = chained(trustChangedSignal);
    // Raises the count on the same store and returns 1 on success, so the pointer itself is stored
    // next, paired with X509_STORE_free in sessionImpFree.
    PB_ASSERT(X509_STORE_up_ref( x509Store ));
    imp->intX509Store = x509Store;
    imp->traceStream = trStreamCreateCstr("CRY_X509_SESSION", -1);
    // Comes after the stream is created, as the anchor is completed with it.
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->traceStream);
    return imp.release();
}

// Writes a trace line and nothing more; the fields stay valid until sessionImpFree runs.
void cry___X509SessionImpHalt(cry___X509SessionImp *imp)
{
    PB_ASSERT(imp);
    trStreamTextCstr(imp->traceStream, "[cry___X509SessionImpHalt()]", -1);
}

// Ties a further anchor to the existing stream; here the anchor is required, while at creation it
// may be null.
void cry___X509SessionImpTraceCompleteAnchor(cry___X509SessionImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->traceStream);
}

}  // extern "C"
