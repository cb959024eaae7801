/* Server requests: answered once under their own monitor, the answer queued on the session inside
   it (request, then session); the last release of an unanswered one queues its error response. */
#include "ipc/server/ipc_server_request_private.h"

#include "ipc/server/ipc_server_session_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_name.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"

struct ipcServerRequest {
    pbObj obj;
    trStream *trs;
    pbMonitor *monitor;
    ipcServerSession *fixSession;
    PB_INT fixRequestNumber;
    pbString *fixFunction;
    pbBuffer *fixPayload;
    PB_BOOL fixSuppressTrace;
    PB_BOOL extResponded;
};

namespace {

void ipc___ServerRequestFreeFunc(pbObj *obj)
{
    ipcServerRequest *req = ipcServerRequestFrom(obj);
    if (req->fixSession && !req->extResponded) {
        trStreamTextCstr(req->trs, "[ipc___ServerRequestFreeFunc()] ipcServerRequestResponded(): false", -1);
        ipc___ServerSessionSendError(req->fixSession, req->fixRequestNumber, PB_FALSE);
    }
    pb::replace(&req->fixSession, nullptr);
    pb::replace(&req->fixFunction, nullptr);
    pb::replace(&req->fixPayload, nullptr);
    pb::replace(&req->monitor, nullptr);
    pb::replace(&req->trs, nullptr);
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
    req->trs = trStreamCreateCstr("IPC_SERVER_REQUEST", -1);
    trStreamSetPayloadTypeCstr(req->trs, "PB_BUFFER", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, req->trs);
    req->monitor = pbMonitorCreate();
    req->fixRequestNumber = requestNumber;
    req->fixFunction = pb::retain(function).release();
    req->fixPayload = optionalPayload ? pb::retain(optionalPayload).release() : pbBufferCreate();
    req->fixSuppressTrace = PB_TRUE;
    ipc___ServerSessionRequestAdded(sess);
    req->fixSession = pb::retain(sess).release();
    trStreamTextFormatCstr(req->trs, "[ipc___ServerRequestCreate()] suppressTrace: %b", -1, req->fixSuppressTrace);
    trStreamTextFormatCstr(req->trs, "[ipc___ServerRequestCreate()] function: %s", -1, req->fixFunction);
    trStreamMessageFormatCstr(req->trs, PB_FALSE, nullptr, "[ipc___ServerRequestCreate()] payload: %i bytes", -1,
                              pbBufferLength(req->fixPayload));
    return req.release();
}

void ipcServerRequestTraceCompleteAnchor(ipcServerRequest *req, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, requestChecked(req)->trs);
}

ipcServerSession *ipcServerRequestSession(ipcServerRequest *req)
{
    return pb::retain(requestChecked(req)->fixSession).release();
}

pbString *ipcServerRequestFunction(ipcServerRequest *req) { return pb::retain(requestChecked(req)->fixFunction).release(); }

pbBuffer *ipcServerRequestPayload(ipcServerRequest *req) { return pb::retain(requestChecked(req)->fixPayload).release(); }

PB_INT ipcServerRequestPayloadLength(ipcServerRequest *req) { return pbBufferLength(requestChecked(req)->fixPayload); }

PB_BOOL ipcServerRequestResponded(ipcServerRequest *req)
{
    pb::MonitorGuard guard(requestChecked(req)->monitor);
    return req->extResponded;
}

void ipcServerRequestRespond(ipcServerRequest *req, PB_BOOL success, pbBuffer *optionalPayload)
{
    ipc___ServerRequestRespond(req, success, optionalPayload, PB_FALSE);
}

void ipc___ServerRequestRespond(ipcServerRequest *req, PB_BOOL success, pbBuffer *optionalPayload,
                                PB_BOOL suppressTrace)
{
    PB_ASSERT(req);
    PB_ASSERT(success || !optionalPayload);
    PB_ASSERT(!optionalPayload || pbBufferBitIsAligned( optionalPayload ));
    pb::MonitorGuard guard(req->monitor);
    PB_ASSERT(!req->extResponded);
    req->extResponded = PB_TRUE;
    trStreamTextFormatCstr(req->trs, "[ipc___ServerRequestRespond()] success: %b", -1, success);
    // Only the length: the request's suppress-trace flag keeps payload bytes out of its trace.
    trStreamMessageFormatCstr(req->trs, PB_FALSE, nullptr, "[ipc___ServerRequestRespond()] payload: %i bytes", -1,
                              optionalPayload ? pbBufferLength(optionalPayload) : (PB_INT)0);
    trStreamTextFormatCstr(req->trs, "[ipc___ServerRequestRespond()] suppressTrace: %b", -1, suppressTrace);
    if (success)
        ipc___ServerSessionSendResponse(req->fixSession, req->fixRequestNumber, optionalPayload, suppressTrace);
    else
        ipc___ServerSessionSendError(req->fixSession, req->fixRequestNumber, suppressTrace);
}

}  // extern "C"
