/* ipcClientSession: one connection of an IPC client to its server, made once and never again.
   It sends the requests made on it in order once the connection is active, matches the answers
   back by number and hands notifies to the receivers of their channel; any fault fails it whole,
   and every request still open with it. */
#pragma once

#include "ipc/client/ipc_client.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct ipcClientSession ipcClientSession;

/* Starts connecting at once; it takes the client's applied options and components now. */
ipcClientSession *ipcClientSessionCreate(ipcClient *client, trAnchor *optionalAnchor);
void ipcClientSessionTraceCompleteAnchor(ipcClientSession *session, trAnchor *anchor);
ipcClient *ipcClientSessionClient(ipcClientSession *session);
struct ipcClientOptions *ipcClientSessionOptions(ipcClientSession *session);

/* Failed; it stays so. */
PB_BOOL ipcClientSessionError(ipcClientSession *session);
void ipcClientSessionErrorAddSignalable(ipcClientSession *session, pbSignalable *signalable);
void ipcClientSessionErrorDelSignalable(ipcClientSession *session, pbSignalable *signalable);
/* The connection became active; a failed session may report both. */
PB_BOOL ipcClientSessionActive(ipcClientSession *session);
void ipcClientSessionActiveAddSignalable(ipcClientSession *session, pbSignalable *signalable);
void ipcClientSessionActiveDelSignalable(ipcClientSession *session, pbSignalable *signalable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_CLIENT_SESSION, ipcClientSession, ipcClientSession);
