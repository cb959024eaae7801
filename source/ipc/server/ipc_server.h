/* ipcServer: a configured IPC server. It keeps one TLS or plain TCP listener on its port, wraps
   every accepted connection in a transport channel and starts a server session on it; while it
   has no listener it is down and retries. */
#pragma once

#include "cs/status/cs_status.h"
#include "ipc/server/ipc_server_options.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct ipcServer ipcServer;

ipcServer *ipcServerCreate(struct ipcServerOptions *options, trAnchor *optionalAnchor);
void ipcServerTraceCompleteAnchor(ipcServer *server, trAnchor *anchor);
/* Its status item "csUp". */
csStatus *ipcServerCsStatus(ipcServer *server);
void ipcServerUpdateAddSignalable(ipcServer *server, pbSignalable *signalable);
void ipcServerUpdateDelSignalable(ipcServer *server, pbSignalable *signalable);
/* The options last given. */
struct ipcServerOptions *ipcServerOptions(ipcServer *server);
void ipcServerSetOptions(ipcServer *server, struct ipcServerOptions *options);
/* A listener exists. */
PB_BOOL ipcServerUp(ipcServer *server);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_SERVER, ipcServer, ipcServer);
