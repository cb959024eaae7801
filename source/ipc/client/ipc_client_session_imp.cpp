/* The client session's process: under its monitor it connects once (resolving a host name
   through the in stack first), sends the queued requests when the channel is active, and reads
   every received message, matching answers to the pending requests by number and handing notifies
   to the receivers of their channel. Requests end after the monitor is left: whoever an end wakes
   may make the next request on this session at once. Any fault, and the halt, fails the session
   and every request still open. */
#include "ipc/client/ipc_client_session_private.h"

#include <deque>
#include <vector>

#include "cry/x509/cry_x509_san.h"
#include "cry/x509/cry_x509_sans.h"
#include "in/base/in_address.h"
#include "in/dns/in_dns_query_addresses.h"
#include "in/tcp/in_tcp_address.h"
#include "in/tcp/in_tcp_flags.h"
#include "ins/base/ins_policy.h"
#include "ins/tls/ins_tls_channel.h"
#include "ipc/client/ipc_client_notify_receiver_private.h"
#include "ipc/client/ipc_client_private.h"
#include "ipc/client/ipc_client_request_private.h"
#include "ipc/ipc_end_reason_private.h"
#include "ipc/transport/ipc_transport_channel_private.h"
#include "ipc/transport/ipc_transport_message_private.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

namespace {

// One numbered request on its way out. The entry owns a reference to req, which later moves to the
// pending table or to an Ending, so clearing the queue alone must not release it.
struct Queued {
    ipcClientRequest *req;
    // Fixed when the request is made, not when it is sent, and unique among the open requests. It
    // is also the index of the request's slot in the pending table.
    PB_INT number;
};

}  // namespace

// Fields named fix are set once at creation and read without the monitor. The int fields, extHalt
// and extEndReason change under the monitor, because request makers, receivers and the process all
// reach them from different threads.
struct ipc___ClientSessionImp {
    pbObj obj;
    trStream *trs;
    pbProcess *isProcess;
    pbSignalable *isSignalable;
    pbAlertable *isAlertable;
    // Held while state changes, but never while a request is ended or the error signal is
    // asserted.
    pbMonitor *monitor;
    ipcClient *fixClient;
    struct ipcClientOptions *fixOptions;
    inStack *fixInStack;
    insStack *fixInsStack;
    inQosStack *fixQosStack;
    inFilter *fixFilter;
    // Set once by the halt. The process acts on it at its next run, before it looks at anything
    // else.
    bool extHalt;
    bool intFailed; /* the error signal follows once the open requests have ended */
    PB_INT extEndReason; /* IPC___CLIENT_SESSION_END_REASON_..., set when it failed */
    // Asserted by the process when it first finds the channel active. Nothing here takes it back,
    // so by itself it does not say that the session still works.
    pbSignal *extActiveSignal;
    pbSignal *extErrorSignal;
    std::deque<Queued> *intSendQueue; /* creation order */
    // Not null only while a host name is being resolved.
    inDnsQueryAddresses *intAddressQuery;
    // Null before the connection is made and again after a failure, so intFailed is needed to tell
    // the two apart.
    ipcTransportChannel *intTransportChannel;
    // The lowest number never given out. It grows only when no freed number is at hand, which
    // keeps the pending table about as long as the largest count of requests ever open together.
    PB_INT intNextRequestNumber;
    std::vector<PB_INT> *intFreeNumbers;         /* used last in, first out */
    std::vector<ipcClientRequest *> *intPending; /* by request number; null where none waits */
    pbDict *intNotifyReceivers;                  /* channel -> dict of its receivers, each its own key */
};

namespace {

using SessionImp = ipc___ClientSessionImp;

constexpr PB_INT kChildAnchor = TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD;
constexpr PB_INT kParentAnchor = TR_ANCHOR_FLAG_INCOMING | TR_LINK_FLAG_BACKWARD;
constexpr PB_INT kConnectionFlags = IN_TCP_FLAG_KEEP_ALIVE | IN_TCP_FLAG_SUPPRESS_TRACE;

// Rows stand in the order of the values in the private header, from 0 to 19. A new reason needs
// its row at the matching place, or the trace would name the wrong one.
constexpr pb::NamedValue kEndReasons[] = {
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_NONE),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_HALT),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_NO_IN_STACK),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_NO_INS_STACK),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_NO_HOST),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_NO_ADDRESS),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_TCP_CHANNEL),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_TLS_CHANNEL),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_CHANNEL_CLOSED),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_CHANNEL_ERROR),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_MESSAGE_TYPE),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_REQUEST),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_RESPONSE),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_RESPONSE_NUMBER),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_ERROR_RESPONSE),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_ERROR_RESPONSE_NUMBER),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_NOTIFY),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_NOTIFY_CHANNEL),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_UNKNOWN_TYPE),
    PB_NAMED(IPC___CLIENT_SESSION_END_REASON_NOTIFY_QUEUE_FULL),
};
static_assert(ipc::endReasonsOrdered(kEndReasons));

/* A request to end once the monitor is left. */
struct Ending {
    pb::Ref<ipcClientRequest> req;
    bool success;
    // The answer's payload on success, null for a request that failed.
    pb::Ref<pbBuffer> payload;
};
using Endings = std::vector<Ending>;

// Takes the session's signalable and alertable off the channel before letting go of it, so that a
// channel someone else still holds no longer wakes this process. Without a channel it does
// nothing, which lets fail and the free function call it in any state.
void dropChannel(SessionImp *imp)
{
    if (!imp->intTransportChannel) return;
    ipcTransportChannelEndDelSignalable(imp->intTransportChannel, imp->isSignalable);
    ipcTransportChannelActiveDelSignalable(imp->intTransportChannel, imp->isSignalable);
    ipcTransportChannelReceiveDelAlertable(imp->intTransportChannel, imp->isAlertable);
    pb::replace(&imp->intTransportChannel, nullptr);
}

// The same for the address query. It runs once the result has been read, and also when the session
// fails or is freed in the middle of resolving.
void dropQuery(SessionImp *imp)
{
    if (!imp->intAddressQuery) return;
    inDnsQueryAddressesEndDelSignalable(imp->intAddressQuery, imp->isSignalable);
    pb::replace(&imp->intAddressQuery, nullptr);
}

void sessionImpFree(pbObj *obj)
{
    SessionImp *imp = ipc___ClientSessionImpFrom(obj);
    // Without a signalable nothing can have been registered. When there is one, both drops must
    // come before it and the alertable are released below, since they pass them to the removal
    // calls.
    if (imp->isSignalable) {
        dropChannel(imp);
        dropQuery(imp);
    }
    if (imp->intSendQueue) {
        // Requests still held here are only released, not ended. Ending them is the work of fail,
        // which the process runs on a fault or after the halt.
        for (const Queued &q : *imp->intSendQueue) ipcClientRequestRelease(q.req);
        delete imp->intSendQueue;
        imp->intSendQueue = nullptr;
    }
    if (imp->intPending) {
        // Slots of answered requests are null and stay in the table, so they are skipped.
        for (ipcClientRequest *req : *imp->intPending)
            if (req) ipcClientRequestRelease(req);
        delete imp->intPending;
        imp->intPending = nullptr;
    }
    delete imp->intFreeNumbers;
    imp->intFreeNumbers = nullptr;
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->isProcess, nullptr);
    pb::replace(&imp->isSignalable, nullptr);
    pb::replace(&imp->isAlertable, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->fixClient, nullptr);
    pb::replace(&imp->fixOptions, nullptr);
    pb::replace(&imp->fixInStack, nullptr);
    pb::replace(&imp->fixInsStack, nullptr);
    pb::replace(&imp->fixQosStack, nullptr);
    pb::replace(&imp->fixFilter, nullptr);
    pb::replace(&imp->extActiveSignal, nullptr);
    pb::replace(&imp->extErrorSignal, nullptr);
    pb::replace(&imp->intNotifyReceivers, nullptr);
}

SessionImp *sessionImpChecked(SessionImp *imp)
{
    PB_ASSERT(imp);
    return imp;
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC___CLIENT_SESSION_IMP, ipc___ClientSessionImp, ipc___ClientSessionImp, sessionImpFree, nullptr,
               nullptr);

namespace {

// Must be called with the monitor left: the woken thread may call straight back into the session
// and take the monitor itself. Clearing the list then drops the references taken from the queue
// and the table.
void end(Endings &endings)
{
    for (Ending &e : endings) ipc___ClientRequestSetEnd(e.req.get(), e.success ? PB_TRUE : PB_FALSE, e.payload.get());
    endings.clear();
}

/* Under the monitor: failed for reason, every open request collected to end failed (queued in
   order, then pending by number) and the connection gone. The error signal comes after those
   ends, so whoever it wakes finds every request ended. A halt is no fault: it is not notable. */
void fail(SessionImp *imp, Endings *endings, PB_INT reason)
{
    // NONE is what a session that has not failed reports, so failing with it would hide the
    // failure from whoever asks for the end reason.
    PB_ASSERT(reason != IPC___CLIENT_SESSION_END_REASON_NONE);
    // From here on a new request is ended at once by the send function and never reaches the queue
    // or the table, so both stay empty after the clearing below.
    imp->intFailed = true;
    imp->extEndReason = reason;
    if (reason != IPC___CLIENT_SESSION_END_REASON_HALT) trStreamSetNotable(imp->trs);
    trStreamTextFormatCstr(imp->trs, "[ipc___ClientSessionImpProcessFunc()] end reason: %lc", -1,
                           ipc::endReasonName(kEndReasons, reason));
    // Adopting moves the queue's own reference into the ending, so the clear that follows loses
    // nothing. With request 5 queued and requests 0 and 2 pending, the endings gain 5, then 0,
    // then 2.
    for (const Queued &q : *imp->intSendQueue) endings->push_back({pb::adopt(q.req), false, nullptr});
    imp->intSendQueue->clear();
    for (ipcClientRequest *&req : *imp->intPending) {
        if (req) endings->push_back({pb::adopt(req), false, nullptr});
        req = nullptr;
    }
    imp->intPending->clear();
    imp->intFreeNumbers->clear();
    // Dropping the channel is also what stops the read loop in run, which goes on only while there
    // is one.
    dropChannel(imp);
    dropQuery(imp);
}

pb::Ref<trAnchor> childAnchor(SessionImp *imp) { return pb::adopt(trAnchorCreate(imp->trs, kChildAnchor)); }

/* Under the monitor: the channel's end and active signals reach the process. */
void takeChannel(SessionImp *imp, ipcTransportChannel *chan)
{
    imp->intTransportChannel = chan;
    ipcTransportChannelEndAddSignalable(chan, imp->isSignalable);
    ipcTransportChannelActiveAddSignalable(chan, imp->isSignalable);
}

/* Where the connection goes and what the server must prove. */
struct Peer {
    pb::Ref<inAddress> address;
    pb::Ref<cryX509San> san;
    pb::Ref<pbString> sniName;
};

/* False while the host name is being resolved or when the session failed. */
bool ipc___ClientSessionImpTryCreateTransportChannel(SessionImp *imp, Endings *endings)
{
    if (!imp->fixInStack) {
        fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_NO_IN_STACK);
        return false;
    }
    const PB_INT transport = ipcClientOptionsTransport(imp->fixOptions);
    if (transport == IPC_TRANSPORT_TLS && !imp->fixInsStack) {
        fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_NO_INS_STACK);
        return false;
    }
    auto host = pb::adopt(ipcClientOptionsHost(imp->fixOptions));
    if (!host) {
        fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_NO_HOST);
        return false;
    }
    // While a query is open this is a later entry for the same connection, and the line has been
    // traced already.
    if (!imp->intAddressQuery)
        trStreamTextFormatCstr(imp->trs, "[ipc___ClientSessionImpTryCreateTransportChannel()] transport: %~s", -1,
                               ipcTransportToString(transport));
    Peer peer;
    peer.address = pb::adopt(inAddressTryCreateFromString(host.get()));
    if (peer.address) {
        // An address literal: the certificate must name that address; SNI carries names only.
        peer.san = pb::adopt(cryX509SanCreateIpAddress(peer.address.get()));
    } else {
        // Created only on the first entry. Later entries find the running query and go on to ask
        // whether it has ended.
        if (!imp->intAddressQuery) {
            imp->intAddressQuery = inDnsQueryAddressesCreate(imp->fixInStack, host.get(), childAnchor(imp).get());
            inDnsQueryAddressesEndAddSignalable(imp->intAddressQuery, imp->isSignalable);
        }
        // Asked right after the signalable was added as well, so a query that ends at once is used
        // in this same run. Otherwise its end signal brings the process back here.
        if (!inDnsQueryAddressesEnd(imp->intAddressQuery)) return false;
        peer.address = pb::adopt(inDnsQueryAddressesBestAddress(imp->intAddressQuery));
        // The best address is already held in peer, so the query can go whether or not it found
        // one.
        dropQuery(imp);
        if (!peer.address) {
            fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_NO_ADDRESS);
            return false;
        }
        // The name from the options is what the certificate is checked against, not the address it
        // resolved to.
        peer.san = pb::adopt(cryX509SanCreateDnsName(host.get()));
        peer.sniName = host;
    }
    auto remote = pb::adopt(inTcpAddressCreate(peer.address.get(), ipcClientOptionsPort(imp->fixOptions)));
    const PB_INT maxFrameSize = ipcClientOptionsMaxFrameSize(imp->fixOptions);
    if (transport == IPC_TRANSPORT_TCP) {
        auto tcp = pb::adopt(inTcpChannelTryCreate(imp->fixInStack, imp->fixQosStack, nullptr, imp->fixFilter, -1,
                                                   remote.get(), kConnectionFlags, childAnchor(imp).get()));
        // No channel object means failure right here. Trouble that comes later, while connecting,
        // shows as the end of the transport channel and is handled in run.
        if (!tcp) {
            fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_TCP_CHANNEL);
            return false;
        }
        takeChannel(imp, ipc___TransportChannelCreateBeside(tcp.get(), nullptr, maxFrameSize, childAnchor(imp).get(),
                                                            imp->isProcess));
        return true;
    }
    auto sans = pb::adopt(cryX509SansCreate());
    // The list holds this one entry, so the policy accepts only the host the options named.
    cryX509SansSet(sans.ptr(), peer.san.get());
    auto policy = pb::adopt(insPolicyCreate());
    insPolicySetAcceptableSans(policy.ptr(), sans.get());
    // Null for an address literal, in which case no server name is set.
    if (peer.sniName) insPolicySetSniServerName(policy.ptr(), peer.sniName.get());
    auto tls = pb::adopt(insTlsChannelTryCreate(imp->fixInsStack, policy.get(), imp->fixInStack, imp->fixQosStack,
                                                nullptr, imp->fixFilter, -1, remote.get(), kConnectionFlags,
                                                childAnchor(imp).get()));
    if (!tls) {
        fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_TLS_CHANNEL);
        return false;
    }
    takeChannel(imp, ipc___TransportChannelCreateBeside(nullptr, tls.get(), maxFrameSize, childAnchor(imp).get(),
                                                        imp->isProcess));
    return true;
}

/* Under the monitor: the pending request of that number, taken out, its number free again. */
pb::Ref<ipcClientRequest> takePending(SessionImp *imp, PB_INT number)
{
    std::vector<ipcClientRequest *> &pending = *imp->intPending;
    // The number comes from the server, so it is checked against both ends of the table before it
    // is used as an index. In a table of three, 7 and -1 give null, and so does the slot of a
    // request already answered. The callers fail the session on null.
    if (number < 0 || number >= (PB_INT)pending.size() || !pending[(size_t)number]) return nullptr;
    auto req = pb::adopt(pending[(size_t)number]);
    pending[(size_t)number] = nullptr;
    imp->intFreeNumbers->push_back(number);
    return req;
}

/* Under the monitor: the receivers of the channel, each its own key; empty when it has none. */
pb::Ref<pbDict> receiversOf(SessionImp *imp, pbIdentifier *channel)
{
    auto found = pb::adopt(pbDictObjKey(imp->intNotifyReceivers, pbIdentifierObj(channel)));
    return found ? pb::adopt(pbDictFrom(found.release())) : pb::adopt(pbDictCreate());
}

/* Under the monitor: the channel's receivers replaced; a channel without any is dropped. */
void setReceivers(SessionImp *imp, pbIdentifier *channel, pbDict *same)
{
    // Keeping empty dicts would let the map grow with every channel that ever had a receiver.
    if (pbDictLength(same) == 0)
        pbDictDelObjKey(&imp->intNotifyReceivers, pbIdentifierObj(channel));
    else
        pbDictSetObjKey(&imp->intNotifyReceivers, pbIdentifierObj(channel), pbDictObj(same));
}

/* Under the monitor: every receiver of the channel gets the payload; one that is full fails the
   session. A session may hold thousands of channels: only the notify's own are visited. */
void deliverNotify(SessionImp *imp, Endings *endings, pbIdentifier *channel, pbBuffer *payload)
{
    trStreamTextFormatCstr(imp->trs, "[ipc___ClientSessionImpProcessReceive()] Notify received: %o", -1,
                           pbIdentifierObj(channel));
    // With no receivers the dict is empty and the notify is dropped after the trace, which is no
    // fault.
    auto same = receiversOf(imp, channel);
    for (PB_INT i = 0; i < pbDictLength(same.get()); i++) {
        auto key = pb::adopt(pbDictKeyAt(same.get(), i));
        // Receivers visited before the full one have already taken the payload and keep it. The
        // ones after it get nothing, since the session has failed.
        if (!ipc___ClientNotifyReceiverImpReceived(ipc___ClientNotifyReceiverImpFrom(key.get()), payload)) {
            fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_NOTIFY_QUEUE_FULL);
            return;
        }
    }
}

/* Under the monitor: one received message. */
void ipc___ClientSessionImpProcessReceive(SessionImp *imp, Endings *endings, pbBuffer *message)
{
    const PB_INT type = ipc___TransportMessageType(message);
    PB_INT number = 0;
    pbBuffer *rawPayload = nullptr;
    switch (type) {
    case -1:
        fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_MESSAGE_TYPE);
        return;
    case IPC___TRANSPORT_MESSAGE_REQUEST:
        fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_REQUEST);
        return;
    case IPC___TRANSPORT_MESSAGE_RESPONSE: {
        // The raw pointers are adopted only after a successful decode.
        if (!ipc___TransportMessageTryDecodeResponse(message, &number, &rawPayload)) {
            fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_RESPONSE);
            return;
        }
        auto payload = pb::adopt(rawPayload);
        // The request leaves the table before it is ended, so its number may already serve a new
        // request when its maker is woken.
        auto req = takePending(imp, number);
        if (!req) {
            trStreamTextFormatCstr(imp->trs, "[ipc___ClientSessionImpProcessReceive()] request number: %i", -1, number);
            fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_RESPONSE_NUMBER);
            return;
        }
        endings->push_back({std::move(req), true, std::move(payload)});
        return;
    }
    case IPC___TRANSPORT_MESSAGE_ERROR_RESPONSE: {
        if (!ipc___TransportMessageTryDecodeErrorResponse(message, &number)) {
            fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_ERROR_RESPONSE);
            return;
        }
        auto req = takePending(imp, number);
        if (!req) {
            trStreamTextFormatCstr(imp->trs, "[ipc___ClientSessionImpProcessReceive()] request number: %i", -1, number);
            fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_ERROR_RESPONSE_NUMBER);
            return;
        }
        // An error response ends just this request as failed. The session goes on.
        endings->push_back({std::move(req), false, nullptr});
        return;
    }
    case IPC___TRANSPORT_MESSAGE_NOTIFY: {
        pbBuffer *rawChannel = nullptr;
        if (!ipc___TransportMessageTryDecodeNotify(message, &rawChannel, &rawPayload)) {
            fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_NOTIFY);
            return;
        }
        auto channelBytes = pb::adopt(rawChannel);
        auto payload = pb::adopt(rawPayload);
        // The channel arrives as bytes and has to form an identifier, because the receivers are
        // looked up by identifier.
        auto channel = pb::adopt(pbIdentifierTryCreateFromBuffer(channelBytes.get()));
        if (!channel) {
            fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_NOTIFY_CHANNEL);
            return;
        }
        deliverNotify(imp, endings, channel.get(), payload.get());
        return;
    }
    default:
        trStreamTextFormatCstr(imp->trs, "[ipc___ClientSessionImpProcessReceive()] message type: %i", -1, type);
        fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_UNKNOWN_TYPE);
        return;
    }
}

/* Under the monitor: one request goes to the channel and waits for its answer; the pending table
   takes over the reference given. */
void sendRequest(SessionImp *imp, const Queued &q)
{
    std::vector<ipcClientRequest *> &pending = *imp->intPending;
    auto function = pb::adopt(ipcClientRequestFunction(q.req));
    auto payload = pb::adopt(ipcClientRequestPayload(q.req));
    auto message = pb::adopt(ipc___TransportMessageEncodeRequest(q.number, function.get(), payload.get()));
    ipcTransportChannelSend(imp->intTransportChannel, message.get(), PB_FALSE);
    // Numbers are slot indexes, so the table grows to reach this one. Number 4 with a table of two
    // makes it five long, and slots 2 and 3 stay null until their requests are sent.
    if ((size_t)q.number >= pending.size()) pending.resize((size_t)q.number + 1, nullptr);
    pending[(size_t)q.number] = q.req;
}

/* Under the monitor: the queued requests go out in order and wait for their answers. */
void sendQueued(SessionImp *imp)
{
    if (imp->intSendQueue->empty()) return;
    // The hold spans the whole batch. Nothing between it and the release may return early, or the
    // channel would stay held.
    ipc___TransportChannelSendHold(imp->intTransportChannel);
    for (const Queued &q : *imp->intSendQueue) sendRequest(imp, q);
    ipc___TransportChannelSendRelease(imp->intTransportChannel);
    // The references now belong to the pending table, so the entries are dropped without a
    // release.
    imp->intSendQueue->clear();
}

/* Under the monitor: whether a new request may leave at once, in its maker's thread: the process
   would send nothing before it (its queue is empty) and finds the channel active. Its run would
   cost the maker's wake-up of another thread per request. */
bool sendsAtOnce(SessionImp *imp)
{
    // A failed session has no channel, so that test covers failure too. The queue must be empty to
    // keep the order: with request 0 still queued, request 1 has to line up behind it. The process
    // asserts the signal and empties the queue within one stay in the monitor, so no maker can get
    // between the two.
    return !imp->extHalt && imp->intTransportChannel && imp->intSendQueue->empty() &&
           pbSignalAsserted(imp->extActiveSignal);
}

/* Under the monitor. */
void run(SessionImp *imp, Endings *endings)
{
    if (imp->extHalt) {
        // Nobody can make a request on the session any more, and nobody would end the open ones.
        if (!imp->intFailed) fail(imp, endings, IPC___CLIENT_SESSION_END_REASON_HALT);
        pbProcessHalt(imp->isProcess);
        return;
    }
    if (imp->intFailed) return;
    // A channel made just now falls through to the checks below, so one that is already ended or
    // active is noticed in this run.
    if (!imp->intTransportChannel && !ipc___ClientSessionImpTryCreateTransportChannel(imp, endings)) return;
    if (ipcTransportChannelEnd(imp->intTransportChannel)) {
        fail(imp, endings, ipcTransportChannelError(imp->intTransportChannel)
                               ? IPC___CLIENT_SESSION_END_REASON_CHANNEL_ERROR
                               : IPC___CLIENT_SESSION_END_REASON_CHANNEL_CLOSED);
        return;
    }
    if (!ipcTransportChannelActive(imp->intTransportChannel)) return;
    // Done once, on the first run that finds the channel active, and before the queue is sent.
    if (!pbSignalAsserted(imp->extActiveSignal)) {
        trStreamTextCstr(imp->trs, "[ipc___ClientSessionImpProcessFunc()] ipcTransportChannelActive(): true", -1);
        pbSignalAssert(imp->extActiveSignal);
    }
    sendQueued(imp);
    // Reads on while requests wait to go out: the server may hold back its reading until these
    // answers are taken.
    while (imp->intTransportChannel) {
        auto message = pb::adopt(ipcTransportChannelReceive(imp->intTransportChannel));
        if (!message) {
            // Asked for only when nothing is left to read. Until then the loop takes message after
            // message without another wake-up.
            ipcTransportChannelReceiveAddAlertable(imp->intTransportChannel, imp->isAlertable);
            return;
        }
        // May fail the session and drop the channel, which the loop condition then sees.
        ipc___ClientSessionImpProcessReceive(imp, endings, message.get());
    }
}

// The order matters: state changes under the monitor, then the requests end, then the error signal
// is asserted.
void ipc___ClientSessionImpProcessFunc(pbObj *argument)
{
    SessionImp *imp = ipc___ClientSessionImpFrom(argument);
    Endings endings;
    bool failed;
    {
        pb::MonitorGuard guard(imp->monitor);
        run(imp, &endings);
        // Copied while the monitor is held, since it is needed after the monitor is left.
        failed = imp->intFailed;
    }
    end(endings);
    if (failed) pbSignalAssert(imp->extErrorSignal);
}

// Builds a session that is not yet running. Scheduling is left to the callers, because one of them
// has to put its own channel in place first; a run before that would start a connection of its
// own.
pb::Ref<SessionImp> createImp(ipcClient *client, trAnchor *optionalAnchor)
{
    PB_ASSERT(client);
    auto imp = pb::adopt(ipc___ClientSessionImpCreateObj());
    imp->trs = trStreamCreateCstr("IPC_CLIENT_SESSION", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    imp->monitor = pbMonitorCreate();
    // The process comes before the signalable and the alertable, which are made to wake it.
    imp->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, ipc___ClientSessionImpProcessFunc,
                                        ipc___ClientSessionImpObj(imp.get()), "ipc___ClientSessionImpProcessFunc");
    imp->isSignalable = pbSignalableCreateWithProcess(imp->isProcess);
    imp->isAlertable = pbAlertableCreateWithProcess(imp->isProcess);
    imp->extActiveSignal = pbSignalCreate();
    imp->extErrorSignal = pbSignalCreate();
    imp->intSendQueue = new std::deque<Queued>;
    imp->intFreeNumbers = new std::vector<PB_INT>;
    imp->intPending = new std::vector<ipcClientRequest *>;
    imp->intNotifyReceivers = pbDictCreate();
    imp->fixClient = pb::retain(client).release();
    auto clientAnchor = pb::adopt(trAnchorCreate(imp->trs, kParentAnchor));
    ipcClientTraceCompleteAnchor(client, clientAnchor.get());
    ipc___ClientConfiguration(client, &imp->fixOptions, &imp->fixInStack, &imp->fixInsStack, &imp->fixQosStack,
                              &imp->fixFilter);
    // The stacks may be missing, and the connect step fails the session when one it needs is null.
    // The options are read without such a check.
    PB_ASSERT(imp->fixOptions);
    return imp;
}

}  // namespace

extern "C" {

ipc___ClientSessionImp *ipc___ClientSessionImpCreate(ipcClient *client, trAnchor *optionalAnchor)
{
    auto imp = createImp(client, optionalAnchor);
    // The first run starts to connect at once, without waiting for a request.
    pbProcessSchedule(imp->isProcess);
    return imp.release();
}

// Returns before the open requests have ended: it only sets the flag and wakes the process, which
// fails and ends them. It may be called once per session.
void ipc___ClientSessionImpHalt(ipc___ClientSessionImp *imp)
{
    {
        pb::MonitorGuard guard(sessionImpChecked(imp)->monitor);
        PB_ASSERT(!imp->extHalt);
        imp->extHalt = true;
        trStreamTextCstr(imp->trs, "[ipc___ClientSessionImpHalt()]", -1);
    }
    pbProcessSchedule(imp->isProcess);
}

void ipc___ClientSessionImpTraceCompleteAnchor(ipc___ClientSessionImp *imp, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, sessionImpChecked(imp)->trs);
}

// The caller gets a reference of its own and must release it. The two signal getters below return
// the session's pointer without retaining it.
ipcClient *ipc___ClientSessionImpClient(ipc___ClientSessionImp *imp) { return pb::retain(sessionImpChecked(imp)->fixClient).release(); }

struct ipcClientOptions *ipc___ClientSessionImpOptions(ipc___ClientSessionImp *imp)
{
    return pb::retain(sessionImpChecked(imp)->fixOptions).release();
}

pbSignal *ipc___ClientSessionImpErrorSignal(ipc___ClientSessionImp *imp) { return sessionImpChecked(imp)->extErrorSignal; }

PB_INT ipc___ClientSessionImpEndReason(ipc___ClientSessionImp *imp)
{
    // The process writes the reason under the monitor, so it is read under it too. It can be seen
    // here shortly before the error signal is asserted.
    pb::MonitorGuard guard(sessionImpChecked(imp)->monitor);
    return imp->extEndReason;
}

pbSignal *ipc___ClientSessionImpActiveSignal(ipc___ClientSessionImp *imp) { return sessionImpChecked(imp)->extActiveSignal; }

// The caller keeps its own reference to req. The request is sent in this thread, queued for the
// process, or, on a failed session, ended as failed before the return.
void ipc___ClientSessionImpSend(ipc___ClientSessionImp *imp, ipcClientRequest *req)
{
    PB_ASSERT(req);
    auto anchor = childAnchor(sessionImpChecked(imp));
    ipcClientRequestTraceCompleteAnchor(req, anchor.get());
    {
        pb::MonitorGuard guard(imp->monitor);
        if (!imp->intFailed) {
            PB_INT number;
            // The number freed last is used first. Three requests get 0, 1 and 2; once 1 is
            // answered, the next request gets 1 again and not 3.
            if (!imp->intFreeNumbers->empty()) {
                number = imp->intFreeNumbers->back();
                imp->intFreeNumbers->pop_back();
            } else {
                PB_ASSERT(PB_INT_ADD_OK( imp->intNextRequestNumber, 1 ));
                number = imp->intNextRequestNumber++;
            }
            // This reference goes with q into the pending table or the queue, and comes back out
            // through an ending.
            const Queued q = {pb::retain(req).release(), number};
            if (sendsAtOnce(imp)) {
                sendRequest(imp, q);
                return;
            }
            imp->intSendQueue->push_back(q);
            // Needed even while the session is still connecting or has been halted: the run sends
            // the request when the channel is active, or ends it when it sees the halt.
            pbProcessSchedule(imp->isProcess);
            return;
        }
    }
    // Outside the monitor: whoever the end wakes may make the next request on this session.
    ipc___ClientRequestSetEnd(req, PB_FALSE, nullptr);
}

// Only notifies handled after this call reach the receiver. The channel is asked for before the
// monitor is taken.
void ipc___ClientSessionImpNotifyReceiverImpRegister(ipc___ClientSessionImp *imp, ipc___ClientNotifyReceiverImp *rcvImp)
{
    PB_ASSERT(rcvImp);
    auto channel = pb::adopt(ipc___ClientNotifyReceiverImpChannel(rcvImp));
    pbObj *key = ipc___ClientNotifyReceiverImpObj(rcvImp);
    pb::MonitorGuard guard(sessionImpChecked(imp)->monitor);
    auto same = receiversOf(imp, channel.get());
    // A second registration would simply overwrite the same key, and the first unregister would
    // then remove the receiver for good.
    PB_ASSERT(!pbDictHasObjKey( same.get(), key ));
    pbDictSetObjKey(same.ptr(), key, key);
    setReceivers(imp, channel.get(), same.get());
}

void ipc___ClientSessionImpNotifyReceiverImpUnregister(ipc___ClientSessionImp *imp,
                                                       ipc___ClientNotifyReceiverImp *rcvImp)
{
    PB_ASSERT(rcvImp);
    auto channel = pb::adopt(ipc___ClientNotifyReceiverImpChannel(rcvImp));
    pbObj *key = ipc___ClientNotifyReceiverImpObj(rcvImp);
    pb::MonitorGuard guard(sessionImpChecked(imp)->monitor);
    auto same = receiversOf(imp, channel.get());
    // A receiver must be unregistered exactly once, and from the session it was registered with.
    // Removing the last one of a channel also removes the channel from the map.
    PB_ASSERT(pbDictHasObjKey( same.get(), key ));
    pbDictDelObjKey(same.ptr(), key);
    setReceivers(imp, channel.get(), same.get());
}

ipcClientSession *ipc___ClientSessionCreateWithTcpChannel(ipcClient *client, inTcpChannel *tcpChannel,
                                                          trAnchor *optionalAnchor)
{
    PB_ASSERT(tcpChannel);
    auto imp = createImp(client, optionalAnchor);
    {
        pb::MonitorGuard guard(imp->monitor);
        // The channel has to be in place before the process is scheduled. The first run then finds
        // it, skips the connect step and goes straight to the end and active checks.
        takeChannel(imp.get(), ipc___TransportChannelCreateBeside(tcpChannel, nullptr,
                                                                  ipcClientOptionsMaxFrameSize(imp->fixOptions),
                                                                  childAnchor(imp.get()).get(), imp->isProcess));
    }
    pbProcessSchedule(imp->isProcess);
    // The handle takes over the reference to the implementation.
    return ipc___ClientSessionCreateWithImp(imp.release());
}

}  // extern "C"
