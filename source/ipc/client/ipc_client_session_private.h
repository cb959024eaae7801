/* What requests and notify receivers ask of their session, and the session's implementation. */
#pragma once

#include "in/tcp/in_tcp_channel.h"
#include "ipc/client/ipc_client_session.h"

PB_EXTERN_C_BEGIN

typedef struct ipcClientRequest ipcClientRequest;
typedef struct ipc___ClientNotifyReceiverImp ipc___ClientNotifyReceiverImp;
typedef struct ipc___ClientSessionImp ipc___ClientSessionImp;

/* Why a session failed: NONE until it does. A failed session fails every request. */
#define IPC___CLIENT_SESSION_END_REASON_NONE ((PB_INT)0)
#define IPC___CLIENT_SESSION_END_REASON_HALT ((PB_INT)1)                  /* halted with requests open */
#define IPC___CLIENT_SESSION_END_REASON_NO_IN_STACK ((PB_INT)2)           /* the client has no IP stack */
#define IPC___CLIENT_SESSION_END_REASON_NO_INS_STACK ((PB_INT)3)          /* TLS without a TLS stack */
#define IPC___CLIENT_SESSION_END_REASON_NO_HOST ((PB_INT)4)               /* the options name no host */
#define IPC___CLIENT_SESSION_END_REASON_NO_ADDRESS ((PB_INT)5)            /* the host name has no address */
#define IPC___CLIENT_SESSION_END_REASON_TCP_CHANNEL ((PB_INT)6)           /* no TCP channel was made */
#define IPC___CLIENT_SESSION_END_REASON_TLS_CHANNEL ((PB_INT)7)           /* no TLS channel was made */
#define IPC___CLIENT_SESSION_END_REASON_CHANNEL_CLOSED ((PB_INT)8)        /* the channel ended in order */
#define IPC___CLIENT_SESSION_END_REASON_CHANNEL_ERROR ((PB_INT)9)         /* the channel failed */
#define IPC___CLIENT_SESSION_END_REASON_MESSAGE_TYPE ((PB_INT)10)         /* a message without a type */
#define IPC___CLIENT_SESSION_END_REASON_REQUEST ((PB_INT)11)              /* the server sent a request */
#define IPC___CLIENT_SESSION_END_REASON_RESPONSE ((PB_INT)12)             /* a response that does not decode */
#define IPC___CLIENT_SESSION_END_REASON_RESPONSE_NUMBER ((PB_INT)13)      /* a response to no open request */
#define IPC___CLIENT_SESSION_END_REASON_ERROR_RESPONSE ((PB_INT)14)       /* an error response that does not decode */
#define IPC___CLIENT_SESSION_END_REASON_ERROR_RESPONSE_NUMBER ((PB_INT)15) /* an error response to no open request */
#define IPC___CLIENT_SESSION_END_REASON_NOTIFY ((PB_INT)16)               /* a notify that does not decode */
#define IPC___CLIENT_SESSION_END_REASON_NOTIFY_CHANNEL ((PB_INT)17)       /* a notify's channel is no identifier */
#define IPC___CLIENT_SESSION_END_REASON_UNKNOWN_TYPE ((PB_INT)18)         /* a type no server sends */
#define IPC___CLIENT_SESSION_END_REASON_NOTIFY_QUEUE_FULL ((PB_INT)19)    /* a receiver's queue is full */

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
PB___HIDDEN PB_INT ipc___ClientSessionImpEndReason(ipc___ClientSessionImp *imp);
PB___HIDDEN pbSignal *ipc___ClientSessionImpActiveSignal(ipc___ClientSessionImp *imp);
PB___HIDDEN void ipc___ClientSessionImpSend(ipc___ClientSessionImp *imp, ipcClientRequest *req);
PB___HIDDEN void ipc___ClientSessionImpNotifyReceiverImpRegister(ipc___ClientSessionImp *imp,
                                                                 ipc___ClientNotifyReceiverImp *rcvImp);
PB___HIDDEN void ipc___ClientSessionImpNotifyReceiverImpUnregister(ipc___ClientSessionImp *imp,
                                                                   ipc___ClientNotifyReceiverImp *rcvImp);

/* For the tests: why the session failed. */
PB_INT ipc___ClientSessionEndReason(ipcClientSession *session);

/* A session over a TCP channel the caller made (the tests' in-memory peer), with the options'
   maximum frame size; it skips resolving and connecting. */
ipcClientSession *ipc___ClientSessionCreateWithTcpChannel(ipcClient *client, inTcpChannel *tcpChannel,
                                                          trAnchor *optionalAnchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC___CLIENT_SESSION_IMP, ipc___ClientSessionImp, ipc___ClientSessionImp);
