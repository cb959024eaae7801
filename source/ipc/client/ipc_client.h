/* ipcClient: the options of an IPC client and the IP stack, TLS stack, QoS stack and filter they
   name, kept resolved; a configured type. Sessions take what it holds when they are made. */
#pragma once

#include "ipc/client/ipc_client_options.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct ipcClient ipcClient;

/* Resolves the components once before it returns. */
ipcClient *ipcClientCreate(struct ipcClientOptions *options, trAnchor *optionalAnchor);
void ipcClientTraceCompleteAnchor(ipcClient *client, trAnchor *anchor);
/* The options last given. */
struct ipcClientOptions *ipcClientOptions(ipcClient *client);
void ipcClientSetOptions(ipcClient *client, struct ipcClientOptions *options);
/* Fires once at the next change of the options or of a resolved component. */
void ipcClientUpdateAddSignalable(ipcClient *client, pbSignalable *signalable);
void ipcClientUpdateDelSignalable(ipcClient *client, pbSignalable *signalable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_CLIENT, ipcClient, ipcClient);
