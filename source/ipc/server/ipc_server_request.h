/* ipcServerRequest: one request a server session decoded, on its way through the IPC function
   registered under its name. It is answered exactly once, from any thread; one released without
   an answer answers itself with an error response. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct ipcServerRequest ipcServerRequest;
typedef struct ipcServerSession ipcServerSession;

void ipcServerRequestTraceCompleteAnchor(ipcServerRequest *req, trAnchor *anchor);
ipcServerSession *ipcServerRequestSession(ipcServerRequest *req);
pbString *ipcServerRequestFunction(ipcServerRequest *req);
/* Never null: an empty buffer for a request without payload. */
pbBuffer *ipcServerRequestPayload(ipcServerRequest *req);
PB_INT ipcServerRequestPayloadLength(ipcServerRequest *req);
PB_BOOL ipcServerRequestResponded(ipcServerRequest *req);
/* Once; a payload only with success, whole bytes. */
void ipcServerRequestRespond(ipcServerRequest *req, PB_BOOL success, pbBuffer *optionalPayload);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_SERVER_REQUEST, ipcServerRequest, ipcServerRequest);
