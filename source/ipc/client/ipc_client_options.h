/* ipcClientOptions: how an IPC client reaches its server (transport, the IP, TLS and QoS stacks
   and the filter it connects through, host, port, the largest frame it accepts); a copy-on-write
   value with a store form. Each stack and the filter is either a fixed object, which is never
   stored, or the name of a configured one. While the port holds its default it follows the
   transport: 12100 for TLS, 12101 for TCP. */
#pragma once

#include "in/filter/in_filter.h"
#include "in/qos/in_qos_stack.h"
#include "in/stack/in_stack.h"
#include "ins/stack/ins_stack.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

/* No typedef: the client's function ipcClientOptions() has the same name; after it the type is
   written "struct ipcClientOptions". */
struct ipcClientOptions;

/* TLS on port 12100, frames up to 40000000 bytes, no host, no stacks or filter. */
ipcClientOptions *ipcClientOptionsCreate(void);
ipcClientOptions *ipcClientOptionsCreateFrom(ipcClientOptions *source);

/* In member order: the four names and the host whenever set; "transport", "port" and
   "maxFrameSize" with full or when not at their defaults. */
pbStore *ipcClientOptionsStore(ipcClientOptions *opt, PB_BOOL full);
/* Never fails: keys that are missing or not acceptable leave the defaults. An explicit port is
   read after the transport, so it stays. */
ipcClientOptions *ipcClientOptionsRestore(pbStore *store);

/* A change of the transport sets a port that holds its default again. */
PB_INT ipcClientOptionsTransport(ipcClientOptions *opt);
PB_BOOL ipcClientOptionsTransportDefault(ipcClientOptions *opt);
void ipcClientOptionsSetTransport(ipcClientOptions **opt, PB_INT transport);
void ipcClientOptionsSetTransportDefault(ipcClientOptions **opt);

/* Fixed objects; the client uses one where set, else the configured object the name names. */
inStack *ipcClientOptionsInStack(ipcClientOptions *opt);
PB_BOOL ipcClientOptionsHasInStack(ipcClientOptions *opt);
void ipcClientOptionsSetInStack(ipcClientOptions **opt, inStack *inStack);
void ipcClientOptionsDelInStack(ipcClientOptions **opt);
insStack *ipcClientOptionsInsStack(ipcClientOptions *opt);
PB_BOOL ipcClientOptionsHasInsStack(ipcClientOptions *opt);
void ipcClientOptionsSetInsStack(ipcClientOptions **opt, insStack *insStack);
void ipcClientOptionsDelInsStack(ipcClientOptions **opt);
inQosStack *ipcClientOptionsInQosStack(ipcClientOptions *opt);
PB_BOOL ipcClientOptionsHasInQosStack(ipcClientOptions *opt);
void ipcClientOptionsSetInQosStack(ipcClientOptions **opt, inQosStack *inQosStack);
void ipcClientOptionsDelInQosStack(ipcClientOptions **opt);
inFilter *ipcClientOptionsInFilter(ipcClientOptions *opt);
PB_BOOL ipcClientOptionsHasInFilter(ipcClientOptions *opt);
void ipcClientOptionsSetInFilter(ipcClientOptions **opt, inFilter *inFilter);
void ipcClientOptionsDelInFilter(ipcClientOptions **opt);

/* Names of configured objects: csObjectRecordNameOk. */
pbString *ipcClientOptionsInStackName(ipcClientOptions *opt);
PB_BOOL ipcClientOptionsHasInStackName(ipcClientOptions *opt);
void ipcClientOptionsSetInStackName(ipcClientOptions **opt, pbString *inStackName);
void ipcClientOptionsDelInStackName(ipcClientOptions **opt);
pbString *ipcClientOptionsInsStackName(ipcClientOptions *opt);
PB_BOOL ipcClientOptionsHasInsStackName(ipcClientOptions *opt);
void ipcClientOptionsSetInsStackName(ipcClientOptions **opt, pbString *insStackName);
void ipcClientOptionsDelInsStackName(ipcClientOptions **opt);
pbString *ipcClientOptionsInQosStackName(ipcClientOptions *opt);
PB_BOOL ipcClientOptionsHasInQosStackName(ipcClientOptions *opt);
void ipcClientOptionsSetInQosStackName(ipcClientOptions **opt, pbString *inQosStackName);
void ipcClientOptionsDelInQosStackName(ipcClientOptions **opt);
pbString *ipcClientOptionsInFilterName(ipcClientOptions *opt);
PB_BOOL ipcClientOptionsHasInFilterName(ipcClientOptions *opt);
void ipcClientOptionsSetInFilterName(ipcClientOptions **opt, pbString *inFilterName);
void ipcClientOptionsDelInFilterName(ipcClientOptions **opt);

/* A domain name that IDNA accepts, or an IP address in text form. */
pbString *ipcClientOptionsHost(ipcClientOptions *opt);
PB_BOOL ipcClientOptionsHasHost(ipcClientOptions *opt);
void ipcClientOptionsSetHost(ipcClientOptions **opt, pbString *host);
void ipcClientOptionsDelHost(ipcClientOptions **opt);

/* 1 to 65535. */
PB_INT ipcClientOptionsPort(ipcClientOptions *opt);
PB_BOOL ipcClientOptionsPortDefault(ipcClientOptions *opt);
void ipcClientOptionsSetPort(ipcClientOptions **opt, PB_INT port);
void ipcClientOptionsSetPortDefault(ipcClientOptions **opt);

/* Bytes, 0 or more, or -1 for no maximum. */
PB_INT ipcClientOptionsMaxFrameSize(ipcClientOptions *opt);
PB_BOOL ipcClientOptionsHasMaxFrameSize(ipcClientOptions *opt);
PB_BOOL ipcClientOptionsMaxFrameSizeDefault(ipcClientOptions *opt);
void ipcClientOptionsSetMaxFrameSize(ipcClientOptions **opt, PB_INT maxFrameSize);
/* No maximum, no longer at default. */
void ipcClientOptionsDelMaxFrameSize(ipcClientOptions **opt);
void ipcClientOptionsSetMaxFrameSizeDefault(ipcClientOptions **opt);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_CLIENT_OPTIONS, ipcClientOptions, ipcClientOptions);
