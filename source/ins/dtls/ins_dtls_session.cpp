/* The public DTLS session: one reference to the implementation, halted when the session goes. */
#include "ins/dtls/ins_dtls_channel_private.h"
#include "ins/dtls/ins_dtls_session_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Puts a reference-counted handle in front of a DTLS session implementation, which holds the
// session's state and does its work. Both create functions build an implementation and pass it to
// wrap, which starts it on either a UDP channel or an io and then stores it in a new handle. Later
// calls assert the handle and forward to that implementation, while listening also wraps an
// association it hands out in a channel tied to this session. Freeing the handle halts the
// implementation before letting go of it.
struct insDtlsSession {
    pbObj obj;
    ins___DtlsSessionImp *imp;
};

namespace {

void sessionFree(pbObj *obj)
{
    auto *session = (insDtlsSession *)obj;
    // Halting must come before the release: a reference handed out by ins___DtlsSessionImpOf can
    // keep the implementation alive beyond this session, so dropping ours would not by itself stop
    // it.
    if (session->imp) ins___DtlsSessionImpHalt(session->imp);
    pb::replace(&session->imp, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(ins, INS_DTLS_SESSION, insDtlsSession, insDtlsSession, sessionFree, nullptr, nullptr);

namespace {

// Takes over the caller's reference to imp. The callers pass exactly one of udpChannel and io, the
// other being null.
insDtlsSession *wrap(ins___DtlsSessionImp *imp, inUdpChannel *udpChannel, insDtlsIo *io)
{
    // A failed creation arrives here as null and goes back to the user as null, before anything is
    // started.
    if (!imp) return nullptr;
    ins::dtls::sessionImpStart(imp, udpChannel, io);
    insDtlsSession *session = insDtlsSessionCreateObj();
    // The reference moves into the session without a retain; sessionFree gives it up.
    session->imp = imp;
    return session;
}

}  // namespace

extern "C" {

insDtlsSession *insDtlsSessionTryCreateWithUdpChannel(insStack *stack, PB_INT flags, inUdpChannel *udpChannel,
                                                      insDtlsSrtpOptions *optionalSrtpOptions,
                                                      trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(udpChannel);
    // The stack is taken from the channel itself, so the two cannot disagree. The getter's
    // reference is held by the adopting pointer until the return, so it outlasts the creation call
    // that borrows it.
    auto inStack = pb::adopt(inUdpChannelStack(udpChannel));
    return wrap(ins::dtls::ins___DtlsSessionImpCreate(stack, flags, inStack.get(), optionalSrtpOptions, optionalAnchor),
                udpChannel, nullptr);
}

// The caller has to name the stack here, because an io is just a pair of queues and has none to
// ask for.
insDtlsSession *insDtlsSessionTryCreateWithIo(insStack *stack, PB_INT flags, inStack *inStack, insDtlsIo *io,
                                              insDtlsSrtpOptions *optionalSrtpOptions, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(inStack);
    PB_ASSERT(io);
    return wrap(ins::dtls::ins___DtlsSessionImpCreate(stack, flags, inStack, optionalSrtpOptions, optionalAnchor),
                nullptr, io);
}

void insDtlsSessionTraceCompleteAnchor(insDtlsSession *session, trAnchor *anchor)
{
    PB_ASSERT(session);
    ins___DtlsSessionImpTraceCompleteAnchor(session->imp, anchor);
}

insStack *insDtlsSessionStack(insDtlsSession *session)
{
    PB_ASSERT(session);
    return ins::dtls::sessionImpStack(session->imp);
}

PB_INT insDtlsSessionFlags(insDtlsSession *session)
{
    PB_ASSERT(session);
    return ins::dtls::sessionImpFlags(session->imp);
}

inStack *insDtlsSessionInStack(insDtlsSession *session)
{
    PB_ASSERT(session);
    return ins::dtls::sessionImpInStack(session->imp);
}

inUdpChannel *insDtlsSessionUdpChannel(insDtlsSession *session)
{
    PB_ASSERT(session);
    return ins::dtls::sessionImpUdpChannel(session->imp);
}

PB_BOOL insDtlsSessionHasUdpChannel(insDtlsSession *session)
{
    // The getter returns a reference of its own; adopting it releases it after the null test,
    // where a bare comparison would leak one per call.
    return PB_BOOL_FROM(pb::adopt(insDtlsSessionUdpChannel(session)));
}

insDtlsIo *insDtlsSessionIo(insDtlsSession *session)
{
    PB_ASSERT(session);
    return ins::dtls::sessionImpIo(session->imp);
}

PB_BOOL insDtlsSessionHasIo(insDtlsSession *session) { return PB_BOOL_FROM(pb::adopt(insDtlsSessionIo(session))); }

insDtlsSrtpOptions *insDtlsSessionDtlsSrtpOptions(insDtlsSession *session)
{
    PB_ASSERT(session);
    return ins___DtlsSessionImpDtlsSrtpOptions(session->imp);
}

// A null session is caught by the assertion inside the getter, so it is not repeated here.
PB_BOOL insDtlsSessionHasDtlsSrtpOptions(insDtlsSession *session)
{
    return PB_BOOL_FROM(pb::adopt(insDtlsSessionDtlsSrtpOptions(session)));
}

cryX509Certificate *insDtlsSessionCertificate(insDtlsSession *session)
{
    PB_ASSERT(session);
    return ins::dtls::sessionImpCertificate(session->imp);
}

PB_BOOL insDtlsSessionHasCertificate(insDtlsSession *session)
{
    return PB_BOOL_FROM(pb::adopt(insDtlsSessionCertificate(session)));
}

PB_BOOL insDtlsSessionEnd(insDtlsSession *session)
{
    PB_ASSERT(session);
    return ins::dtls::sessionImpEnd(session->imp);
}

void insDtlsSessionEndAddSignalable(insDtlsSession *session, pbSignalable *signalable)
{
    PB_ASSERT(session);
    ins::dtls::sessionImpEndAddSignalable(session->imp, signalable);
}

void insDtlsSessionEndDelSignalable(insDtlsSession *session, pbSignalable *signalable)
{
    PB_ASSERT(session);
    ins::dtls::sessionImpEndDelSignalable(session->imp, signalable);
}

insDtlsChannel *insDtlsSessionListen(insDtlsSession *session)
{
    PB_ASSERT(session);
    auto imp = pb::adopt(ins::dtls::sessionImpListen(session->imp));
    // Null from the implementation is passed on rather than wrapped, so callers must test the
    // result. The channel is created from a borrowed imp, as our own reference is released on
    // return.
    return imp ? ins___DtlsChannelCreate(session, imp.get()) : nullptr;
}

void insDtlsSessionListenAddAlertable(insDtlsSession *session, pbAlertable *alertable)
{
    PB_ASSERT(session);
    ins::dtls::sessionImpListenAddAlertable(session->imp, alertable);
}

void insDtlsSessionListenDelAlertable(insDtlsSession *session, pbAlertable *alertable)
{
    PB_ASSERT(session);
    ins::dtls::sessionImpListenDelAlertable(session->imp, alertable);
}

// Unlike freeing, this keeps the reference to the implementation, so the accessors and the end
// signal can still be used afterwards.
void insDtlsSessionTerminate(insDtlsSession *session)
{
    PB_ASSERT(session);
    ins___DtlsSessionImpTerminate(session->imp);
}

// Returns a retained reference which the caller must release. It may outlive the session, but the
// implementation is halted once the session is freed.
ins___DtlsSessionImp *ins___DtlsSessionImpOf(insDtlsSession *session)
{
    PB_ASSERT(session);
    return ins___DtlsSessionImpRetain(session->imp);
}

}  // extern "C"
