/* ipcControlServerSession: one open control session on the server: a client's hold on a
   controllable over one connection, with the notifications it asked for. It ends when the client
   stops it or its connection ends. */
#pragma once

#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct ipcControlServerSession ipcControlServerSession;
typedef struct ipcServerSession ipcServerSession;

/* The control session of the connection under the client's identifier, or null. */
ipcControlServerSession *ipcControlServerSessionFind(ipcServerSession *sess, pbIdentifier *sessionIdentifier);
void ipcControlServerSessionTraceCompleteAnchor(ipcControlServerSession *css, trAnchor *anchor);

pbIdentifier *ipcControlServerSessionIdentifier(ipcControlServerSession *css);
ipcServerSession *ipcControlServerSessionServerSession(ipcControlServerSession *css);
pbIdentifier *ipcControlServerSessionControllableIdentifier(ipcControlServerSession *css);
pbString *ipcControlServerSessionControllableProtocolName(ipcControlServerSession *css);
/* Null once the controllable has been halted. */
pbObj *ipcControlServerSessionControllableBackend(ipcControlServerSession *css);
pbSort *ipcControlServerSessionControllableBackendSort(ipcControlServerSession *css);
pbObj *ipcControlServerSessionControllableBackendWithRequiredSort(ipcControlServerSession *css, pbSort *requiredSort);

PB_BOOL ipcControlServerSessionEnd(ipcControlServerSession *css);
void ipcControlServerSessionEndAddSignalable(ipcControlServerSession *css, pbSignalable *signalable);
void ipcControlServerSessionEndDelSignalable(ipcControlServerSession *css, pbSignalable *signalable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_CONTROL_SERVER_SESSION, ipcControlServerSession, ipcControlServerSession);
