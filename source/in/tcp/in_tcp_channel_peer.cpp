/* The TCP channel peer: a fixed table over a closure. Nothing here locks: the table never changes,
   and each implementation guards its own state. */
#include "in/tcp/in_tcp_channel_peer.h"

#include "in/in_private.h"
#include "in/tcp/in_tcp_peer_private.h"
#include "pb/sys/pb_abort.h"

struct inTcpChannelPeer {
    pbObj obj;
    pbObj *closure;
    inTcpChannelPeerHaltFunc haltFunc;
    inTcpChannelPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc;
    inTcpChannelPeerConfigurationFunc configurationFunc;
    inTcpChannelPeerStateFunc endFunc;
    inTcpChannelPeerSignalableFunc endAddSignalableFunc;
    inTcpChannelPeerSignalableFunc endDelSignalableFunc;
    inTcpChannelPeerStateFunc errorFunc;
    inTcpChannelPeerSignalableFunc errorAddSignalableFunc;
    inTcpChannelPeerSignalableFunc errorDelSignalableFunc;
    inTcpChannelPeerStateFunc mappedFunc;
    inTcpChannelPeerSignalableFunc mappedAddSignalableFunc;
    inTcpChannelPeerSignalableFunc mappedDelSignalableFunc;
    inTcpChannelPeerMappedLocalAddressFunc mappedLocalAddressFunc;
    inTcpChannelPeerStateFunc activeFunc;
    inTcpChannelPeerSignalableFunc activeAddSignalableFunc;
    inTcpChannelPeerSignalableFunc activeDelSignalableFunc;
    inTcpChannelPeerSendBytesFunc sendBytesFunc;
    inTcpChannelPeerAlertableFunc sendAddAlertableFunc;
    inTcpChannelPeerAlertableFunc sendDelAlertableFunc;
    inTcpChannelPeerReceiveBytesFunc receiveBytesFunc;
    inTcpChannelPeerAlertableFunc receiveAddAlertableFunc;
    inTcpChannelPeerAlertableFunc receiveDelAlertableFunc;
    inTcpChannelPeerTerminateFunc terminateFunc;
};

namespace {
// Halt before the closure goes, so the implementation stops while its state still exists.
IN___TCP_PEER_FREE(inTcpChannelPeer, channelPeerFree)
}  // namespace

PB_TYPE_DEFINE(in, IN_TCP_CHANNEL_PEER, inTcpChannelPeer, inTcpChannelPeer, channelPeerFree, nullptr, nullptr);

extern "C" {

inTcpChannelPeer *inTcpChannelPeerCreate(
    pbObj *closure, inTcpChannelPeerHaltFunc haltFunc, inTcpChannelPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
    inTcpChannelPeerConfigurationFunc configurationFunc, inTcpChannelPeerStateFunc endFunc,
    inTcpChannelPeerSignalableFunc endAddSignalableFunc, inTcpChannelPeerSignalableFunc endDelSignalableFunc,
    inTcpChannelPeerStateFunc errorFunc, inTcpChannelPeerSignalableFunc errorAddSignalableFunc,
    inTcpChannelPeerSignalableFunc errorDelSignalableFunc, inTcpChannelPeerStateFunc mappedFunc,
    inTcpChannelPeerSignalableFunc mappedAddSignalableFunc, inTcpChannelPeerSignalableFunc mappedDelSignalableFunc,
    inTcpChannelPeerMappedLocalAddressFunc mappedLocalAddressFunc, inTcpChannelPeerStateFunc activeFunc,
    inTcpChannelPeerSignalableFunc activeAddSignalableFunc, inTcpChannelPeerSignalableFunc activeDelSignalableFunc,
    inTcpChannelPeerSendBytesFunc sendBytesFunc, inTcpChannelPeerAlertableFunc sendAddAlertableFunc,
    inTcpChannelPeerAlertableFunc sendDelAlertableFunc, inTcpChannelPeerReceiveBytesFunc receiveBytesFunc,
    inTcpChannelPeerAlertableFunc receiveAddAlertableFunc, inTcpChannelPeerAlertableFunc receiveDelAlertableFunc,
    inTcpChannelPeerTerminateFunc terminateFunc)
{
    PB_ASSERT(haltFunc);
    PB_ASSERT(traceCompleteAnchorFunc);
    PB_ASSERT(configurationFunc);
    PB_ASSERT(endFunc);
    PB_ASSERT(endAddSignalableFunc);
    PB_ASSERT(endDelSignalableFunc);
    PB_ASSERT(errorFunc);
    PB_ASSERT(errorAddSignalableFunc);
    PB_ASSERT(errorDelSignalableFunc);
    PB_ASSERT(mappedFunc);
    PB_ASSERT(mappedAddSignalableFunc);
    PB_ASSERT(mappedDelSignalableFunc);
    PB_ASSERT(mappedLocalAddressFunc);
    PB_ASSERT(activeFunc);
    PB_ASSERT(activeAddSignalableFunc);
    PB_ASSERT(activeDelSignalableFunc);
    PB_ASSERT(sendBytesFunc);
    PB_ASSERT(sendAddAlertableFunc);
    PB_ASSERT(sendDelAlertableFunc);
    PB_ASSERT(receiveBytesFunc);
    PB_ASSERT(receiveAddAlertableFunc);
    PB_ASSERT(receiveDelAlertableFunc);
    PB_ASSERT(terminateFunc);
    inTcpChannelPeer *peer = inTcpChannelPeerCreateObj();
    peer->closure = in::retained(closure);
    peer->haltFunc = haltFunc;
    peer->traceCompleteAnchorFunc = traceCompleteAnchorFunc;
    peer->configurationFunc = configurationFunc;
    peer->endFunc = endFunc;
    peer->endAddSignalableFunc = endAddSignalableFunc;
    peer->endDelSignalableFunc = endDelSignalableFunc;
    peer->errorFunc = errorFunc;
    peer->errorAddSignalableFunc = errorAddSignalableFunc;
    peer->errorDelSignalableFunc = errorDelSignalableFunc;
    peer->mappedFunc = mappedFunc;
    peer->mappedAddSignalableFunc = mappedAddSignalableFunc;
    peer->mappedDelSignalableFunc = mappedDelSignalableFunc;
    peer->mappedLocalAddressFunc = mappedLocalAddressFunc;
    peer->activeFunc = activeFunc;
    peer->activeAddSignalableFunc = activeAddSignalableFunc;
    peer->activeDelSignalableFunc = activeDelSignalableFunc;
    peer->sendBytesFunc = sendBytesFunc;
    peer->sendAddAlertableFunc = sendAddAlertableFunc;
    peer->sendDelAlertableFunc = sendDelAlertableFunc;
    peer->receiveBytesFunc = receiveBytesFunc;
    peer->receiveAddAlertableFunc = receiveAddAlertableFunc;
    peer->receiveDelAlertableFunc = receiveDelAlertableFunc;
    peer->terminateFunc = terminateFunc;
    return peer;
}

void inTcpChannelPeerTraceCompleteAnchor(inTcpChannelPeer *peer, trAnchor *anchor)
{
    IN___TCP_PEER_CALL(traceCompleteAnchorFunc, anchor);
}
void inTcpChannelPeerConfiguration(inTcpChannelPeer *peer, inStack **stack, inTcpAddress **localAddress,
                                   inTcpAddress **remoteAddress, PB_INT *flags)
{
    IN___TCP_PEER_CALL(configurationFunc, stack, localAddress, remoteAddress, flags);
}
PB_BOOL inTcpChannelPeerEnd(inTcpChannelPeer *peer) { IN___TCP_PEER_CALL(endFunc); }
void inTcpChannelPeerEndAddSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    IN___TCP_PEER_CALL(endAddSignalableFunc, signalable);
}
void inTcpChannelPeerEndDelSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    IN___TCP_PEER_CALL(endDelSignalableFunc, signalable);
}
PB_BOOL inTcpChannelPeerError(inTcpChannelPeer *peer) { IN___TCP_PEER_CALL(errorFunc); }
void inTcpChannelPeerErrorAddSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    IN___TCP_PEER_CALL(errorAddSignalableFunc, signalable);
}
void inTcpChannelPeerErrorDelSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    IN___TCP_PEER_CALL(errorDelSignalableFunc, signalable);
}
PB_BOOL inTcpChannelPeerMapped(inTcpChannelPeer *peer) { IN___TCP_PEER_CALL(mappedFunc); }
void inTcpChannelPeerMappedAddSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    IN___TCP_PEER_CALL(mappedAddSignalableFunc, signalable);
}
void inTcpChannelPeerMappedDelSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    IN___TCP_PEER_CALL(mappedDelSignalableFunc, signalable);
}
inTcpAddress *inTcpChannelPeerMappedLocalAddress(inTcpChannelPeer *peer) { IN___TCP_PEER_CALL(mappedLocalAddressFunc); }
PB_BOOL inTcpChannelPeerActive(inTcpChannelPeer *peer) { IN___TCP_PEER_CALL(activeFunc); }
void inTcpChannelPeerActiveAddSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    IN___TCP_PEER_CALL(activeAddSignalableFunc, signalable);
}
void inTcpChannelPeerActiveDelSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    IN___TCP_PEER_CALL(activeDelSignalableFunc, signalable);
}
PB_INT inTcpChannelPeerSendBytes(inTcpChannelPeer *peer, const void *bytes, PB_INT byteCount)
{
    IN___TCP_PEER_CALL(sendBytesFunc, bytes, byteCount);
}
void inTcpChannelPeerSendAddAlertable(inTcpChannelPeer *peer, pbAlertable *alertable)
{
    IN___TCP_PEER_CALL(sendAddAlertableFunc, alertable);
}
void inTcpChannelPeerSendDelAlertable(inTcpChannelPeer *peer, pbAlertable *alertable)
{
    IN___TCP_PEER_CALL(sendDelAlertableFunc, alertable);
}
PB_INT inTcpChannelPeerReceiveBytes(inTcpChannelPeer *peer, void *bytes, PB_INT maxByteCount)
{
    IN___TCP_PEER_CALL(receiveBytesFunc, bytes, maxByteCount);
}
void inTcpChannelPeerReceiveAddAlertable(inTcpChannelPeer *peer, pbAlertable *alertable)
{
    IN___TCP_PEER_CALL(receiveAddAlertableFunc, alertable);
}
void inTcpChannelPeerReceiveDelAlertable(inTcpChannelPeer *peer, pbAlertable *alertable)
{
    IN___TCP_PEER_CALL(receiveDelAlertableFunc, alertable);
}
void inTcpChannelPeerTerminate(inTcpChannelPeer *peer) { IN___TCP_PEER_CALL(terminateFunc); }

}  // extern "C"
