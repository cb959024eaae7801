/* ipcAccessProbeResult: what reached the server when a probe ran for an IPC client: the options of
   the client, of its IP stack, of its TLS stack and of the X.509 stack under that, each optional.
   A copy-on-write value with a store form; results compare by identity. The X.509 options carry
   the client's private key: a result travels only to the client that asked for it. */
#pragma once

#include "cry/x509stack/cry_x509_stack_options.h"
#include "in/stack/in_options.h"
#include "ins/stack/ins_stack_options.h"
#include "ipc/client/ipc_client_options.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct ipcAccessProbeResult ipcAccessProbeResult;

/* Empty. */
ipcAccessProbeResult *ipcAccessProbeResultCreate(void);
ipcAccessProbeResult *ipcAccessProbeResultCreateFrom(ipcAccessProbeResult *source);

/* "clientOptions", "inOptions", "insStackOptions", "cryX509StackOptions" when present, each not
   full; the X.509 options with their private data. */
pbStore *ipcAccessProbeResultStore(ipcAccessProbeResult *res);
/* Never null: a missing member leaves its field absent. */
ipcAccessProbeResult *ipcAccessProbeResultRestore(pbStore *store);

struct ipcClientOptions *ipcAccessProbeResultClientOptions(ipcAccessProbeResult *res);
PB_BOOL ipcAccessProbeResultHasClientOptions(ipcAccessProbeResult *res);
void ipcAccessProbeResultSetClientOptions(ipcAccessProbeResult **res, struct ipcClientOptions *opt);
void ipcAccessProbeResultDelClientOptions(ipcAccessProbeResult **res);

inOptions *ipcAccessProbeResultInOptions(ipcAccessProbeResult *res);
PB_BOOL ipcAccessProbeResultHasInOptions(ipcAccessProbeResult *res);
void ipcAccessProbeResultSetInOptions(ipcAccessProbeResult **res, inOptions *opt);
void ipcAccessProbeResultDelInOptions(ipcAccessProbeResult **res);

struct insStackOptions *ipcAccessProbeResultInsStackOptions(ipcAccessProbeResult *res);
PB_BOOL ipcAccessProbeResultHasInsStackOptions(ipcAccessProbeResult *res);
void ipcAccessProbeResultSetInsStackOptions(ipcAccessProbeResult **res, struct insStackOptions *opt);
void ipcAccessProbeResultDelInsStackOptions(ipcAccessProbeResult **res);

struct cryX509StackOptions *ipcAccessProbeResultCryX509StackOptions(ipcAccessProbeResult *res);
PB_BOOL ipcAccessProbeResultHasCryX509StackOptions(ipcAccessProbeResult *res);
void ipcAccessProbeResultSetCryX509StackOptions(ipcAccessProbeResult **res, struct cryX509StackOptions *opt);
void ipcAccessProbeResultDelCryX509StackOptions(ipcAccessProbeResult **res);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_ACCESS_PROBE_RESULT, ipcAccessProbeResult, ipcAccessProbeResult);
