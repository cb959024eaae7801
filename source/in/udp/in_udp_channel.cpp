/* UDP channels: the filter and the traces over a UDP channel peer. No process of their own:
   every operation runs in the caller's thread. */
#include "in/udp/in_udp_channel.h"
#include "in/udp/in_udp_channel_private.h"

#include "in/in_private.h"
#include "in/udp/in_udp_channel_map.h"
#include "in/udp/in_udp_channel_map_private.h"
#include "in/udp/in_udp_channel_unix_private.h"
#include "in/udp/in_udp_socket_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/sys/pb_int.h"
#include "tr/tr_stream.h"
#include "tr/tr_system.h"

// Sends and receives datagrams through a peer: a socket opened during creation or a peer handed
// in, either of them possibly wrapped by a map stack. Creation opens the trace, obtains and wraps
// the peer, and only then reads the local address and flags from it. Sends converge on
// inUdpChannelSendBytes and receives on inUdpChannelReceiveBytes, where filter and trace apply.
// Error and mapping state stay in the peer, and calls about them are forwarded. The monitor and
// scratch buffer serve packet receives alone.
struct inUdpChannel {
    pbObj obj;
    // Opened before anything that can fail, so a creation that gives null still leaves its reason
    // here.
    trStream *trace;
    inStack *stack;
    // This, the map stack and the filter are null when not given; each is an owned reference
    // otherwise.
    inQosStack *qosStack;
    inMapStack *mapStack;
    inFilter *filter;
    // The outermost peer, so a map stack's wrapper when there is one. Null only in a channel whose
    // creation failed.
    struct inUdpChannelPeer *peer;
    // Read once at the end of creation. A mapped address is asked from the peer instead.
    inUdpAddress *localAddress;
    // As the finished peer reports them, not as the caller passed them.
    PB_INT flags;
    // Goes with scratch into receivePacket, because callers on several threads share that one
    // buffer.
    pbMonitor *monitor;
    // Its bytes are heap memory owned by the channel and released with free().
    in::udp::Scratch scratch;
};

namespace {

// Also runs for a half-built channel, since a failed creation drops its only reference. Each field
// may therefore still be null.
void in___UdpChannelFreeFunc(pbObj *obj)
{
    inUdpChannel *chan = inUdpChannelFrom(obj);
    // Without a peer there is no final state to report, and asking for it would use a null
    // pointer.
    if (chan->peer && chan->trace) {
        // Read once, so that the notable mark and the text cannot disagree.
        const PB_BOOL error = inUdpChannelPeerError(chan->peer);
        if (error) trStreamSetNotable(chan->trace);
        trStreamTextFormatCstr(chan->trace, "[in___UdpChannelFreeFunc()] error: %b, mapped: %b", -1, error,
                               inUdpChannelPeerMapped(chan->peer));
    }
    pb::replace(&chan->trace, nullptr);
    pb::replace(&chan->stack, nullptr);
    pb::replace(&chan->qosStack, nullptr);
    if (chan->mapStack) pbObjRelease((pbObj *)chan->mapStack);
    pb::replace(&chan->filter, nullptr);
    pb::replace(&chan->localAddress, nullptr);
    pb::replace(&chan->peer, nullptr);
    pb::replace(&chan->monitor, nullptr);
    // Null if no packet was ever received into it, which free() accepts.
    free(chan->scratch.bytes);
}

// For failures: the mark and the text belong together, so callers do not have to remember both.
void channelNotable(trStream *trace, const char *text)
{
    trStreamSetNotable(trace);
    trStreamTextCstr(trace, text, -1);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_UDP_CHANNEL, inUdpChannel, inUdpChannel, in___UdpChannelFreeFunc, nullptr, nullptr);

extern "C" {

// The common constructor, with or without a ready peer. Null means that the peer could not be
// opened or wrapped; otherwise the caller owns the channel.
inUdpChannel *in___UdpChannelTryCreate(inStack *stack, inQosStack *optionalQosStack, inMapStack *optionalMapStack,
                                       inFilter *optionalFilter, PB_INT optionalLocalPort, PB_INT flags,
                                       struct inUdpChannelPeer *optionalPeer, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    // Either -1 for no port given or 1 to 65535; a port of 0 is refused.
    PB_ASSERT(optionalLocalPort == IN_UDP_PORT_INVALID || IN_UDP_PORT_OK( optionalLocalPort ));
    // A ready peer already has its port and flags, so passing others would have no effect; the
    // next two checks make callers leave them out.
    PB_ASSERT(!optionalPeer || optionalLocalPort == IN_UDP_PORT_INVALID);
    PB_ASSERT(!optionalPeer || flags == IN_UDP_FLAGS_NONE);
    flags = inUdpFlagsNormalize(flags);
    // Held by a Ref so that each early return below releases what has been set up so far.
    auto chan = pb::adopt(inUdpChannelCreateObj());
    chan->stack = inStackRetain(stack);
    chan->qosStack = optionalQosStack ? inQosStackRetain(optionalQosStack) : nullptr;
    chan->mapStack = in::retained(optionalMapStack);
    chan->filter = optionalFilter ? inFilterRetain(optionalFilter) : nullptr;
    chan->monitor = pbMonitorCreate();
    chan->trace = trStreamCreateCstr("IN_UDP_CHANNEL", -1);
    trStream *trace = chan->trace;
    // Completed before the peer is opened, so a failed creation is also linked to the caller's
    // trace.
    if (optionalAnchor) trAnchorComplete(optionalAnchor, trace);
    trStreamSetPayloadTypeCstr(trace, "PB_BUFFER", -1);

    inStackTraceCompleteAnchor(stack, pb::adopt(trAnchorCreate(trace, 18)).get());
    if (optionalQosStack) inQosStackTraceCompleteAnchor(optionalQosStack, pb::adopt(trAnchorCreate(trace, 9)).get());
    if (optionalMapStack)
        in___UdpChannelMapTraceCompleteAnchor(optionalMapStack, pb::adopt(trAnchorCreate(trace, 9)).get());
    if (optionalFilter) inFilterTraceCompleteAnchor(optionalFilter, pb::adopt(trAnchorCreate(trace, 9)).get());

    if (optionalPeer) {
        // The channel takes a reference of its own; the caller keeps and releases its own one.
        chan->peer = inUdpChannelPeerRetain(optionalPeer);
        inUdpChannelPeerTraceCompleteAnchor(chan->peer, pb::adopt(trAnchorCreate(trace, 12)).get());
    } else {
        trStreamTextFormatCstr(trace, "[in___UdpChannelTryCreate()] optionalLocalPort: %i", -1, optionalLocalPort);
        // Takes the port and flags as arguments, because no peer exists yet to ask for them.
        chan->peer = in___UdpChannelUnixTryCreate(stack, optionalQosStack, optionalLocalPort, flags,
                                                  pb::adopt(trAnchorCreate(trace, 12)).get());
        if (!chan->peer) {
            channelNotable(trace, "[in___UdpChannelTryCreate()] in___UdpChannelUnixTryCreate(): null");
            return nullptr;
        }
    }
    if (optionalMapStack) {
        // On null the return releases the channel and with it the bare peer's reference.
        struct inUdpChannelPeer *wrapped = in___UdpChannelMapTryWrapPeer(optionalMapStack, chan->peer, trace);
        if (!wrapped) return nullptr;
        // The channel lets go of the bare peer here and from now on reaches it only through the
        // wrapper.
        pb::replace(&chan->peer, wrapped);
    }
    // Must follow the wrapping, so that the address and flags come from the peer the channel will
    // really use.
    inUdpChannelPeerConfiguration(chan->peer, nullptr, &chan->localAddress, &chan->flags);
    trStreamSetPropertyCstrString(trace, "inLocalUdpAddress", -1,
                                  pb::adopt(inUdpAddressToString(chan->localAddress)).get());
    trStreamSetPropertyCstrString(trace, "inUdpFlags", -1, pb::adopt(inUdpFlagsToString(chan->flags)).get());
    return chan.release();
}

// The public form: it passes no peer, so the channel opens its own socket.
inUdpChannel *inUdpChannelTryCreate(inStack *stack, inQosStack *optionalQosStack, inMapStack *optionalMapStack,
                                    inFilter *optionalFilter, PB_INT optionalLocalPort, PB_INT flags,
                                    trAnchor *optionalAnchor)
{
    return in___UdpChannelTryCreate(stack, optionalQosStack, optionalMapStack, optionalFilter, optionalLocalPort,
                                    flags, nullptr, optionalAnchor);
}

// Gives both channels or neither. The two sockets are opened as a pair first, then each gets a
// channel of its own around its peer.
PB_BOOL inUdpChannelTryCreateRtpRtcp(inUdpChannel **rtp, inUdpChannel **rtcp, inStack *stack,
                                     inQosStack *optionalQosStack, inMapStack *optionalMapStack,
                                     inFilter *optionalFilter, PB_INT flags, trAnchor *optionalAnchor)
{
    PB_ASSERT(rtp);
    PB_ASSERT(rtcp);
    // Releases what the caller's variables held and leaves both null for every failing return.
    pb::replace(rtp, nullptr);
    pb::replace(rtcp, nullptr);
    flags = inUdpFlagsNormalize(flags);
    auto trace = pb::adopt(trStreamCreateCstr("inUdpChannelTryCreateRtpRtcp()", -1));
    if (optionalAnchor) trAnchorComplete(optionalAnchor, trace.get());

    // These references last until the function ends; each channel retains its peer for itself.
    pb::Ref<struct inUdpChannelPeer> rtpPeer, rtcpPeer;
    if (!in___UdpChannelUnixTryCreateRtpRtcp(rtpPeer.ptr(), rtcpPeer.ptr(), stack, optionalQosStack, flags,
                                             pb::adopt(trAnchorCreate(trace.get(), 12)).get())) {
        channelNotable(trace.get(), "[inUdpChannelTryCreateRtpRtcp()] in___UdpChannelUnixTryCreateRtpRtcp(): false");
        return PB_FALSE;
    }
    // Both channels get the same stacks and filter and differ in peer and annotation, which tells
    // them apart in the trace.
    auto make = [&](struct inUdpChannelPeer *peer, const char *annotation) {
        auto anchor = pb::adopt(trAnchorCreateWithAnnotationCstr(trace.get(), 10, annotation, -1));
        // The flags went to the peers when they were opened, and the constructor asserts that none
        // come with a ready peer.
        return pb::adopt(in___UdpChannelTryCreate(stack, optionalQosStack, optionalMapStack, optionalFilter,
                                                  IN_UDP_PORT_INVALID, IN_UDP_FLAGS_NONE, peer, anchor.get()));
    };
    auto rtpChannel = make(rtpPeer.get(), "inUdpChannelRtp");
    // Skipped when the first channel failed; the empty Ref then lets one check cover both
    // failures. If only this one fails, the first is released on return.
    auto rtcpChannel = rtpChannel ? make(rtcpPeer.get(), "inUdpChannelRtcp") : pb::Ref<inUdpChannel>();
    if (!rtcpChannel) {
        channelNotable(trace.get(), "[inUdpChannelTryCreateRtpRtcp()] in___UdpChannelTryCreate(): false");
        return PB_FALSE;
    }
    *rtp = rtpChannel.release();
    *rtcp = rtcpChannel.release();
    return PB_TRUE;
}

// Links another object's trace to this channel's stream.
void inUdpChannelTraceCompleteAnchor(inUdpChannel *chan, trAnchor *anchor)
{
    PB_ASSERT(chan);
    trAnchorComplete(anchor, chan->trace);
}

// Gives a new reference that the caller has to release, as do the other getters of held objects.
inStack *inUdpChannelStack(inUdpChannel *chan)
{
    PB_ASSERT(chan);
    return inStackRetain(chan->stack);
}

// Null without a stack; in::retained passes null through, so no check is needed here.
inQosStack *inUdpChannelQosStack(inUdpChannel *chan)
{
    PB_ASSERT(chan);
    return in::retained(chan->qosStack);
}

PB_BOOL inUdpChannelHasQosStack(inUdpChannel *chan)
{
    PB_ASSERT(chan);
    return chan->qosStack != nullptr;
}

inMapStack *inUdpChannelMapStack(inUdpChannel *chan)
{
    PB_ASSERT(chan);
    return in::retained(chan->mapStack);
}

PB_BOOL inUdpChannelHasMapStack(inUdpChannel *chan)
{
    PB_ASSERT(chan);
    return chan->mapStack != nullptr;
}

inFilter *inUdpChannelFilter(inUdpChannel *chan)
{
    PB_ASSERT(chan);
    return in::retained(chan->filter);
}

PB_BOOL inUdpChannelHasFilter(inUdpChannel *chan)
{
    PB_ASSERT(chan);
    return chan->filter != nullptr;
}

// Datagrams sent directly through this peer skip the channel's filter and its message trace.
struct inUdpChannelPeer *inUdpChannelPeer(inUdpChannel *chan)
{
    PB_ASSERT(chan);
    return inUdpChannelPeerRetain(chan->peer);
}

// Stays the same for the channel's life, even after a mapping is established.
inUdpAddress *inUdpChannelLocalAddress(inUdpChannel *chan)
{
    PB_ASSERT(chan);
    return inUdpAddressRetain(chan->localAddress);
}

PB_INT inUdpChannelFlags(inUdpChannel *chan)
{
    PB_ASSERT(chan);
    return chan->flags;
}

// Asks the peer at each call; the channel keeps no error state of its own.
PB_BOOL inUdpChannelError(inUdpChannel *chan)
{
    PB_ASSERT(chan);
    return inUdpChannelPeerError(chan->peer);
}

// Registered with the peer itself, so it has to be removed through the same channel or peer.
void inUdpChannelErrorAddSignalable(inUdpChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    inUdpChannelPeerErrorAddSignalable(chan->peer, signalable);
}

void inUdpChannelErrorDelSignalable(inUdpChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    inUdpChannelPeerErrorDelSignalable(chan->peer, signalable);
}

// With a map stack the answer comes from the wrapper, otherwise from the socket's peer.
PB_BOOL inUdpChannelMapped(inUdpChannel *chan)
{
    PB_ASSERT(chan);
    return inUdpChannelPeerMapped(chan->peer);
}

void inUdpChannelMappedAddSignalable(inUdpChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    inUdpChannelPeerMappedAddSignalable(chan->peer, signalable);
}

void inUdpChannelMappedDelSignalable(inUdpChannel *chan, pbSignalable *signalable)
{
    PB_ASSERT(chan);
    inUdpChannelPeerMappedDelSignalable(chan->peer, signalable);
}

// Asked from the peer each time, unlike the local address, because a mapping can come after
// creation.
inUdpAddress *inUdpChannelMappedLocalAddress(inUdpChannel *chan)
{
    PB_ASSERT(chan);
    return inUdpChannelPeerMappedLocalAddress(chan->peer);
}

// Alerts come from the peer, ahead of the filter, so an alert does not promise that a datagram
// will be delivered.
void inUdpChannelReceiveAddAlertable(inUdpChannel *chan, pbAlertable *alertable)
{
    PB_ASSERT(chan);
    inUdpChannelPeerReceiveAddAlertable(chan->peer, alertable);
}

void inUdpChannelReceiveDelAlertable(inUdpChannel *chan, pbAlertable *alertable)
{
    PB_ASSERT(chan);
    inUdpChannelPeerReceiveDelAlertable(chan->peer, alertable);
}

// The one way out for every send form. It gives no result: a filtered datagram is dropped, and the
// caller can see this only in the trace.
void inUdpChannelSendBytes(inUdpChannel *chan, inUdpAddress *remoteAddress, const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(chan);
    PB_ASSERT(remoteAddress);
    PB_ASSERT(byteCount >= 0);
    // An empty datagram may come with a null pointer; any other length needs bytes.
    PB_ASSERT(bytes || !byteCount);
    // Checked before the message trace, so a refused datagram is never recorded as sent.
    if (chan->filter && !inFilterCheckUdpAddress(chan->filter, remoteAddress)) {
        trStreamTextCstr(chan->trace, "[inUdpChannelSendBytes()] inFilterCheckUdpAddress(): false", -1);
        trStreamSetPropertyCstrString(chan->trace, "inFilteredUdpAddress", -1,
                                      pb::adopt(inUdpAddressToString(remoteAddress)).get());
        return;
    }
    // The payload copy costs an allocation for each datagram and is made only when such messages
    // are wanted.
    if (trSystemAcceptsHighVolumeMessages())
        trStreamMessageFormatCstr(chan->trace, PB_TRUE, pb::adopt(pbBufferCreateFromBytesCopy(bytes, byteCount)).get(),
                                  "[inUdpChannelSendBytes()] bytesSent: %i, remoteAddress: %o", -1, byteCount,
                                  inUdpAddressObj(remoteAddress));
    inUdpChannelPeerSendBytes(chan->peer, remoteAddress, bytes, byteCount);
}

// The packet's address and payload are held until the send returns, because the byte pointer
// belongs to the payload buffer.
void inUdpChannelSend(inUdpChannel *chan, inUdpPacket *packet)
{
    PB_ASSERT(packet);
    auto remote = pb::adopt(inUdpPacketRemoteAddress(packet));
    auto payload = pb::adopt(inUdpPacketPayload(packet));
    inUdpChannelSendBytes(chan, remote.get(), pbBufferBacking(payload.get()), pbBufferLength(payload.get()));
}

// Sends a range from inside the buffer without copying it. The range needs at least one byte,
// although inUdpChannelSendBytes itself accepts none.
void inUdpChannelSendBufferInner(inUdpChannel *chan, inUdpAddress *remoteAddress, pbBuffer *buffer,
                                 PB_INT byteOffset, PB_INT byteCount)
{
    PB_ASSERT(buffer);
    PB_ASSERT(byteOffset >= 0);
    PB_ASSERT(byteCount > 0);
    // Proves that the sum cannot overflow before the next check uses it. With 10 bytes and offset
    // 4, a count of 6 passes and 7 fails.
    PB_ASSERT(PB_INT_ADD_OK( byteOffset, byteCount ));
    PB_ASSERT(pbBufferLength( buffer ) >= byteOffset + byteCount);
    inUdpChannelSendBytes(chan, remoteAddress, pbBufferBacking(buffer) + byteOffset, byteCount);
}

// The buffer must not be empty, as its length becomes the inner form's count.
void inUdpChannelSendBuffer(inUdpChannel *chan, inUdpAddress *remoteAddress, pbBuffer *buffer)
{
    PB_ASSERT(buffer);
    inUdpChannelSendBufferInner(chan, remoteAddress, buffer, 0, pbBufferLength(buffer));
}

void inUdpChannelSendBufferLeading(inUdpChannel *chan, inUdpAddress *remoteAddress, pbBuffer *buffer,
                                   PB_INT byteCount)
{
    inUdpChannelSendBufferInner(chan, remoteAddress, buffer, 0, byteCount);
}

void inUdpChannelSendBufferTrailing(inUdpChannel *chan, inUdpAddress *remoteAddress, pbBuffer *buffer,
                                    PB_INT byteCount)
{
    PB_ASSERT(buffer);
    // Keeps the offset below from going negative: 10 bytes with a count of 4 start at offset 6.
    PB_ASSERT(pbBufferLength( buffer ) >= byteCount);
    inUdpChannelSendBufferInner(chan, remoteAddress, buffer, pbBufferLength(buffer) - byteCount, byteCount);
}

// Gathers the selected bytes in a buffer of its own, since a send takes one unbroken run. The
// result must hold at least one byte.
void inUdpChannelSendBufferOuter(inUdpChannel *chan, inUdpAddress *remoteAddress, pbBuffer *buffer,
                                 PB_INT byteOffset, PB_INT byteCount)
{
    auto outer = pb::adopt(pbBufferCreate());
    pbBufferAppendOuter(outer.ptr(), buffer, byteOffset, byteCount);
    inUdpChannelSendBuffer(chan, remoteAddress, outer.get());
}

// Reads from the peer through the shared receive code, which applies the filter and writes the
// trace with this function's texts.
PB_BOOL inUdpChannelReceiveBytes(inUdpChannel *chan, inUdpAddress **remoteAddress, void *bytes, PB_INT maxByteCount,
                                 PB_INT *bytesReceived)
{
    PB_ASSERT(chan);
    PB_ASSERT(remoteAddress);
    PB_ASSERT(bytesReceived);
    static constexpr in::udp::ReceiveTexts texts = {
        "[inUdpChannelReceiveBytes()] bytesReceived: %i, remoteAddress: %o",
        "[inUdpChannelReceiveBytes()] inFilterCheckUdpAddress(): false"};
    // An error of the peer does not stop the reading: a wrapper whose mapping failed still
    // forwards the datagrams of the channel underneath.
    struct inUdpChannelPeer *peer = chan->peer;
    // The peer is fixed at creation, so the lambda can hold the plain pointer for the length of
    // the call.
    return in::udp::receiveFiltered(
        chan->trace, chan->filter, texts,
        [peer](inUdpAddress **remote, void *buf, PB_INT max, PB_INT *count) {
            return inUdpChannelPeerReceiveBytes(peer, remote, buf, max, count);
        },
        remoteAddress, bytes, maxByteCount, bytesReceived);
}

// Built on inUdpChannelReceiveBytes, so packets pass the same filter and trace as raw reads. The
// bytes are first read into the channel's scratch buffer, which is kept between calls.
inUdpPacket *inUdpChannelReceive(inUdpChannel *chan, PB_INT optionalMaxByteCount)
{
    PB_ASSERT(chan);
    return in::udp::receivePacket(chan->monitor, &chan->scratch, optionalMaxByteCount,
                                  [chan](inUdpAddress **remote, void *buf, PB_INT max, PB_INT *count) {
                                      return inUdpChannelReceiveBytes(chan, remote, buf, max, count);
                                  });
}

}  // extern "C"
