/* Server requests: answered once (the first answer takes the flag), the answer queued on the
   session; the last release of an unanswered one queues its error response. The trace stream comes
   with the first trace a backend can see, or with a link another stream asks for: a request traced
   nowhere costs no stream, identifier or link. */
#include "ipc/server/ipc_server_request_private.h"

#include "ipc/server/ipc_server_session_private.h"

#include <atomic>

#include "pb/base/pb_name.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"
#include "tr/tr_system.h"

// Carries one decoded request from its session to the function that answers it, and holds a
// reference to the session so that the answer can still be queued. Creation counts the request on
// the session; an answer, or the free function in its place, sends a response or an error under
// the same request number, which takes it off the count. Two atomics are shared between threads:
// the trace stream, made at most once, and the answered flag.
struct ipcServerRequest {
    pbObj obj;
    std::atomic<trStream *> trs;
    ipcServerSession *fixSession;
    PB_INT fixRequestNumber;
    pbString *fixFunction;
    pbBuffer *fixPayload;
    PB_BOOL fixSuppressTrace;
    std::atomic<bool> extResponded;
};

namespace {

// The stream, made now if need be; the loser of a race releases its own.
trStream *streamMade(ipcServerRequest *req)
{
    trStream *trs = req->trs.load(std::memory_order_acquire);
    if (trs) return trs;
    auto made = pb::adopt(trStreamCreateCstr("IPC_SERVER_REQUEST", -1));
    trStreamSetPayloadTypeCstr(made.get(), "PB_BUFFER", -1);
    // A failed exchange loads the winner's stream into trs, and acquire ordering makes that
    // stream's setup visible here. The payload type is set beforehand, so no other thread gets a
    // stream without it.
    if (!req->trs.compare_exchange_strong(trs, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return trs;
    // Only the stream that won is linked below the session's. This needs fixSession, so no stream
    // can be made before creation has set it.
    auto anchor = pb::adopt(ipc___ServerSessionRequestAnchor(req->fixSession));
    trAnchorComplete(anchor.get(), made.get());
    // The reference now belongs to req->trs; callers borrow the pointer and must not release it.
    return made.release();
}

// The stream for a trace, or null while no backend takes one.
trStream *traced(ipcServerRequest *req)
{
    trStream *trs = req->trs.load(std::memory_order_acquire);
    if (trs || !trSystemAcceptsMessages()) return trs;
    return streamMade(req);
}

void ipc___ServerRequestFreeFunc(pbObj *obj)
{
    ipcServerRequest *req = ipcServerRequestFrom(obj);
    // A null session means creation did not get far enough to count the request, so no answer is
    // owed.
    if (req->fixSession && !req->extResponded.load(std::memory_order_acquire)) {
        if (trStream *trs = traced(req))
            trStreamTextCstr(trs, "[ipc___ServerRequestFreeFunc()] ipcServerRequestResponded(): false", -1);
        // Must come before the session reference is dropped below. The error goes straight to the
        // session with the number alone, since the request itself can no longer be passed on.
        ipc___ServerSessionSendError(req->fixSession, req->fixRequestNumber, PB_FALSE);
    }
    pb::adopt(req->trs.exchange(nullptr));
    pb::replace(&req->fixSession, nullptr);
    pb::replace(&req->fixFunction, nullptr);
    pb::replace(&req->fixPayload, nullptr);
}

ipcServerRequest *requestChecked(ipcServerRequest *req)
{
    PB_ASSERT(req);
    return req;
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_SERVER_REQUEST, ipcServerRequest, ipcServerRequest, ipc___ServerRequestFreeFunc, nullptr, nullptr);

extern "C" {

ipcServerRequest *ipc___ServerRequestCreate(ipcServerSession *sess, PB_INT requestNumber, pbString *function,
                                            pbBuffer *optionalPayload, trAnchor *optionalAnchor)
{
    PB_ASSERT(sess);
    PB_ASSERT(function);
    PB_ASSERT(pbNameCamelCaseOk( function, PB_TRUE ));
    PB_ASSERT(!optionalPayload || pbBufferBitIsAligned( optionalPayload ));
    auto req = pb::adopt(ipcServerRequestCreateObj());
    req->fixRequestNumber = requestNumber;
    req->fixFunction = pb::retain(function).release();
    req->fixPayload = optionalPayload ? pb::retain(optionalPayload).release() : pbBufferCreate();
    req->fixSuppressTrace = PB_TRUE;
    // Counted before fixSession is set: from then on a release queues an error, which lowers the
    // count again.
    ipc___ServerSessionRequestAdded(sess);
    req->fixSession = pb::retain(sess).release();
    // An anchor needs a stream to link to, so one is made even while no backend listens.
    trStream *trs = optionalAnchor ? streamMade(req.get()) : traced(req.get());
    if (optionalAnchor) trAnchorComplete(optionalAnchor, trs);
    if (trs) {
        trStreamTextFormatCstr(trs, "[ipc___ServerRequestCreate()] suppressTrace: %b", -1, req->fixSuppressTrace);
        trStreamTextFormatCstr(trs, "[ipc___ServerRequestCreate()] function: %s", -1, req->fixFunction);
        trStreamMessageFormatCstr(trs, PB_FALSE, nullptr, "[ipc___ServerRequestCreate()] payload: %i bytes", -1,
                                  pbBufferLength(req->fixPayload));
    }
    return req.release();
}

void ipcServerRequestTraceCompleteAnchor(ipcServerRequest *req, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, streamMade(requestChecked(req)));
}

ipcServerSession *ipcServerRequestSession(ipcServerRequest *req)
{
    return pb::retain(requestChecked(req)->fixSession).release();
}

// Like the session and payload getters, returns a new reference that the caller must release.
pbString *ipcServerRequestFunction(ipcServerRequest *req) { return pb::retain(requestChecked(req)->fixFunction).release(); }

pbBuffer *ipcServerRequestPayload(ipcServerRequest *req) { return pb::retain(requestChecked(req)->fixPayload).release(); }

PB_INT ipcServerRequestPayloadLength(ipcServerRequest *req) { return pbBufferLength(requestChecked(req)->fixPayload); }

// True once an answer has taken the flag, which can be shortly before that answer is queued on the
// session.
PB_BOOL ipcServerRequestResponded(ipcServerRequest *req)
{
    return requestChecked(req)->extResponded.load(std::memory_order_acquire);
}

void ipcServerRequestRespond(ipcServerRequest *req, PB_BOOL success, pbBuffer *optionalPayload)
{
    ipc___ServerRequestRespond(req, success, optionalPayload, PB_FALSE);
}

// suppressTrace travels with the queued message to the channel; the request's own trace lines are
// still written.
void ipc___ServerRequestRespond(ipcServerRequest *req, PB_BOOL success, pbBuffer *optionalPayload,
                                PB_BOOL suppressTrace)
{
    PB_ASSERT(req);
    // An error response has no place for a payload, so one given with a failure is refused, not
    // dropped silently.
    PB_ASSERT(success || !optionalPayload);
    PB_ASSERT(!optionalPayload || pbBufferBitIsAligned( optionalPayload ));
    // The exchange tests and takes the flag in one step: if two threads answer at once, one reads
    // false and goes on, the other reads true and fails the assertion.
    PB_ASSERT(!req->extResponded.exchange(true, std::memory_order_acq_rel));
    if (trStream *trs = traced(req)) {
        trStreamTextFormatCstr(trs, "[ipc___ServerRequestRespond()] success: %b", -1, success);
        // Only the length: the request's suppress-trace flag keeps payload bytes out of its trace.
        trStreamMessageFormatCstr(trs, PB_FALSE, nullptr, "[ipc___ServerRequestRespond()] payload: %i bytes", -1,
                                  optionalPayload ? pbBufferLength(optionalPayload) : (PB_INT)0);
        trStreamTextFormatCstr(trs, "[ipc___ServerRequestRespond()] suppressTrace: %b", -1, suppressTrace);
    }
    // Either call lowers the session's outstanding count, even when the session has ended and
    // drops the message.
    if (success)
        ipc___ServerSessionSendResponse(req->fixSession, req->fixRequestNumber, optionalPayload, suppressTrace);
    else
        ipc___ServerSessionSendError(req->fixSession, req->fixRequestNumber, suppressTrace);
}

}  // extern "C"
