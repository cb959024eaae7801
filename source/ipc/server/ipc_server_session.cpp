/* The server session: its process checks the peer once, then reads requests from the channel
   outside its monitor and hands each to its function, and hands the queued answers and notifies
   to the channel under it. It stops reading while too many requests wait for their answers or too
   many answer bytes wait for the connection, so a client that sends and never reads holds the
   daemon to a bound. */
#include "ipc/server/ipc_server_session_private.h"

#include <utility>
#include <vector>

#include "cry/x509stack/cry_x509_session.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cry/x509stack/cry_x509_stack_trust_mode.h"
#include "ins/stack/ins_stack_options.h"
#include "ins/tls/ins_tls_channel_internal.h"
#include "ipc/ipc_end_reason_private.h"
#include "ipc/function/ipc_function_table_private.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/server/ipc_server_peer_private.h"
#include "ipc/server/ipc_server_private.h"
#include "ipc/server/ipc_server_request_private.h"
#include "ipc/transport/ipc_transport_channel_private.h"
#include "ipc/transport/ipc_transport_message_private.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_name.h"
#include "pb/exec/pb_process.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_sessions_internal.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

namespace {

/* A message, and the payload that ends it when it is sent where it is (null: none). */
struct Queued {
    pbBuffer *message;
    pbBuffer *tail;
    bool suppressTrace;
};

constexpr PB_INT kChildAnchor = TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD;

constexpr pb::NamedValue kEndReasons[] = {
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_NONE),
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_CLOSED),
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_CHANNEL_ERROR),
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_HALT),
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_SERVER_HALTED),
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_NO_PEER_CERTIFICATE),
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_CLIENT_UNCHECKED),
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_TRUST_NOT_PINNED),
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_PEER_USER),
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_MESSAGE_TYPE),
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_RESPONSE),
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_ERROR_RESPONSE),
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_UNKNOWN_TYPE),
    PB_NAMED(IPC___SERVER_SESSION_END_REASON_REQUEST),
};
static_assert(ipc::endReasonsOrdered(kEndReasons));

}  // namespace

struct ipcServerSession {
    pbObj obj;
    trStream *trs;
    pbProcess *isProcess;
    pbSignalable *isSignalable;
    pbAlertable *isAlertable;
    pbMonitor *monitor;

    ipc___ServerImp *fixServerImp;
    struct ipcServerOptions *fixOptions;
    ipcTransportChannel *intChannel; /* released at the end */

    pbSignal *extEndSignal;
    pbSignal *extErrorSignal;
    PB_INT extEndReason; /* IPC___SERVER_SESSION_END_REASON_..., set at the end */
    pbDict *intKeys;
    std::vector<Queued> *intSendQueue; /* oldest first */
    PB_INT intSendQueueBytes;
    PB_INT intOutstanding; /* requests made and not answered */
    bool intPeerChecked;   /* the process's own, outside the monitor */
    bool intBoundTraced;
};

PB___HIDDEN pbSignal *ipc___ServerSessionHaltSignal = nullptr;

namespace {

using Session = ipcServerSession;

void serverSessionFree(pbObj *obj)
{
    Session *s = ipcServerSessionFrom(obj);
    if (s->isSignalable) {
        if (ipc___ServerSessionHaltSignal) pbSignalDelSignalable(ipc___ServerSessionHaltSignal, s->isSignalable);
        if (s->fixServerImp) ipc___ServerImpUpdateDelSignalable(s->fixServerImp, s->isSignalable);
        if (s->intChannel) {
            ipcTransportChannelEndDelSignalable(s->intChannel, s->isSignalable);
            ipcTransportChannelActiveDelSignalable(s->intChannel, s->isSignalable);
        }
    }
    if (s->isAlertable && s->intChannel) {
        ipcTransportChannelReceiveDelAlertable(s->intChannel, s->isAlertable);
        ipc___TransportChannelSendProgressDelAlertable(s->intChannel, s->isAlertable);
    }
    if (s->intSendQueue) {
        for (const Queued &q : *s->intSendQueue) {
            pbBufferRelease(q.message);
            if (q.tail) pbBufferRelease(q.tail);
        }
        delete s->intSendQueue;
        s->intSendQueue = nullptr;
    }
    pb::replace(&s->trs, nullptr);
    pb::replace(&s->isProcess, nullptr);
    pb::replace(&s->isSignalable, nullptr);
    pb::replace(&s->isAlertable, nullptr);
    pb::replace(&s->monitor, nullptr);
    pb::replace(&s->fixServerImp, nullptr);
    pb::replace(&s->fixOptions, nullptr);
    pb::replace(&s->intChannel, nullptr);
    pb::replace(&s->extEndSignal, nullptr);
    pb::replace(&s->extErrorSignal, nullptr);
    pb::replace(&s->intKeys, nullptr);
    pb___RuntimeSessionFreed();
}

Session *sessionChecked(Session *s)
{
    PB_ASSERT(s);
    return s;
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_SERVER_SESSION, ipcServerSession, ipcServerSession, serverSessionFree, nullptr, nullptr);

namespace {

/* Under the monitor: every reason but CLOSED is an error. */
void endSession(Session *s, PB_INT reason)
{
    PB_ASSERT(reason != IPC___SERVER_SESSION_END_REASON_NONE);
    const bool error = reason != IPC___SERVER_SESSION_END_REASON_CLOSED;
    s->extEndReason = reason;
    if (error) trStreamSetNotable(s->trs);
    trStreamTextFormatCstr(s->trs, "[ipc___ServerSessionProcessFunc()] end reason: %lc", -1,
                           ipc::endReasonName(kEndReasons, reason));
    if (error) pbSignalAssert(s->extErrorSignal);
    pbSignalAssert(s->extEndSignal);
}

/* Under the monitor: appends the message, or drops it after the end. */
void enqueue(Session *s, pb::Ref<pbBuffer> message, PB_BOOL suppressTrace, pb::Ref<pbBuffer> tail = {})
{
    if (pbSignalAsserted(s->extEndSignal)) return;
    s->intSendQueueBytes += pbBufferLength(message.get()) + (tail ? pbBufferLength(tail.get()) : 0);
    s->intSendQueue->push_back({message.release(), tail.release(), suppressTrace != PB_FALSE});
    pbProcessSchedule(s->isProcess);
}

/* One answer queued (or dropped): the request no longer counts. */
void answered(Session *s)
{
    if (s->intOutstanding > 0) s->intOutstanding--;
}

/* The peer check's result while the channel is not active yet. */
constexpr PB_INT kPeerWait = -1;

/* The checks a connection passes before its first frame is read: over TLS the client showed a
   certificate that the pinned trust validated, under the options its handshake ran with; over
   TCP the kernel names its socket's owner as this process's user or root. NONE: allowed. */
PB_INT ipc___ServerSessionCheckPeer(Session *s)
{
    if (!ipcTransportChannelActive(s->intChannel)) {
        ipcTransportChannelActiveAddSignalable(s->intChannel, s->isSignalable);
        return kPeerWait;
    }
    auto tls = pb::adopt(ipc___TransportChannelTlsChannel(s->intChannel));
    if (tls) {
        if (!insTlsChannelHasPeerCertificate(tls.get())) return IPC___SERVER_SESSION_END_REASON_NO_PEER_CERTIFICATE;
        auto options = pb::adopt(insTlsChannelOptions(tls.get()));
        if (!ipc___ServerPeerCertificateChecked(options.get())) {
            trStreamTextFormatCstr(s->trs, "[ipc___ServerSessionCheckPeer()] certificate flags: %i", -1,
                                   insStackOptionsCertificateFlags(options.get()));
            return IPC___SERVER_SESSION_END_REASON_CLIENT_UNCHECKED;
        }
        auto session = pb::adopt(ins___TlsChannelCryX509Session(tls.get()));
        auto x509Options = session ? pb::adopt(cryX509SessionOptions(session.get())) : nullptr;
        if (!x509Options || cryX509StackOptionsTrustMode(x509Options.get()) == CRY_X509_STACK_TRUST_MODE_SYSTEM)
            return IPC___SERVER_SESSION_END_REASON_TRUST_NOT_PINNED;
        return IPC___SERVER_SESSION_END_REASON_NONE;
    }
    auto tcp = pb::adopt(ipc___TransportChannelTcpChannel(s->intChannel));
    auto local = pb::adopt(inTcpChannelLocalAddress(tcp.get()));
    auto remote = pb::adopt(inTcpChannelRemoteAddress(tcp.get()));
    const PB_INT uid = local && remote ? ipc___ServerPeerUid(local.get(), remote.get()) : -1;
    trStreamTextFormatCstr(s->trs, "[ipc___ServerSessionCheckPeer()] peer uid: %i", -1, uid);
    return ipc___ServerPeerUidAllowed(uid) ? IPC___SERVER_SESSION_END_REASON_NONE
                                           : IPC___SERVER_SESSION_END_REASON_PEER_USER;
}

/* Whether the session must read no further frame now: too many requests wait for their answers
   (an answer schedules the process), or too many answer bytes are held for the connection, in the
   session, the channel and the TLS channel beneath (the channel's send progress alert does: the
   TLS channel holds only a few records, so at the bound the channel has frames still to hand on). */
bool atBound(Session *s)
{
    PB_INT outstanding, queued;
    {
        pb::MonitorGuard guard(s->monitor);
        outstanding = s->intOutstanding;
        queued = s->intSendQueueBytes;
    }
    const char *what = nullptr;
    if (outstanding >= IPC___SERVER_SESSION_OUTSTANDING_MAX) {
        what = "[ipc___ServerSessionProcessTransport()] outstanding requests at their bound: %i";
    } else {
        const PB_INT backlog = queued + ipc___TransportChannelSendPending(s->intChannel);
        if (backlog <= IPC___SERVER_SESSION_SEND_BACKLOG_MAX) return false;
        ipc___TransportChannelSendProgressAddAlertable(s->intChannel, s->isAlertable);
        what = "[ipc___ServerSessionProcessTransport()] answer backlog at its bound: %i bytes";
        outstanding = backlog;
    }
    if (!s->intBoundTraced) {
        s->intBoundTraced = true;
        trStreamSetNotable(s->trs);
        trStreamTextFormatCstr(s->trs, what, -1, outstanding);
    }
    return true;
}

/* Why the session must end, or NONE while it goes on. */
PB_INT ipc___ServerSessionProcessTransport(Session *s)
{
    if (!s->intPeerChecked) {
        const PB_INT refused = ipc___ServerSessionCheckPeer(s);
        if (refused == kPeerWait) return IPC___SERVER_SESSION_END_REASON_NONE;
        if (refused != IPC___SERVER_SESSION_END_REASON_NONE) return refused;
        s->intPeerChecked = true;
    }
    // The request handed out last: dropping it answers it with an error if nobody else holds it
    // and it went unanswered, before the next request reaches its function.
    pb::Ref<ipcServerRequest> previous;
    for (;;) {
        if (atBound(s)) return IPC___SERVER_SESSION_END_REASON_NONE;
        auto message = pb::adopt(ipcTransportChannelReceive(s->intChannel));
        if (!message) {
            ipcTransportChannelReceiveAddAlertable(s->intChannel, s->isAlertable);
            return IPC___SERVER_SESSION_END_REASON_NONE;
        }
        const PB_INT type = ipc___TransportMessageType(message.get());
        if (type < 0) return IPC___SERVER_SESSION_END_REASON_MESSAGE_TYPE;
        if (type == IPC___TRANSPORT_MESSAGE_RESPONSE) return IPC___SERVER_SESSION_END_REASON_RESPONSE;
        if (type == IPC___TRANSPORT_MESSAGE_ERROR_RESPONSE) return IPC___SERVER_SESSION_END_REASON_ERROR_RESPONSE;
        if (type != IPC___TRANSPORT_MESSAGE_REQUEST) {
            trStreamTextFormatCstr(s->trs, "[ipc___ServerSessionProcessTransport()] message type: %i", -1, type);
            return IPC___SERVER_SESSION_END_REASON_UNKNOWN_TYPE;
        }
        PB_INT number = 0;
        pbString *rawName = nullptr;
        pbBuffer *rawPayload = nullptr;
        if (!ipc___TransportMessageTryDecodeRequest(message.get(), &number, &rawName, &rawPayload))
            return IPC___SERVER_SESSION_END_REASON_REQUEST;
        auto name = pb::adopt(rawName);
        auto payload = pb::adopt(rawPayload);
        auto req = pb::adopt(ipc___ServerRequestCreate(s, number, name.get(), payload.get(), nullptr));
        previous = std::move(req);
        auto record = pb::adopt(ipc___FunctionTableRecord(name.get()));
        if (record) ipc___FunctionRecordInvoke(record.get(), previous.get());
    }
}

/* Under the monitor, at the end, in the process: the connection goes now, not with the last of
   the references that modules keep to the session, and nothing more reaches it. */
void dropChannel(Session *s)
{
    ipcTransportChannelEndDelSignalable(s->intChannel, s->isSignalable);
    ipcTransportChannelActiveDelSignalable(s->intChannel, s->isSignalable);
    ipcTransportChannelReceiveDelAlertable(s->intChannel, s->isAlertable);
    ipc___TransportChannelSendProgressDelAlertable(s->intChannel, s->isAlertable);
    pb::replace(&s->intChannel, nullptr);
}

/* Under the monitor: the queued messages go to the channel in order, in one write. */
void flush(Session *s)
{
    if (s->intSendQueue->empty()) return;
    ipc___TransportChannelSendHold(s->intChannel);
    for (const Queued &q : *s->intSendQueue) {
        const PB_BOOL suppress = q.suppressTrace ? PB_TRUE : PB_FALSE;
        if (q.tail) {
            ipc___TransportChannelSendParts(s->intChannel, q.message, q.tail, suppress);
            pbBufferRelease(q.tail);
        } else {
            ipcTransportChannelSend(s->intChannel, q.message, suppress);
        }
        pbBufferRelease(q.message);
    }
    ipc___TransportChannelSendRelease(s->intChannel);
    s->intSendQueue->clear();
    s->intSendQueueBytes = 0;
}

void ipc___ServerSessionProcessFunc(pbObj *argument)
{
    auto s = pb::retain(ipcServerSessionFrom(argument));
    pbMonitorEnter(s->monitor);
    if (!pbSignalAsserted(s->extEndSignal)) {
        if (pbSignalAsserted(ipc___ServerSessionHaltSignal)) {
            // What the halts of the modules before ipc queued (their end notifies) still goes out.
            flush(s.get());
            endSession(s.get(), IPC___SERVER_SESSION_END_REASON_HALT);
        } else {
            ipc___ServerImpUpdateAddSignalable(s->fixServerImp, s->isSignalable);
            if (ipc___ServerImpHalted(s->fixServerImp)) {
                endSession(s.get(), IPC___SERVER_SESSION_END_REASON_SERVER_HALTED);
            } else if (ipcTransportChannelEnd(s->intChannel)) {
                endSession(s.get(), ipcTransportChannelError(s->intChannel)
                                        ? IPC___SERVER_SESSION_END_REASON_CHANNEL_ERROR
                                        : IPC___SERVER_SESSION_END_REASON_CLOSED);
            } else {
                ipcTransportChannelEndAddSignalable(s->intChannel, s->isSignalable);
                pbMonitorLeave(s->monitor);
                const PB_INT reason = ipc___ServerSessionProcessTransport(s.get());
                pbMonitorEnter(s->monitor);
                if (reason != IPC___SERVER_SESSION_END_REASON_NONE)
                    endSession(s.get(), reason);
                else
                    flush(s.get());
            }
        }
    }
    if (pbSignalAsserted(s->extEndSignal)) {
        pbProcessHalt(s->isProcess);
        dropChannel(s.get());
    }
    pbMonitorLeave(s->monitor);
}

void queueAnswer(Session *s, pb::Ref<pbBuffer> message, PB_BOOL suppressTrace, pb::Ref<pbBuffer> tail = {})
{
    pb::MonitorGuard guard(sessionChecked(s)->monitor);
    answered(s);
    enqueue(s, std::move(message), suppressTrace, std::move(tail));
}

}  // namespace

extern "C" {

ipcServerSession *ipc___ServerSessionTryCreate(ipc___ServerImp *srvimp, struct ipcServerOptions *options,
                                               ipcTransportChannel *chan, trAnchor *optionalAnchor)
{
    PB_ASSERT(srvimp);
    PB_ASSERT(options);
    PB_ASSERT(chan);
    auto trs = pb::adopt(trStreamCreateCstr("IPC_SERVER_SESSION", -1));
    if (optionalAnchor) trAnchorComplete(optionalAnchor, trs.get());
    if (pbSignalAsserted(ipc___ServerSessionHaltSignal)) {
        trStreamSetNotable(trs.get());
        trStreamTextCstr(trs.get(), "[ipc___ServerSessionTryCreate()] halt signal asserted", -1);
        return nullptr;
    }
    auto s = pb::adopt(ipcServerSessionCreateObj());
    pb___RuntimeSessionCreated();
    s->trs = trs.release();
    s->monitor = pbMonitorCreate();
    s->fixServerImp = pb::retain(srvimp).release();
    s->fixOptions = pb::retain(options).release();
    s->intChannel = pb::retain(chan).release();
    s->extEndSignal = pbSignalCreate();
    s->extErrorSignal = pbSignalCreate();
    s->intKeys = pbDictCreate();
    s->intSendQueue = new std::vector<Queued>;
    auto anchor = pb::adopt(trAnchorCreate(s->trs, kChildAnchor));
    ipcTransportChannelTraceCompleteAnchor(chan, anchor.get());
    // Beside the channel's process: a received frame then reaches its function in the same thread.
    auto channelProcess = pb::adopt(ipc___TransportChannelProcess(chan));
    s->isProcess = pb___ProcessCreateBeside(channelProcess.get(), ipc___ServerSessionProcessFunc,
                                            ipcServerSessionObj(s.get()), "ipc___ServerSessionProcessFunc");
    s->isSignalable = pbSignalableCreateWithProcess(s->isProcess);
    s->isAlertable = pbAlertableCreateWithProcess(s->isProcess);
    pbSignalAddSignalable(ipc___ServerSessionHaltSignal, s->isSignalable);
    pbProcessSchedule(s->isProcess);
    return s.release();
}

trAnchor *ipc___ServerSessionRequestAnchor(ipcServerSession *session)
{
    return trAnchorCreate(sessionChecked(session)->trs, kChildAnchor);
}

void ipcServerSessionTraceCompleteAnchor(ipcServerSession *session, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, sessionChecked(session)->trs);
}

struct ipcServerOptions *ipcServerSessionOptions(ipcServerSession *session)
{
    return pb::retain(sessionChecked(session)->fixOptions).release();
}

PB_BOOL ipcServerSessionEnd(ipcServerSession *session)
{
    pb::MonitorGuard guard(sessionChecked(session)->monitor);
    return pbSignalAsserted(session->extEndSignal);
}

void ipcServerSessionEndAddSignalable(ipcServerSession *session, pbSignalable *signalable)
{
    pbSignalAddSignalable(sessionChecked(session)->extEndSignal, signalable);
}

void ipcServerSessionEndDelSignalable(ipcServerSession *session, pbSignalable *signalable)
{
    pbSignalDelSignalable(sessionChecked(session)->extEndSignal, signalable);
}

PB_BOOL ipcServerSessionError(ipcServerSession *session)
{
    pb::MonitorGuard guard(sessionChecked(session)->monitor);
    return pbSignalAsserted(session->extErrorSignal);
}

void ipcServerSessionErrorAddSignalable(ipcServerSession *session, pbSignalable *signalable)
{
    pbSignalAddSignalable(sessionChecked(session)->extErrorSignal, signalable);
}

void ipcServerSessionErrorDelSignalable(ipcServerSession *session, pbSignalable *signalable)
{
    pbSignalDelSignalable(sessionChecked(session)->extErrorSignal, signalable);
}

pbObj *ipcServerSessionKey(ipcServerSession *session, pbObj *key)
{
    PB_ASSERT(key);
    pb::MonitorGuard guard(sessionChecked(session)->monitor);
    return pbDictObjKey(session->intKeys, key);
}

PB_BOOL ipcServerSessionHasKey(ipcServerSession *session, pbObj *key)
{
    PB_ASSERT(key);
    pb::MonitorGuard guard(sessionChecked(session)->monitor);
    return pbDictHasObjKey(session->intKeys, key);
}

void ipcServerSessionSetKey(ipcServerSession *session, pbObj *key, pbObj *value)
{
    PB_ASSERT(key);
    PB_ASSERT(value);
    pb::MonitorGuard guard(sessionChecked(session)->monitor);
    pbDictSetObjKey(&session->intKeys, key, value);
}

void ipcServerSessionDelKey(ipcServerSession *session, pbObj *key)
{
    PB_ASSERT(key);
    pb::MonitorGuard guard(sessionChecked(session)->monitor);
    pbDictDelObjKey(&session->intKeys, key);
}

void ipcServerSessionSendNotify(ipcServerSession *session, pbBuffer *channel, pbBuffer *optionalPayload)
{
    ipc___ServerSessionSendNotify(session, channel, optionalPayload, PB_FALSE);
}

void ipc___ServerSessionSendNotify(ipcServerSession *session, pbBuffer *channel, pbBuffer *optionalPayload,
                                   PB_BOOL suppressTrace)
{
    PB_ASSERT(channel);
    PB_ASSERT(!optionalPayload || pbBufferBitIsAligned( optionalPayload ));
    auto payload = optionalPayload ? pb::retain(optionalPayload) : pb::adopt(pbBufferCreate());
    auto message = pb::adopt(ipc___TransportMessageEncodeNotify(channel, payload.get()));
    pb::MonitorGuard guard(sessionChecked(session)->monitor);
    enqueue(session, std::move(message), suppressTrace);
}

void ipc___ServerSessionSendResponse(ipcServerSession *session, PB_INT requestNumber, pbBuffer *optionalPayload,
                                     PB_BOOL suppressTrace)
{
    PB_ASSERT(!optionalPayload || pbBufferBitIsAligned( optionalPayload ));
    // The payload is sent where it is, after the response's head: a large answer is not copied.
    const PB_INT length = optionalPayload ? pbBufferLength(optionalPayload) : 0;
    queueAnswer(session, pb::adopt(ipc___TransportMessageEncodeResponseHead(requestNumber, length)), suppressTrace,
                pb::retain(optionalPayload));
}

void ipc___ServerSessionSendError(ipcServerSession *session, PB_INT requestNumber, PB_BOOL suppressTrace)
{
    queueAnswer(session, pb::adopt(ipc___TransportMessageEncodeErrorResponse(requestNumber)), suppressTrace);
}

void ipc___ServerSessionRequestAdded(ipcServerSession *session)
{
    pb::MonitorGuard guard(sessionChecked(session)->monitor);
    session->intOutstanding++;
}

PB_INT ipc___ServerSessionOutstanding(ipcServerSession *session)
{
    pb::MonitorGuard guard(sessionChecked(session)->monitor);
    return session->intOutstanding;
}

PB_INT ipc___ServerSessionEndReason(ipcServerSession *session)
{
    pb::MonitorGuard guard(sessionChecked(session)->monitor);
    return session->extEndReason;
}

}  // extern "C"
