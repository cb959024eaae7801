/* One remote execution channel of a session's server: a running function's peer, the session's
   read requests queued for it, and the process that answers them with the function's lines, its
   exit value or nothing once the request's time has passed. */
#pragma once

#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_buffer.h"
#include "tr/tr_anchor.h"
#include "zna_admin/rexec/zna_admin_rexec_options.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdmin___RexecServerChannel znaAdmin___RexecServerChannel;

/* A channel running the function the options name, or null when there is none or it refused its
   parameters. */
znaAdmin___RexecServerChannel *znaAdmin___RexecServerChannelTryCreate(znaAdminRexecOptions *opt, trAnchor *anchor);
/* Once: answers every waiting read at once and lets the function go on without the channel. */
void znaAdmin___RexecServerChannelHalt(znaAdmin___RexecServerChannel *chan);
/* Queues the read, which the channel's process answers; false, unanswered, when the channel
   already holds the most reads it takes. */
PB_BOOL znaAdmin___RexecServerChannelRead(znaAdmin___RexecServerChannel *chan, ipcServerRequest *req);
/* Writes into the function and answers the request by its outcome. */
void znaAdmin___RexecServerChannelWrite(znaAdmin___RexecServerChannel *chan, ipcServerRequest *req,
                                        pbBuffer *buffer);
void znaAdmin___RexecServerChannelTraceCompleteAnchor(znaAdmin___RexecServerChannel *chan, trAnchor *anchor);
znaAdminRexecOptions *znaAdmin___RexecServerChannelOptions(znaAdmin___RexecServerChannel *chan);

/* The most reads one channel holds, waiting or queued, and the longest it holds one. */
#define ZNA_ADMIN___REXEC_SERVER_CHANNEL_MAX_READS 64
#define ZNA_ADMIN___REXEC_SERVER_CHANNEL_MAX_HOLD_MS 60000

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN___REXEC_SERVER_CHANNEL, znaAdmin___RexecServerChannel,
                znaAdmin___RexecServerChannel);
