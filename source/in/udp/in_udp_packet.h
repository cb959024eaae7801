/* inUdpPacket: one datagram, the remote UDP address (sender or destination) and its payload; a
   copy-on-write value without a store form. */
#pragma once

#include "in/udp/in_udp_address.h"
#include "pb/base/pb_buffer.h"

PB_EXTERN_C_BEGIN

typedef struct inUdpPacket inUdpPacket;

inUdpPacket *inUdpPacketCreate(inUdpAddress *remoteAddress);
inUdpPacket *inUdpPacketCreateWithPayload(inUdpAddress *remoteAddress, pbBuffer *payload);
inUdpPacket *inUdpPacketCreateWithPayloadBytes(inUdpAddress *remoteAddress, const void *bytes, PB_INT byteCount);
inUdpPacket *inUdpPacketCreateFrom(inUdpPacket *source);

inUdpAddress *inUdpPacketRemoteAddress(inUdpPacket *packet);
void inUdpPacketSetRemoteAddress(inUdpPacket **packet, inUdpAddress *remoteAddress);

pbBuffer *inUdpPacketPayload(inUdpPacket *packet);
PB_INT inUdpPacketPayloadLength(inUdpPacket *packet);
void inUdpPacketSetPayload(inUdpPacket **packet, pbBuffer *buf);
/* The payload becomes a copy of a byte range of buf: [offset, offset + count), the first or last
   count bytes, or everything outside [offset, offset + count). */
void inUdpPacketSetPayloadInner(inUdpPacket **packet, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount);
void inUdpPacketSetPayloadLeading(inUdpPacket **packet, pbBuffer *buf, PB_INT byteCount);
void inUdpPacketSetPayloadTrailing(inUdpPacket **packet, pbBuffer *buf, PB_INT byteCount);
void inUdpPacketSetPayloadOuter(inUdpPacket **packet, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount);
void inUdpPacketSetPayloadBytes(inUdpPacket **packet, const void *bytes, PB_INT byteCount);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_UDP_PACKET, inUdpPacket, inUdpPacket);
