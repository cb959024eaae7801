/* What a client session takes from its client: the options last applied and the components
   resolved from them. */
#pragma once

#include "in/filter/in_filter.h"
#include "in/qos/in_qos_stack.h"
#include "in/stack/in_stack.h"
#include "ins/stack/ins_stack.h"
#include "ipc/client/ipc_client.h"

PB_EXTERN_C_BEGIN

typedef struct ipc___ClientImp ipc___ClientImp;

ipc___ClientImp *ipc___ClientImpCreate(struct ipcClientOptions *options, trAnchor *optionalAnchor);
void ipc___ClientImpHalt(ipc___ClientImp *imp);
PB___HIDDEN void ipc___ClientImpTraceCompleteAnchor(ipc___ClientImp *imp, trAnchor *anchor);
PB___HIDDEN struct ipcClientOptions *ipc___ClientImpOptions(ipc___ClientImp *imp);
PB___HIDDEN void ipc___ClientImpSetOptions(ipc___ClientImp *imp, struct ipcClientOptions *options);
PB___HIDDEN void ipc___ClientImpUpdateAddSignalable(ipc___ClientImp *imp, pbSignalable *signalable);
PB___HIDDEN void ipc___ClientImpUpdateDelSignalable(ipc___ClientImp *imp, pbSignalable *signalable);
PB___HIDDEN void ipc___ClientImpConfiguration(ipc___ClientImp *imp, struct ipcClientOptions **options,
                                              inStack **inStack, insStack **insStack, inQosStack **qosStack,
                                              inFilter **filter);

/* Each wanted variable (not null) gets a new reference to the applied options or the resolved
   component, or null; what it held is released. */
void ipc___ClientConfiguration(ipcClient *client, struct ipcClientOptions **options, inStack **inStack,
                               insStack **insStack, inQosStack **qosStack, inFilter **filter);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC___CLIENT_IMP, ipc___ClientImp, ipc___ClientImp);
