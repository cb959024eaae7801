/* inUdpMcast: a receiver of the datagrams sent to one multicast group (a UDP address) on the
   primary interface of an IP stack, each sender passed through an optional address filter. It only
   receives; its error, once set, is final. */
#pragma once

#include "in/filter/in_filter.h"
#include "in/udp/in_udp_mcast_peer.h"
#include "in/udp/in_udp_packet.h"

PB_EXTERN_C_BEGIN

typedef struct inUdpMcast inUdpMcast;

/* address: a multicast group and port; flags without IN_UDP_FLAG_NO_RECEIVE. */
inUdpMcast *inUdpMcastTryCreate(inStack *stack, inFilter *optionalFilter, inUdpAddress *address, PB_INT flags,
                                trAnchor *optionalAnchor);

void inUdpMcastTraceCompleteAnchor(inUdpMcast *receiver, trAnchor *anchor);
inStack *inUdpMcastStack(inUdpMcast *receiver);
inFilter *inUdpMcastFilter(inUdpMcast *receiver);
PB_BOOL inUdpMcastHasFilter(inUdpMcast *receiver);
struct inUdpMcastPeer *inUdpMcastPeer(inUdpMcast *receiver);
inNwInterface *inUdpMcastInterface(inUdpMcast *receiver);
inUdpAddress *inUdpMcastAddress(inUdpMcast *receiver);
PB_INT inUdpMcastFlags(inUdpMcast *receiver);

PB_BOOL inUdpMcastError(inUdpMcast *receiver);
void inUdpMcastErrorAddSignalable(inUdpMcast *receiver, pbSignalable *signalable);
void inUdpMcastErrorDelSignalable(inUdpMcast *receiver, pbSignalable *signalable);
void inUdpMcastReceiveAddAlertable(inUdpMcast *receiver, pbAlertable *alertable);
void inUdpMcastReceiveDelAlertable(inUdpMcast *receiver, pbAlertable *alertable);

/* The next datagram whose sender the filter takes; false when none is pending or in error. */
PB_BOOL inUdpMcastReceiveBytes(inUdpMcast *receiver, inUdpAddress **remoteAddress, void *bytes, PB_INT maxByteCount,
                               PB_INT *bytesReceived);
/* optionalMaxByteCount: -1 or above 65535 means 65535. */
inUdpPacket *inUdpMcastReceive(inUdpMcast *receiver, PB_INT optionalMaxByteCount);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_UDP_MCAST, inUdpMcast, inUdpMcast);
