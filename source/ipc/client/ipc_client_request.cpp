/* Client requests: the end and the response payload under the request's monitor, the payload
   stored before the end signal, so whoever the signal wakes reads it. */
#include "ipc/client/ipc_client_request_private.h"

#include "ipc/client/ipc_client_session_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_name.h"
#include "pb/exec/pb_process_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"

// Carries one call from its creation to its single end. Creation fills the fixed fields and the
// trace stream, then hands the request to ipc___ClientSessionSend; ipc___ClientRequestSetEnd
// records the outcome, which can happen before creation returns. The monitor guards the response
// payload, while the fix fields are read without it because nothing here changes them after
// creation. The error signal is linked to the end signal, so a failure asserts both and a success
// only the end. Callers poll, attach signalables or block, then read the response.
struct ipcClientRequest {
    pbObj obj;
    trStream *trs;
    pbMonitor *monitor;
    pbString *fixFunction;
    pbBuffer *fixPayload;
    PB_BOOL fixSuppressTrace;
    pbSignal *extEndSignal;
    pbSignal *extErrorSignal;
    pbBuffer *extResponsePayload;
};

namespace {

void clientRequestFree(pbObj *obj)
{
    ipcClientRequest *req = ipcClientRequestFrom(obj);
    pb::replace(&req->trs, nullptr);
    pb::replace(&req->monitor, nullptr);
    pb::replace(&req->fixFunction, nullptr);
    pb::replace(&req->fixPayload, nullptr);
    // The link made at creation is undone first, while the request still holds both signals; the
    // releases below set the two pointers to null.
    if (req->extErrorSignal && req->extEndSignal) pbSignalDelSignal(req->extErrorSignal, req->extEndSignal);
    pb::replace(&req->extEndSignal, nullptr);
    pb::replace(&req->extErrorSignal, nullptr);
    pb::replace(&req->extResponsePayload, nullptr);
}

ipcClientRequest *requestChecked(ipcClientRequest *req)
{
    PB_ASSERT(req);
    return req;
}

/* The bytes go into the trace only when the request does not suppress them. */
void traceBytes(ipcClientRequest *req, const char *format, pbBuffer *payload)
{
    // With the bytes suppressed the message gets a null buffer but still the length, so a payload
    // of 12 bytes is traced as "payload: 12 bytes" without its content.
    trStreamMessageFormatCstr(req->trs, PB_FALSE, req->fixSuppressTrace ? nullptr : payload, format, -1,
                              pbBufferLength(payload));
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_CLIENT_REQUEST, ipcClientRequest, ipcClientRequest, clientRequestFree, nullptr, nullptr);

extern "C" {

ipcClientRequest *ipcClientRequestCreate(ipcClientSession *sess, pbString *function, pbBuffer *optionalPayload,
                                         trAnchor *optionalAnchor)
{
    PB_ASSERT(sess);
    PB_ASSERT(function);
    PB_ASSERT(pbNameCamelCaseOk( function, PB_TRUE ));
    PB_ASSERT(!optionalPayload || pbBufferBitIsAligned( optionalPayload ));
    auto req = pb::adopt(ipcClientRequestCreateObj());
    req->monitor = pbMonitorCreate();
    req->fixFunction = pb::retain(function).release();
    // A missing payload becomes an empty buffer, so the payload getters and the trace below need
    // no null case.
    req->fixPayload = optionalPayload ? pb::retain(optionalPayload).release() : pbBufferCreate();
    // Has to be set before the first traceBytes call below, which reads it.
    req->fixSuppressTrace = PB_TRUE;
    req->extEndSignal = pbSignalCreate();
    req->extErrorSignal = pbSignalCreate();
    pbSignalAddSignal(req->extErrorSignal, req->extEndSignal);
    req->trs = trStreamCreateCstr("IPC_CLIENT_REQUEST", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, req->trs);
    trStreamSetPayloadTypeCstr(req->trs, "PB_BUFFER", -1);
    trStreamTextFormatCstr(req->trs, "[ipcClientRequestCreate()] suppressTrace: %b", -1, req->fixSuppressTrace);
    trStreamTextFormatCstr(req->trs, "[ipcClientRequestCreate()] function: %s", -1, req->fixFunction);
    traceBytes(req.get(), "[ipcClientRequestCreate()] payload: %i bytes", req->fixPayload);
    // Sending comes last: on a session that has already failed the request is ended inside this
    // call, so the monitor, the linked signals and the trace stream must exist by now. The local
    // reference keeps the request alive until it passes to the caller.
    ipc___ClientSessionSend(sess, req.get());
    return req.release();
}

ipcClientRequest *ipcClientRequestCreateCstr(ipcClientSession *sess, const char *function, PB_INT length,
                                             pbBuffer *optionalPayload, trAnchor *optionalAnchor)
{
    PB_ASSERT(function);
    // The temporary string is released on return; the request holds its own reference, taken in
    // ipcClientRequestCreate.
    auto name = pb::adopt(pbStringCreateFromCstr(function, length));
    return ipcClientRequestCreate(sess, name.get(), optionalPayload, optionalAnchor);
}

ipcClientRequest *ipcClientRequestCreateWcstr(ipcClientSession *sess, const PB_CHAR *function, PB_INT length,
                                              pbBuffer *optionalPayload, trAnchor *optionalAnchor)
{
    PB_ASSERT(function);
    auto name = pb::adopt(pbStringCreateFromWcstr(function, length));
    return ipcClientRequestCreate(sess, name.get(), optionalPayload, optionalAnchor);
}

void ipcClientRequestTraceCompleteAnchor(ipcClientRequest *req, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, requestChecked(req)->trs);
}

pbString *ipcClientRequestFunction(ipcClientRequest *req) { return pb::retain(requestChecked(req)->fixFunction).release(); }

pbBuffer *ipcClientRequestPayload(ipcClientRequest *req) { return pb::retain(requestChecked(req)->fixPayload).release(); }

PB_INT ipcClientRequestPayloadLength(ipcClientRequest *req) { return pbBufferLength(requestChecked(req)->fixPayload); }

PB_BOOL ipcClientRequestEnd(ipcClientRequest *req) { return pbSignalAsserted(requestChecked(req)->extEndSignal); }

void ipcClientRequestEndAddSignalable(ipcClientRequest *req, pbSignalable *signalable)
{
    pbSignalAddSignalable(requestChecked(req)->extEndSignal, signalable);
}

void ipcClientRequestEndDelSignalable(ipcClientRequest *req, pbSignalable *signalable)
{
    pbSignalDelSignalable(requestChecked(req)->extEndSignal, signalable);
}

// Waits on a signal of its own, fed by both the end and the abort signal, so whichever comes first
// wakes it. The caller is not told which one it was and can ask ipcClientRequestEnd afterwards.
void ipc___ClientRequestEndWait(ipcClientRequest *req, pbSignal *optionalAbortSignal)
{
    requestChecked(req);
    PB_ASSERT(!pb___ProcessInProcess());
    auto woken = pb::adopt(pbSignalCreate());
    pbSignalAddSignal(req->extEndSignal, woken.get());
    if (optionalAbortSignal) pbSignalAddSignal(optionalAbortSignal, woken.get());
    pbSignalWait(woken.get());
    // The links go before the local signal is released, so the signals that outlive this call keep
    // none to it.
    pbSignalDelSignal(req->extEndSignal, woken.get());
    if (optionalAbortSignal) pbSignalDelSignal(optionalAbortSignal, woken.get());
}

PB_BOOL ipcClientRequestError(ipcClientRequest *req) { return pbSignalAsserted(requestChecked(req)->extErrorSignal); }

void ipcClientRequestErrorAddSignalable(ipcClientRequest *req, pbSignalable *signalable)
{
    pbSignalAddSignalable(requestChecked(req)->extErrorSignal, signalable);
}

void ipcClientRequestErrorDelSignalable(ipcClientRequest *req, pbSignalable *signalable)
{
    pbSignalDelSignalable(requestChecked(req)->extErrorSignal, signalable);
}

pbBuffer *ipcClientRequestResponsePayload(ipcClientRequest *req)
{
    if (!req) return nullptr;
    // The new reference is taken under the monitor that ipc___ClientRequestSetEnd holds while it
    // stores the payload.
    pb::MonitorGuard guard(req->monitor);
    return req->extResponsePayload ? pb::retain(req->extResponsePayload).release() : nullptr;
}

// Tells an empty response from none: a success without payload gives 0, a request still open or
// failed gives -1.
PB_INT ipcClientRequestResponsePayloadLength(ipcClientRequest *req)
{
    if (!req) return -1;
    pb::MonitorGuard guard(req->monitor);
    return req->extResponsePayload ? pbBufferLength(req->extResponsePayload) : -1;
}

void ipc___ClientRequestSetEnd(ipcClientRequest *req, PB_BOOL success, pbBuffer *optionalPayload)
{
    requestChecked(req);
    PB_ASSERT(success || !optionalPayload);
    pb::MonitorGuard guard(req->monitor);
    // A second end trips this assertion. Testing the end signal is enough, as a failure reaches it
    // through the link. Test and signal share one hold of the monitor, so two racing calls cannot
    // both pass.
    PB_ASSERT(!pbSignalAsserted( req->extEndSignal ));
    if (success) {
        trStreamTextCstr(req->trs, "[ipc___ClientRequestSetEnd()] success: true", -1);
        pb::replace(&req->extResponsePayload,
                    optionalPayload ? pb::retain(optionalPayload).release() : pbBufferCreate());
        traceBytes(req, "[ipc___ClientRequestSetEnd()] payload: %i bytes", req->extResponsePayload);
        // Another thread woken here may ask for the response at once; it waits for the monitor
        // until this returns.
        pbSignalAssert(req->extEndSignal);
        return;
    }
    trStreamSetNotable(req->trs);
    trStreamTextCstr(req->trs, "[ipc___ClientRequestSetEnd()] success: false", -1);
    // The response payload stays null, so after a failure its getters still give null and -1.
    pbSignalAssert(req->extErrorSignal);
}

}  // extern "C"
