/* The TCP channel listener peer: a fixed table over a closure. */
#include "in/tcp/in_tcp_channel_listener_peer.h"

#include "in/in_private.h"
#include "in/tcp/in_tcp_peer_private.h"

struct inTcpChannelListenerPeer {
    pbObj obj;
    pbObj *closure;
    inTcpChannelListenerPeerHaltFunc haltFunc;
    inTcpChannelListenerPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc;
    inTcpChannelListenerPeerConfigurationFunc configurationFunc;
    inTcpChannelListenerPeerStateFunc errorFunc;
    inTcpChannelListenerPeerSignalableFunc errorAddSignalableFunc;
    inTcpChannelListenerPeerSignalableFunc errorDelSignalableFunc;
    inTcpChannelListenerPeerStateFunc mappedFunc;
    inTcpChannelListenerPeerSignalableFunc mappedAddSignalableFunc;
    inTcpChannelListenerPeerSignalableFunc mappedDelSignalableFunc;
    inTcpChannelListenerPeerMappedLocalAddressFunc mappedLocalAddressFunc;
    inTcpChannelListenerPeerListenFunc listenFunc;
    inTcpChannelListenerPeerAlertableFunc listenAddAlertableFunc;
    inTcpChannelListenerPeerAlertableFunc listenDelAlertableFunc;
};

namespace {
IN___TCP_PEER_FREE(inTcpChannelListenerPeer, listenerPeerFree)
}  // namespace

PB_TYPE_DEFINE(in, IN_TCP_CHANNEL_LISTENER_PEER, inTcpChannelListenerPeer, inTcpChannelListenerPeer,
               listenerPeerFree, nullptr, nullptr);

extern "C" {

inTcpChannelListenerPeer *inTcpChannelListenerPeerCreate(
    pbObj *closure, inTcpChannelListenerPeerHaltFunc haltFunc,
    inTcpChannelListenerPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
    inTcpChannelListenerPeerConfigurationFunc configurationFunc, inTcpChannelListenerPeerStateFunc errorFunc,
    inTcpChannelListenerPeerSignalableFunc errorAddSignalableFunc,
    inTcpChannelListenerPeerSignalableFunc errorDelSignalableFunc, inTcpChannelListenerPeerStateFunc mappedFunc,
    inTcpChannelListenerPeerSignalableFunc mappedAddSignalableFunc,
    inTcpChannelListenerPeerSignalableFunc mappedDelSignalableFunc,
    inTcpChannelListenerPeerMappedLocalAddressFunc mappedLocalAddressFunc,
    inTcpChannelListenerPeerListenFunc listenFunc, inTcpChannelListenerPeerAlertableFunc listenAddAlertableFunc,
    inTcpChannelListenerPeerAlertableFunc listenDelAlertableFunc)
{
    PB_ASSERT(haltFunc);
    PB_ASSERT(traceCompleteAnchorFunc);
    PB_ASSERT(configurationFunc);
    PB_ASSERT(errorFunc);
    PB_ASSERT(errorAddSignalableFunc);
    PB_ASSERT(errorDelSignalableFunc);
    PB_ASSERT(mappedFunc);
    PB_ASSERT(mappedAddSignalableFunc);
    PB_ASSERT(mappedDelSignalableFunc);
    PB_ASSERT(mappedLocalAddressFunc);
    PB_ASSERT(listenFunc);
    PB_ASSERT(listenAddAlertableFunc);
    PB_ASSERT(listenDelAlertableFunc);
    inTcpChannelListenerPeer *peer = inTcpChannelListenerPeerCreateObj();
    peer->closure = in::retained(closure);
    peer->haltFunc = haltFunc;
    peer->traceCompleteAnchorFunc = traceCompleteAnchorFunc;
    peer->configurationFunc = configurationFunc;
    peer->errorFunc = errorFunc;
    peer->errorAddSignalableFunc = errorAddSignalableFunc;
    peer->errorDelSignalableFunc = errorDelSignalableFunc;
    peer->mappedFunc = mappedFunc;
    peer->mappedAddSignalableFunc = mappedAddSignalableFunc;
    peer->mappedDelSignalableFunc = mappedDelSignalableFunc;
    peer->mappedLocalAddressFunc = mappedLocalAddressFunc;
    peer->listenFunc = listenFunc;
    peer->listenAddAlertableFunc = listenAddAlertableFunc;
    peer->listenDelAlertableFunc = listenDelAlertableFunc;
    return peer;
}

void inTcpChannelListenerPeerTraceCompleteAnchor(inTcpChannelListenerPeer *peer, trAnchor *anchor)
{
    IN___TCP_PEER_CALL(traceCompleteAnchorFunc, anchor);
}
void inTcpChannelListenerPeerConfiguration(inTcpChannelListenerPeer *peer, inStack **stack,
                                           inTcpAddress **localAddress, PB_INT *flags)
{
    IN___TCP_PEER_CALL(configurationFunc, stack, localAddress, flags);
}
PB_BOOL inTcpChannelListenerPeerError(inTcpChannelListenerPeer *peer) { IN___TCP_PEER_CALL(errorFunc); }
void inTcpChannelListenerPeerErrorAddSignalable(inTcpChannelListenerPeer *peer, pbSignalable *signalable)
{
    IN___TCP_PEER_CALL(errorAddSignalableFunc, signalable);
}
void inTcpChannelListenerPeerErrorDelSignalable(inTcpChannelListenerPeer *peer, pbSignalable *signalable)
{
    IN___TCP_PEER_CALL(errorDelSignalableFunc, signalable);
}
PB_BOOL inTcpChannelListenerPeerMapped(inTcpChannelListenerPeer *peer) { IN___TCP_PEER_CALL(mappedFunc); }
void inTcpChannelListenerPeerMappedAddSignalable(inTcpChannelListenerPeer *peer, pbSignalable *signalable)
{
    IN___TCP_PEER_CALL(mappedAddSignalableFunc, signalable);
}
void inTcpChannelListenerPeerMappedDelSignalable(inTcpChannelListenerPeer *peer, pbSignalable *signalable)
{
    IN___TCP_PEER_CALL(mappedDelSignalableFunc, signalable);
}
inTcpAddress *inTcpChannelListenerPeerMappedLocalAddress(inTcpChannelListenerPeer *peer)
{
    IN___TCP_PEER_CALL(mappedLocalAddressFunc);
}
struct inTcpChannelProposalPeer *inTcpChannelListenerPeerListen(inTcpChannelListenerPeer *peer)
{
    IN___TCP_PEER_CALL(listenFunc);
}
void inTcpChannelListenerPeerListenAddAlertable(inTcpChannelListenerPeer *peer, pbAlertable *alertable)
{
    IN___TCP_PEER_CALL(listenAddAlertableFunc, alertable);
}
void inTcpChannelListenerPeerListenDelAlertable(inTcpChannelListenerPeer *peer, pbAlertable *alertable)
{
    IN___TCP_PEER_CALL(listenDelAlertableFunc, alertable);
}

}  // extern "C"
