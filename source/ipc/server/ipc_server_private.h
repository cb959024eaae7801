/* The server's implementation as its sessions see it: its halted flag and update signal. */
#pragma once

#include "ipc/server/ipc_server.h"
#include "pb/base/pb_signalable.h"

/* Gives a server session what it needs to end with its server. The session's process adds its
   signalable to the update signal before it reads the halted flag, so a halt between the two steps
   is not missed. */
PB_EXTERN_C_BEGIN

typedef struct ipc___ServerImp ipc___ServerImp;

ipc___ServerImp *ipc___ServerImpCreate(struct ipcServerOptions *options, trAnchor *optionalAnchor);
void ipc___ServerImpHalt(ipc___ServerImp *imp);
PB_BOOL ipc___ServerImpHalted(ipc___ServerImp *imp);
void ipc___ServerImpUpdateAddSignalable(ipc___ServerImp *imp, pbSignalable *signalable);
/* A session calls this when it is freed, before it drops its reference to imp. */
void ipc___ServerImpUpdateDelSignalable(ipc___ServerImp *imp, pbSignalable *signalable);

PB___HIDDEN void ipc___ServerImpTraceCompleteAnchor(ipc___ServerImp *imp, trAnchor *anchor);
PB___HIDDEN csStatus *ipc___ServerImpCsStatus(ipc___ServerImp *imp);
PB___HIDDEN struct ipcServerOptions *ipc___ServerImpOptions(ipc___ServerImp *imp);
PB___HIDDEN void ipc___ServerImpSetOptions(ipc___ServerImp *imp, struct ipcServerOptions *options);
PB___HIDDEN PB_BOOL ipc___ServerImpUp(ipc___ServerImp *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC___SERVER_IMP, ipc___ServerImp, ipc___ServerImp);
