/* TLS channel proposals: a pending TCP connection and the stack whose context the accepted server
   channel takes. The TCP proposal guards the hand-over, so accepting twice yields one channel. */
#include "ins/tls/ins_tls_channel_proposal.h"
#include "ins/stack/ins_stack.h"
#include "ins/tls/ins_tls_channel_proposal_private.h"

#include "ins/base/ins_mode.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

// Keeps a TCP connection that waits to be accepted together with the TLS stack it will use, and
// turns the pair into a server channel on demand. Creation links a new trace stream to the TCP
// proposal and retains both inputs; the address and flag accessors read straight from the TCP
// proposal. Accepting has two steps, first the TCP proposal and then a TLS channel over the
// connection it gave, and either can end in null. No accepted flag is kept here.
struct insTlsChannelProposal {
    pbObj obj;
    trStream *traceStream;
    insStack *stack;
    inTcpChannelProposal *tcpProposal;
};

namespace {

// Forward is used towards the TCP proposal that this one wraps, backward for the channel that
// accepting creates.
constexpr PB_INT kProposalLinkFlags = TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD;
constexpr PB_INT kProposalChannelFlags = TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_BACKWARD;

void proposalFree(pbObj *obj)
{
    auto *prop = (insTlsChannelProposal *)obj;
    pb::replace(&prop->tcpProposal, nullptr);
    pb::replace(&prop->stack, nullptr);
    pb::replace(&prop->traceStream, nullptr);
}

insTlsChannelProposal *checkedProposal(insTlsChannelProposal *prop)
{
    PB_ASSERT(prop);
    return prop;
}

}  // namespace

PB_TYPE_DEFINE(ins, INS_TLS_CHANNEL_PROPOSAL, insTlsChannelProposal, insTlsChannelProposal, proposalFree, nullptr,
               nullptr);

extern "C" {

insTlsChannelProposal *ins___TlsChannelProposalCreate(insStack *stack, inTcpChannelProposal *tcpProposal,
                                                      trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(tcpProposal);
    insTlsChannelProposal *prop = insTlsChannelProposalCreateObj();
    prop->traceStream = trStreamCreateCstr("INS_TLS_CHANNEL_PROPOSAL", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, prop->traceStream);
    auto tcpAnchor = pb::adopt(trAnchorCreate(prop->traceStream, kProposalLinkFlags));
    inTcpChannelProposalTraceCompleteAnchor(tcpProposal, tcpAnchor.get());
    // Both are retained because the listener drops its own reference to the TCP proposal as soon
    // as this function returns.
    prop->stack = insStackRetain(stack);
    prop->tcpProposal = inTcpChannelProposalRetain(tcpProposal);
    return prop;
}

void insTlsChannelProposalTraceCompleteAnchor(insTlsChannelProposal *prop, trAnchor *anchor)
{
    trAnchorComplete(anchor, checkedProposal(prop)->traceStream);
}

inTcpAddress *insTlsChannelProposalLocalAddress(insTlsChannelProposal *prop)
{
    return inTcpChannelProposalLocalAddress(checkedProposal(prop)->tcpProposal);
}

inTcpAddress *insTlsChannelProposalRemoteAddress(insTlsChannelProposal *prop)
{
    return inTcpChannelProposalRemoteAddress(checkedProposal(prop)->tcpProposal);
}

PB_INT insTlsChannelProposalFlags(insTlsChannelProposal *prop)
{
    return inTcpChannelProposalFlags(checkedProposal(prop)->tcpProposal);
}

insTlsChannel *insTlsChannelProposalAccept(insTlsChannelProposal *prop, insPolicy *optionalPolicy)
{
    checkedProposal(prop);
    // This step is not undone if the TLS channel then fails: the connection is used up, and a
    // second call gets null here.
    auto tcpChannel = pb::adopt(inTcpChannelProposalAccept(prop->tcpProposal));
    if (!tcpChannel) {
        // A repeated accept ends here too; the stream gets a line of text but, unlike for the TLS
        // failure below, is not marked notable.
        trStreamTextCstr(prop->traceStream, "[insTlsChannelProposalAccept()] inTcpChannelProposalAccept(): null", -1);
        return nullptr;
    }
    auto anchor = pb::adopt(trAnchorCreate(prop->traceStream, kProposalChannelFlags));
    // The stack was stored at creation, but its TLS context matters only now, so a stack that has
    // lost its context while the proposal waited fails here.
    insTlsChannel *chan = insTlsChannelTryCreateWithTcpChannel(prop->stack, INS_MODE_SERVER, optionalPolicy,
                                                               tcpChannel.get(), anchor.get());
    if (!chan) {
        // The accepted connection closes as tcpChannel goes.
        trStreamSetNotable(prop->traceStream);
        trStreamTextCstr(prop->traceStream,
                         "[insTlsChannelProposalAccept()] insTlsChannelTryCreateWithTcpChannel(): null", -1);
    }
    return chan;
}

}  // extern "C"
