/* ipcControllableRequest: one request a client sent a controllable over its control session,
   answered once through the server request it came in; released unanswered, it answers with an
   error. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct ipcControllableRequest ipcControllableRequest;
typedef struct ipcControllableSession ipcControllableSession;

ipcControllableSession *ipcControllableRequestSession(ipcControllableRequest *req);
pbString *ipcControllableRequestFunction(ipcControllableRequest *req);
/* Never null: an empty buffer when the client sent no bytes. */
pbBuffer *ipcControllableRequestPayload(ipcControllableRequest *req);
PB_INT ipcControllableRequestPayloadLength(ipcControllableRequest *req);
PB_BOOL ipcControllableRequestResponded(ipcControllableRequest *req);
/* Once; a payload only with success. */
void ipcControllableRequestRespond(ipcControllableRequest *req, PB_BOOL success, pbBuffer *optionalPayload);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_CONTROLLABLE_REQUEST, ipcControllableRequest, ipcControllableRequest);
