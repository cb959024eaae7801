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

/* Why a session ended: NONE while it runs; CLOSED is the one orderly end, every other reason
   comes with the error signal. */
#define IPC___SERVER_SESSION_END_REASON_NONE ((PB_INT)0)
#define IPC___SERVER_SESSION_END_REASON_CLOSED ((PB_INT)1)              /* the channel ended in order */
#define IPC___SERVER_SESSION_END_REASON_CHANNEL_ERROR ((PB_INT)2)       /* the channel failed */
#define IPC___SERVER_SESSION_END_REASON_HALT ((PB_INT)3)                /* the module's halt */
#define IPC___SERVER_SESSION_END_REASON_SERVER_HALTED ((PB_INT)4)       /* its server went */
#define IPC___SERVER_SESSION_END_REASON_NO_PEER_CERTIFICATE ((PB_INT)5) /* the TLS client showed none */
#define IPC___SERVER_SESSION_END_REASON_CLIENT_UNCHECKED ((PB_INT)6)    /* the TLS flags spared the client */
#define IPC___SERVER_SESSION_END_REASON_TRUST_NOT_PINNED ((PB_INT)7)    /* the TLS trust is the system's */
#define IPC___SERVER_SESSION_END_REASON_PEER_USER ((PB_INT)8)           /* the TCP peer is another user's */
#define IPC___SERVER_SESSION_END_REASON_MESSAGE_TYPE ((PB_INT)9)        /* a message without a type */
#define IPC___SERVER_SESSION_END_REASON_RESPONSE ((PB_INT)10)           /* the client sent a response */
#define IPC___SERVER_SESSION_END_REASON_ERROR_RESPONSE ((PB_INT)11)     /* the client sent an error response */
#define IPC___SERVER_SESSION_END_REASON_UNKNOWN_TYPE ((PB_INT)12)       /* a type no client sends */
#define IPC___SERVER_SESSION_END_REASON_REQUEST ((PB_INT)13)            /* a request that does not decode */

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
/* For a request's trace stream: the session's link to it (new reference). */
PB___HIDDEN trAnchor *ipc___ServerSessionRequestAnchor(ipcServerSession *session);

/* The requests handed out and not answered, and whether the session stopped reading at a bound. */
PB_INT ipc___ServerSessionOutstanding(ipcServerSession *session);

/* For the tests: why the session ended. */
PB_INT ipc___ServerSessionEndReason(ipcServerSession *session);

PB_EXTERN_C_END
