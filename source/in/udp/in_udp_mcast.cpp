/* Multicast receivers: the filter and the traces over a multicast peer. */
#include "in/udp/in_udp_mcast.h"

#include "in/in_private.h"
#include "in/udp/in_udp_mcast_unix_private.h"
#include "in/udp/in_udp_socket_private.h"

// Receives the datagrams of a multicast group by laying a sender filter, tracing and a packet
// buffer over a peer that does the socket work. Creation makes the trace first, then the peer, and
// last copies the peer's interface, address and flags, which the accessors hand out from then on.
// Error queries and the registrations for errors and read alerts go straight to the peer. A packet
// receive runs through the byte receive, so both share one path of error check, peer read and
// filter.
struct inUdpMcast {
    pbObj obj;
    trStream *trace;
    inStack *stack;
    inFilter *filter;
    // Null until creation has obtained a peer. The free function checks for that, while the other
    // methods rely on it being set.
    struct inUdpMcastPeer *peer;
    inNwInterface *nwInterface;
    inUdpAddress *address;
    PB_INT flags;
    pbMonitor *monitor;
    // One buffer for the packet receives of this receiver, passed to receivePacket() together with
    // the monitor.
    in::udp::Scratch scratch;
};

namespace {

// Also runs for a receiver whose creation failed, and then there is no peer to ask. The final
// error state has to be traced first, because the trace and the peer are released below.
void in___UdpMcastFreeFunc(pbObj *obj)
{
    inUdpMcast *receiver = inUdpMcastFrom(obj);
    if (receiver->peer) {
        const PB_BOOL error = inUdpMcastPeerError(receiver->peer);
        if (error) trStreamSetNotable(receiver->trace);
        trStreamTextFormatCstr(receiver->trace, "[in___UdpMcastFreeFunc()] error: %b", -1, error);
    }
    pb::replace(&receiver->trace, nullptr);
    pb::replace(&receiver->stack, nullptr);
    pb::replace(&receiver->filter, nullptr);
    // A caller of inUdpMcastPeer() may still hold a reference, so the peer is halted when its last
    // holder lets go, which need not be here.
    pb::replace(&receiver->peer, nullptr);
    pb::replace(&receiver->nwInterface, nullptr);
    pb::replace(&receiver->address, nullptr);
    pb::replace(&receiver->monitor, nullptr);
    // Plain heap memory and not a counted object, hence free() and not pb::replace().
    free(receiver->scratch.bytes);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_UDP_MCAST, inUdpMcast, inUdpMcast, in___UdpMcastFreeFunc, nullptr, nullptr);

extern "C" {

// Returns null when the peer cannot be made. The holder then releases the half-built receiver, and
// the reason stays in the trace.
inUdpMcast *inUdpMcastTryCreate(inStack *stack, inFilter *optionalFilter, inUdpAddress *address, PB_INT flags,
                                trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(address);
    auto ina = pb::adopt(inUdpAddressAddress(address));
    PB_ASSERT(inAddressIsMulticast( ina.get() ));
    PB_ASSERT(!( inUdpFlagsNormalize( flags ) & IN_UDP_FLAG_NO_RECEIVE ));
    auto receiver = pb::adopt(inUdpMcastCreateObj());
    receiver->stack = inStackRetain(stack);
    receiver->filter = in::retained(optionalFilter);
    receiver->monitor = pbMonitorCreate();
    receiver->trace = trStreamCreateCstr("IN_UDP_MCAST", -1);
    trStream *trace = receiver->trace;
    // Completed before the first step that can fail, so that a failed creation is also linked to
    // the caller's trace.
    if (optionalAnchor) trAnchorComplete(optionalAnchor, trace);
    trStreamSetPayloadTypeCstr(trace, "PB_BUFFER", -1);
    inStackTraceCompleteAnchor(stack, pb::adopt(trAnchorCreate(trace, 18)).get());
    if (optionalFilter) inFilterTraceCompleteAnchor(optionalFilter, pb::adopt(trAnchorCreate(trace, 9)).get());

    receiver->peer = in___UdpMcastUnixTryCreate(stack, address, flags, pb::adopt(trAnchorCreate(trace, 12)).get());
    if (!receiver->peer) {
        trStreamSetNotable(trace);
        trStreamTextCstr(trace, "[inUdpMcastTryCreate()] in___UdpMcastUnixTryCreate(): null", -1);
        return nullptr;
    }
    // The stack is skipped because the receiver already holds it. Address and flags are taken from
    // the peer and not from the arguments, so the accessors report what the peer really uses, for
    // instance the normalized flags.
    inUdpMcastPeerConfiguration(receiver->peer, nullptr, &receiver->nwInterface, &receiver->address,
                                &receiver->flags);
    trStreamSetPropertyCstrString(trace, "inMcastUdpAddress", -1,
                                  pb::adopt(inUdpAddressToString(receiver->address)).get());
    trStreamSetPropertyCstrString(trace, "inUdpFlags", -1, pb::adopt(inUdpFlagsToString(receiver->flags)).get());
    return receiver.release();
}

void inUdpMcastTraceCompleteAnchor(inUdpMcast *receiver, trAnchor *anchor)
{
    PB_ASSERT(receiver);
    trAnchorComplete(anchor, receiver->trace);
}

inStack *inUdpMcastStack(inUdpMcast *receiver)
{
    PB_ASSERT(receiver);
    return inStackRetain(receiver->stack);
}

// Null when the receiver was created without a filter.
inFilter *inUdpMcastFilter(inUdpMcast *receiver)
{
    PB_ASSERT(receiver);
    return in::retained(receiver->filter);
}

PB_BOOL inUdpMcastHasFilter(inUdpMcast *receiver)
{
    PB_ASSERT(receiver);
    return receiver->filter != nullptr;
}

// The caller gets its own reference. Reading through this peer bypasses the receiver's filter and
// its receive traces.
struct inUdpMcastPeer *inUdpMcastPeer(inUdpMcast *receiver)
{
    PB_ASSERT(receiver);
    return inUdpMcastPeerRetain(receiver->peer);
}

inNwInterface *inUdpMcastInterface(inUdpMcast *receiver)
{
    PB_ASSERT(receiver);
    return in::retained(receiver->nwInterface);
}

inUdpAddress *inUdpMcastAddress(inUdpMcast *receiver)
{
    PB_ASSERT(receiver);
    return inUdpAddressRetain(receiver->address);
}

PB_INT inUdpMcastFlags(inUdpMcast *receiver)
{
    PB_ASSERT(receiver);
    return receiver->flags;
}

PB_BOOL inUdpMcastError(inUdpMcast *receiver)
{
    PB_ASSERT(receiver);
    return inUdpMcastPeerError(receiver->peer);
}

void inUdpMcastErrorAddSignalable(inUdpMcast *receiver, pbSignalable *signalable)
{
    PB_ASSERT(receiver);
    inUdpMcastPeerErrorAddSignalable(receiver->peer, signalable);
}

void inUdpMcastErrorDelSignalable(inUdpMcast *receiver, pbSignalable *signalable)
{
    PB_ASSERT(receiver);
    inUdpMcastPeerErrorDelSignalable(receiver->peer, signalable);
}

// The alert comes from the peer, below the filter. A woken caller can therefore find that the
// pending datagram is rejected, and must accept a receive that returns false.
void inUdpMcastReceiveAddAlertable(inUdpMcast *receiver, pbAlertable *alertable)
{
    PB_ASSERT(receiver);
    inUdpMcastPeerReceiveAddAlertable(receiver->peer, alertable);
}

void inUdpMcastReceiveDelAlertable(inUdpMcast *receiver, pbAlertable *alertable)
{
    PB_ASSERT(receiver);
    inUdpMcastPeerReceiveDelAlertable(receiver->peer, alertable);
}

PB_BOOL inUdpMcastReceiveBytes(inUdpMcast *receiver, inUdpAddress **remoteAddress, void *bytes, PB_INT maxByteCount,
                               PB_INT *bytesReceived)
{
    PB_ASSERT(receiver);
    PB_ASSERT(remoteAddress);
    PB_ASSERT(bytesReceived);
    static constexpr in::udp::ReceiveTexts texts = {"[inUdpMcastReceiveBytes()] bytesReceived: %i, remoteAddress: %o",
                                                    "[inUdpMcastReceiveBytes()] inFilterCheckUdpAddress(): false"};
    struct inUdpMcastPeer *peer = receiver->peer;
    return in::udp::receiveFiltered(
        receiver->trace, receiver->filter, texts,
        [peer](inUdpAddress **remote, void *buf, PB_INT max, PB_INT *count) {
            // The error is tested before each read, so once it is set, datagrams still waiting in
            // the socket are no longer delivered.
            return !inUdpMcastPeerError(peer) && inUdpMcastPeerReceiveBytes(peer, remote, buf, max, count);
        },
        remoteAddress, bytes, maxByteCount, bytesReceived);
}

inUdpPacket *inUdpMcastReceive(inUdpMcast *receiver, PB_INT optionalMaxByteCount)
{
    PB_ASSERT(receiver);
    // The lambda goes through inUdpMcastReceiveBytes() and not to the peer, so that packets get
    // the same error check, filter and traces as byte receives.
    return in::udp::receivePacket(receiver->monitor, &receiver->scratch, optionalMaxByteCount,
                                  [receiver](inUdpAddress **remote, void *buf, PB_INT max, PB_INT *count) {
                                      return inUdpMcastReceiveBytes(receiver, remote, buf, max, count);
                                  });
}

}  // extern "C"
