/* The TCP channel listener peer: a fixed table over a closure. */
#include "in/tcp/in_tcp_channel_listener_peer.h"

#include "in/in_private.h"
#include "pb/runtime/pb_closure.h"

// Forwards each listener operation to an implementation's function, passing it the closure object
// stored beside the function pointers. The creator checks the functions, retains the closure
// together with its halt function and fills the pointers, which the code here does not change
// afterwards. A forwarding call then asserts the peer, picks one pointer and returns the
// implementation's result unaltered, so ownership of returned objects and the rules for waiting
// are set by the implementation.
struct inTcpChannelListenerPeer {
    pbObj obj;
    pb::Closure<> closure;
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

// The free hook is bound to the closure member, which was given its halt function at creation; the
// plain function pointers need no cleanup.
PB_TYPE_DEFINE(in, IN_TCP_CHANNEL_LISTENER_PEER, inTcpChannelListenerPeer, inTcpChannelListenerPeer,
               pb::closureFree<&inTcpChannelListenerPeer::closure>, nullptr, nullptr);

extern "C" {

// Returns a new peer with its own reference to the closure, so the caller may drop its reference
// afterwards, as the Unix creator does when its adopted one goes out of scope.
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
    // Checking the whole table before the object exists means the forwarding functions need not
    // test their pointers, and a gap shows at creation instead of at the first rare call.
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
    // The halt function goes to the closure and not into the table, because no forwarding function
    // calls it; it belongs to the release of the closure.
    peer->closure.retain(closure, haltFunc);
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
    PB_ASSERT(peer);
    peer->closure.call(peer->traceCompleteAnchorFunc, anchor);
}
// The out pointers pass through unchecked, so an implementation must accept null for a value that
// is not wanted; the RTP/RTCP pair code asks for the address alone this way.
void inTcpChannelListenerPeerConfiguration(inTcpChannelListenerPeer *peer, inStack **stack,
                                           inTcpAddress **localAddress, PB_INT *flags)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->configurationFunc, stack, localAddress, flags);
}
PB_BOOL inTcpChannelListenerPeerError(inTcpChannelListenerPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->errorFunc);
}
void inTcpChannelListenerPeerErrorAddSignalable(inTcpChannelListenerPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->errorAddSignalableFunc, signalable);
}
void inTcpChannelListenerPeerErrorDelSignalable(inTcpChannelListenerPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->errorDelSignalableFunc, signalable);
}
PB_BOOL inTcpChannelListenerPeerMapped(inTcpChannelListenerPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->mappedFunc);
}
void inTcpChannelListenerPeerMappedAddSignalable(inTcpChannelListenerPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->mappedAddSignalableFunc, signalable);
}
void inTcpChannelListenerPeerMappedDelSignalable(inTcpChannelListenerPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->mappedDelSignalableFunc, signalable);
}
// Adds no retain of its own; the Unix implementation already returns a retained address, which the
// caller must release.
inTcpAddress *inTcpChannelListenerPeerMappedLocalAddress(inTcpChannelListenerPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->mappedLocalAddressFunc);
}
// Null is a normal result. With the Unix implementation it stands for an empty queue as well as a
// failed accept, and the result alone does not tell them apart.
struct inTcpChannelProposalPeer *inTcpChannelListenerPeerListen(inTcpChannelListenerPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->listenFunc);
}
void inTcpChannelListenerPeerListenAddAlertable(inTcpChannelListenerPeer *peer, pbAlertable *alertable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->listenAddAlertableFunc, alertable);
}
void inTcpChannelListenerPeerListenDelAlertable(inTcpChannelListenerPeer *peer, pbAlertable *alertable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->listenDelAlertableFunc, alertable);
}

}  // extern "C"
