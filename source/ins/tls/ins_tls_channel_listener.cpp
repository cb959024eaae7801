/* TLS channel listeners: a trace stream and a TLS stack around a TCP listener, which does the
   network work and guards its own state, so the listener needs no lock. */
#include "ins/tls/ins_tls_channel_listener.h"

#include "ins/stack/ins_stack.h"
#include "ins/tls/ins_tls_channel_proposal_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

// Wraps a TCP listener so that each connection it yields comes out as a TLS proposal tied to one
// TLS stack. Creation makes the trace stream first, then links and retains the stack, then makes
// the TCP listener; after that the fields stay as they are until the object is freed. Apart from
// the stack and trace functions, the accessors check the handle and forward to the TCP listener,
// so addresses, error and mapping state live there and not here. Listen pairs one pending TCP
// proposal with the stored stack, and no handshake runs on that path.
struct insTlsChannelListener {
    pbObj obj;
    trStream *traceStream;
    insStack *stack;
    inTcpChannelListener *tcpListener;
};

namespace {

// The stack exists before the listener and is passed in, so its anchor is marked incoming; the TCP
// listener and the proposals, which come into being under the listener, use the outgoing flags
// below.
constexpr PB_INT kListenerStackFlags = TR_ANCHOR_FLAG_INCOMING | TR_LINK_FLAG_BACKWARD;
constexpr PB_INT kListenerChildFlags = TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_BACKWARD;

// Also runs for a listener whose creation failed, in which case tcpListener is null and only the
// stack and the stream are there to drop.
void listenerFree(pbObj *obj)
{
    auto *lsn = (insTlsChannelListener *)obj;
    pb::replace(&lsn->tcpListener, nullptr);
    pb::replace(&lsn->stack, nullptr);
    pb::replace(&lsn->traceStream, nullptr);
}

// Stops on a null handle before a field is read through it, and returns the handle so that a
// caller can check and dereference in one expression.
insTlsChannelListener *checkedListener(insTlsChannelListener *lsn)
{
    PB_ASSERT(lsn);
    return lsn;
}

inTcpChannelListener *tcpListenerOf(insTlsChannelListener *lsn) { return checkedListener(lsn)->tcpListener; }

}  // namespace

PB_TYPE_DEFINE(ins, INS_TLS_CHANNEL_LISTENER, insTlsChannelListener, insTlsChannelListener, listenerFree, nullptr,
               nullptr);

extern "C" {

insTlsChannelListener *insTlsChannelListenerTryCreate(insStack *stack, inStack *inStack, inQosStack *optionalQosStack,
                                                      inMapStack *optionalMapStack, inFilter *optionalFilter,
                                                      PB_INT optionalLocalPort, PB_INT tcpFlags,
                                                      trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(inStack);
    // The reference owns the new object until release() at the end, so the early return on failure
    // also drops the stream and the retained stack.
    auto lsn = pb::adopt(insTlsChannelListenerCreateObj());
    lsn->traceStream = trStreamCreateCstr("INS_TLS_CHANNEL_LISTENER", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, lsn->traceStream);
    auto stackAnchor = pb::adopt(trAnchorCreate(lsn->traceStream, kListenerStackFlags));
    insStackTraceCompleteAnchor(stack, stackAnchor.get());
    lsn->stack = insStackRetain(stack);

    auto tcpAnchor = pb::adopt(trAnchorCreate(lsn->traceStream, kListenerChildFlags));
    lsn->tcpListener = inTcpChannelListenerTryCreate(inStack, optionalQosStack, optionalMapStack, optionalFilter,
                                                     optionalLocalPort, tcpFlags, tcpAnchor.get());
    // The stream is marked and told the reason before the object goes, as the caller sees nothing
    // but null.
    if (!lsn->tcpListener) {
        trStreamSetNotable(lsn->traceStream);
        trStreamTextCstr(lsn->traceStream, "[insTlsChannelListenerTryCreate()] inTcpChannelListenerTryCreate(): null",
                         -1);
        return nullptr;
    }
    return lsn.release();
}

void insTlsChannelListenerTraceCompleteAnchor(insTlsChannelListener *lsn, trAnchor *anchor)
{
    trAnchorComplete(anchor, checkedListener(lsn)->traceStream);
}

// The caller gets a reference of its own and must release it; the listener keeps the one it holds.
insStack *insTlsChannelListenerStack(insTlsChannelListener *lsn) { return insStackRetain(checkedListener(lsn)->stack); }

inStack *insTlsChannelListenerInStack(insTlsChannelListener *lsn)
{
    return inTcpChannelListenerStack(tcpListenerOf(lsn));
}
inQosStack *insTlsChannelListenerQosStack(insTlsChannelListener *lsn)
{
    return inTcpChannelListenerQosStack(tcpListenerOf(lsn));
}
PB_BOOL insTlsChannelListenerHasQosStack(insTlsChannelListener *lsn)
{
    return inTcpChannelListenerHasQosStack(tcpListenerOf(lsn));
}
inMapStack *insTlsChannelListenerMapStack(insTlsChannelListener *lsn)
{
    return inTcpChannelListenerMapStack(tcpListenerOf(lsn));
}
PB_BOOL insTlsChannelListenerHasMapStack(insTlsChannelListener *lsn)
{
    return inTcpChannelListenerHasMapStack(tcpListenerOf(lsn));
}
inFilter *insTlsChannelListenerFilter(insTlsChannelListener *lsn)
{
    return inTcpChannelListenerFilter(tcpListenerOf(lsn));
}
PB_BOOL insTlsChannelListenerHasFilter(insTlsChannelListener *lsn)
{
    return inTcpChannelListenerHasFilter(tcpListenerOf(lsn));
}
inTcpAddress *insTlsChannelListenerLocalAddress(insTlsChannelListener *lsn)
{
    return inTcpChannelListenerLocalAddress(tcpListenerOf(lsn));
}
PB_INT insTlsChannelListenerTcpFlags(insTlsChannelListener *lsn)
{
    return inTcpChannelListenerFlags(tcpListenerOf(lsn));
}
// No error flag is kept here: this is the TCP listener's state, the same one that Listen tests
// before it asks for a connection.
PB_BOOL insTlsChannelListenerError(insTlsChannelListener *lsn) { return inTcpChannelListenerError(tcpListenerOf(lsn)); }
void insTlsChannelListenerErrorAddSignalable(insTlsChannelListener *lsn, pbSignalable *signalable)
{
    inTcpChannelListenerErrorAddSignalable(tcpListenerOf(lsn), signalable);
}
void insTlsChannelListenerErrorDelSignalable(insTlsChannelListener *lsn, pbSignalable *signalable)
{
    inTcpChannelListenerErrorDelSignalable(tcpListenerOf(lsn), signalable);
}
PB_BOOL insTlsChannelListenerMapped(insTlsChannelListener *lsn)
{
    return inTcpChannelListenerMapped(tcpListenerOf(lsn));
}
void insTlsChannelListenerMappedAddSignalable(insTlsChannelListener *lsn, pbSignalable *signalable)
{
    inTcpChannelListenerMappedAddSignalable(tcpListenerOf(lsn), signalable);
}
void insTlsChannelListenerMappedDelSignalable(insTlsChannelListener *lsn, pbSignalable *signalable)
{
    inTcpChannelListenerMappedDelSignalable(tcpListenerOf(lsn), signalable);
}
inTcpAddress *insTlsChannelListenerMappedLocalAddress(insTlsChannelListener *lsn)
{
    return inTcpChannelListenerMappedLocalAddress(tcpListenerOf(lsn));
}
// The alertable is registered with the TCP listener itself, whose pending connections are what
// Listen takes.
void insTlsChannelListenerListenAddAlertable(insTlsChannelListener *lsn, pbAlertable *alertable)
{
    inTcpChannelListenerListenAddAlertable(tcpListenerOf(lsn), alertable);
}
void insTlsChannelListenerListenDelAlertable(insTlsChannelListener *lsn, pbAlertable *alertable)
{
    inTcpChannelListenerListenDelAlertable(tcpListenerOf(lsn), alertable);
}

// Takes at most one connection per call. With two waiting and no more arriving, two calls return
// proposals and the third returns null. Null alone does not tell an empty queue from a failed
// listener; insTlsChannelListenerError does.
insTlsChannelProposal *insTlsChannelListenerListen(insTlsChannelListener *lsn)
{
    checkedListener(lsn);
    if (inTcpChannelListenerError(lsn->tcpListener)) return nullptr;
    auto tcpProposal = pb::adopt(inTcpChannelListenerListen(lsn->tcpListener));
    if (!tcpProposal) return nullptr;
    auto anchor = pb::adopt(trAnchorCreate(lsn->traceStream, kListenerChildFlags));
    // The proposal retains both the stack and the TCP proposal, so the local reference can go at
    // return and the proposal can outlive this listener.
    return ins___TlsChannelProposalCreate(lsn->stack, tcpProposal.get(), anchor.get());
}

}  // extern "C"
