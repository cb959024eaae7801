/* The client side of remote execution: runs one of the daemon's remote functions over an IPC
   client session, passes input bytes to it and collects its output lines and exit value. The
   execution starts at creation; releasing the client terminates it. */
#pragma once

#include "ipc/client/ipc_client_session.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "tr/tr_anchor.h"
#include "zna_admin/rexec/zna_admin_rexec_options.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminRexecClient znaAdminRexecClient;

znaAdminRexecClient *znaAdminRexecClientCreate(ipcClientSession *session, znaAdminRexecOptions *options,
                                               trAnchor *optionalAnchor);
void znaAdminRexecClientTraceCompleteAnchor(znaAdminRexecClient *client, trAnchor *anchor);
ipcClientSession *znaAdminRexecClientSession(znaAdminRexecClient *client);
znaAdminRexecOptions *znaAdminRexecClientOptions(znaAdminRexecClient *client);

/* The execution is over for this client: an exit value came, or it was stopped or failed. */
PB_BOOL znaAdminRexecClientEnd(znaAdminRexecClient *client);
void znaAdminRexecClientEndAddSignalable(znaAdminRexecClient *client, pbSignalable *signalable);
void znaAdminRexecClientEndDelSignalable(znaAdminRexecClient *client, pbSignalable *signalable);
/* Asserted with the end when a request failed. */
PB_BOOL znaAdminRexecClientError(znaAdminRexecClient *client);
void znaAdminRexecClientErrorAddSignalable(znaAdminRexecClient *client, pbSignalable *signalable);
void znaAdminRexecClientErrorDelSignalable(znaAdminRexecClient *client, pbSignalable *signalable);
PB_BOOL znaAdminRexecClientHasExitValue(znaAdminRexecClient *client);
/* -1 while none has come. */
PB_INT znaAdminRexecClientExitValue(znaAdminRexecClient *client);

/* The next output line, or null; never blocks. */
pbString *znaAdminRexecClientReceive(znaAdminRexecClient *client);
/* Set while lines wait. */
void znaAdminRexecClientReceiveAddAlertable(znaAdminRexecClient *client, pbAlertable *alertable);
void znaAdminRexecClientReceiveDelAlertable(znaAdminRexecClient *client, pbAlertable *alertable);
/* Blocks the calling thread until a line waits (returned), or the end or the abort signal is
   asserted (null). */
pbString *znaAdminRexecClientBlockReceive(znaAdminRexecClient *client, pbSignal *optionalAbortSignal);

/* Sends the bytes (at least one) to the function and blocks the calling thread, never a process,
   until the daemon has answered or the client has ended; false when the daemon refused them. */
PB_BOOL znaAdminRexecClientWrite(znaAdminRexecClient *client, pbBuffer *buffer);
/* Asks the daemon to stop the channel; later calls do nothing. */
void znaAdminRexecClientTerminate(znaAdminRexecClient *client);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_REXEC_CLIENT, znaAdminRexecClient, znaAdminRexecClient);
