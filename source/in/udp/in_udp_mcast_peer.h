/* inUdpMcastPeer: the nine functions and the closure behind a UDP multicast receiver, so that the
   platform's socket work can be replaced. */
#pragma once

#include "in/nw/in_nw_interface.h"
#include "in/stack/in_stack.h"
#include "in/udp/in_udp_address.h"
#include "in/udp/in_udp_flags.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

/* No typedef: the receiver's accessor inUdpMcastPeer() has the same name; after it the type is
   written "struct inUdpMcastPeer". */
struct inUdpMcastPeer;

typedef void (*inUdpMcastPeerHaltFunc)(pbObj *closure);
typedef void (*inUdpMcastPeerTraceCompleteAnchorFunc)(pbObj *closure, trAnchor *anchor);
typedef void (*inUdpMcastPeerConfigurationFunc)(pbObj *closure, inStack **stack, inNwInterface **nwInterface,
                                                inUdpAddress **address, PB_INT *flags);
typedef PB_BOOL (*inUdpMcastPeerErrorFunc)(pbObj *closure);
typedef void (*inUdpMcastPeerErrorAddSignalableFunc)(pbObj *closure, pbSignalable *signalable);
typedef void (*inUdpMcastPeerErrorDelSignalableFunc)(pbObj *closure, pbSignalable *signalable);
typedef PB_BOOL (*inUdpMcastPeerReceiveBytesFunc)(pbObj *closure, inUdpAddress **remoteAddress, void *bytes,
                                                  PB_INT maxByteCount, PB_INT *bytesReceived);
typedef void (*inUdpMcastPeerReceiveAddAlertableFunc)(pbObj *closure, pbAlertable *alertable);
typedef void (*inUdpMcastPeerReceiveDelAlertableFunc)(pbObj *closure, pbAlertable *alertable);

/* Every function is required; the closure (retained) may be null. Freeing the peer calls halt
   once, then releases the closure. */
struct inUdpMcastPeer *inUdpMcastPeerCreate(pbObj *closure, inUdpMcastPeerHaltFunc haltFunc,
                                            inUdpMcastPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
                                            inUdpMcastPeerConfigurationFunc configurationFunc,
                                            inUdpMcastPeerErrorFunc errorFunc,
                                            inUdpMcastPeerErrorAddSignalableFunc errorAddSignalableFunc,
                                            inUdpMcastPeerErrorDelSignalableFunc errorDelSignalableFunc,
                                            inUdpMcastPeerReceiveBytesFunc receiveBytesFunc,
                                            inUdpMcastPeerReceiveAddAlertableFunc receiveAddAlertableFunc,
                                            inUdpMcastPeerReceiveDelAlertableFunc receiveDelAlertableFunc);

void inUdpMcastPeerTraceCompleteAnchor(struct inUdpMcastPeer *peer, trAnchor *anchor);
/* Each variable given receives a new reference (its old object released) or the flags. */
void inUdpMcastPeerConfiguration(struct inUdpMcastPeer *peer, inStack **stack, inNwInterface **nwInterface,
                                 inUdpAddress **address, PB_INT *flags);
PB_BOOL inUdpMcastPeerError(struct inUdpMcastPeer *peer);
void inUdpMcastPeerErrorAddSignalable(struct inUdpMcastPeer *peer, pbSignalable *signalable);
void inUdpMcastPeerErrorDelSignalable(struct inUdpMcastPeer *peer, pbSignalable *signalable);
PB_BOOL inUdpMcastPeerReceiveBytes(struct inUdpMcastPeer *peer, inUdpAddress **remoteAddress, void *bytes,
                                   PB_INT maxByteCount, PB_INT *bytesReceived);
void inUdpMcastPeerReceiveAddAlertable(struct inUdpMcastPeer *peer, pbAlertable *alertable);
void inUdpMcastPeerReceiveDelAlertable(struct inUdpMcastPeer *peer, pbAlertable *alertable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_UDP_MCAST_PEER, inUdpMcastPeer, struct inUdpMcastPeer);
