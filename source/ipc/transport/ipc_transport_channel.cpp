/* ipcTransportChannel: the owner's handle on a transport channel's implementation. Releasing it
   halts the implementation, which lives on until its process has stopped. */
#include "ipc/transport/ipc_transport_channel_private.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Gives the owner a handle that forwards to a reference-counted implementation, where the queues,
// signals and process live. A create call builds the implementation first and then wraps it. State
// is read from signals the process asserts; payloads come out of its receive queue and messages go
// into its send queue. Freeing the handle halts the process.
struct ipcTransportChannel {
    pbObj obj;
    ipc___TransportChannelImp *imp;
};

namespace {

void transportChannelFree(pbObj *obj)
{
    auto *chan = (ipcTransportChannel *)obj;
    if (!chan->imp) return;
    // Goes before the reference is dropped, and asserts that the process was not halted already.
    ipc___TransportChannelImpHalt(chan->imp);
    pb::replace(&chan->imp, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_TRANSPORT_CHANNEL, ipcTransportChannel, ipcTransportChannel, transportChannelFree, nullptr,
               nullptr);

namespace {

ipcTransportChannel *channelCreate(ipc___TransportChannelImp *adoptedImp)
{
    ipcTransportChannel *chan = ipcTransportChannelCreateObj();
    chan->imp = adoptedImp;
    return chan;
}

// The result is borrowed and holds only while the caller keeps the handle; functions that give an
// object out retain it.
ipc___TransportChannelImp *impOf(ipcTransportChannel *chan)
{
    PB_ASSERT(chan);
    return chan->imp;
}

}  // namespace

extern "C" {

ipcTransportChannel *ipcTransportChannelCreateWithTcpChannel(inTcpChannel *tcpChannel, PB_INT maxFrameSize,
                                                             trAnchor *optionalAnchor)
{
    PB_ASSERT(tcpChannel);
    // The implementation runs its process function once before it returns, so the new channel may
    // already be active or ended.
    return channelCreate(ipc___TransportChannelImpCreate(tcpChannel, nullptr, maxFrameSize, optionalAnchor, nullptr));
}

ipcTransportChannel *ipcTransportChannelCreateWithTlsChannel(insTlsChannel *tlsChannel, PB_INT maxFrameSize,
                                                             trAnchor *optionalAnchor)
{
    PB_ASSERT(tlsChannel);
    return channelCreate(ipc___TransportChannelImpCreate(nullptr, tlsChannel, maxFrameSize, optionalAnchor, nullptr));
}

ipcTransportChannel *ipc___TransportChannelCreateBeside(inTcpChannel *tcpChannel, insTlsChannel *tlsChannel,
                                                        PB_INT maxFrameSize, trAnchor *optionalAnchor,
                                                        pbProcess *beside)
{
    // Null would make the implementation create an ordinary low-priority process instead.
    PB_ASSERT(beside);
    return channelCreate(ipc___TransportChannelImpCreate(tcpChannel, tlsChannel, maxFrameSize, optionalAnchor, beside));
}

pbProcess *ipc___TransportChannelProcess(ipcTransportChannel *chan) { return pb::retain(impOf(chan)->isProcess).release(); }

void ipcTransportChannelTraceCompleteAnchor(ipcTransportChannel *chan, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, impOf(chan)->trs);
}

// Error is asserted before end, so a caller that sees end can read error for the outcome.
PB_BOOL ipcTransportChannelEnd(ipcTransportChannel *chan) { return pbSignalAsserted(impOf(chan)->extEndSignal); }

void ipcTransportChannelEndAddSignalable(ipcTransportChannel *chan, pbSignalable *signalable)
{
    pbSignalAddSignalable(impOf(chan)->extEndSignal, signalable);
}

void ipcTransportChannelEndDelSignalable(ipcTransportChannel *chan, pbSignalable *signalable)
{
    pbSignalDelSignalable(impOf(chan)->extEndSignal, signalable);
}

PB_BOOL ipcTransportChannelError(ipcTransportChannel *chan) { return pbSignalAsserted(impOf(chan)->extErrorSignal); }

void ipcTransportChannelErrorAddSignalable(ipcTransportChannel *chan, pbSignalable *signalable)
{
    pbSignalAddSignalable(impOf(chan)->extErrorSignal, signalable);
}

void ipcTransportChannelErrorDelSignalable(ipcTransportChannel *chan, pbSignalable *signalable)
{
    pbSignalDelSignalable(impOf(chan)->extErrorSignal, signalable);
}

PB_BOOL ipcTransportChannelActive(ipcTransportChannel *chan) { return pbSignalAsserted(impOf(chan)->extActiveSignal); }

void ipcTransportChannelActiveAddSignalable(ipcTransportChannel *chan, pbSignalable *signalable)
{
    pbSignalAddSignalable(impOf(chan)->extActiveSignal, signalable);
}

void ipcTransportChannelActiveDelSignalable(ipcTransportChannel *chan, pbSignalable *signalable)
{
    pbSignalDelSignalable(impOf(chan)->extActiveSignal, signalable);
}

// The payload's reference passes to the caller. Payloads queued before the end can still be taken
// after it; taking one may restart reading that a full queue had stopped.
pbBuffer *ipcTransportChannelReceive(ipcTransportChannel *chan) { return ipc___TransportChannelImpReceive(impOf(chan)); }

void ipcTransportChannelReceiveAddAlertable(ipcTransportChannel *chan, pbAlertable *alertable)
{
    pbAlertAddAlertable(impOf(chan)->extReceiveAlert, alertable);
}

void ipcTransportChannelReceiveDelAlertable(ipcTransportChannel *chan, pbAlertable *alertable)
{
    pbAlertDelAlertable(impOf(chan)->extReceiveAlert, alertable);
}

void ipcTransportChannelSend(ipcTransportChannel *chan, pbBuffer *frame, PB_BOOL suppressTrace)
{
    // The queue retains the buffer. An idle active channel starts writing it within this call.
    ipc___TransportChannelImpSend(impOf(chan), frame, nullptr, suppressTrace);
}

// Sends head and tail as one frame. A head of 10 bytes and a tail of 300 make a payload of 310:
// one count byte, two length bytes and the payload, 313 bytes in all.
void ipc___TransportChannelSendParts(ipcTransportChannel *chan, pbBuffer *head, pbBuffer *tail, PB_BOOL suppressTrace)
{
    PB_ASSERT(tail);
    ipc___TransportChannelImpSend(impOf(chan), head, tail, suppressTrace);
}

// While held, a send only queues; the release starts the writing if the channel was idle. Holds do
// not nest: a second one fails an assertion.
void ipc___TransportChannelSendHold(ipcTransportChannel *chan) { ipc___TransportChannelImpSendHold(impOf(chan)); }

void ipc___TransportChannelSendRelease(ipcTransportChannel *chan) { ipc___TransportChannelImpSendRelease(impOf(chan)); }

inTcpChannel *ipc___TransportChannelTcpChannel(ipcTransportChannel *chan)
{
    // Null on a TLS channel, otherwise a new reference.
    return pb::retain(impOf(chan)->fixTcpChannel).release();
}

insTlsChannel *ipc___TransportChannelTlsChannel(ipcTransportChannel *chan)
{
    return pb::retain(impOf(chan)->fixTlsChannel).release();
}

PB_INT ipc___TransportChannelSendPending(ipcTransportChannel *chan)
{
    // Also unsets the progress alert, so read the count before waiting: bytes taken later set it
    // again. Frame headers and bytes the TLS channel still holds are counted.
    return ipc___TransportChannelImpSendPending(impOf(chan));
}

void ipc___TransportChannelSendProgressAddAlertable(ipcTransportChannel *chan, pbAlertable *alertable)
{
    pbAlertAddAlertable(impOf(chan)->extSendProgressAlert, alertable);
}

void ipc___TransportChannelSendProgressDelAlertable(ipcTransportChannel *chan, pbAlertable *alertable)
{
    pbAlertDelAlertable(impOf(chan)->extSendProgressAlert, alertable);
}

void ipc___TransportChannelReceiveQueued(ipcTransportChannel *chan, PB_INT *payloads, PB_INT *bytes)
{
    ipc___TransportChannelImp *imp = impOf(chan);
    // One lock covers both reads so that they agree; the payload count takes none itself.
    pb::MonitorGuard guard(imp->monitor);
    if (payloads) *payloads = (PB_INT)ipc___TransportChannelImpQueuedPayloads(imp);
    if (bytes) *bytes = imp->intReceiveQueuedBytes;
}

PB_INT ipc___TransportChannelEndReason(ipcTransportChannel *chan)
{
    ipc___TransportChannelImp *imp = impOf(chan);
    pb::MonitorGuard guard(imp->monitor);
    return imp->extEndReason;
}

}  // extern "C"
