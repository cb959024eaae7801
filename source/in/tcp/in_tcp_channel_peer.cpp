/* The TCP channel peer: a fixed table over a closure. Nothing here locks: the table never changes,
   and each implementation guards its own state. */
#include "in/tcp/in_tcp_channel_peer.h"

#include "in/in_private.h"
#include "pb/runtime/pb_closure.h"
#include "pb/sys/pb_abort.h"

// Forwards the calls on a TCP connection to whichever implementation supplied the functions, so
// that a channel need not know whether it works on a socket or on a wrapped peer.
// inTcpChannelPeerCreate checks and stores the functions together with one closure object; after
// that each public function picks its own slot and calls it with the closure as first argument.
// Results, byte counts and state values come straight from the implementation, and nothing is
// cached or checked beyond the peer pointer. The type's free function ends the closure's use.
struct inTcpChannelPeer {
    pbObj obj;
    // Holds both the closure object and haltFunc, which is why the halt function has no slot of
    // its own below.
    pb::Closure<> closure;
    inTcpChannelPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc;
    inTcpChannelPeerConfigurationFunc configurationFunc;
    // The end, error, mapped and active states share one function type, and so do their signalable
    // functions. The compiler can't notice two of them swapped, so keep the order of the slots,
    // parameters and assignments in step.
    inTcpChannelPeerStateFunc endFunc;
    inTcpChannelPeerSignalableFunc endAddSignalableFunc;
    inTcpChannelPeerSignalableFunc endDelSignalableFunc;
    inTcpChannelPeerStateFunc errorFunc;
    inTcpChannelPeerSignalableFunc errorAddSignalableFunc;
    inTcpChannelPeerSignalableFunc errorDelSignalableFunc;
    inTcpChannelPeerStateFunc mappedFunc;
    inTcpChannelPeerSignalableFunc mappedAddSignalableFunc;
    inTcpChannelPeerSignalableFunc mappedDelSignalableFunc;
    // Has its own type because it gives an address object where the state functions give a
    // PB_BOOL.
    inTcpChannelPeerMappedLocalAddressFunc mappedLocalAddressFunc;
    inTcpChannelPeerStateFunc activeFunc;
    inTcpChannelPeerSignalableFunc activeAddSignalableFunc;
    inTcpChannelPeerSignalableFunc activeDelSignalableFunc;
    inTcpChannelPeerSendBytesFunc sendBytesFunc;
    // Sending and receiving are watched through alertables, the four states above through
    // signalables; the two kinds are separate types and can't stand in for each other.
    inTcpChannelPeerAlertableFunc sendAddAlertableFunc;
    inTcpChannelPeerAlertableFunc sendDelAlertableFunc;
    inTcpChannelPeerReceiveBytesFunc receiveBytesFunc;
    inTcpChannelPeerAlertableFunc receiveAddAlertableFunc;
    inTcpChannelPeerAlertableFunc receiveDelAlertableFunc;
    inTcpChannelPeerTerminateFunc terminateFunc;
};

// closureFree is bound to the closure member at compile time. It is the only clean-up the peer
// needs, since the other slots are plain function pointers that own nothing.
PB_TYPE_DEFINE(in, IN_TCP_CHANNEL_PEER, inTcpChannelPeer, inTcpChannelPeer, pb::closureFree<&inTcpChannelPeer::closure>,
               nullptr, nullptr);

extern "C" {

// Gives the caller a new reference. The arguments are matched by position alone: one closure, then
// 23 functions, many of them of the same type, so a new function must be added at the same place
// in the header, here and in each implementation's call.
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
    // The functions are checked before the object exists, so a peer can't be built with a gap, and
    // the forwarding functions below can call their slots without a null test. The closure itself
    // is not checked, because an implementation without state may pass null.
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
    // Takes the peer's own reference to the closure, so the caller may drop its reference after
    // creation. Storing haltFunc in the same step ties the halt to the closure's release.
    peer->closure.retain(closure, haltFunc);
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

// Shows the pattern of the functions below: check the peer, then let closure.call put the closure
// in front of the remaining arguments. The anchor is completed by the implementation, as the peer
// has no trace stream itself.
void inTcpChannelPeerTraceCompleteAnchor(inTcpChannelPeer *peer, trAnchor *anchor)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->traceCompleteAnchorFunc, anchor);
}
// The out pointers are passed on untested, so it is the implementation that must skip the null
// ones and replace the content of the others.
void inTcpChannelPeerConfiguration(inTcpChannelPeer *peer, inStack **stack, inTcpAddress **localAddress,
                                   inTcpAddress **remoteAddress, PB_INT *flags)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->configurationFunc, stack, localAddress, remoteAddress, flags);
}
// Asks the implementation afresh on every call; the peer remembers no earlier answer, so two calls
// in a row may differ.
PB_BOOL inTcpChannelPeerEnd(inTcpChannelPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->endFunc);
}
// The signalable goes to the implementation and no record of it stays here. A caller must
// therefore remove it through the matching Del function of the same peer and the same state.
void inTcpChannelPeerEndAddSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->endAddSignalableFunc, signalable);
}
void inTcpChannelPeerEndDelSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->endDelSignalableFunc, signalable);
}
PB_BOOL inTcpChannelPeerError(inTcpChannelPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->errorFunc);
}
// Registers with the error state alone; a caller that also waits for the end or for activity must
// add its signalable to those states separately.
void inTcpChannelPeerErrorAddSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->errorAddSignalableFunc, signalable);
}
void inTcpChannelPeerErrorDelSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->errorDelSignalableFunc, signalable);
}
// Mapped is a state of its own with its own signalables, next to the address function below, so a
// caller can wait for the mapping before it asks for the address.
PB_BOOL inTcpChannelPeerMapped(inTcpChannelPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->mappedFunc);
}
void inTcpChannelPeerMappedAddSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->mappedAddSignalableFunc, signalable);
}
void inTcpChannelPeerMappedDelSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->mappedDelSignalableFunc, signalable);
}
// The address object is handed through without an extra retain or release, so its ownership is
// whatever the implementation's function gives.
inTcpAddress *inTcpChannelPeerMappedLocalAddress(inTcpChannelPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->mappedLocalAddressFunc);
}
PB_BOOL inTcpChannelPeerActive(inTcpChannelPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->activeFunc);
}
void inTcpChannelPeerActiveAddSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->activeAddSignalableFunc, signalable);
}
void inTcpChannelPeerActiveDelSignalable(inTcpChannelPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->activeDelSignalableFunc, signalable);
}
// Makes one call and no loop, so a partial count reaches the caller: if the implementation returns
// 40 for a byteCount of 100, the result is 40 and the other 60 bytes are left to the caller.
PB_INT inTcpChannelPeerSendBytes(inTcpChannelPeer *peer, const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->sendBytesFunc, bytes, byteCount);
}
void inTcpChannelPeerSendAddAlertable(inTcpChannelPeer *peer, pbAlertable *alertable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->sendAddAlertableFunc, alertable);
}
void inTcpChannelPeerSendDelAlertable(inTcpChannelPeer *peer, pbAlertable *alertable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->sendDelAlertableFunc, alertable);
}
// The buffer is filled by the implementation directly, without a copy in between, so it must have
// room for maxByteCount bytes.
PB_INT inTcpChannelPeerReceiveBytes(inTcpChannelPeer *peer, void *bytes, PB_INT maxByteCount)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->receiveBytesFunc, bytes, maxByteCount);
}
void inTcpChannelPeerReceiveAddAlertable(inTcpChannelPeer *peer, pbAlertable *alertable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->receiveAddAlertableFunc, alertable);
}
void inTcpChannelPeerReceiveDelAlertable(inTcpChannelPeer *peer, pbAlertable *alertable)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->receiveDelAlertableFunc, alertable);
}
// Only passes the request on: the peer stays allocated and its closure stays held, so the state
// functions can still be called afterwards. The halt comes later, when the peer is freed.
void inTcpChannelPeerTerminate(inTcpChannelPeer *peer)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->terminateFunc);
}

}  // extern "C"
