/* The multicast peer: a closure and nine functions, each operation passing the closure first.
   Built alone: its type shares its name with the receiver's accessor. */
#include "in/udp/in_udp_mcast_peer.h"

#include "in/in_private.h"
#include "pb/runtime/pb_closure.h"

// Forwards each operation of a multicast receiver to a function supplied at creation, with the
// stored closure object as first argument. The peer keeps no state of its own about the socket:
// errors, configuration and data are asked from the functions on each call. It adds no locking and
// no error check, so these belong to the supplied functions or to the caller. Freeing the peer
// ends the closure through the halt function given with it.
struct inUdpMcastPeer {
    pbObj obj;
    // Holds the closure object and its halt function together, which is why halt has no field
    // below.
    pb::Closure<> closure;
    inUdpMcastPeerTraceCompleteAnchorFunc traceCompleteAnchor;
    inUdpMcastPeerConfigurationFunc configuration;
    inUdpMcastPeerErrorFunc error;
    inUdpMcastPeerErrorAddSignalableFunc errorAddSignalable;
    inUdpMcastPeerErrorDelSignalableFunc errorDelSignalable;
    inUdpMcastPeerReceiveBytesFunc receiveBytes;
    inUdpMcastPeerReceiveAddAlertableFunc receiveAddAlertable;
    inUdpMcastPeerReceiveDelAlertableFunc receiveDelAlertable;
};

// closureFree is the whole cleanup, since the remaining fields are plain function pointers that
// own nothing.
PB_TYPE_DEFINE(in, IN_UDP_MCAST_PEER, inUdpMcastPeer, inUdpMcastPeer, pb::closureFree<&inUdpMcastPeer::closure>,
               nullptr, nullptr);

extern "C" {

// Takes its own reference to the closure, so a caller drops its own once the peer exists. The
// checks come before the object is made, so no peer is left behind with a function missing.
inUdpMcastPeer *inUdpMcastPeerCreate(pbObj *closure, inUdpMcastPeerHaltFunc haltFunc,
                                     inUdpMcastPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
                                     inUdpMcastPeerConfigurationFunc configurationFunc,
                                     inUdpMcastPeerErrorFunc errorFunc,
                                     inUdpMcastPeerErrorAddSignalableFunc errorAddSignalableFunc,
                                     inUdpMcastPeerErrorDelSignalableFunc errorDelSignalableFunc,
                                     inUdpMcastPeerReceiveBytesFunc receiveBytesFunc,
                                     inUdpMcastPeerReceiveAddAlertableFunc receiveAddAlertableFunc,
                                     inUdpMcastPeerReceiveDelAlertableFunc receiveDelAlertableFunc)
{
    PB_ASSERT(haltFunc);
    PB_ASSERT(traceCompleteAnchorFunc);
    PB_ASSERT(configurationFunc);
    PB_ASSERT(errorFunc);
    PB_ASSERT(errorAddSignalableFunc);
    PB_ASSERT(errorDelSignalableFunc);
    PB_ASSERT(receiveBytesFunc);
    PB_ASSERT(receiveAddAlertableFunc);
    PB_ASSERT(receiveDelAlertableFunc);
    inUdpMcastPeer *peer = inUdpMcastPeerCreateObj();
    peer->closure.retain(closure, haltFunc);
    peer->traceCompleteAnchor = traceCompleteAnchorFunc;
    peer->configuration = configurationFunc;
    peer->error = errorFunc;
    // The add and delete functions of a pair have the same signature, here and for the alertables
    // below. The compiler does not notice when two are swapped, so the argument order must match
    // at each call of the constructor.
    peer->errorAddSignalable = errorAddSignalableFunc;
    peer->errorDelSignalable = errorDelSignalableFunc;
    peer->receiveBytes = receiveBytesFunc;
    peer->receiveAddAlertable = receiveAddAlertableFunc;
    peer->receiveDelAlertable = receiveDelAlertableFunc;
    return peer;
}

void inUdpMcastPeerTraceCompleteAnchor(inUdpMcastPeer *peer, trAnchor *anchor)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->traceCompleteAnchor, anchor);
}

// Null variables are passed on unchanged, so the supplied function must skip them. The receiver
// relies on this when it passes null for the stack.
void inUdpMcastPeerConfiguration(inUdpMcastPeer *peer, inStack **stack, inNwInterface **nwInterface,
                                 inUdpAddress **address, PB_INT *flags)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->configuration, stack, nwInterface, address, flags);
}

PB_BOOL inUdpMcastPeerError(inUdpMcastPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->error);
}

void inUdpMcastPeerErrorAddSignalable(inUdpMcastPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->errorAddSignalable, signalable);
}

void inUdpMcastPeerErrorDelSignalable(inUdpMcastPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->errorDelSignalable, signalable);
}

// Does not look at the error first. A caller that wants to stop reading after an error asks
// inUdpMcastPeerError() itself, as the receiver does.
PB_BOOL inUdpMcastPeerReceiveBytes(inUdpMcastPeer *peer, inUdpAddress **remoteAddress, void *bytes,
                                   PB_INT maxByteCount, PB_INT *bytesReceived)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->receiveBytes, remoteAddress, bytes, maxByteCount, bytesReceived);
}

void inUdpMcastPeerReceiveAddAlertable(inUdpMcastPeer *peer, pbAlertable *alertable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->receiveAddAlertable, alertable);
}

// Goes to the function stored for removal and must reach the same source of alerts as the add
// function above, or the registration stays.
void inUdpMcastPeerReceiveDelAlertable(inUdpMcastPeer *peer, pbAlertable *alertable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->receiveDelAlertable, alertable);
}

}  // extern "C"
