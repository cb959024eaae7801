/* The remote execution server of one IPC session: its channels by name and the four operations
   the session's requests reach it by. */
#pragma once

#include "ipc/server/ipc_server_request.h"
#include "pb/deprecated/pb_decoder.h"
#include "tr/tr_anchor.h"
#include "zna_admin/rexec/zna_admin_rexec_options.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdmin___RexecServer znaAdmin___RexecServer;

znaAdmin___RexecServer *znaAdmin___RexecServerCreate(trAnchor *anchor);
void znaAdmin___RexecServerTraceCompleteAnchor(znaAdmin___RexecServer *server, trAnchor *anchor);

/* Each answers the request, at once or, for a read, from the channel later. */
void znaAdmin___RexecServerStart(znaAdmin___RexecServer *server, ipcServerRequest *req);
void znaAdmin___RexecServerStop(znaAdmin___RexecServer *server, ipcServerRequest *req);
void znaAdmin___RexecServerRead(znaAdmin___RexecServer *server, ipcServerRequest *req);
void znaAdmin___RexecServerWrite(znaAdmin___RexecServer *server, ipcServerRequest *req);

/* The payload's values in turn, as the operations read them (codec values one after another,
   bytes after the last one read ignored): every operation's channel name, a start's options and
   a write's bytes. Null when the value does not decode; the options also when they do not
   restore, which *restored tells apart (false: the store did not decode). */
pbString *znaAdmin___RexecServerDecodeChannelName(pbDecoder *dec);
znaAdminRexecOptions *znaAdmin___RexecServerDecodeOptions(pbDecoder *dec, PB_BOOL *decoded);
pbBuffer *znaAdmin___RexecServerDecodeData(pbDecoder *dec);

/* The most channels one session's server runs at a time. */
#define ZNA_ADMIN___REXEC_SERVER_MAX_CHANNELS 16

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN___REXEC_SERVER, znaAdmin___RexecServer, znaAdmin___RexecServer);
