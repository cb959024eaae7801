/* The UDP channel peer: a closure and fourteen functions, each dispatcher passing the closure
   first. Built alone: its type shares its name with the channel's accessor. */
#include "in/udp/in_udp_channel_peer.h"

#include "in/in_private.h"
#include "pb/runtime/pb_closure.h"

// Keeps one implementation's function pointers next to its closure and forwards calls to them, so
// that a channel can drive a plain socket or a wrapper around one in the same way. Creation checks
// and fills the whole table, and no function here changes it afterwards. The halt function has no
// field of its own: it goes into the closure member together with the object and runs when the
// peer is freed. The dispatchers check only the peer; arguments, results and locking are the
// business of the function they call.
struct inUdpChannelPeer {
    pbObj obj;
    pb::Closure<> closure;
    inUdpChannelPeerTraceCompleteAnchorFunc traceCompleteAnchor;
    inUdpChannelPeerConfigurationFunc configuration;
    inUdpChannelPeerErrorFunc error;
    inUdpChannelPeerErrorAddSignalableFunc errorAddSignalable;
    inUdpChannelPeerErrorDelSignalableFunc errorDelSignalable;
    inUdpChannelPeerMappedFunc mapped;
    inUdpChannelPeerMappedAddSignalableFunc mappedAddSignalable;
    inUdpChannelPeerMappedDelSignalableFunc mappedDelSignalable;
    inUdpChannelPeerMappedLocalAddressFunc mappedLocalAddress;
    inUdpChannelPeerSendBytesFunc sendBytes;
    inUdpChannelPeerReceiveBytesFunc receiveBytes;
    inUdpChannelPeerReceiveAddAlertableFunc receiveAddAlertable;
    inUdpChannelPeerReceiveDelAlertableFunc receiveDelAlertable;
};

// Freeing has to deal with the closure member alone, because the other fields are plain function
// pointers that own nothing.
PB_TYPE_DEFINE(in, IN_UDP_CHANNEL_PEER, inUdpChannelPeer, inUdpChannelPeer, pb::closureFree<&inUdpChannelPeer::closure>,
               nullptr, nullptr);

extern "C" {

// Several parameters share one signature: errorFunc and mappedFunc, and the Add and Del functions
// for error and mapped. The compiler accepts them in the wrong order, so check the positions by
// hand when a caller or this list changes.
inUdpChannelPeer *inUdpChannelPeerCreate(
    pbObj *closure, inUdpChannelPeerHaltFunc haltFunc, inUdpChannelPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
    inUdpChannelPeerConfigurationFunc configurationFunc, inUdpChannelPeerErrorFunc errorFunc,
    inUdpChannelPeerErrorAddSignalableFunc errorAddSignalableFunc,
    inUdpChannelPeerErrorDelSignalableFunc errorDelSignalableFunc, inUdpChannelPeerMappedFunc mappedFunc,
    inUdpChannelPeerMappedAddSignalableFunc mappedAddSignalableFunc,
    inUdpChannelPeerMappedDelSignalableFunc mappedDelSignalableFunc,
    inUdpChannelPeerMappedLocalAddressFunc mappedLocalAddressFunc, inUdpChannelPeerSendBytesFunc sendBytesFunc,
    inUdpChannelPeerReceiveBytesFunc receiveBytesFunc,
    inUdpChannelPeerReceiveAddAlertableFunc receiveAddAlertableFunc,
    inUdpChannelPeerReceiveDelAlertableFunc receiveDelAlertableFunc)
{
    // The dispatchers call their pointers without a test, so a missing function has to be caught
    // here. The closure is left out of the checks because null is allowed for it.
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
    PB_ASSERT(sendBytesFunc);
    PB_ASSERT(receiveBytesFunc);
    PB_ASSERT(receiveAddAlertableFunc);
    PB_ASSERT(receiveDelAlertableFunc);
    inUdpChannelPeer *peer = inUdpChannelPeerCreateObj();
    // The peer takes its own reference, so a creator may drop its own once this returns, as the
    // Unix socket's creation does.
    peer->closure.retain(closure, haltFunc);
    peer->traceCompleteAnchor = traceCompleteAnchorFunc;
    peer->configuration = configurationFunc;
    peer->error = errorFunc;
    peer->errorAddSignalable = errorAddSignalableFunc;
    peer->errorDelSignalable = errorDelSignalableFunc;
    peer->mapped = mappedFunc;
    peer->mappedAddSignalable = mappedAddSignalableFunc;
    peer->mappedDelSignalable = mappedDelSignalableFunc;
    peer->mappedLocalAddress = mappedLocalAddressFunc;
    peer->sendBytes = sendBytesFunc;
    peer->receiveBytes = receiveBytesFunc;
    peer->receiveAddAlertable = receiveAddAlertableFunc;
    peer->receiveDelAlertable = receiveDelAlertableFunc;
    return peer;
}

void inUdpChannelPeerTraceCompleteAnchor(inUdpChannelPeer *peer, trAnchor *anchor)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->traceCompleteAnchor, anchor);
}

// The three out pointers go through unchecked. The Unix socket skips those that are null, so a
// caller can ask for a single value.
void inUdpChannelPeerConfiguration(inUdpChannelPeer *peer, inStack **stack, inUdpAddress **localAddress, PB_INT *flags)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->configuration, stack, localAddress, flags);
}

PB_BOOL inUdpChannelPeerError(inUdpChannelPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->error);
}

void inUdpChannelPeerErrorAddSignalable(inUdpChannelPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->errorAddSignalable, signalable);
}

void inUdpChannelPeerErrorDelSignalable(inUdpChannelPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->errorDelSignalable, signalable);
}

PB_BOOL inUdpChannelPeerMapped(inUdpChannelPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->mapped);
}

void inUdpChannelPeerMappedAddSignalable(inUdpChannelPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->mappedAddSignalable, signalable);
}

void inUdpChannelPeerMappedDelSignalable(inUdpChannelPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->mappedDelSignalable, signalable);
}

// The reference that the function returns passes on to the caller, who has to release it.
inUdpAddress *inUdpChannelPeerMappedLocalAddress(inUdpChannelPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->mappedLocalAddress);
}

// There is no result to pass back: a caller cannot learn here that a datagram was lost.
void inUdpChannelPeerSendBytes(inUdpChannelPeer *peer, inUdpAddress *remoteAddress, const void *bytes,
                               PB_INT byteCount)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->sendBytes, remoteAddress, bytes, byteCount);
}

// The Unix socket sets *remoteAddress to null and *bytesReceived to 0 before it tries to read, so
// both are defined after a false result too.
PB_BOOL inUdpChannelPeerReceiveBytes(inUdpChannelPeer *peer, inUdpAddress **remoteAddress, void *bytes,
                                     PB_INT maxByteCount, PB_INT *bytesReceived)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->receiveBytes, remoteAddress, bytes, maxByteCount, bytesReceived);
}

void inUdpChannelPeerReceiveAddAlertable(inUdpChannelPeer *peer, pbAlertable *alertable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->receiveAddAlertable, alertable);
}

void inUdpChannelPeerReceiveDelAlertable(inUdpChannelPeer *peer, pbAlertable *alertable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->receiveDelAlertable, alertable);
}

}  // extern "C"
