/* inUdpChannelPeer: the fourteen functions and the closure that do a UDP channel's socket work, the
   Unix socket or a mapping layer over it; the channel never looks behind them. */
#pragma once

#include "in/stack/in_stack.h"
#include "in/udp/in_udp_address.h"
#include "in/udp/in_udp_flags.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

/* Sets the contract between a UDP channel and whatever carries its datagrams: one function type
   for each operation, a constructor that takes them all, and calls that run them on a finished
   peer. An implementer finds its own state through the closure argument, while a caller holds only
   the peer. Halt is the one function type without a matching call, since freeing the peer triggers
   it. Error, mapping and receiving each pair a question or a read with Add and Del functions, so
   that a caller can wait instead of asking repeatedly. */
PB_EXTERN_C_BEGIN

/* No typedef: the channel's accessor inUdpChannelPeer() has the same name; after it the type is
   written "struct inUdpChannelPeer". */
struct inUdpChannelPeer;

/* Returns nothing, so it cannot report a failure. An implementation with nothing to stop still
   passes an empty function, as the Unix socket does. */
typedef void (*inUdpChannelPeerHaltFunc)(pbObj *closure);
typedef void (*inUdpChannelPeerTraceCompleteAnchorFunc)(pbObj *closure, trAnchor *anchor);
typedef void (*inUdpChannelPeerConfigurationFunc)(pbObj *closure, inStack **stack, inUdpAddress **localAddress,
                                                  PB_INT *flags);
typedef PB_BOOL (*inUdpChannelPeerErrorFunc)(pbObj *closure);
typedef void (*inUdpChannelPeerErrorAddSignalableFunc)(pbObj *closure, pbSignalable *signalable);
typedef void (*inUdpChannelPeerErrorDelSignalableFunc)(pbObj *closure, pbSignalable *signalable);
/* Where no mapping has to be awaited, as with the plain socket, this answers true from the start. */
typedef PB_BOOL (*inUdpChannelPeerMappedFunc)(pbObj *closure);
/* When the state is already reached, the function has to signal at once, or a waiter would sleep
   for an event that has already passed. */
typedef void (*inUdpChannelPeerMappedAddSignalableFunc)(pbObj *closure, pbSignalable *signalable);
typedef void (*inUdpChannelPeerMappedDelSignalableFunc)(pbObj *closure, pbSignalable *signalable);
/* Returns a new reference. For the plain socket it is the same address that the configuration
   function gives. */
typedef inUdpAddress *(*inUdpChannelPeerMappedLocalAddressFunc)(pbObj *closure);
typedef void (*inUdpChannelPeerSendBytesFunc)(pbObj *closure, inUdpAddress *remoteAddress, const void *bytes,
                                              PB_INT byteCount);
/* *remoteAddress is read as well as written: the object it held is released first, so the variable
   must start as null or as an owned reference. */
typedef PB_BOOL (*inUdpChannelPeerReceiveBytesFunc)(pbObj *closure, inUdpAddress **remoteAddress, void *bytes,
                                                    PB_INT maxByteCount, PB_INT *bytesReceived);
/* The Unix socket ignores this call when its flags contain IN_UDP_FLAG_NO_RECEIVE, so such a peer
   does not wake a reader. */
typedef void (*inUdpChannelPeerReceiveAddAlertableFunc)(pbObj *closure, pbAlertable *alertable);
typedef void (*inUdpChannelPeerReceiveDelAlertableFunc)(pbObj *closure, pbAlertable *alertable);

/* Every function is required; the closure (retained) may be null. Freeing the peer calls halt
   once, then releases the closure. */
struct inUdpChannelPeer *inUdpChannelPeerCreate(
    pbObj *closure, inUdpChannelPeerHaltFunc haltFunc, inUdpChannelPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
    inUdpChannelPeerConfigurationFunc configurationFunc, inUdpChannelPeerErrorFunc errorFunc,
    inUdpChannelPeerErrorAddSignalableFunc errorAddSignalableFunc,
    inUdpChannelPeerErrorDelSignalableFunc errorDelSignalableFunc, inUdpChannelPeerMappedFunc mappedFunc,
    inUdpChannelPeerMappedAddSignalableFunc mappedAddSignalableFunc,
    inUdpChannelPeerMappedDelSignalableFunc mappedDelSignalableFunc,
    inUdpChannelPeerMappedLocalAddressFunc mappedLocalAddressFunc, inUdpChannelPeerSendBytesFunc sendBytesFunc,
    inUdpChannelPeerReceiveBytesFunc receiveBytesFunc,
    inUdpChannelPeerReceiveAddAlertableFunc receiveAddAlertableFunc,
    inUdpChannelPeerReceiveDelAlertableFunc receiveDelAlertableFunc);

void inUdpChannelPeerTraceCompleteAnchor(struct inUdpChannelPeer *peer, trAnchor *anchor);
/* Each variable given receives a new reference (its old object released) or the flags. */
void inUdpChannelPeerConfiguration(struct inUdpChannelPeer *peer, inStack **stack, inUdpAddress **localAddress,
                                   PB_INT *flags);
PB_BOOL inUdpChannelPeerError(struct inUdpChannelPeer *peer);
void inUdpChannelPeerErrorAddSignalable(struct inUdpChannelPeer *peer, pbSignalable *signalable);
void inUdpChannelPeerErrorDelSignalable(struct inUdpChannelPeer *peer, pbSignalable *signalable);
PB_BOOL inUdpChannelPeerMapped(struct inUdpChannelPeer *peer);
void inUdpChannelPeerMappedAddSignalable(struct inUdpChannelPeer *peer, pbSignalable *signalable);
void inUdpChannelPeerMappedDelSignalable(struct inUdpChannelPeer *peer, pbSignalable *signalable);
/* The caller owns the address returned and has to release it. */
inUdpAddress *inUdpChannelPeerMappedLocalAddress(struct inUdpChannelPeer *peer);
void inUdpChannelPeerSendBytes(struct inUdpChannelPeer *peer, inUdpAddress *remoteAddress, const void *bytes,
                               PB_INT byteCount);
PB_BOOL inUdpChannelPeerReceiveBytes(struct inUdpChannelPeer *peer, inUdpAddress **remoteAddress, void *bytes,
                                     PB_INT maxByteCount, PB_INT *bytesReceived);
void inUdpChannelPeerReceiveAddAlertable(struct inUdpChannelPeer *peer, pbAlertable *alertable);
void inUdpChannelPeerReceiveDelAlertable(struct inUdpChannelPeer *peer, pbAlertable *alertable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_UDP_CHANNEL_PEER, inUdpChannelPeer, struct inUdpChannelPeer);
