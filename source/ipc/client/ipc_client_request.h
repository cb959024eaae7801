/* ipcClientRequest: one call of a named IPC function over a client session. Made queued on the
   session, it ends once: with success and the response payload, or failed (an error response,
   or the session failed or went). It holds no reference to its session. */
#pragma once

#include "ipc/client/ipc_client_session.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct ipcClientRequest ipcClientRequest;

/* The function name passes pbNameCamelCaseOk( function, PB_TRUE ); no payload sends an empty
   one. On a failed session the request has ended failed when this returns. */
ipcClientRequest *ipcClientRequestCreate(ipcClientSession *sess, pbString *function, pbBuffer *optionalPayload,
                                         trAnchor *optionalAnchor);
ipcClientRequest *ipcClientRequestCreateCstr(ipcClientSession *sess, const char *function, PB_INT length,
                                             pbBuffer *optionalPayload, trAnchor *optionalAnchor);
ipcClientRequest *ipcClientRequestCreateWcstr(ipcClientSession *sess, const PB_CHAR *function, PB_INT length,
                                              pbBuffer *optionalPayload, trAnchor *optionalAnchor);

void ipcClientRequestTraceCompleteAnchor(ipcClientRequest *req, trAnchor *anchor);
pbString *ipcClientRequestFunction(ipcClientRequest *req);
/* Never null. */
pbBuffer *ipcClientRequestPayload(ipcClientRequest *req);
PB_INT ipcClientRequestPayloadLength(ipcClientRequest *req);

PB_BOOL ipcClientRequestEnd(ipcClientRequest *req);
void ipcClientRequestEndAddSignalable(ipcClientRequest *req, pbSignalable *signalable);
void ipcClientRequestEndDelSignalable(ipcClientRequest *req, pbSignalable *signalable);
/* Ended without success; asserting the error signal asserts the end signal too. */
PB_BOOL ipcClientRequestError(ipcClientRequest *req);
void ipcClientRequestErrorAddSignalable(ipcClientRequest *req, pbSignalable *signalable);
void ipcClientRequestErrorDelSignalable(ipcClientRequest *req, pbSignalable *signalable);

/* After a success: the payload (empty when none came); else null and -1. A null request reads
   as one without response. */
pbBuffer *ipcClientRequestResponsePayload(ipcClientRequest *req);
PB_INT ipcClientRequestResponsePayloadLength(ipcClientRequest *req);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_CLIENT_REQUEST, ipcClientRequest, ipcClientRequest);
