/* ipcServerSession: the server side of one accepted IPC connection. It reads requests from its
   transport channel and hands each to its function as a server request, sends the answers and
   notifies queued on it, and carries per-connection state under keys with an end signal that its
   holders watch. It never reconnects. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct ipcServerSession ipcServerSession;
struct ipcServerOptions;

void ipcServerSessionTraceCompleteAnchor(ipcServerSession *session, trAnchor *anchor);
/* The server options applied when the connection was accepted. */
struct ipcServerOptions *ipcServerSessionOptions(ipcServerSession *session);

PB_BOOL ipcServerSessionEnd(ipcServerSession *session);
void ipcServerSessionEndAddSignalable(ipcServerSession *session, pbSignalable *signalable);
void ipcServerSessionEndDelSignalable(ipcServerSession *session, pbSignalable *signalable);
/* Asserted with end when the end is a failure. */
PB_BOOL ipcServerSessionError(ipcServerSession *session);
void ipcServerSessionErrorAddSignalable(ipcServerSession *session, pbSignalable *signalable);
void ipcServerSessionErrorDelSignalable(ipcServerSession *session, pbSignalable *signalable);

/* Keys compare by object compare; modules key their state with an object of their own. */
pbObj *ipcServerSessionKey(ipcServerSession *session, pbObj *key);
PB_BOOL ipcServerSessionHasKey(ipcServerSession *session, pbObj *key);
void ipcServerSessionSetKey(ipcServerSession *session, pbObj *key, pbObj *value);
void ipcServerSessionDelKey(ipcServerSession *session, pbObj *key);

/* channel: the identifier's 32 ASCII bytes; no payload sends an empty one. Dropped after the
   end. */
void ipcServerSessionSendNotify(ipcServerSession *session, pbBuffer *channel, pbBuffer *optionalPayload);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_SERVER_SESSION, ipcServerSession, ipcServerSession);
