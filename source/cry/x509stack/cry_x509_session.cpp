/* The X.509 session handle: its stack and its implementation, read without locks (immutable). */
#include "cry/x509stack/cry_x509_session.h"

#include "cry/cry_private.h"
#include "cry/x509stack/cry_x509_session_private.h"
#include "cry/x509stack/cry_x509_stack_private.h"
#include "pb/runtime/pb_closure.h"

// Wraps one implementation object and a reference to the stack it came from. Creation retains the
// stack, then has it build the implementation, which the closure keeps together with its halt
// function. The accessors reach it through sessionImp and read fields set once at creation; what
// changes later is the state of the two signals. Object getters hand out a new reference, while
// the OpenSSL store is only lent.
struct cryX509Session {
    pbObj obj;
    pb::Closure<cry___X509SessionImp> imp;
    cryX509Stack *stack;
};

namespace {

// The implementation goes first, while the stack is still held, in reverse of the creation order.
// The cast relies on obj being the first member.
void sessionFree(pbObj *obj)
{
    auto *session = (cryX509Session *)obj;
    session->imp.clear();
    pb::replace(&session->stack, nullptr);
}

// Carries the null check for the accessors. The result is borrowed and lasts as long as the
// session holds it.
cry___X509SessionImp *sessionImp(cryX509Session *session)
{
    PB_ASSERT(session);
    return session->imp.get();
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_SESSION, cryX509Session, cryX509Session, sessionFree, nullptr, nullptr);

extern "C" {

cryX509Session *cryX509SessionCreate(cryX509Stack *stack, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    auto session = pb::adopt(cryX509SessionCreateObj());
    session->stack = cryX509StackRetain(stack);
    // The closure takes over the reference the stack returns, so no retain is added here.
    session->imp.adopt(cry___X509StackCreateSessionImp(stack, optionalAnchor), cry___X509SessionImpHalt);
    return session.release();
}

void cryX509SessionTraceCompleteAnchor(cryX509Session *session, trAnchor *anchor)
{
    cry___X509SessionImpTraceCompleteAnchor(sessionImp(session), anchor);
}

cryX509Stack *cryX509SessionStack(cryX509Session *session)
{
    // Called for its assert on the session alone; the result is not needed.
    sessionImp(session);
    return cryX509StackRetain(session->stack);
}

struct cryX509StackOptions *cryX509SessionOptions(cryX509Session *session)
{
    return cryX509StackOptionsRetain(sessionImp(session)->options);
}

cryX509Identity *cryX509SessionIdentity(cryX509Session *session)
{
    // The identity may be null, hence cry::retained; options and trusted certificates are asserted
    // at creation and take the plain retain.
    return cry::retained(sessionImp(session)->identity);
}

PB_BOOL cryX509SessionHasIdentity(cryX509Session *session) { return PB_BOOL_FROM(sessionImp(session)->identity); }

cryX509Certificates *cryX509SessionTrustedCertificates(cryX509Session *session)
{
    return cryX509CertificatesRetain(sessionImp(session)->trustedCertificates);
}

cryX509Sans *cryX509SessionTrustedSans(cryX509Session *session)
{
    return cry::retained(sessionImp(session)->trustedSans);
}

PB_BOOL cryX509SessionIdentityChanged(cryX509Session *session)
{
    // Asks the session's own signal, which cry___X509SessionImpCreate chained to the stack's.
    return pbSignalAsserted(sessionImp(session)->identityChangedSignal);
}

void cryX509SessionIdentityChangedAddSignalable(cryX509Session *session, pbSignalable *signalable)
{
    pbSignalAddSignalable(sessionImp(session)->identityChangedSignal, signalable);
}

void cryX509SessionIdentityChangedDelSignalable(cryX509Session *session, pbSignalable *signalable)
{
    pbSignalDelSignalable(sessionImp(session)->identityChangedSignal, signalable);
}

PB_BOOL cryX509SessionTrustChanged(cryX509Session *session)
{
    // A separate signal from the identity's: a user who depends on both must check and register on
    // both.
    return pbSignalAsserted(sessionImp(session)->trustChangedSignal);
}

void cryX509SessionTrustChangedAddSignalable(cryX509Session *session, pbSignalable *signalable)
{
    pbSignalAddSignalable(sessionImp(session)->trustChangedSignal, signalable);
}

void cryX509SessionTrustChangedDelSignalable(cryX509Session *session, pbSignalable *signalable)
{
    pbSignalDelSignalable(sessionImp(session)->trustChangedSignal, signalable);
}

// Takes no X509_STORE_up_ref: the pointer leans on the reference that the implementation holds and
// sessionImpFree gives back.
X509_STORE *cry___X509SessionPeekOpensslX509Store(cryX509Session *session) { return sessionImp(session)->intX509Store; }

}  // extern "C"
