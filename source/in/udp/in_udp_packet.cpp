/* UDP packets: a remote address and a payload, each replaced whole by the setters. */
#include "in/udp/in_udp_packet.h"

#include "pb/runtime/pb_ref.h"

// Pairs a reference-counted address with a reference-counted payload buffer, both set from
// creation on, so the getters need no null checks. A copy shares both members with its source;
// this works because the setters put another object in place of the old one and never write into
// it. The payload setters all end in setPayload, those for a byte range by way of part, which
// builds a new buffer first.
struct inUdpPacket {
    pbObj obj;
    inUdpAddress *remoteAddress;
    pbBuffer *payload;
};

namespace {

void packetFree(pbObj *obj)
{
    auto *packet = (inUdpPacket *)obj;
    if (packet->remoteAddress) inUdpAddressRelease(packet->remoteAddress);
    if (packet->payload) pbBufferRelease(packet->payload);
    packet->remoteAddress = nullptr;
    packet->payload = nullptr;
}

/* The caller's packet, private, taking over a new payload. */
void setPayload(inUdpPacket **packet, pbBuffer *adopted)
{
    // Adopted ahead of the asserts, so this function owns the reference from its first line;
    // release() then hands it on to the packet.
    auto payload = pb::adopt(adopted);
    PB_ASSERT(packet);
    PB_ASSERT(*packet);
    pb::replace(&pb::makePrivate(packet, inUdpPacketCreateFrom)->payload, payload.release());
}

/* A new buffer holding part of buf, made by one of the buffer's append operations. */
template <class Append, class... Args>
pbBuffer *part(pbBuffer *buf, Append append, Args... args)
{
    PB_ASSERT(buf);
    auto result = pb::adopt(pbBufferCreate());
    // buf is the source; result.ptr() lets the append swap the buffer behind result, which owns it
    // until release() hands it out.
    append(result.ptr(), buf, args...);
    return result.release();
}

}  // namespace

PB_TYPE_DEFINE(in, IN_UDP_PACKET, inUdpPacket, inUdpPacket, packetFree, nullptr, nullptr);

extern "C" {

inUdpPacket *inUdpPacketCreateWithPayload(inUdpAddress *remoteAddress, pbBuffer *payload)
{
    PB_ASSERT(remoteAddress);
    PB_ASSERT(payload);
    inUdpPacket *packet = inUdpPacketCreateObj();
    packet->remoteAddress = inUdpAddressRetain(remoteAddress);
    packet->payload = pbBufferRetain(payload);
    return packet;
}

inUdpPacket *inUdpPacketCreate(inUdpAddress *remoteAddress)
{
    auto empty = pb::adopt(pbBufferCreate());
    // The packet takes its own reference, so the one held by empty can go at the end of the scope.
    return inUdpPacketCreateWithPayload(remoteAddress, empty.get());
}

inUdpPacket *inUdpPacketCreateWithPayloadBytes(inUdpAddress *remoteAddress, const void *bytes, PB_INT byteCount)
{
    auto payload = pb::adopt(pbBufferCreateFromBytesCopy(bytes, byteCount));
    return inUdpPacketCreateWithPayload(remoteAddress, payload.get());
}

inUdpPacket *inUdpPacketCreateFrom(inUdpPacket *source)
{
    PB_ASSERT(source);
    return inUdpPacketCreateWithPayload(source->remoteAddress, source->payload);
}

inUdpAddress *inUdpPacketRemoteAddress(inUdpPacket *packet)
{
    PB_ASSERT(packet);
    return inUdpAddressRetain(packet->remoteAddress);
}

void inUdpPacketSetRemoteAddress(inUdpPacket **packet, inUdpAddress *remoteAddress)
{
    PB_ASSERT(packet);
    PB_ASSERT(*packet);
    PB_ASSERT(remoteAddress);
    pb::replace(&pb::makePrivate(packet, inUdpPacketCreateFrom)->remoteAddress, inUdpAddressRetain(remoteAddress));
}

pbBuffer *inUdpPacketPayload(inUdpPacket *packet)
{
    PB_ASSERT(packet);
    return pbBufferRetain(packet->payload);
}

PB_INT inUdpPacketPayloadLength(inUdpPacket *packet)
{
    PB_ASSERT(packet);
    return pbBufferLength(packet->payload);
}

void inUdpPacketSetPayload(inUdpPacket **packet, pbBuffer *buf)
{
    PB_ASSERT(buf);
    setPayload(packet, pbBufferRetain(buf));
}

void inUdpPacketSetPayloadInner(inUdpPacket **packet, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount)
{
    // buf may be the packet's own payload: the part is complete before setPayload drops the old
    // buffer.
    setPayload(packet, part(buf, pbBufferAppendInner, byteOffset, byteCount));
}

void inUdpPacketSetPayloadLeading(inUdpPacket **packet, pbBuffer *buf, PB_INT byteCount)
{
    setPayload(packet, part(buf, pbBufferAppendLeading, byteCount));
}

void inUdpPacketSetPayloadTrailing(inUdpPacket **packet, pbBuffer *buf, PB_INT byteCount)
{
    setPayload(packet, part(buf, pbBufferAppendTrailing, byteCount));
}

void inUdpPacketSetPayloadOuter(inUdpPacket **packet, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount)
{
    // For a buf of 10 bytes, offset 2 and count 3 leave out bytes 2 to 4 and keep 0, 1 and 5 to 9,
    // so the payload has 7 bytes.
    setPayload(packet, part(buf, pbBufferAppendOuter, byteOffset, byteCount));
}

void inUdpPacketSetPayloadBytes(inUdpPacket **packet, const void *bytes, PB_INT byteCount)
{
    // The bytes are copied, so the caller may reuse its memory once this returns.
    setPayload(packet, pbBufferCreateFromBytesCopy(bytes, byteCount));
}

}  // extern "C"
