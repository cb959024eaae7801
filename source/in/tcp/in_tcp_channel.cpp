/* TCP channels. All connection state lives in the peer, which locks its own; the channel's monitor
   serialises only receives into the shared scratch memory. */
#include "in/tcp/in_tcp_channel.h"
#include "in/tcp/in_tcp_channel_internal.h"

#include "in/in_private.h"
#include "in/stack/in_stack_private.h"
#include "in/tcp/in_tcp_channel_map_private.h"
#include "in/tcp/in_tcp_channel_unix_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"
#include "tr/tr_stream.h"
#include "tr/tr_system.h"
#include "unix/file/unix_file_flags.h"

/* The channel's function inTcpChannelPeer() hides the type's plain name in this file. */
using ChannelPeer = struct inTcpChannelPeer;

// A counted shell around one peer. After creation only the scratch pair changes, so the getters
// read the other fields without the monitor. Fields that creation has not reached yet are null,
// which the free function relies on.
struct inTcpChannel {
    pbObj obj;
    trStream *traceStream;
    inStack *stack;
    inQosStack *qosStack;
    inMapStack *mapStack;
    inFilter *filter;
    // Mapping may put another peer in its place during creation. Afterwards it stays the same
    // until free, so an Add and its matching Del reach the same peer.
    ChannelPeer *peer;
    // Both addresses stay null until tryFinish() has asked the final peer, so a channel whose
    // mapping failed has none.
    inTcpAddress *localAddress;
    inTcpAddress *remoteAddress;
    // What the final peer reports, read back by tryFinish(), not the value passed to
    // inTcpChannelTryCreate().
    PB_INT flags;
    pbMonitor *monitor;
    // Grown on demand by inTcpChannelReceive() and not shrunk again; it settles at the largest
    // bound used so far, at most kMaxReceive.
    uint8_t *scratch;
    PB_INT scratchCapacity;
    // Made by inTcpChannelTryCreate: only such channels report failed attempts to the blacklist.
    bool outgoing;
};

namespace {

constexpr PB_INT kMaxReceive = 1048576;
constexpr PB_INT kStackAnchorFlags = 18;
constexpr PB_INT kLinkAnchorFlags = 9;
constexpr PB_INT kPeerAnchorFlags = 12;

void in___TcpChannelFreeFunc(pbObj *obj);

}  // namespace

PB_TYPE_DEFINE(in, IN_TCP_CHANNEL, inTcpChannel, inTcpChannel, in___TcpChannelFreeFunc, nullptr, nullptr);

namespace {

// Runs for finished channels and for half-built ones: when a creation function returns null, its
// pb::Ref drops the channel and ends up here. The trace and the blacklist call come before the
// releases because they still use the peer, stream, stack and remote address.
void in___TcpChannelFreeFunc(pbObj *obj)
{
    auto *chan = (inTcpChannel *)obj;
    // Without a peer, as after a refused address, there is no state to report. Error true, mapped
    // true and active false on an outgoing channel lead to the blacklist call. A channel whose
    // mapping failed during creation has no remote address yet and is left out.
    if (chan->peer) {
        const PB_BOOL end = inTcpChannelPeerEnd(chan->peer);
        const PB_BOOL error = inTcpChannelPeerError(chan->peer);
        const PB_BOOL mapped = inTcpChannelPeerMapped(chan->peer);
        const PB_BOOL active = inTcpChannelPeerActive(chan->peer);
        if (error) trStreamSetNotable(chan->traceStream);
        trStreamTextFormatCstr(chan->traceStream, "[in___TcpChannelFreeFunc()] end: %b, error: %b, mapped: %b, active: %b",
                               -1, end, error, mapped, active);
        // An accepted connection the client resets at once is no failed attempt of ours.
        if (chan->outgoing && error && mapped && !active && chan->remoteAddress)
            in___StackTcpBlacklist(chan->stack, chan->remoteAddress);
    }
    pb::replace(&chan->peer, nullptr);
    pb::replace(&chan->traceStream, nullptr);
    pb::replace(&chan->stack, nullptr);
    pb::replace(&chan->qosStack, nullptr);
    if (chan->mapStack) pbObjRelease((pbObj *)chan->mapStack);
    pb::replace(&chan->filter, nullptr);
    pb::replace(&chan->localAddress, nullptr);
    pb::replace(&chan->remoteAddress, nullptr);
    pb::replace(&chan->monitor, nullptr);
    if (chan->scratch) pbMemFree(chan->scratch);
}

// Links another object's trace to this stream: an anchor is made on the stream and completed by
// that object's own function. The auto parameters let one helper serve both stacks, the map stack
// and the filter; an optional object that is null is skipped.
void linkStream(trStream *stream, PB_INT flags, auto complete, auto *other)
{
    if (!other) return;
    auto anchor = pb::adopt(trAnchorCreate(stream, flags));
    complete(other, anchor.get());
}

// Both creation roads start here.
pb::Ref<inTcpChannel> makeChannel(inStack *stack, inQosStack *qosStack, inMapStack *mapStack, inFilter *filter,
                                  trAnchor *anchor)
{
    // The pb::Ref owns the channel from here on, so any later return of null frees it; the
    // creation functions call release() to hand the reference to their caller.
    auto chan = pb::adopt(inTcpChannelCreateObj());
    chan->stack = inStackRetain(stack);
    chan->qosStack = in::retained(qosStack);
    chan->mapStack = mapStack ? (inMapStack *)pbObjRetain((pbObj *)mapStack) : nullptr;
    chan->filter = in::retained(filter);
    chan->monitor = pbMonitorCreate();
    // Made before any check or socket call, so a refused creation still leaves its reason in the
    // trace.
    chan->traceStream = trStreamCreateCstr("IN_TCP_CHANNEL", -1);
    if (anchor) trAnchorComplete(anchor, chan->traceStream);
    trStreamSetPayloadTypeCstr(chan->traceStream, "PB_BUFFER", -1);
    linkStream(chan->traceStream, kStackAnchorFlags, inStackTraceCompleteAnchor, stack);
    linkStream(chan->traceStream, kLinkAnchorFlags, inQosStackTraceCompleteAnchor, qosStack);
    linkStream(chan->traceStream, kLinkAnchorFlags, in::tcpChannelMapStackTraceCompleteAnchor, mapStack);
    linkStream(chan->traceStream, kLinkAnchorFlags, inFilterTraceCompleteAnchor, filter);
    return chan;
}

// The adopted string lives until the end of the full expression, so it outlasts the property call
// and is released right after. A null address leaves the property unset.
void setAddressProperty(trStream *stream, const char *name, inTcpAddress *address)
{
    if (!address) return;
    trStreamSetPropertyCstrString(stream, name, -1, pb::adopt(inTcpAddressToString(address)).get());
}

// Mapping, then the final peer's configuration.
bool tryFinish(inTcpChannel *chan, const char *noPeerText, const char *noWrapText)
{
    // The peer is passed by address because mapping may swap it for a wrapping one. The
    // configuration must therefore be read afterwards, or addresses and flags would describe the
    // inner peer. The two texts let the trace name the creation function that failed.
    if (chan->mapStack && !in::tcpChannelTryMapPeer(chan->mapStack, &chan->peer, chan->traceStream, noPeerText,
                                                    noWrapText))
        return false;
    inTcpChannelPeerConfiguration(chan->peer, nullptr, &chan->localAddress, &chan->remoteAddress, &chan->flags);
    setAddressProperty(chan->traceStream, "inLocalTcpAddress", chan->localAddress);
    setAddressProperty(chan->traceStream, "inRemoteTcpAddress", chan->remoteAddress);
    trStreamSetPropertyCstrString(chan->traceStream, "inTcpFlags", -1, pb::adopt(inTcpFlagsToString(chan->flags)).get());
    return true;
}

void traceFailure(inTcpChannel *chan, const char *text)
{
    trStreamSetNotable(chan->traceStream);
    trStreamTextCstr(chan->traceStream, text, -1);
}

// Gives a borrowed pointer to the forwarding functions below and keeps their null check in one
// place; inTcpChannelPeer() adds a reference before handing the peer out.
ChannelPeer *peerOf(inTcpChannel *chan)
{
    PB_ASSERT(chan);
    return chan->peer;
}

}  // namespace

extern "C" {

// Opens an outgoing connection. Blacklist and filter are asked before the socket is made, so no
// socket is opened for a refused address; mapping comes last because it needs the peer.
inTcpChannel *inTcpChannelTryCreate(inStack *stack, inQosStack *optionalQosStack, inMapStack *optionalMapStack,
                                    inFilter *optionalFilter, PB_INT optionalLocalPort, inTcpAddress *remoteAddress,
                                    PB_INT flags, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(optionalLocalPort == IN_TCP_PORT_INVALID || IN_TCP_PORT_OK( optionalLocalPort ));
    PB_ASSERT(remoteAddress);
    auto chan = makeChannel(stack, optionalQosStack, optionalMapStack, optionalFilter, optionalAnchor);
    chan->outgoing = true;
    trStreamTextFormatCstr(chan->traceStream, "[inTcpChannelTryCreate()] optionalLocalPort: %i", -1, optionalLocalPort);
    // This refusal happens before a peer exists, so the free function does not report the address
    // to the blacklist again.
    if (in___StackTcpIsBlacklisted(stack, remoteAddress)) {
        traceFailure(chan.get(), "[inTcpChannelTryCreate()] in___StackTcpIsBlacklisted(): true");
        return nullptr;
    }
    if (optionalFilter && !inFilterCheckTcpAddress(optionalFilter, remoteAddress)) {
        traceFailure(chan.get(), "[inTcpChannelTryCreate()] inFilterCheckTcpAddress(): false");
        setAddressProperty(chan->traceStream, "inFilteredTcpAddress", remoteAddress);
        return nullptr;
    }
    auto anchor = pb::adopt(trAnchorCreate(chan->traceStream, kPeerAnchorFlags));
    chan->peer = in___TcpChannelUnixTryCreate(stack, optionalQosStack, optionalLocalPort, remoteAddress,
                                              UNIX_FILE_DESCRIPTOR_INVALID, flags, anchor.get());
    if (!chan->peer) {
        traceFailure(chan.get(), "[inTcpChannelTryCreate()] in___TcpChannelUnixTryCreate(): null");
        return nullptr;
    }
    if (!tryFinish(chan.get(), "[inTcpChannelTryCreate()] inMapStackPeer(): null",
                   "[inTcpChannelTryCreate()] inMapStackPeerTryWrapTcpChannelPeer(): null"))
        return nullptr;
    return chan.release();
}

// Builds a channel on a peer that already exists. The channel takes its own reference, so the
// caller still releases its one, also when null comes back. outgoing stays false, which keeps the
// remote address of an accepted connection off the blacklist.
inTcpChannel *in___TcpChannelTryCreateWithPeer(inStack *stack, inQosStack *optionalQosStack,
                                               inMapStack *optionalMapStack, inFilter *optionalFilter,
                                               ChannelPeer *peer, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(peer);
    auto chan = makeChannel(stack, optionalQosStack, optionalMapStack, optionalFilter, optionalAnchor);
    chan->peer = inTcpChannelPeerRetain(peer);
    auto anchor = pb::adopt(trAnchorCreate(chan->traceStream, kPeerAnchorFlags));
    inTcpChannelPeerTraceCompleteAnchor(peer, anchor.get());
    if (!tryFinish(chan.get(), "[in___TcpChannelTryCreateWithPeer()] inMapStackPeer(): null",
                   "[in___TcpChannelTryCreateWithPeer()] inMapStackPeerTryWrapTcpChannelPeer(): null"))
        return nullptr;
    return chan.release();
}

void inTcpChannelTraceCompleteAnchor(inTcpChannel *chan, trAnchor *anchor)
{
    PB_ASSERT(chan);
    trAnchorComplete(anchor, chan->traceStream);
}

// The object getters return a reference that the caller must release; the optional objects come
// back as null when the channel was created without them.
inStack *inTcpChannelStack(inTcpChannel *chan)
{
    PB_ASSERT(chan);
    return inStackRetain(chan->stack);
}
inQosStack *inTcpChannelQosStack(inTcpChannel *chan)
{
    PB_ASSERT(chan);
    return in::retained(chan->qosStack);
}
PB_BOOL inTcpChannelHasQosStack(inTcpChannel *chan)
{
    PB_ASSERT(chan);
    return PB_BOOL_FROM(chan->qosStack);
}
inMapStack *inTcpChannelMapStack(inTcpChannel *chan)
{
    PB_ASSERT(chan);
    return chan->mapStack ? (inMapStack *)pbObjRetain((pbObj *)chan->mapStack) : nullptr;
}
PB_BOOL inTcpChannelHasMapStack(inTcpChannel *chan)
{
    PB_ASSERT(chan);
    return PB_BOOL_FROM(chan->mapStack);
}
inFilter *inTcpChannelFilter(inTcpChannel *chan)
{
    PB_ASSERT(chan);
    return in::retained(chan->filter);
}
PB_BOOL inTcpChannelHasFilter(inTcpChannel *chan)
{
    PB_ASSERT(chan);
    return PB_BOOL_FROM(chan->filter);
}
ChannelPeer *inTcpChannelPeer(inTcpChannel *chan) { return inTcpChannelPeerRetain(peerOf(chan)); }
inTcpAddress *inTcpChannelLocalAddress(inTcpChannel *chan)
{
    PB_ASSERT(chan);
    return in::retained(chan->localAddress);
}
inTcpAddress *inTcpChannelRemoteAddress(inTcpChannel *chan)
{
    PB_ASSERT(chan);
    return in::retained(chan->remoteAddress);
}
PB_INT inTcpChannelFlags(inTcpChannel *chan)
{
    PB_ASSERT(chan);
    return chan->flags;
}

PB_BOOL inTcpChannelEnd(inTcpChannel *chan) { return inTcpChannelPeerEnd(peerOf(chan)); }
void inTcpChannelEndAddSignalable(inTcpChannel *chan, pbSignalable *signalable)
{
    inTcpChannelPeerEndAddSignalable(peerOf(chan), signalable);
}
void inTcpChannelEndDelSignalable(inTcpChannel *chan, pbSignalable *signalable)
{
    inTcpChannelPeerEndDelSignalable(peerOf(chan), signalable);
}
PB_BOOL inTcpChannelError(inTcpChannel *chan) { return inTcpChannelPeerError(peerOf(chan)); }
void inTcpChannelErrorAddSignalable(inTcpChannel *chan, pbSignalable *signalable)
{
    inTcpChannelPeerErrorAddSignalable(peerOf(chan), signalable);
}
void inTcpChannelErrorDelSignalable(inTcpChannel *chan, pbSignalable *signalable)
{
    inTcpChannelPeerErrorDelSignalable(peerOf(chan), signalable);
}
PB_BOOL inTcpChannelMapped(inTcpChannel *chan) { return inTcpChannelPeerMapped(peerOf(chan)); }
void inTcpChannelMappedAddSignalable(inTcpChannel *chan, pbSignalable *signalable)
{
    inTcpChannelPeerMappedAddSignalable(peerOf(chan), signalable);
}
void inTcpChannelMappedDelSignalable(inTcpChannel *chan, pbSignalable *signalable)
{
    inTcpChannelPeerMappedDelSignalable(peerOf(chan), signalable);
}
inTcpAddress *inTcpChannelMappedLocalAddress(inTcpChannel *chan)
{
    return inTcpChannelPeerMappedLocalAddress(peerOf(chan));
}
PB_BOOL inTcpChannelActive(inTcpChannel *chan) { return inTcpChannelPeerActive(peerOf(chan)); }
void inTcpChannelActiveAddSignalable(inTcpChannel *chan, pbSignalable *signalable)
{
    inTcpChannelPeerActiveAddSignalable(peerOf(chan), signalable);
}
void inTcpChannelActiveDelSignalable(inTcpChannel *chan, pbSignalable *signalable)
{
    inTcpChannelPeerActiveDelSignalable(peerOf(chan), signalable);
}
void inTcpChannelSendAddAlertable(inTcpChannel *chan, pbAlertable *alertable)
{
    inTcpChannelPeerSendAddAlertable(peerOf(chan), alertable);
}
void inTcpChannelSendDelAlertable(inTcpChannel *chan, pbAlertable *alertable)
{
    inTcpChannelPeerSendDelAlertable(peerOf(chan), alertable);
}
void inTcpChannelReceiveAddAlertable(inTcpChannel *chan, pbAlertable *alertable)
{
    inTcpChannelPeerReceiveAddAlertable(peerOf(chan), alertable);
}
void inTcpChannelReceiveDelAlertable(inTcpChannel *chan, pbAlertable *alertable)
{
    inTcpChannelPeerReceiveDelAlertable(peerOf(chan), alertable);
}

// The result can be smaller than byteCount: with 10 bytes offered and 4 taken it is 4, traced as
// 4/10, and the caller has to offer the other 6 again. Null bytes are accepted only with a count
// of 0.
PB_INT in___TcpChannelSendBytes(inTcpChannel *chan, const void *bytes, PB_INT byteCount,
                                PB_BOOL suppressPayloadTrace)
{
    PB_ASSERT(chan);
    PB_ASSERT(bytes || !byteCount);
    PB_ASSERT(byteCount >= 0);
    const PB_INT sent = inTcpChannelPeerSendBytes(chan->peer, bytes, byteCount);
    // The payload is copied only when the trace system takes such traffic, which spares each send
    // the copy otherwise. Either the argument or the channel's flag drops the payload; the message
    // with the counts is still written.
    if (trSystemAcceptsHighVolumeMessages()) {
        const bool suppress = suppressPayloadTrace || (chan->flags & IN_TCP_FLAG_SUPPRESS_TRACE);
        auto payload = suppress ? pb::Ref<pbBuffer>() : pb::adopt(pbBufferCreateFromBytesCopy(bytes, byteCount));
        trStreamMessageFormatCstr(chan->traceStream, PB_TRUE, payload.get(), "[inTcpChannelSendBytes()] bytesSent: %i/%i",
                                  -1, sent, byteCount);
    }
    return sent;
}

PB_INT inTcpChannelSendBytes(inTcpChannel *chan, const void *bytes, PB_INT byteCount)
{
    return in___TcpChannelSendBytes(chan, bytes, byteCount, PB_FALSE);
}

PB_INT inTcpChannelSend(inTcpChannel *chan, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount)
{
    PB_ASSERT(chan);
    PB_ASSERT(buf);
    PB_ASSERT(byteOffset >= 0);
    PB_ASSERT(byteCount >= 0);
    // Checked before the sum is formed, since a signed overflow in the next check would be
    // undefined. With a buffer of 10 bytes, offset 6 and count 4 pass, offset 6 and count 5 do
    // not.
    PB_ASSERT(PB_INT_ADD_OK( byteOffset, byteCount ));
    PB_ASSERT(byteOffset + byteCount <= pbBufferLength( buf ));
    const uint8_t *backing = pbBufferBacking(buf);
    // A null backing is passed on as null, without adding the offset to it. For an empty buffer
    // the checks above leave only a count of 0, which in___TcpChannelSendBytes() accepts with
    // null.
    return in___TcpChannelSendBytes(chan, backing ? backing + byteOffset : nullptr, byteCount, PB_FALSE);
}

// Reads straight into the caller's memory and takes no monitor itself, so inTcpChannelReceive()
// can call it while holding one. A result of 0 is not traced, which keeps polling an idle channel
// out of the trace.
PB_INT inTcpChannelReceiveBytes(inTcpChannel *chan, void *bytes, PB_INT maxByteCount)
{
    PB_ASSERT(chan);
    const PB_INT received = inTcpChannelPeerReceiveBytes(chan->peer, bytes, maxByteCount);
    if (received != 0 && trSystemAcceptsHighVolumeMessages()) {
        const bool suppress = chan->flags & IN_TCP_FLAG_SUPPRESS_TRACE;
        auto payload = suppress ? pb::Ref<pbBuffer>() : pb::adopt(pbBufferCreateFromBytesCopy(bytes, received));
        trStreamMessageFormatCstr(chan->traceStream, PB_TRUE, payload.get(),
                                  "[inTcpChannelReceiveBytes()] bytesReceived: %i/%i", -1, received, maxByteCount);
    }
    return received;
}

// Receives into the scratch memory and appends from there, so *buf gains only bytes that really
// arrived. The append gets the address of the caller's pointer and may store another buffer there;
// go on with *buf afterwards, not with an older copy of it.
PB_INT inTcpChannelReceive(inTcpChannel *chan, pbBuffer **buf, PB_INT optionalMaxByteCount)
{
    PB_ASSERT(chan);
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    PB_ASSERT(optionalMaxByteCount >= -1);
    const PB_INT wanted = optionalMaxByteCount == -1 ? pbBufferSpace(*buf) : optionalMaxByteCount;
    // A maximum of 2000000 gives a bound of 1048576, one of 500 stays 500. With -1 the buffer's
    // space is the wish; if that is 0 or less, the function returns 0 without asking the peer.
    const PB_INT bound = wanted < 0 ? 0 : wanted > kMaxReceive ? kMaxReceive : wanted;
    if (bound == 0) return 0;
    // Held until after the append: a second receive could otherwise reallocate or overwrite the
    // scratch memory while its bytes are still being copied.
    pb::MonitorGuard guard(chan->monitor);
    if (chan->scratchCapacity < bound) {
        chan->scratch = (uint8_t *)pbMemRealloc(chan->scratch, bound);
        chan->scratchCapacity = bound;
    }
    const PB_INT received = inTcpChannelReceiveBytes(chan, chan->scratch, bound);
    if (received > 0) pbBufferAppendBytes(buf, chan->scratch, received);
    return received;
}

void inTcpChannelTerminate(inTcpChannel *chan)
{
    PB_ASSERT(chan);
    trStreamTextCstr(chan->traceStream, "[inTcpChannelTerminate()]", -1);
    inTcpChannelPeerTerminate(chan->peer);
}

}  // extern "C"
