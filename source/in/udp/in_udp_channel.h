/* inUdpChannel: a UDP socket bound to the local address of an IP stack, sending datagrams to any
   UDP address and receiving them with their senders, through its peer (the Unix socket, perhaps
   behind a mapping layer), with the address filter applied to every datagram both ways. */
#pragma once

#include "in/filter/in_filter.h"
#include "in/qos/in_qos_stack.h"
#include "in/udp/in_udp_channel_peer.h"
#include "in/udp/in_udp_packet.h"
#include "pb/base/pb_buffer.h"

PB_EXTERN_C_BEGIN

typedef struct inUdpChannel inUdpChannel;
typedef struct inMapStack inMapStack;

inUdpChannel *inUdpChannelTryCreate(inStack *stack, inQosStack *optionalQosStack, inMapStack *optionalMapStack,
                                    inFilter *optionalFilter, PB_INT optionalLocalPort, PB_INT flags,
                                    trAnchor *optionalAnchor);
/* Both variables are released and cleared first; on success *rtp is on an even port and *rtcp on
   the next odd one, on failure both stay null. */
PB_BOOL inUdpChannelTryCreateRtpRtcp(inUdpChannel **rtp, inUdpChannel **rtcp, inStack *stack,
                                     inQosStack *optionalQosStack, inMapStack *optionalMapStack,
                                     inFilter *optionalFilter, PB_INT flags, trAnchor *optionalAnchor);

void inUdpChannelTraceCompleteAnchor(inUdpChannel *chan, trAnchor *anchor);
inStack *inUdpChannelStack(inUdpChannel *chan);
inQosStack *inUdpChannelQosStack(inUdpChannel *chan);
PB_BOOL inUdpChannelHasQosStack(inUdpChannel *chan);
inMapStack *inUdpChannelMapStack(inUdpChannel *chan);
PB_BOOL inUdpChannelHasMapStack(inUdpChannel *chan);
inFilter *inUdpChannelFilter(inUdpChannel *chan);
PB_BOOL inUdpChannelHasFilter(inUdpChannel *chan);
struct inUdpChannelPeer *inUdpChannelPeer(inUdpChannel *chan);
inUdpAddress *inUdpChannelLocalAddress(inUdpChannel *chan);
PB_INT inUdpChannelFlags(inUdpChannel *chan);

PB_BOOL inUdpChannelError(inUdpChannel *chan);
void inUdpChannelErrorAddSignalable(inUdpChannel *chan, pbSignalable *signalable);
void inUdpChannelErrorDelSignalable(inUdpChannel *chan, pbSignalable *signalable);
PB_BOOL inUdpChannelMapped(inUdpChannel *chan);
void inUdpChannelMappedAddSignalable(inUdpChannel *chan, pbSignalable *signalable);
void inUdpChannelMappedDelSignalable(inUdpChannel *chan, pbSignalable *signalable);
inUdpAddress *inUdpChannelMappedLocalAddress(inUdpChannel *chan);

/* A datagram the filter refuses or the socket cannot take is lost. */
void inUdpChannelSend(inUdpChannel *chan, inUdpPacket *packet);
void inUdpChannelSendBytes(inUdpChannel *chan, inUdpAddress *remoteAddress, const void *bytes, PB_INT byteCount);
void inUdpChannelSendBuffer(inUdpChannel *chan, inUdpAddress *remoteAddress, pbBuffer *buffer);
void inUdpChannelSendBufferInner(inUdpChannel *chan, inUdpAddress *remoteAddress, pbBuffer *buffer,
                                 PB_INT byteOffset, PB_INT byteCount);
void inUdpChannelSendBufferOuter(inUdpChannel *chan, inUdpAddress *remoteAddress, pbBuffer *buffer,
                                 PB_INT byteOffset, PB_INT byteCount);
void inUdpChannelSendBufferLeading(inUdpChannel *chan, inUdpAddress *remoteAddress, pbBuffer *buffer,
                                   PB_INT byteCount);
void inUdpChannelSendBufferTrailing(inUdpChannel *chan, inUdpAddress *remoteAddress, pbBuffer *buffer,
                                    PB_INT byteCount);

/* One datagram that passed the filter; false when none is waiting or the channel has failed. */
PB_BOOL inUdpChannelReceiveBytes(inUdpChannel *chan, inUdpAddress **remoteAddress, void *bytes, PB_INT maxByteCount,
                                 PB_INT *bytesReceived);
/* optionalMaxByteCount: -1 or above 65535 means 65535. */
inUdpPacket *inUdpChannelReceive(inUdpChannel *chan, PB_INT optionalMaxByteCount);
void inUdpChannelReceiveAddAlertable(inUdpChannel *chan, pbAlertable *alertable);
void inUdpChannelReceiveDelAlertable(inUdpChannel *chan, pbAlertable *alertable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_UDP_CHANNEL, inUdpChannel, inUdpChannel);
