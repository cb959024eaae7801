/* The public DTLS channel: the session, its implementation and the association's; freeing it
   asks the association to close. */
#include "ins/dtls/ins_dtls_channel_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Wraps one association behind the public channel type and forwards the calls to its
// implementation, which does its own locking. The handle holds references to the session and the
// association, so both outlive it. Getters that return objects hand the caller a reference of its
// own, and the Has functions build on that by fetching the object, releasing it and reporting
// whether it was there. A channel is made either from an association that exists already or by
// starting a client association first.
struct insDtlsChannel {
    pbObj obj;
    insDtlsSession *session;
    ins___DtlsSessionImp *sessionImp;
    ins___DtlsChannelImp *imp;
};

namespace {

// Terminating comes first, while the reference to the association is still held. It only asks for
// the close, so the free does not wait for the peer. The test lets an object without an
// association be freed too.
void channelFree(pbObj *obj)
{
    auto *channel = (insDtlsChannel *)obj;
    if (channel->imp) ins___DtlsChannelImpTerminate(channel->imp);
    pb::replace(&channel->imp, nullptr);
    pb::replace(&channel->sessionImp, nullptr);
    pb::replace(&channel->session, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(ins, INS_DTLS_CHANNEL, insDtlsChannel, insDtlsChannel, channelFree, nullptr, nullptr);

extern "C" {

// Takes references of its own on session and imp, and the caller keeps its own.
// ins___DtlsSessionImpOf already returns a reference, so that one is stored without a further
// retain.
insDtlsChannel *ins___DtlsChannelCreate(insDtlsSession *session, ins___DtlsChannelImp *imp)
{
    PB_ASSERT(session);
    PB_ASSERT(imp);
    insDtlsChannel *channel = insDtlsChannelCreateObj();
    channel->session = insDtlsSessionRetain(session);
    channel->sessionImp = ins___DtlsSessionImpOf(session);
    channel->imp = ins___DtlsChannelImpRetain(imp);
    return channel;
}

// The null SSL object makes the implementation a client. The local reference to it ends with this
// function, and the one ins___DtlsChannelCreate took stays.
insDtlsChannel *insDtlsChannelTryCreate(insDtlsSession *session, insPolicy *optionalPolicy,
                                        inUdpAddress *remoteAddress, trAnchor *optionalAnchor)
{
    PB_ASSERT(session);
    PB_ASSERT(remoteAddress);
    auto sessionImp = pb::adopt(ins___DtlsSessionImpOf(session));
    auto imp = pb::adopt(
        ins___DtlsChannelImpTryCreate(sessionImp.get(), optionalPolicy, remoteAddress, nullptr, optionalAnchor));
    return imp ? ins___DtlsChannelCreate(session, imp.get()) : nullptr;
}

insDtlsSession *insDtlsChannelSession(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    return insDtlsSessionRetain(channel->session);
}

void insDtlsChannelTraceCompleteAnchor(insDtlsChannel *channel, trAnchor *anchor)
{
    PB_ASSERT(channel);
    ins___DtlsChannelImpTraceCompleteAnchor(channel->imp, anchor);
}

PB_INT insDtlsChannelMode(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    return ins___DtlsChannelImpMode(channel->imp);
}

insPolicy *insDtlsChannelPolicy(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    return ins___DtlsChannelImpPolicy(channel->imp);
}

inUdpAddress *insDtlsChannelRemoteAddress(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    return ins___DtlsChannelImpRemoteAddress(channel->imp);
}

// True after a failure as well as after an orderly close; insDtlsChannelError tells the two apart.
PB_BOOL insDtlsChannelEnd(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    return ins___DtlsChannelImpEnd(channel->imp);
}

void insDtlsChannelEndAddSignalable(insDtlsChannel *channel, pbSignalable *signalable)
{
    PB_ASSERT(channel);
    ins___DtlsChannelImpEndAddSignalable(channel->imp, signalable);
}

void insDtlsChannelEndDelSignalable(insDtlsChannel *channel, pbSignalable *signalable)
{
    PB_ASSERT(channel);
    ins___DtlsChannelImpEndDelSignalable(channel->imp, signalable);
}

// Meaningful only after an error: an orderly close leaves the reason at its initial value.
PB_INT ins___DtlsChannelEndReason(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    return ins___DtlsChannelImpEndReason(channel->imp);
}

PB_BOOL insDtlsChannelError(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    return ins___DtlsChannelImpError(channel->imp);
}

void insDtlsChannelErrorAddSignalable(insDtlsChannel *channel, pbSignalable *signalable)
{
    PB_ASSERT(channel);
    ins___DtlsChannelImpErrorAddSignalable(channel->imp, signalable);
}

void insDtlsChannelErrorDelSignalable(insDtlsChannel *channel, pbSignalable *signalable)
{
    PB_ASSERT(channel);
    ins___DtlsChannelImpErrorDelSignalable(channel->imp, signalable);
}

// Stays true after the end or an error, so it does not show by itself that data can still flow.
PB_BOOL insDtlsChannelActive(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    return ins___DtlsChannelImpActive(channel->imp);
}

void insDtlsChannelActiveAddSignalable(insDtlsChannel *channel, pbSignalable *signalable)
{
    PB_ASSERT(channel);
    ins___DtlsChannelImpActiveAddSignalable(channel->imp, signalable);
}

void insDtlsChannelActiveDelSignalable(insDtlsChannel *channel, pbSignalable *signalable)
{
    PB_ASSERT(channel);
    ins___DtlsChannelImpActiveDelSignalable(channel->imp, signalable);
}

// A registration covers one change, because the signal is replaced when it is asserted. Register
// again after each change, before reading the state, so that a change in between is not missed.
void insDtlsChannelUpdateAddSignalable(insDtlsChannel *channel, pbSignalable *signalable)
{
    PB_ASSERT(channel);
    ins___DtlsChannelImpUpdateAddSignalable(channel->imp, signalable);
}

void insDtlsChannelUpdateDelSignalable(insDtlsChannel *channel, pbSignalable *signalable)
{
    PB_ASSERT(channel);
    ins___DtlsChannelImpUpdateDelSignalable(channel->imp, signalable);
}

// Set as soon as the handshake is over, before validation has ended, so a certificate here is not
// yet an accepted one.
cryX509Certificate *insDtlsChannelPeerCertificate(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    return ins___DtlsChannelImpPeerCertificate(channel->imp);
}

// Can be null while the peer certificate is set, as with a resumed session that brings no chain.
cryX509Certificates *insDtlsChannelVerifiedCertificateChain(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    return ins___DtlsChannelImpVerifiedCertificateChain(channel->imp);
}

PB_BOOL insDtlsChannelSessionReused(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    return ins___DtlsChannelImpSessionReused(channel->imp);
}

insDtlsSrtpSetup *insDtlsChannelDtlsSrtpSetup(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    return ins___DtlsChannelImpDtlsSrtpSetup(channel->imp);
}

PB_BOOL insDtlsChannelCheckSans(insDtlsChannel *channel, cryX509Sans *sans)
{
    PB_ASSERT(channel);
    return ins___DtlsChannelImpCheckSans(channel->imp, sans);
}

// Only queues the buffer and wakes the process; what OpenSSL makes of it shows later, through the
// signals.
void insDtlsChannelSend(insDtlsChannel *channel, pbBuffer *buffer)
{
    PB_ASSERT(channel);
    ins___DtlsChannelImpSend(channel->imp, buffer);
}

// Null means that nothing waits at the moment, not that the channel has ended. The caller owns the
// buffer returned.
pbBuffer *insDtlsChannelReceive(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    return ins___DtlsChannelImpReceive(channel->imp);
}

void insDtlsChannelReceiveAddAlertable(insDtlsChannel *channel, pbAlertable *alertable)
{
    PB_ASSERT(channel);
    ins___DtlsChannelImpReceiveAddAlertable(channel->imp, alertable);
}

void insDtlsChannelReceiveDelAlertable(insDtlsChannel *channel, pbAlertable *alertable)
{
    PB_ASSERT(channel);
    ins___DtlsChannelImpReceiveDelAlertable(channel->imp, alertable);
}

void insDtlsChannelTerminate(insDtlsChannel *channel)
{
    PB_ASSERT(channel);
    ins___DtlsChannelImpTerminate(channel->imp);
}

// The getter returns a reference, which adopt releases once it has been tested. The getter also
// asserts the channel.
PB_BOOL insDtlsChannelHasPolicy(insDtlsChannel *channel)
{
    return PB_BOOL_FROM(pb::adopt(insDtlsChannelPolicy(channel)));
}

PB_BOOL insDtlsChannelHasPeerCertificate(insDtlsChannel *channel)
{
    return PB_BOOL_FROM(pb::adopt(insDtlsChannelPeerCertificate(channel)));
}

PB_BOOL insDtlsChannelHasVerifiedCertificateChain(insDtlsChannel *channel)
{
    return PB_BOOL_FROM(pb::adopt(insDtlsChannelVerifiedCertificateChain(channel)));
}

PB_BOOL insDtlsChannelHasDtlsSrtpSetup(insDtlsChannel *channel)
{
    return PB_BOOL_FROM(pb::adopt(insDtlsChannelDtlsSrtpSetup(channel)));
}

}  // extern "C"
