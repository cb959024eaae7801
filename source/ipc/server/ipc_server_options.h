/* ipcServerOptions: the configuration of one IPC server (transport, port, the IP, TLS and QoS
   stacks and the filter it runs on, the largest frame it accepts, the identifier it reports); a
   copy-on-write value with a store form. Each stack and the filter is either a fixed object,
   which is never stored, or the name of a configured one. While the port holds its default it
   follows the transport: 12100 for TLS, 12101 for TCP. */
#pragma once

#include "in/filter/in_filter.h"
#include "in/qos/in_qos_stack.h"
#include "in/stack/in_stack.h"
#include "ins/stack/ins_stack.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

/* No typedef: the server's function ipcServerOptions() has the same name; after it the type is
   written "struct ipcServerOptions". */
struct ipcServerOptions;

/* No identifier, TLS on port 12100, no stacks or filter, frames up to 40000000 bytes; every
   member at its default. */
ipcServerOptions *ipcServerOptionsCreate(void);
ipcServerOptions *ipcServerOptionsCreateFrom(ipcServerOptions *source);

/* In member order: "identifier" and the four names whenever set; "transport", "port" and
   "maxFrameSize" with full or when not at their defaults. */
pbStore *ipcServerOptionsStore(ipcServerOptions *opt, PB_BOOL full);
/* Never fails: keys that are missing or not acceptable leave the defaults. An explicit port is
   read after the transport, so it stays. */
ipcServerOptions *ipcServerOptionsRestore(pbStore *store);

/* Free text. */
pbString *ipcServerOptionsIdentifier(ipcServerOptions *opt);
PB_BOOL ipcServerOptionsHasIdentifier(ipcServerOptions *opt);
void ipcServerOptionsSetIdentifier(ipcServerOptions **opt, pbString *identifier);
/* 32 upper-case hexadecimal characters of a new random identifier. */
void ipcServerOptionsSetIdentifierRandom(ipcServerOptions **opt);
void ipcServerOptionsDelIdentifier(ipcServerOptions **opt);

/* A change of the transport sets a port that holds its default again. */
PB_INT ipcServerOptionsTransport(ipcServerOptions *opt);
PB_BOOL ipcServerOptionsTransportDefault(ipcServerOptions *opt);
void ipcServerOptionsSetTransport(ipcServerOptions **opt, PB_INT transport);
void ipcServerOptionsSetTransportDefault(ipcServerOptions **opt);

/* Fixed objects; the server uses one where set, else the configured object the name names. */
inStack *ipcServerOptionsInStack(ipcServerOptions *opt);
PB_BOOL ipcServerOptionsHasInStack(ipcServerOptions *opt);
void ipcServerOptionsSetInStack(ipcServerOptions **opt, inStack *inStack);
void ipcServerOptionsDelInStack(ipcServerOptions **opt);
insStack *ipcServerOptionsInsStack(ipcServerOptions *opt);
PB_BOOL ipcServerOptionsHasInsStack(ipcServerOptions *opt);
void ipcServerOptionsSetInsStack(ipcServerOptions **opt, insStack *insStack);
void ipcServerOptionsDelInsStack(ipcServerOptions **opt);
inQosStack *ipcServerOptionsInQosStack(ipcServerOptions *opt);
PB_BOOL ipcServerOptionsHasInQosStack(ipcServerOptions *opt);
void ipcServerOptionsSetInQosStack(ipcServerOptions **opt, inQosStack *inQosStack);
void ipcServerOptionsDelInQosStack(ipcServerOptions **opt);
inFilter *ipcServerOptionsInFilter(ipcServerOptions *opt);
PB_BOOL ipcServerOptionsHasInFilter(ipcServerOptions *opt);
void ipcServerOptionsSetInFilter(ipcServerOptions **opt, inFilter *inFilter);
void ipcServerOptionsDelInFilter(ipcServerOptions **opt);

/* Names of configured objects: csObjectRecordNameOk. */
pbString *ipcServerOptionsInStackName(ipcServerOptions *opt);
PB_BOOL ipcServerOptionsHasInStackName(ipcServerOptions *opt);
void ipcServerOptionsSetInStackName(ipcServerOptions **opt, pbString *inStackName);
void ipcServerOptionsDelInStackName(ipcServerOptions **opt);
pbString *ipcServerOptionsInsStackName(ipcServerOptions *opt);
PB_BOOL ipcServerOptionsHasInsStackName(ipcServerOptions *opt);
void ipcServerOptionsSetInsStackName(ipcServerOptions **opt, pbString *insStackName);
void ipcServerOptionsDelInsStackName(ipcServerOptions **opt);
pbString *ipcServerOptionsInQosStackName(ipcServerOptions *opt);
PB_BOOL ipcServerOptionsHasInQosStackName(ipcServerOptions *opt);
void ipcServerOptionsSetInQosStackName(ipcServerOptions **opt, pbString *inQosStackName);
void ipcServerOptionsDelInQosStackName(ipcServerOptions **opt);
pbString *ipcServerOptionsInFilterName(ipcServerOptions *opt);
PB_BOOL ipcServerOptionsHasInFilterName(ipcServerOptions *opt);
void ipcServerOptionsSetInFilterName(ipcServerOptions **opt, pbString *inFilterName);
void ipcServerOptionsDelInFilterName(ipcServerOptions **opt);

/* 1 to 65535. */
PB_INT ipcServerOptionsPort(ipcServerOptions *opt);
PB_BOOL ipcServerOptionsPortDefault(ipcServerOptions *opt);
void ipcServerOptionsSetPort(ipcServerOptions **opt, PB_INT port);
void ipcServerOptionsSetPortDefault(ipcServerOptions **opt);

/* Bytes, 0 or more, or -1 for no maximum. */
PB_INT ipcServerOptionsMaxFrameSize(ipcServerOptions *opt);
PB_BOOL ipcServerOptionsHasMaxFrameSize(ipcServerOptions *opt);
PB_BOOL ipcServerOptionsMaxFrameSizeDefault(ipcServerOptions *opt);
void ipcServerOptionsSetMaxFrameSize(ipcServerOptions **opt, PB_INT maxFrameSize);
/* No maximum, no longer at default. */
void ipcServerOptionsDelMaxFrameSize(ipcServerOptions **opt);
void ipcServerOptionsSetMaxFrameSizeDefault(ipcServerOptions **opt);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_SERVER_OPTIONS, ipcServerOptions, ipcServerOptions);
