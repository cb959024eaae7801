/* The trace IPC client: pulls a live trace channel from a daemon over a connected IPC client
   session. It starts the channel, keeps one read outstanding while fewer than ten chunks wait to
   be taken, and stops the channel when terminated or when a read fails. */
#pragma once

#include "ipc/client/ipc_client_session.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"
#include "trio/ipc/trio_ipc_options.h"

PB_EXTERN_C_BEGIN

typedef struct trioIpcClient trioIpcClient;

/* Starts at once. */
trioIpcClient *trioIpcClientCreate(ipcClientSession *session, trioIpcOptions *options, trAnchor *optionalAnchor);
void trioIpcClientTraceCompleteAnchor(trioIpcClient *client, trAnchor *anchor);

ipcClientSession *trioIpcClientSession(trioIpcClient *client);
trioIpcOptions *trioIpcClientOptions(trioIpcClient *client);

PB_BOOL trioIpcClientEnd(trioIpcClient *client);
void trioIpcClientEndAddSignalable(trioIpcClient *client, pbSignalable *signalable);
void trioIpcClientEndDelSignalable(trioIpcClient *client, pbSignalable *signalable);
/* Ended by a failed start or a failed read. */
PB_BOOL trioIpcClientError(trioIpcClient *client);
void trioIpcClientErrorAddSignalable(trioIpcClient *client, pbSignalable *signalable);
void trioIpcClientErrorDelSignalable(trioIpcClient *client, pbSignalable *signalable);

/* The oldest chunk not yet taken, or null; never waits. Chunks stay after the end. */
pbBuffer *trioIpcClientReceive(trioIpcClient *client);
void trioIpcClientReceiveAddAlertable(trioIpcClient *client, pbAlertable *alertable);
void trioIpcClientReceiveDelAlertable(trioIpcClient *client, pbAlertable *alertable);
/* Blocks the calling thread (never a process's) until a chunk comes, the client has ended or the
   abort signal is asserted; null in the latter two cases. */
pbBuffer *trioIpcClientBlockReceive(trioIpcClient *client, pbSignal *optionalAbortSignal);

/* Stops the channel; only the first call counts. */
void trioIpcClientTerminate(trioIpcClient *client);

PB_EXTERN_C_END

PB_TYPE_DECLARE(trio, TRIO_IPC_CLIENT, trioIpcClient, trioIpcClient);
