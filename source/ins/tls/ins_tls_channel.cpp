/* insTlsChannel: the user's handle on a TLS channel's implementation. Releasing it terminates the
   implementation, which lives on while its handshake process still holds it. */
#include "ins/tls/ins_tls_channel_imp_private.h"
#include "pb/runtime/pb_ref.h"

// Forwards the public channel calls to one implementation object, whose reference the handle holds
// from channelCreate until channelFree. Access falls into three groups: fields fixed at creation
// are read without a lock, the handshake's results and the TCP channel are read under the
// implementation's monitor, and signals and alerts are reached directly. Object getters built on
// fixed and guarded return new references, which the caller has to release. Sending, receiving and
// terminating are left wholly to the implementation, and a caller waits on the signals and alerts
// between such calls.
struct insTlsChannel {
    pbObj obj;
    ins___TlsChannelImp *imp;
};

namespace {

void channelFree(pbObj *obj)
{
    auto *chan = (insTlsChannel *)obj;
    // An object freed before channelCreate has set imp has nothing to terminate.
    if (!chan->imp) return;
    // Termination comes before the reference is dropped, since that reference may be the last one
    // and imp is null afterwards.
    ins___TlsChannelImpTerminateReleased(chan->imp);
    pb::replace(&chan->imp, nullptr);
}

/* A field fixed at creation, as a new reference. */
template <class T>
T *fixed(insTlsChannel *chan, T *ins___TlsChannelImp::*field)
{
    PB_ASSERT(chan);
    // Only for fields that are not written after creation: without the monitor, another thread
    // could replace a changing field and free its object between the read and the retain.
    // release() hands the new reference to the caller.
    return pb::retain(chan->imp->*field).release();
}

/* A field the handshake writes, read under the monitor, as a new reference. */
template <class T>
T *guarded(insTlsChannel *chan, T *ins___TlsChannelImp::*field)
{
    PB_ASSERT(chan);
    // Covers the read and the retain together, so the handshake cannot replace the field and drop
    // its last reference in between. The guard is left only after the return value has been made.
    pb::MonitorGuard guard(chan->imp->monitor);
    return pb::retain(chan->imp->*field).release();
}

// A snapshot: the field may be written as soon as the monitor is free again, so a PB_FALSE here
// does not rule out that a getter called next finds an object.
template <class T>
PB_BOOL present(insTlsChannel *chan, T *ins___TlsChannelImp::*field)
{
    PB_ASSERT(chan);
    pb::MonitorGuard guard(chan->imp->monitor);
    return chan->imp->*field ? PB_TRUE : PB_FALSE;
}

}  // namespace

PB_TYPE_DEFINE(ins, INS_TLS_CHANNEL, insTlsChannel, insTlsChannel, channelFree, nullptr, nullptr);

namespace {

// Takes over the caller's reference to the implementation without retaining it. A null from a
// failed creation passes straight through, so no handle ever stands without an implementation.
insTlsChannel *channelCreate(ins___TlsChannelImp *adoptedImp)
{
    if (!adoptedImp) return nullptr;
    insTlsChannel *chan = insTlsChannelCreateObj();
    chan->imp = adoptedImp;
    return chan;
}

}  // namespace

extern "C" {

insTlsChannel *insTlsChannelTryCreate(insStack *stack, insPolicy *optionalPolicy, inStack *inStack,
                                      inQosStack *optionalQosStack, inMapStack *optionalMapStack,
                                      inFilter *optionalFilter, PB_INT optionalLocalPort, inTcpAddress *remoteAddress,
                                      PB_INT tcpFlags, trAnchor *optionalAnchor)
{
    return channelCreate(ins___TlsChannelImpTryCreate(stack, optionalPolicy, inStack, optionalQosStack,
                                                      optionalMapStack, optionalFilter, optionalLocalPort,
                                                      remoteAddress, tcpFlags, optionalAnchor));
}

insTlsChannel *insTlsChannelTryCreateWithTcpChannel(insStack *stack, PB_INT mode, insPolicy *optionalPolicy,
                                                    inTcpChannel *tcpChannel, trAnchor *optionalAnchor)
{
    return channelCreate(
        ins___TlsChannelImpTryCreateWithTcpChannel(stack, mode, optionalPolicy, tcpChannel, optionalAnchor));
}

void insTlsChannelTraceCompleteAnchor(insTlsChannel *chan, trAnchor *anchor)
{
    PB_ASSERT(chan);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, chan->imp->trs);
}

insStack *insTlsChannelStack(insTlsChannel *chan) { return fixed(chan, &ins___TlsChannelImp::stack); }
struct insStackOptions *insTlsChannelOptions(insTlsChannel *chan) { return fixed(chan, &ins___TlsChannelImp::options); }

cryX509Session *ins___TlsChannelCryX509Session(insTlsChannel *chan)
{
    return fixed(chan, &ins___TlsChannelImp::session);
}

PB_INT insTlsChannelMode(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    return chan->imp->mode;
}

insPolicy *insTlsChannelPolicy(insTlsChannel *chan) { return fixed(chan, &ins___TlsChannelImp::policy); }

// Reads the field directly and not through present: the policy is fixed at creation, so the
// monitor is not needed. The same holds for the QoS stack, the map stack and the filter below.
PB_BOOL insTlsChannelHasPolicy(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    return chan->imp->policy ? PB_TRUE : PB_FALSE;
}

inStack *insTlsChannelInStack(insTlsChannel *chan) { return fixed(chan, &ins___TlsChannelImp::inStack); }
inQosStack *insTlsChannelQosStack(insTlsChannel *chan) { return fixed(chan, &ins___TlsChannelImp::qosStack); }

PB_BOOL insTlsChannelHasQosStack(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    return chan->imp->qosStack ? PB_TRUE : PB_FALSE;
}

inMapStack *insTlsChannelMapStack(insTlsChannel *chan) { return fixed(chan, &ins___TlsChannelImp::mapStack); }

PB_BOOL insTlsChannelHasMapStack(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    return chan->imp->mapStack ? PB_TRUE : PB_FALSE;
}

inFilter *insTlsChannelFilter(insTlsChannel *chan) { return fixed(chan, &ins___TlsChannelImp::filter); }

PB_BOOL insTlsChannelHasFilter(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    return chan->imp->filter ? PB_TRUE : PB_FALSE;
}

// The address fixed at creation; the one seen after mapping comes from
// insTlsChannelMappedLocalAddress, which asks the TCP channel.
inTcpAddress *insTlsChannelLocalAddress(insTlsChannel *chan) { return fixed(chan, &ins___TlsChannelImp::localAddress); }
inTcpAddress *insTlsChannelRemoteAddress(insTlsChannel *chan)
{
    return fixed(chan, &ins___TlsChannelImp::remoteAddress);
}

PB_INT insTlsChannelTcpFlags(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    return chan->imp->tcpFlags;
}

PB_BOOL insTlsChannelEnd(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    return pbSignalAsserted(chan->imp->extEndSignal);
}

void insTlsChannelEndAddSignalable(insTlsChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    pbSignalAddSignalable(chan->imp->extEndSignal, signalable);
}

void insTlsChannelEndDelSignalable(insTlsChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    pbSignalDelSignalable(chan->imp->extEndSignal, signalable);
}

PB_BOOL insTlsChannelError(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    return pbSignalAsserted(chan->imp->extErrorSignal);
}

// A plain number, hence the monitor, while the end and error tests read signals without it. Two
// separate calls are no common snapshot: the channel may end between asking for the reason and
// asking for the signal.
PB_INT ins___TlsChannelEndReason(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    pb::MonitorGuard guard(chan->imp->monitor);
    return chan->imp->endReason;
}

void insTlsChannelErrorAddSignalable(insTlsChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    pbSignalAddSignalable(chan->imp->extErrorSignal, signalable);
}

void insTlsChannelErrorDelSignalable(insTlsChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    pbSignalDelSignalable(chan->imp->extErrorSignal, signalable);
}

/* The TCP channel goes when the data transfer ends; then the channel is no longer mapped. */
PB_BOOL insTlsChannelMapped(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    pb::MonitorGuard guard(chan->imp->monitor);
    // The TCP channel is used without a reference of its own, so the monitor stays held over the
    // call; otherwise the end of the data transfer could release it meanwhile.
    return chan->imp->tcpChannel ? inTcpChannelMapped(chan->imp->tcpChannel) : PB_FALSE;
}

void insTlsChannelMappedAddSignalable(insTlsChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(chan->imp->monitor);
    // Once the TCP channel is gone nothing is registered and the caller is not told. A waiter
    // should therefore watch the end signal too, or it may wait for a mapping that cannot come.
    if (chan->imp->tcpChannel) inTcpChannelMappedAddSignalable(chan->imp->tcpChannel, signalable);
}

void insTlsChannelMappedDelSignalable(insTlsChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(chan->imp->monitor);
    // Does nothing once the TCP channel is gone, as the registration was held there and not in
    // this handle.
    if (chan->imp->tcpChannel) inTcpChannelMappedDelSignalable(chan->imp->tcpChannel, signalable);
}

inTcpAddress *insTlsChannelMappedLocalAddress(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    pb::MonitorGuard guard(chan->imp->monitor);
    // The monitor is free between two calls, so even after insTlsChannelMapped has answered
    // PB_TRUE the result here may be null and has to be tested.
    return chan->imp->tcpChannel ? inTcpChannelMappedLocalAddress(chan->imp->tcpChannel) : nullptr;
}

PB_BOOL insTlsChannelActive(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    return pbSignalAsserted(chan->imp->extActiveSignal);
}

void insTlsChannelActiveAddSignalable(insTlsChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    pbSignalAddSignalable(chan->imp->extActiveSignal, signalable);
}

void insTlsChannelActiveDelSignalable(insTlsChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    pbSignalDelSignalable(chan->imp->extActiveSignal, signalable);
}

// Tells only that the identity changed. The channel keeps the session it was created with, and
// ins___TlsChannelCryX509Session goes on returning that one, so a new identity takes effect on a
// new channel.
PB_BOOL insTlsChannelIdentityChanged(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    return pbSignalAsserted(chan->imp->extIdentityChangedSignal);
}

void insTlsChannelIdentityChangedAddSignalable(insTlsChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    pbSignalAddSignalable(chan->imp->extIdentityChangedSignal, signalable);
}

void insTlsChannelIdentityChangedDelSignalable(insTlsChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    pbSignalDelSignalable(chan->imp->extIdentityChangedSignal, signalable);
}

// Kept apart from the identity signal, so a user can react to changed trust without treating it as
// a changed certificate of its own.
PB_BOOL insTlsChannelTrustChanged(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    return pbSignalAsserted(chan->imp->extTrustChangedSignal);
}

void insTlsChannelTrustChangedAddSignalable(insTlsChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    pbSignalAddSignalable(chan->imp->extTrustChangedSignal, signalable);
}

void insTlsChannelTrustChangedDelSignalable(insTlsChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    pbSignalDelSignalable(chan->imp->extTrustChangedSignal, signalable);
}

// An alert belongs to the send loop: when insTlsChannelSend takes fewer bytes than offered, the
// caller waits for it and then offers the rest.
void insTlsChannelSendAddAlertable(insTlsChannel *chan, pbAlertable *alertable)
{
    PB_ASSERT(chan);
    pbAlertAddAlertable(chan->imp->sendAlert, alertable);
}

void insTlsChannelSendDelAlertable(insTlsChannel *chan, pbAlertable *alertable)
{
    PB_ASSERT(chan);
    pbAlertDelAlertable(chan->imp->sendAlert, alertable);
}

void insTlsChannelReceiveAddAlertable(insTlsChannel *chan, pbAlertable *alertable)
{
    PB_ASSERT(chan);
    pbAlertAddAlertable(chan->imp->receiveAlert, alertable);
}

void insTlsChannelReceiveDelAlertable(insTlsChannel *chan, pbAlertable *alertable)
{
    PB_ASSERT(chan);
    pbAlertDelAlertable(chan->imp->receiveAlert, alertable);
}

// Having a certificate is no proof that the peer was accepted; insTlsChannelCheckSans is the call
// that asks the validator.
cryX509Certificate *insTlsChannelPeerCertificate(insTlsChannel *chan)
{
    return guarded(chan, &ins___TlsChannelImp::extPeerCertificate);
}

PB_BOOL insTlsChannelHasPeerCertificate(insTlsChannel *chan)
{
    return present(chan, &ins___TlsChannelImp::extPeerCertificate);
}

cryX509Certificates *insTlsChannelPeerCertificateChain(insTlsChannel *chan)
{
    return guarded(chan, &ins___TlsChannelImp::extPeerCertificateChain);
}

PB_BOOL insTlsChannelHasPeerCertificateChain(insTlsChannel *chan)
{
    return present(chan, &ins___TlsChannelImp::extPeerCertificateChain);
}

// Can differ from the chain the peer sent: for a leaf and an intermediate received, OpenSSL may
// add the root from the local trust store, giving three certificates.
cryX509Certificates *insTlsChannelVerifiedCertificateChain(insTlsChannel *chan)
{
    return guarded(chan, &ins___TlsChannelImp::extVerifiedCertificateChain);
}

PB_BOOL insTlsChannelHasVerifiedCertificateChain(insTlsChannel *chan)
{
    return present(chan, &ins___TlsChannelImp::extVerifiedCertificateChain);
}

PB_BOOL insTlsChannelSessionReused(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    pb::MonitorGuard guard(chan->imp->monitor);
    return chan->imp->extSessionReused ? PB_TRUE : PB_FALSE;
}

/* No peer certificate, a failed channel or one still in its handshake stands for nobody. */
PB_BOOL insTlsChannelCheckSans(insTlsChannel *chan, cryX509Sans *sans)
{
    PB_ASSERT(chan);
    PB_ASSERT(sans);
    ins___TlsChannelImp *imp = chan->imp;
    // Held to the end, so that the tests and the validator's answer all speak of the same state.
    pb::MonitorGuard guard(imp->monitor);
    // The active signal alone is not enough, because an error asserts it as well; a failed channel
    // would pass the first test and is stopped by the second. The end signal is not consulted, so
    // an orderly end does not by itself turn the answer to PB_FALSE.
    if (!pbSignalAsserted(imp->extActiveSignal) || pbSignalAsserted(imp->extErrorSignal)) return PB_FALSE;
    // The null test must come first, as the other two use the validator. One that is still running
    // has no verdict yet and counts as a refusal, just like one that failed.
    if (!imp->validator || !cryX509ValidatorEnd(imp->validator) || cryX509ValidatorError(imp->validator))
        return PB_FALSE;
    return cryX509ValidatorCheckSans(imp->validator, sans);
}

// The caller moves byteOffset on by the result and lowers byteCount by it. A buffer of 40000 bytes
// takes at least three calls: 16384, 16384 and 7232 bytes if each takes all it can, more if one
// takes less.
PB_INT insTlsChannelSend(insTlsChannel *chan, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount)
{
    return ins___TlsChannelSend(chan, buf, byteOffset, byteCount, PB_FALSE);
}

PB_INT ins___TlsChannelSend(insTlsChannel *chan, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount,
                            PB_BOOL suppressTrace)
{
    PB_ASSERT(chan);
    return ins___TlsChannelImpSend(chan->imp, buf, byteOffset, byteCount, suppressTrace);
}

PB_INT ins___TlsChannelSendPending(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    return ins___TlsChannelImpSendPending(chan->imp);
}

// The receive alert is set by the end of the channel as well as by data, so a result of 0 calls
// for a look at insTlsChannelEnd before waiting again. With a limit of 1000, whatever lies beyond
// the first 1000 bytes needs another call.
PB_INT insTlsChannelReceive(insTlsChannel *chan, pbBuffer **buf, PB_INT optionalMaxByteCount)
{
    PB_ASSERT(chan);
    return ins___TlsChannelImpReceive(chan->imp, buf, optionalMaxByteCount);
}

// Writes into the caller's memory instead of a pbBuffer, so bytes must have room for maxByteCount
// bytes.
PB_INT ins___TlsChannelReceiveBytes(insTlsChannel *chan, uint8_t *bytes, PB_INT maxByteCount)
{
    PB_ASSERT(chan);
    return ins___TlsChannelImpReceiveBytes(chan->imp, bytes, maxByteCount);
}

// The handle keeps its implementation, so signals and peer data can still be read afterwards.
// channelFree later calls ins___TlsChannelImpTerminateReleased all the same, so the implementation
// has to accept being terminated twice.
void insTlsChannelTerminate(insTlsChannel *chan)
{
    PB_ASSERT(chan);
    ins___TlsChannelImpTerminate(chan->imp);
}

}  // extern "C"
