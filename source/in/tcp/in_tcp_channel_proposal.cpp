/* TCP channel proposals. No mutable state after creation: the peer guards the hand-over. */
#include "in/tcp/in_tcp_channel_internal.h"
#include "in/tcp/in_tcp_channel_proposal.h"
#include "in/tcp/in_tcp_channel_proposal_private.h"

#include "in/in_private.h"
#include "in/tcp/in_tcp_channel_map_private.h"
#include "in/tcp/in_tcp_flags.h"
#include "in/tcp/in_tcp_socket_private.h"
#include "tr/tr_stream.h"

/* The proposal's function inTcpChannelProposalPeer() hides the type's plain name in this file. */
using ProposalPeer = struct inTcpChannelProposalPeer;

// Holds a pending connection together with the stacks, filter and flags that its channel will
// need. Creation retains the parts, reads the addresses and flags from the peer, opens a trace
// stream and lets the filter judge the remote address; a refused connection never becomes a
// proposal. The getters then hand out new references to the stored parts. Accepting takes the
// channel peer from the proposal peer and builds a channel from it with the same parts, while the
// proposal keeps its own references until it is freed.
struct inTcpChannelProposal {
    pbObj obj;
    trStream *traceStream;
    inStack *stack;
    inQosStack *qosStack;
    inMapStack *mapStack;
    inFilter *filter;
    // The only way to the connection itself. The fields around it are settings and copies of what
    // the peer reported at creation.
    ProposalPeer *peer;
    inTcpAddress *localAddress;
    inTcpAddress *remoteAddress;
    PB_INT flags;
};

namespace {

constexpr PB_INT kStackAnchorFlags = 18;
constexpr PB_INT kLinkAnchorFlags = 9;
constexpr PB_INT kPeerAnchorFlags = 12;
constexpr PB_INT kChannelAnchorFlags = 20;

// Declared ahead because the type definition below names it, while its body needs the complete
// struct.
void proposalFree(pbObj *obj);

}  // namespace

PB_TYPE_DEFINE(in, IN_TCP_CHANNEL_PROPOSAL, inTcpChannelProposal, inTcpChannelProposal, proposalFree, nullptr,
               nullptr);

namespace {

// Also runs for a proposal that the filter refused, so it has to cope with the optional parts
// being null.
void proposalFree(pbObj *obj)
{
    auto *prop = (inTcpChannelProposal *)obj;
    pb::replace(&prop->traceStream, nullptr);
    pb::replace(&prop->stack, nullptr);
    pb::replace(&prop->qosStack, nullptr);
    // The map stack is handled through the plain pbObj calls, here and where it is retained, so
    // each place tests for null itself.
    if (prop->mapStack) pbObjRelease((pbObj *)prop->mapStack);
    pb::replace(&prop->filter, nullptr);
    // If this was the last reference to the peer, its implementation is halted, which closes a
    // connection that was not accepted.
    pb::replace(&prop->peer, nullptr);
    pb::replace(&prop->localAddress, nullptr);
    pb::replace(&prop->remoteAddress, nullptr);
}

// Links the proposal's stream with another object's through a short-lived anchor. An absent
// optional part is skipped before an anchor is made, so no anchor is left without its other end.
void linkStream(trStream *stream, PB_INT flags, auto complete, auto *other)
{
    if (!other) return;
    auto anchor = pb::adopt(trAnchorCreate(stream, flags));
    complete(other, anchor.get());
}

// Lets the one-line getters check and read in a single expression.
inTcpChannelProposal *checked(inTcpChannelProposal *prop)
{
    PB_ASSERT(prop);
    return prop;
}

}  // namespace

extern "C" {

// Takes its own reference to each part, so the caller keeps and must release those it passed in,
// the peer included, whether the result is a proposal or null.
inTcpChannelProposal *in___TcpChannelProposalTryCreateWithPeer(inStack *stack, inQosStack *optionalQosStack,
                                                               inMapStack *optionalMapStack,
                                                               inFilter *optionalFilter, ProposalPeer *peer,
                                                               trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(peer);
    // Held by an owning pointer until the end, so the early return of the filter step frees the
    // proposal with everything it has retained by then.
    auto prop = pb::adopt(inTcpChannelProposalCreateObj());
    prop->stack = inStackRetain(stack);
    prop->qosStack = in::retained(optionalQosStack);
    prop->mapStack = optionalMapStack ? (inMapStack *)pbObjRetain((pbObj *)optionalMapStack) : nullptr;
    prop->filter = in::retained(optionalFilter);
    prop->peer = inTcpChannelProposalPeerRetain(peer);
    // Null is passed for the stack because the one given as argument has been stored already. This
    // must come before the trace properties and the filter check, which both use the addresses.
    inTcpChannelProposalPeerConfiguration(peer, nullptr, &prop->localAddress, &prop->remoteAddress, &prop->flags);

    prop->traceStream = trStreamCreateCstr("IN_TCP_CHANNEL_PROPOSAL", -1);
    // The caller's anchor is completed first, so the new stream is tied to its origin before
    // anything else is written to it.
    if (optionalAnchor) trAnchorComplete(optionalAnchor, prop->traceStream);
    linkStream(prop->traceStream, kStackAnchorFlags, inStackTraceCompleteAnchor, stack);
    linkStream(prop->traceStream, kLinkAnchorFlags, inQosStackTraceCompleteAnchor, optionalQosStack);
    linkStream(prop->traceStream, kLinkAnchorFlags, in::tcpChannelMapStackTraceCompleteAnchor, optionalMapStack);
    linkStream(prop->traceStream, kLinkAnchorFlags, inFilterTraceCompleteAnchor, optionalFilter);
    linkStream(prop->traceStream, kPeerAnchorFlags, inTcpChannelProposalPeerTraceCompleteAnchor, peer);

    in::tcpTraceAddressProperty(prop->traceStream, "inLocalTcpAddress", prop->localAddress);
    in::tcpTraceAddressProperty(prop->traceStream, "inRemoteTcpAddress", prop->remoteAddress);
    trStreamSetPropertyCstrString(prop->traceStream, "inTcpFlags", -1, pb::adopt(inTcpFlagsToString(prop->flags)).get());

    // Only the remote address is judged. The check comes after the tracing above, so a refused
    // connection still leaves a stream with its addresses and flags; without a filter every
    // address passes.
    if (optionalFilter && !inFilterCheckTcpAddress(optionalFilter, prop->remoteAddress)) {
        trStreamSetNotable(prop->traceStream);
        trStreamTextCstr(prop->traceStream, "[in___TcpChannelProposalTryCreateWithPeer()] inFilterCheckTcpAddress(): false", -1);
        in::tcpTraceAddressProperty(prop->traceStream, "inFilteredTcpAddress", prop->remoteAddress);
        return nullptr;
    }
    return prop.release();
}

void inTcpChannelProposalTraceCompleteAnchor(inTcpChannelProposal *prop, trAnchor *anchor)
{
    trAnchorComplete(anchor, checked(prop)->traceStream);
}
// The result is a new reference the caller must release. The stack is mandatory, so unlike the
// optional parts it is never null.
inStack *inTcpChannelProposalStack(inTcpChannelProposal *prop) { return inStackRetain(checked(prop)->stack); }
inQosStack *inTcpChannelProposalQosStack(inTcpChannelProposal *prop) { return in::retained(checked(prop)->qosStack); }
PB_BOOL inTcpChannelProposalHasQosStack(inTcpChannelProposal *prop) { return PB_BOOL_FROM(checked(prop)->qosStack); }
inMapStack *inTcpChannelProposalMapStack(inTcpChannelProposal *prop)
{
    inMapStack *mapStack = checked(prop)->mapStack;
    return mapStack ? (inMapStack *)pbObjRetain((pbObj *)mapStack) : nullptr;
}
PB_BOOL inTcpChannelProposalHasMapStack(inTcpChannelProposal *prop) { return PB_BOOL_FROM(checked(prop)->mapStack); }
inFilter *inTcpChannelProposalFilter(inTcpChannelProposal *prop) { return in::retained(checked(prop)->filter); }
PB_BOOL inTcpChannelProposalHasFilter(inTcpChannelProposal *prop) { return PB_BOOL_FROM(checked(prop)->filter); }
ProposalPeer *inTcpChannelProposalPeer(inTcpChannelProposal *prop)
{
    return inTcpChannelProposalPeerRetain(checked(prop)->peer);
}
inTcpAddress *inTcpChannelProposalLocalAddress(inTcpChannelProposal *prop)
{
    return in::retained(checked(prop)->localAddress);
}
inTcpAddress *inTcpChannelProposalRemoteAddress(inTcpChannelProposal *prop)
{
    return in::retained(checked(prop)->remoteAddress);
}
PB_INT inTcpChannelProposalFlags(inTcpChannelProposal *prop) { return checked(prop)->flags; }

// Keeps no accepted flag: a second call gets null from the peer and stops there. The proposal's
// getters go on working after acceptance.
inTcpChannel *inTcpChannelProposalAccept(inTcpChannelProposal *prop)
{
    checked(prop);
    auto channelPeer = pb::adopt(inTcpChannelProposalPeerAccept(prop->peer));
    if (!channelPeer) return nullptr;
    auto anchor = pb::adopt(trAnchorCreate(prop->traceStream, kChannelAnchorFlags));
    // The channel gets the proposal's parts, and the local reference to the channel peer is
    // dropped on return. If this step gives null the connection has already been handed out, so
    // calling again won't bring it back.
    return in___TcpChannelTryCreateWithPeer(prop->stack, prop->qosStack, prop->mapStack, prop->filter,
                                            channelPeer.get(), anchor.get());
}

}  // extern "C"
