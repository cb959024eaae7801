/* Controllable requests: the server request they came in answers them, once; releasing one
   unanswered releases the server request, which answers with an error. */
#include "ipc/control/ipc_controllable_request_private.h"

#include "ipc/control/ipc_controllable_session.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Pairs a function name and payload with the server request that carries the answer. The control
// protocol creates it, the controllable queues it, and the owner takes it, reads it and responds.
// Its fields are set at creation and not changed until it is freed, so there is no monitor;
// whether it has been answered is known only to the server request.
struct ipcControllableRequest {
    pbObj obj;
    ipcControllableSession *fixSession;
    ipcServerRequest *fixServerRequest;
    pbString *fixFunction;
    pbBuffer *fixPayload;
};

namespace {

// Dropping fixServerRequest is what lets an unanswered request produce its error, so a reference
// to that object kept elsewhere would delay the answer.
void controllableRequestFree(pbObj *obj)
{
    ipcControllableRequest *req = ipcControllableRequestFrom(obj);
    pb::replace(&req->fixSession, nullptr);
    pb::replace(&req->fixServerRequest, nullptr);
    pb::replace(&req->fixFunction, nullptr);
    pb::replace(&req->fixPayload, nullptr);
}

ipcControllableRequest *reqChecked(ipcControllableRequest *req)
{
    PB_ASSERT(req);
    return req;
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_CONTROLLABLE_REQUEST, ipcControllableRequest, ipcControllableRequest,
               controllableRequestFree, nullptr, nullptr);

extern "C" {

ipcControllableRequest *ipc___ControllableRequestCreate(ipcControllableSession *sess, ipcServerRequest *req,
                                                        pbString *function, pbBuffer *optionalPayload)
{
    PB_ASSERT(sess);
    PB_ASSERT(req);
    PB_ASSERT(function);
    auto r = pb::adopt(ipcControllableRequestCreateObj());
    // The request keeps its session alive, so the owner can still ask for it after the session was
    // unregistered.
    r->fixSession = pb::retain(sess).release();
    r->fixServerRequest = pb::retain(req).release();
    r->fixFunction = pb::retain(function).release();
    r->fixPayload = optionalPayload ? pb::retain(optionalPayload).release() : pbBufferCreate();
    return r.release();
}

ipcControllableSession *ipcControllableRequestSession(ipcControllableRequest *req)
{
    return pb::retain(reqChecked(req)->fixSession).release();
}

pbString *ipcControllableRequestFunction(ipcControllableRequest *req)
{
    return pb::retain(reqChecked(req)->fixFunction).release();
}

pbBuffer *ipcControllableRequestPayload(ipcControllableRequest *req)
{
    return pb::retain(reqChecked(req)->fixPayload).release();
}

// Reads the length in place, so the caller has no buffer reference to release.
PB_INT ipcControllableRequestPayloadLength(ipcControllableRequest *req)
{
    return pbBufferLength(reqChecked(req)->fixPayload);
}

PB_BOOL ipcControllableRequestResponded(ipcControllableRequest *req)
{
    return ipcServerRequestResponded(reqChecked(req)->fixServerRequest);
}

// Keeps no record of its own: ipcControllableRequestResponded asks the same server request, so the
// two cannot disagree.
void ipcControllableRequestRespond(ipcControllableRequest *req, PB_BOOL success, pbBuffer *optionalPayload)
{
    ipcServerRequestRespond(reqChecked(req)->fixServerRequest, success, optionalPayload);
}

}  // extern "C"
