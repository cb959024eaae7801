/* What requests and notify receivers ask of their session, and the session's implementation. */
#pragma once

#include "in/tcp/in_tcp_channel.h"
#include "ipc/client/ipc_client_session.h"

PB_EXTERN_C_BEGIN

typedef struct ipcClientRequest ipcClientRequest;
typedef struct ipc___ClientNotifyReceiverImp ipc___ClientNotifyReceiverImp;
typedef struct ipc___ClientSessionImp ipc___ClientSessionImp;

/* Blocks a tool thread until active, failed or the abort signal; never on a process thread. */
void ipc___ClientSessionActiveWait(ipcClientSession *session, pbSignal *optionalAbortSignal);
/* Queues a new request; on a failed session it ends failed before this returns. */
PB___HIDDEN void ipc___ClientSessionSend(ipcClientSession *session, ipcClientRequest *req);
PB___HIDDEN void ipc___ClientSessionNotifyReceiverImpRegister(ipcClientSession *session,
                                                              ipc___ClientNotifyReceiverImp *rcvImp);
PB___HIDDEN void ipc___ClientSessionNotifyReceiverImpUnregister(ipcClientSession *session,
                                                                ipc___ClientNotifyReceiverImp *rcvImp);

/* The handle over an implementation whose reference it takes. */
PB___HIDDEN ipcClientSession *ipc___ClientSessionCreateWithImp(ipc___ClientSessionImp *imp);
PB___HIDDEN ipc___ClientSessionImp *ipc___ClientSessionImpCreate(ipcClient *client, trAnchor *optionalAnchor);
PB___HIDDEN void ipc___ClientSessionImpHalt(ipc___ClientSessionImp *imp);
PB___HIDDEN void ipc___ClientSessionImpTraceCompleteAnchor(ipc___ClientSessionImp *imp, trAnchor *anchor);
PB___HIDDEN ipcClient *ipc___ClientSessionImpClient(ipc___ClientSessionImp *imp);
PB___HIDDEN struct ipcClientOptions *ipc___ClientSessionImpOptions(ipc___ClientSessionImp *imp);
PB___HIDDEN pbSignal *ipc___ClientSessionImpErrorSignal(ipc___ClientSessionImp *imp);
PB___HIDDEN pbSignal *ipc___ClientSessionImpActiveSignal(ipc___ClientSessionImp *imp);
PB___HIDDEN void ipc___ClientSessionImpSend(ipc___ClientSessionImp *imp, ipcClientRequest *req);
PB___HIDDEN void ipc___ClientSessionImpNotifyReceiverImpRegister(ipc___ClientSessionImp *imp,
                                                                 ipc___ClientNotifyReceiverImp *rcvImp);
PB___HIDDEN void ipc___ClientSessionImpNotifyReceiverImpUnregister(ipc___ClientSessionImp *imp,
                                                                   ipc___ClientNotifyReceiverImp *rcvImp);

/* A session over a TCP channel the caller made (the tests' in-memory peer), with the options'
   maximum frame size; it skips resolving and connecting. */
ipcClientSession *ipc___ClientSessionCreateWithTcpChannel(ipcClient *client, inTcpChannel *tcpChannel,
                                                          trAnchor *optionalAnchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC___CLIENT_SESSION_IMP, ipc___ClientSessionImp, ipc___ClientSessionImp);
