/* What the server and the server requests ask of a session beyond its public API, the module's
   session halt signal, and the bounds a client meets. */
#pragma once

#include "ipc/server/ipc_server_session.h"
#include "ipc/transport/ipc_transport_channel.h"
#include "pb/base/pb_signal.h"

PB_EXTERN_C_BEGIN

typedef struct ipc___ServerImp ipc___ServerImp;

/* Asserted by the module's halt: every session ends and none is made any more. */
extern PB___HIDDEN pbSignal *ipc___ServerSessionHaltSignal;

/* Requests a session has handed out and not yet seen answered: at this many it reads no further
   frame until an answer comes. */
#define IPC___SERVER_SESSION_OUTSTANDING_MAX ((PB_INT)256)
/* Bytes of answers waiting in the session and its channel above which it reads no further frame
   until the connection takes some. */
#define IPC___SERVER_SESSION_SEND_BACKLOG_MAX ((PB_INT)4 * 1024 * 1024)

/* Null when the session halt signal is asserted. */
ipcServerSession *ipc___ServerSessionTryCreate(ipc___ServerImp *serverImp, struct ipcServerOptions *options,
                                               ipcTransportChannel *chan, trAnchor *optionalAnchor);

/* Queue a message; dropped after the end. Response and error response answer an outstanding
   request. */
void ipc___ServerSessionSendResponse(ipcServerSession *session, PB_INT requestNumber, pbBuffer *optionalPayload,
                                     PB_BOOL suppressTrace);
void ipc___ServerSessionSendError(ipcServerSession *session, PB_INT requestNumber, PB_BOOL suppressTrace);
void ipc___ServerSessionSendNotify(ipcServerSession *session, pbBuffer *channel, pbBuffer *optionalPayload,
                                   PB_BOOL suppressTrace);

/* For the request's creation: one more outstanding request. */
PB___HIDDEN void ipc___ServerSessionRequestAdded(ipcServerSession *session);

/* The requests handed out and not answered, and whether the session stopped reading at a bound. */
PB_INT ipc___ServerSessionOutstanding(ipcServerSession *session);

PB_EXTERN_C_END
