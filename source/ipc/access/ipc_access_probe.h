/* ipcAccessProbe: turns an access into an active client session. It builds the TLS stacks the
   access describes (trusting its server certificate alone, presenting its client identity), then
   tries the machine's unicast addresses one after the other as the local address, each first
   towards the access's address and then towards its host, until a session becomes active or
   every attempt has failed. Each attempt has a time limit. */
#pragma once

#include "ipc/access/ipc_access.h"
#include "ipc/client/ipc_client_session.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct ipcAccessProbe ipcAccessProbe;

/* Starts at once in a process of its own; releasing the probe stops it. */
ipcAccessProbe *ipcAccessProbeCreate(ipcAccess *acc, trAnchor *optionalAnchor);
void ipcAccessProbeTraceCompleteAnchor(ipcAccessProbe *prb, trAnchor *anchor);

/* Ended, with a session or failed. */
PB_BOOL ipcAccessProbeEnd(ipcAccessProbe *prb);
void ipcAccessProbeEndAddSignalable(ipcAccessProbe *prb, pbSignalable *signalable);
void ipcAccessProbeEndDelSignalable(ipcAccessProbe *prb, pbSignalable *signalable);
/* Failed: ended without a session. */
PB_BOOL ipcAccessProbeError(ipcAccessProbe *prb);
void ipcAccessProbeErrorAddSignalable(ipcAccessProbe *prb, pbSignalable *signalable);
void ipcAccessProbeErrorDelSignalable(ipcAccessProbe *prb, pbSignalable *signalable);

/* The active session once the probe ended with one, else null. Releasing the probe halts the
   session's other holders but not the caller's reference. */
ipcClientSession *ipcAccessProbeClientSession(ipcAccessProbe *prb);
PB_BOOL ipcAccessProbeHasClientSession(ipcAccessProbe *prb);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_ACCESS_PROBE, ipcAccessProbe, ipcAccessProbe);
