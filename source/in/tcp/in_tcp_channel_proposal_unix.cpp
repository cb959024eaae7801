/* TCP channel proposals on Unix sockets. The monitor makes the hand-over of the descriptor happen
   once when two threads accept; it is held while the channel is made, so the channels' registry
   monitor is taken inside it. */
#include "in/tcp/in_tcp_channel_proposal_unix_private.h"

#include <unistd.h>

#include "in/in_private.h"
#include "in/tcp/in_tcp_channel_unix_private.h"
#include "in/tcp/in_tcp_flags.h"
#include "in/tcp/in_tcp_socket_private.h"
#include "pb/base/pb_monitor.h"
#include "tr/tr_stream.h"
#include "unix/file/unix_file_flags.h"

namespace {

// State behind one proposal peer. Once creation has returned, only sock changes, and only under
// the monitor; the other fields stay fixed until the free function, which is why the configuration
// and trace callbacks read them without a lock.
struct ProposalUnixClosure {
    pbObj obj;
    trStream *traceStream;
    pbMonitor *monitor;
    inStack *stack;
    inQosStack *qosStack;
    inTcpAddress *fixLocalAddress;
    inTcpAddress *fixRemoteAddress;
    PB_INT flags;
    int sock;  // -1 once handed over
};

constexpr PB_INT kChannelAnchorFlags = 20;

void proposalUnixClosureFree(pbObj *obj);

}  // namespace

PB_SORT_DEFINE(in, IN___TCP_CHANNEL_PROPOSAL_UNIX_CLOSURE, .free = proposalUnixClosureFree);
PB_OBJ_CREATE_DEFINE(proposalUnixClosureCreateObj, ProposalUnixClosure,
                     in___sort_IN___TCP_CHANNEL_PROPOSAL_UNIX_CLOSURE);

namespace {

// The cast holds because obj is the first member; the sort check catches a callback handed some
// other object.
ProposalUnixClosure *proposalClosureOf(pbObj *obj)
{
    PB_ASSERT(obj && pbObjSort(obj) == &in___sort_IN___TCP_CHANNEL_PROPOSAL_UNIX_CLOSURE);
    return (ProposalUnixClosure *)obj;
}

void proposalUnixClosureFree(pbObj *obj)
{
    auto *clo = (ProposalUnixClosure *)obj;
    // Still set only if no accept took it: a proposal dropped with sock 12 closes 12, an accepted
    // one holds -1 and closes nothing. 0 is a valid descriptor, hence >= 0.
    if (clo->sock >= 0) close(clo->sock);
    pb::replace(&clo->traceStream, nullptr);
    pb::replace(&clo->monitor, nullptr);
    pb::replace(&clo->stack, nullptr);
    pb::replace(&clo->qosStack, nullptr);
    pb::replace(&clo->fixLocalAddress, nullptr);
    pb::replace(&clo->fixRemoteAddress, nullptr);
}

// Leaves the descriptor alone: no process runs here that would need stopping, and the socket stays
// open until an accept or the release of the closure.
void in___TcpChannelProposalUnixClosureHaltFunc(pbObj *closure)
{
    trStreamTextCstr(proposalClosureOf(closure)->traceStream, "[in___TcpChannelProposalUnixClosureHaltFunc()]", -1);
}

void proposalUnixTraceCompleteAnchorFunc(pbObj *closure, trAnchor *anchor)
{
    trAnchorComplete(anchor, proposalClosureOf(closure)->traceStream);
}

// Each out pointer may be null when the caller does not want that value. The objects are retained
// for the caller, and the answer stays the same after the hand-over.
void proposalUnixConfigurationFunc(pbObj *closure, inStack **stack, inTcpAddress **localAddress,
                                   inTcpAddress **remoteAddress, PB_INT *flags)
{
    ProposalUnixClosure *clo = proposalClosureOf(closure);
    if (stack) pb::replace(stack, inStackRetain(clo->stack));
    if (localAddress) pb::replace(localAddress, in::retained(clo->fixLocalAddress));
    if (remoteAddress) pb::replace(remoteAddress, in::retained(clo->fixRemoteAddress));
    if (flags) *flags = clo->flags;
}

// A second thread waits on the monitor until the first has its channel, then finds -1 and gets
// null. Null also comes back when the channel cannot be made, for instance because the stack is
// not up; the descriptor is spent by then, so a further accept cannot retry.
struct inTcpChannelPeer *proposalUnixAcceptFunc(pbObj *closure)
{
    ProposalUnixClosure *clo = proposalClosureOf(closure);
    pb::MonitorGuard guard(clo->monitor);
    if (clo->sock < 0) return nullptr;
    // The channel completes this anchor with its own stream, which ties its trace to the
    // proposal's.
    auto anchor = pb::adopt(trAnchorCreate(clo->traceStream, kChannelAnchorFlags));
    // Copied out because the field is cleared before the call. Left set, it would make the free
    // function close the same number again, which may by then belong to another connection.
    const int sock = clo->sock;
    // The channel takes the descriptor over whatever comes of it.
    clo->sock = -1;
    // Both addresses are non-null, as creation fails without them, and the callee asserts this.
    // Passing them also marks the socket as one our listener accepted, so the channel is active at
    // once instead of probing for a connect result.
    return in___TcpChannelUnixTryCreateAccepted(clo->stack, clo->qosStack, sock, clo->fixLocalAddress,
                                                clo->fixRemoteAddress, clo->flags, anchor.get());
}

}  // namespace

extern "C" {

struct inTcpChannelProposalPeer *in___TcpChannelProposalUnixTryCreateWithSocket(inStack *stack,
                                                                               inQosStack *optionalQosStack,
                                                                               int sock, const void *peer,
                                                                               PB_INT peerLength,
                                                                               inTcpAddress *optionalLocalAddress,
                                                                               PB_INT flags,
                                                                               trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(UNIX_FILE_DESCRIPTOR_OK( sock ));
    PB_ASSERT(peer);
    ProposalUnixClosure *clo = proposalUnixClosureCreateObj();
    auto closure = pb::adopt((pbObj *)clo);
    // Set before any step that can return early, since from here on releasing the closure is what
    // closes the descriptor.
    clo->sock = sock;
    clo->traceStream = trStreamCreateCstr("IN___TCP_CHANNEL_PROPOSAL_UNIX", -1);
    // Completed before the addresses are read, so that the trace of a failure is already linked to
    // the caller's.
    if (optionalAnchor) trAnchorComplete(optionalAnchor, clo->traceStream);
    clo->monitor = pbMonitorCreate();
    clo->stack = inStackRetain(stack);
    clo->qosStack = in::retained(optionalQosStack);
    clo->flags = inTcpFlagsNormalize(flags);
    trStreamSetPropertyCstrString(clo->traceStream, "inTcpFlags", -1, pb::adopt(inTcpFlagsToString(clo->flags)).get());

    // A failure releases the closure, which closes the descriptor.
    constexpr const char *kFunction = "in___TcpChannelProposalUnixClosureTryGatherConfiguration()";
    clo->fixLocalAddress = in::retained(optionalLocalAddress);
    if (!clo->fixLocalAddress &&
        !in::tcpSocketTryAddress(sock, false, &clo->fixLocalAddress, clo->traceStream, kFunction))
        return nullptr;
    // Taken from the bytes accept delivered instead of asking the socket, which would fail if the
    // peer had already reset the connection.
    if (!in::tcpPeerTryAddress(peer, peerLength, &clo->fixRemoteAddress, clo->traceStream, kFunction)) return nullptr;
    in::tcpTraceAddressProperty(clo->traceStream, "inLocalTcpAddress", clo->fixLocalAddress);
    in::tcpTraceAddressProperty(clo->traceStream, "inRemoteTcpAddress", clo->fixRemoteAddress);
    return inTcpChannelProposalPeerCreate(closure.get(), in___TcpChannelProposalUnixClosureHaltFunc,
                                          proposalUnixTraceCompleteAnchorFunc, proposalUnixConfigurationFunc,
                                          proposalUnixAcceptFunc);
}

}  // extern "C"
