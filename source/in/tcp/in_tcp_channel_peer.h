/* inTcpChannelPeer: what a TCP channel works through: one closure object and the 23 functions of a
   connection (states, traffic, terminate). Socket implementations make them over their closures; a
   mapping layer wraps one peer in another. Immutable; freeing it halts the implementation once. */
#pragma once

#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_address.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

/* No typedef: the channel's function inTcpChannelPeer() has the same name; after it the type is
   written "struct inTcpChannelPeer". */
struct inTcpChannelPeer;

typedef void (*inTcpChannelPeerHaltFunc)(pbObj *closure);
typedef void (*inTcpChannelPeerTraceCompleteAnchorFunc)(pbObj *closure, trAnchor *anchor);
/* Each out pointer may be null; an object output replaces the variable's content. */
typedef void (*inTcpChannelPeerConfigurationFunc)(pbObj *closure, inStack **stack, inTcpAddress **localAddress,
                                                  inTcpAddress **remoteAddress, PB_INT *flags);
typedef PB_BOOL (*inTcpChannelPeerStateFunc)(pbObj *closure);
typedef void (*inTcpChannelPeerSignalableFunc)(pbObj *closure, pbSignalable *signalable);
typedef inTcpAddress *(*inTcpChannelPeerMappedLocalAddressFunc)(pbObj *closure);
typedef PB_INT (*inTcpChannelPeerSendBytesFunc)(pbObj *closure, const void *bytes, PB_INT byteCount);
typedef void (*inTcpChannelPeerAlertableFunc)(pbObj *closure, pbAlertable *alertable);
typedef PB_INT (*inTcpChannelPeerReceiveBytesFunc)(pbObj *closure, void *bytes, PB_INT maxByteCount);
typedef void (*inTcpChannelPeerTerminateFunc)(pbObj *closure);

/* The closure may be null; a null function aborts, naming its parameter. */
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
    inTcpChannelPeerTerminateFunc terminateFunc);

/* Each calls its function with the closure and gives its result unchanged. */
void inTcpChannelPeerTraceCompleteAnchor(inTcpChannelPeer *peer, trAnchor *anchor);
void inTcpChannelPeerConfiguration(inTcpChannelPeer *peer, inStack **stack, inTcpAddress **localAddress,
                                   inTcpAddress **remoteAddress, PB_INT *flags);
PB_BOOL inTcpChannelPeerEnd(inTcpChannelPeer *peer);
void inTcpChannelPeerEndAddSignalable(inTcpChannelPeer *peer, pbSignalable *signalable);
void inTcpChannelPeerEndDelSignalable(inTcpChannelPeer *peer, pbSignalable *signalable);
PB_BOOL inTcpChannelPeerError(inTcpChannelPeer *peer);
void inTcpChannelPeerErrorAddSignalable(inTcpChannelPeer *peer, pbSignalable *signalable);
void inTcpChannelPeerErrorDelSignalable(inTcpChannelPeer *peer, pbSignalable *signalable);
PB_BOOL inTcpChannelPeerMapped(inTcpChannelPeer *peer);
void inTcpChannelPeerMappedAddSignalable(inTcpChannelPeer *peer, pbSignalable *signalable);
void inTcpChannelPeerMappedDelSignalable(inTcpChannelPeer *peer, pbSignalable *signalable);
inTcpAddress *inTcpChannelPeerMappedLocalAddress(inTcpChannelPeer *peer);
PB_BOOL inTcpChannelPeerActive(inTcpChannelPeer *peer);
void inTcpChannelPeerActiveAddSignalable(inTcpChannelPeer *peer, pbSignalable *signalable);
void inTcpChannelPeerActiveDelSignalable(inTcpChannelPeer *peer, pbSignalable *signalable);
PB_INT inTcpChannelPeerSendBytes(inTcpChannelPeer *peer, const void *bytes, PB_INT byteCount);
void inTcpChannelPeerSendAddAlertable(inTcpChannelPeer *peer, pbAlertable *alertable);
void inTcpChannelPeerSendDelAlertable(inTcpChannelPeer *peer, pbAlertable *alertable);
PB_INT inTcpChannelPeerReceiveBytes(inTcpChannelPeer *peer, void *bytes, PB_INT maxByteCount);
void inTcpChannelPeerReceiveAddAlertable(inTcpChannelPeer *peer, pbAlertable *alertable);
void inTcpChannelPeerReceiveDelAlertable(inTcpChannelPeer *peer, pbAlertable *alertable);
void inTcpChannelPeerTerminate(inTcpChannelPeer *peer);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_TCP_CHANNEL_PEER, inTcpChannelPeer, inTcpChannelPeer);
