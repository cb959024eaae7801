/* TCP channel listeners. No mutable state after creation: Listen may run in any process, and the
   listener peer guards its own state. */
#include "in/tcp/in_tcp_channel_listener.h"
#include "in/tcp/in_tcp_channel_listener_private.h"
#include "in/tcp/in_tcp_channel_proposal_private.h"

#include "in/in_private.h"
#include "in/tcp/in_tcp_channel_listener_unix_private.h"
#include "in/tcp/in_tcp_channel_map_private.h"
#include "in/tcp/in_tcp_flags.h"
#include "in/tcp/in_tcp_socket_private.h"
#include "tr/tr_stream.h"

/* The listener's and the proposal's functions named after their peers hide the types' plain names. */
using ListenerPeer = struct inTcpChannelListenerPeer;
using ProposalPeer = struct inTcpChannelProposalPeer;

// Peer and local address stay null until creation reaches them, so the free function must cope
// with a listener that has neither.
struct inTcpChannelListener {
    pbObj obj;
    trStream *traceStream;
    inStack *stack;
    inQosStack *qosStack;
    inMapStack *mapStack;
    inFilter *filter;
    // Either a socket peer made during creation or the one passed in; mapping may replace it
    // before the listener is handed out.
    ListenerPeer *peer;
    inTcpAddress *localAddress;
    // Starts as the caller's flags cut to kFlagsMask and ends as what the final peer reports.
    PB_INT flags;
};

namespace {

constexpr PB_INT kStackAnchorFlags = 18;
constexpr PB_INT kLinkAnchorFlags = 9;
constexpr PB_INT kPeerAnchorFlags = 12;
constexpr PB_INT kChildAnchorFlags = 10;
// Keeps the lowest three flag bits and drops the rest: 13 (binary 1101) becomes 5 (binary 101).
constexpr PB_INT kFlagsMask = 7;

void in___TcpChannelListenerFreeFunc(pbObj *obj);

}  // namespace

PB_TYPE_DEFINE(in, IN_TCP_CHANNEL_LISTENER, inTcpChannelListener, inTcpChannelListener, in___TcpChannelListenerFreeFunc,
               nullptr, nullptr);

namespace {

// Also runs when creation fails, since the pb::Ref then drops the listener; without a peer there
// is no state to trace. The states are read and traced first, because the peer and the stream are
// the first references given up.
void in___TcpChannelListenerFreeFunc(pbObj *obj)
{
    auto *lsn = (inTcpChannelListener *)obj;
    if (lsn->peer) {
        const PB_BOOL error = inTcpChannelListenerPeerError(lsn->peer);
        const PB_BOOL mapped = inTcpChannelListenerPeerMapped(lsn->peer);
        if (error) trStreamSetNotable(lsn->traceStream);
        trStreamTextFormatCstr(lsn->traceStream, "[in___TcpChannelListenerFreeFunc()] error: %b, mapped: %b", -1, error,
                               mapped);
    }
    pb::replace(&lsn->peer, nullptr);
    pb::replace(&lsn->traceStream, nullptr);
    pb::replace(&lsn->stack, nullptr);
    pb::replace(&lsn->qosStack, nullptr);
    if (lsn->mapStack) pbObjRelease((pbObj *)lsn->mapStack);
    pb::replace(&lsn->filter, nullptr);
    pb::replace(&lsn->localAddress, nullptr);
}

// Makes an anchor on the stream and lets the other object complete it with its own function, which
// links the two traces. The auto parameters let one helper take stacks, filter and peer alike;
// options that are null are skipped.
void linkStream(trStream *stream, PB_INT flags, auto complete, auto *other)
{
    if (!other) return;
    auto anchor = pb::adopt(trAnchorCreate(stream, flags));
    complete(other, anchor.get());
}

void traceFailure(trStream *stream, const char *text)
{
    trStreamSetNotable(stream);
    trStreamTextCstr(stream, text, -1);
}

// Returns its argument so that the accessors can check and use the listener in one expression.
inTcpChannelListener *checked(inTcpChannelListener *lsn)
{
    PB_ASSERT(lsn);
    return lsn;
}

}  // namespace

extern "C" {

// The null peer makes the internal function open a socket of its own.
inTcpChannelListener *inTcpChannelListenerTryCreate(inStack *stack, inQosStack *optionalQosStack,
                                                    inMapStack *optionalMapStack, inFilter *optionalFilter,
                                                    PB_INT optionalLocalPort, PB_INT flags,
                                                    trAnchor *optionalAnchor)
{
    return in___TcpChannelListenerTryCreate(stack, optionalQosStack, optionalMapStack, optionalFilter,
                                            optionalLocalPort, flags, nullptr, optionalAnchor);
}

// Creates a listener on a new socket or on a peer that exists already, as the RTP/RTCP pair needs.
// The trace stream is set up first, so that a failing socket or mapping can be reported. The
// returned reference belongs to the caller, who also keeps the one on optionalPeer.
inTcpChannelListener *in___TcpChannelListenerTryCreate(inStack *stack, inQosStack *optionalQosStack,
                                                       inMapStack *optionalMapStack, inFilter *optionalFilter,
                                                       PB_INT optionalLocalPort, PB_INT flags,
                                                       ListenerPeer *optionalPeer, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(optionalLocalPort == IN_TCP_PORT_INVALID || IN_TCP_PORT_OK( optionalLocalPort ));
    // A given peer brings its own port and flags, so the caller must pass the neutral values here;
    // the real flags and address are read from the peer at the end.
    PB_ASSERT(!optionalPeer || optionalLocalPort == IN_TCP_PORT_INVALID);
    PB_ASSERT(!optionalPeer || flags == IN_TCP_FLAGS_NONE);
    auto lsn = pb::adopt(inTcpChannelListenerCreateObj());
    lsn->flags = flags & kFlagsMask;
    lsn->stack = inStackRetain(stack);
    lsn->qosStack = in::retained(optionalQosStack);
    lsn->mapStack = optionalMapStack ? (inMapStack *)pbObjRetain((pbObj *)optionalMapStack) : nullptr;
    lsn->filter = in::retained(optionalFilter);
    // A borrowed shorthand: the listener owns the stream, so trs is valid only while lsn holds the
    // listener.
    trStream *trs = lsn->traceStream = trStreamCreateCstr("IN_TCP_CHANNEL_LISTENER", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, trs);
    linkStream(trs, kStackAnchorFlags, inStackTraceCompleteAnchor, stack);
    linkStream(trs, kLinkAnchorFlags, inQosStackTraceCompleteAnchor, optionalQosStack);
    linkStream(trs, kLinkAnchorFlags, in::tcpChannelMapStackTraceCompleteAnchor, optionalMapStack);
    linkStream(trs, kLinkAnchorFlags, inFilterTraceCompleteAnchor, optionalFilter);

    if (optionalPeer) {
        lsn->peer = inTcpChannelListenerPeerRetain(optionalPeer);
        linkStream(trs, kPeerAnchorFlags, inTcpChannelListenerPeerTraceCompleteAnchor, optionalPeer);
    } else {
        trStreamTextFormatCstr(trs, "[in___TcpChannelListenerTryCreate()] optionalLocalPort: %i", -1, optionalLocalPort);
        auto anchor = pb::adopt(trAnchorCreate(trs, kPeerAnchorFlags));
        lsn->peer = in___TcpChannelListenerUnixTryCreate(stack, optionalQosStack, optionalLocalPort, lsn->flags,
                                                          anchor.get());
        if (!lsn->peer) {
            traceFailure(trs, "[in___TcpChannelListenerTryCreate()] in___TcpChannelListenerUnixTryCreate(): null");
            return nullptr;
        }
    }
    // The peer goes in by address because mapping may put a wrapping one in its place. The
    // configuration is read after this step, so the local address and flags are those of the final
    // peer.
    if (optionalMapStack &&
        !in::tcpChannelListenerTryMapPeer(optionalMapStack, &lsn->peer, trs,
                                          "[in___TcpChannelListenerTryCreate()] inMapStackPeer(): null",
                                          "[in___TcpChannelListenerTryCreate()] inMapStackPeerTryWrapTcpChannelListenerPeer(): null"))
        return nullptr;
    inTcpChannelListenerPeerConfiguration(lsn->peer, nullptr, &lsn->localAddress, &lsn->flags);
    in::tcpTraceAddressProperty(trs, "inLocalTcpAddress", lsn->localAddress);
    trStreamSetPropertyCstrString(trs, "inTcpFlags", -1, pb::adopt(inTcpFlagsToString(lsn->flags)).get());
    return lsn.release();
}

// Makes both listeners or none. One call supplies the two peers, then each gets a listener of its
// own. Whatever *rtp and *rtcp refer to is released at the start, so both must hold null or a
// valid reference on entry; both are null when PB_FALSE comes back.
PB_BOOL inTcpChannelListenerTryCreateRtpRtcp(inTcpChannelListener **rtp, inTcpChannelListener **rtcp,
                                             inStack *stack, inQosStack *optionalQosStack,
                                             inMapStack *optionalMapStack, inFilter *optionalFilter, PB_INT flags,
                                             trAnchor *optionalAnchor)
{
    PB_ASSERT(rtp);
    PB_ASSERT(rtcp);
    pb::replace(rtp, nullptr);
    pb::replace(rtcp, nullptr);
    // Masked here because the flags go straight to the unix call below. The listeners are created
    // with IN_TCP_FLAGS_NONE and learn their flags from the peers.
    flags &= kFlagsMask;
    auto stream = pb::adopt(trStreamCreateCstr("inTcpChannelListenerTryCreateRtpRtcp()", -1));
    trStream *trs = stream.get();
    if (optionalAnchor) trAnchorComplete(optionalAnchor, trs);

    // Local references for this call only: each listener retains its peer, so these can be dropped
    // on return, on success as well as on failure.
    pb::Ref<ListenerPeer> rtpPeer;
    pb::Ref<ListenerPeer> rtcpPeer;
    auto anchor = pb::adopt(trAnchorCreate(trs, kPeerAnchorFlags));
    if (!in___TcpChannelListenerUnixTryCreateRtpRtcp(rtpPeer.ptr(), rtcpPeer.ptr(), stack, optionalQosStack, flags,
                                                     anchor.get())) {
        traceFailure(trs, "[inTcpChannelListenerTryCreateRtpRtcp()] in___TcpChannelListenerUnixTryCreateRtpRtcp(): false");
        return PB_FALSE;
    }
    // Builds a listener on a finished peer. Port and flags are the neutral values that
    // in___TcpChannelListenerTryCreate() demands along with a peer, and the annotation tells the
    // two children apart in the trace.
    auto make = [&](ListenerPeer *peer, const char *annotation) {
        auto child = pb::adopt(trAnchorCreateWithAnnotationCstr(trs, kChildAnchorFlags, annotation, -1));
        return pb::adopt(in___TcpChannelListenerTryCreate(stack, optionalQosStack, optionalMapStack, optionalFilter,
                                                          IN_TCP_PORT_INVALID, IN_TCP_FLAGS_NONE, peer, child.get()));
    };
    auto rtpListener = make(rtpPeer.get(), "inTcpChannelListenerRtp");
    // The second listener is not tried once the first has failed. If only the second fails, the
    // pb::Ref drops the first on return, so half a pair is not handed out.
    auto rtcpListener = rtpListener ? make(rtcpPeer.get(), "inTcpChannelListenerRtcp") : pb::Ref<inTcpChannelListener>();
    if (!rtpListener || !rtcpListener) {
        traceFailure(trs, "[inTcpChannelListenerTryCreateRtpRtcp()] in___TcpChannelListenerTryCreate(): false");
        return PB_FALSE;
    }
    *rtp = rtpListener.release();
    *rtcp = rtcpListener.release();
    return PB_TRUE;
}

void inTcpChannelListenerTraceCompleteAnchor(inTcpChannelListener *lsn, trAnchor *anchor)
{
    trAnchorComplete(anchor, checked(lsn)->traceStream);
}
// The object getters return a reference that the caller must release, or null for an optional
// object that was not given.
inStack *inTcpChannelListenerStack(inTcpChannelListener *lsn) { return inStackRetain(checked(lsn)->stack); }
inQosStack *inTcpChannelListenerQosStack(inTcpChannelListener *lsn) { return in::retained(checked(lsn)->qosStack); }
PB_BOOL inTcpChannelListenerHasQosStack(inTcpChannelListener *lsn) { return PB_BOOL_FROM(checked(lsn)->qosStack); }
inMapStack *inTcpChannelListenerMapStack(inTcpChannelListener *lsn)
{
    inMapStack *mapStack = checked(lsn)->mapStack;
    return mapStack ? (inMapStack *)pbObjRetain((pbObj *)mapStack) : nullptr;
}
PB_BOOL inTcpChannelListenerHasMapStack(inTcpChannelListener *lsn) { return PB_BOOL_FROM(checked(lsn)->mapStack); }
inFilter *inTcpChannelListenerFilter(inTcpChannelListener *lsn) { return in::retained(checked(lsn)->filter); }
PB_BOOL inTcpChannelListenerHasFilter(inTcpChannelListener *lsn) { return PB_BOOL_FROM(checked(lsn)->filter); }
ListenerPeer *inTcpChannelListenerPeer(inTcpChannelListener *lsn)
{
    return inTcpChannelListenerPeerRetain(checked(lsn)->peer);
}
inTcpAddress *inTcpChannelListenerLocalAddress(inTcpChannelListener *lsn)
{
    return in::retained(checked(lsn)->localAddress);
}
PB_INT inTcpChannelListenerFlags(inTcpChannelListener *lsn) { return checked(lsn)->flags; }

PB_BOOL inTcpChannelListenerError(inTcpChannelListener *lsn)
{
    return inTcpChannelListenerPeerError(checked(lsn)->peer);
}
void inTcpChannelListenerErrorAddSignalable(inTcpChannelListener *lsn, pbSignalable *signalable)
{
    inTcpChannelListenerPeerErrorAddSignalable(checked(lsn)->peer, signalable);
}
void inTcpChannelListenerErrorDelSignalable(inTcpChannelListener *lsn, pbSignalable *signalable)
{
    inTcpChannelListenerPeerErrorDelSignalable(checked(lsn)->peer, signalable);
}
PB_BOOL inTcpChannelListenerMapped(inTcpChannelListener *lsn)
{
    return inTcpChannelListenerPeerMapped(checked(lsn)->peer);
}
void inTcpChannelListenerMappedAddSignalable(inTcpChannelListener *lsn, pbSignalable *signalable)
{
    inTcpChannelListenerPeerMappedAddSignalable(checked(lsn)->peer, signalable);
}
void inTcpChannelListenerMappedDelSignalable(inTcpChannelListener *lsn, pbSignalable *signalable)
{
    inTcpChannelListenerPeerMappedDelSignalable(checked(lsn)->peer, signalable);
}
inTcpAddress *inTcpChannelListenerMappedLocalAddress(inTcpChannelListener *lsn)
{
    return inTcpChannelListenerPeerMappedLocalAddress(checked(lsn)->peer);
}
void inTcpChannelListenerListenAddAlertable(inTcpChannelListener *lsn, pbAlertable *alertable)
{
    inTcpChannelListenerPeerListenAddAlertable(checked(lsn)->peer, alertable);
}
void inTcpChannelListenerListenDelAlertable(inTcpChannelListener *lsn, pbAlertable *alertable)
{
    inTcpChannelListenerPeerListenDelAlertable(checked(lsn)->peer, alertable);
}

// Takes connections from the peer until one becomes a proposal. If three are waiting and the first
// two are refused, one call passes over both and returns the third; null at the first refusal
// would look like an empty queue. Null means that nothing is waiting or that the listener is in
// error, which inTcpChannelListenerError() tells apart.
inTcpChannelProposal *inTcpChannelListenerListen(inTcpChannelListener *lsn)
{
    checked(lsn);
    // Asked again on each pass, so an error that comes up while refused connections are passed
    // over ends the loop.
    while (!inTcpChannelListenerPeerError(lsn->peer)) {
        auto proposalPeer = pb::adopt(inTcpChannelListenerPeerListen(lsn->peer));
        if (!proposalPeer) return nullptr;
        // A fresh anchor for each connection, so each proposal gets its own link to the listener's
        // trace.
        auto anchor = pb::adopt(trAnchorCreate(lsn->traceStream, kChildAnchorFlags));
        inTcpChannelProposal *prop = in___TcpChannelProposalTryCreateWithPeer(
            lsn->stack, lsn->qosStack, lsn->mapStack, lsn->filter, proposalPeer.get(), anchor.get());
        // A refused connection closes when its peer goes with proposalPeer.
        if (prop) return prop;
    }
    return nullptr;
}

}  // extern "C"
