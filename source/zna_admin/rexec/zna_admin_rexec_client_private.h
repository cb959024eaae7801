/* The remote execution client's implementation: the object its process holds until the channel
   is stopped or the start failed, which the facade only terminates. */
#pragma once

#include "zna_admin/rexec/zna_admin_rexec_client.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdmin___RexecClientImp znaAdmin___RexecClientImp;

/* A quiet answer (nothing to report yet) delays the next read by this long, so that a daemon that
   answers at once does not see a read loop at full speed. */
#define ZNA_ADMIN___REXEC_CLIENT_QUIET_PAUSE_MS ((PB_INT)100)
/* No read goes out while more lines than this wait to be received. */
#define ZNA_ADMIN___REXEC_CLIENT_QUEUE_LIMIT ((PB_INT)9)

znaAdmin___RexecClientImp *znaAdmin___RexecClientImpCreate(ipcClientSession *session, znaAdminRexecOptions *options,
                                                           trAnchor *optionalAnchor);
void znaAdmin___RexecClientImpTraceCompleteAnchor(znaAdmin___RexecClientImp *imp, trAnchor *anchor);
ipcClientSession *znaAdmin___RexecClientImpSession(znaAdmin___RexecClientImp *imp);
znaAdminRexecOptions *znaAdmin___RexecClientImpOptions(znaAdmin___RexecClientImp *imp);
/* The channel's name on the daemon. */
pbString *znaAdmin___RexecClientImpChannel(znaAdmin___RexecClientImp *imp);
PB_BOOL znaAdmin___RexecClientImpEnd(znaAdmin___RexecClientImp *imp);
void znaAdmin___RexecClientImpEndAddSignalable(znaAdmin___RexecClientImp *imp, pbSignalable *signalable);
void znaAdmin___RexecClientImpEndDelSignalable(znaAdmin___RexecClientImp *imp, pbSignalable *signalable);
PB_BOOL znaAdmin___RexecClientImpError(znaAdmin___RexecClientImp *imp);
void znaAdmin___RexecClientImpErrorAddSignalable(znaAdmin___RexecClientImp *imp, pbSignalable *signalable);
void znaAdmin___RexecClientImpErrorDelSignalable(znaAdmin___RexecClientImp *imp, pbSignalable *signalable);
PB_BOOL znaAdmin___RexecClientImpHasExitValue(znaAdmin___RexecClientImp *imp);
PB_INT znaAdmin___RexecClientImpExitValue(znaAdmin___RexecClientImp *imp);
pbString *znaAdmin___RexecClientImpReceive(znaAdmin___RexecClientImp *imp);
void znaAdmin___RexecClientImpReceiveAddAlertable(znaAdmin___RexecClientImp *imp, pbAlertable *alertable);
void znaAdmin___RexecClientImpReceiveDelAlertable(znaAdmin___RexecClientImp *imp, pbAlertable *alertable);
pbString *znaAdmin___RexecClientImpBlockReceive(znaAdmin___RexecClientImp *imp, pbSignal *optionalAbortSignal);
PB_BOOL znaAdmin___RexecClientImpWrite(znaAdmin___RexecClientImp *imp, pbBuffer *buffer);
void znaAdmin___RexecClientImpTerminate(znaAdmin___RexecClientImp *imp);
void znaAdmin___RexecClientImpProcessFunc(pbObj *argument);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN___REXEC_CLIENT_IMP, znaAdmin___RexecClientImp, znaAdmin___RexecClientImp);
