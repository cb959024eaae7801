/* insTlsChannelListener: a TCP listener under a TLS stack that hands out each pending connection as
   a proposal; the TLS work begins only when a proposal is accepted. */
#pragma once

#include "ins/tls/ins_tls_channel.h"
#include "ins/tls/ins_tls_channel_proposal.h"
#include "in/tcp/in_tcp_channel_listener.h"

PB_EXTERN_C_BEGIN

typedef struct insTlsChannelListener insTlsChannelListener;

/* Stack and inStack required; optionalLocalPort -1 or 1..65535. The stack's TLS context is not
   checked here but at each accept. Null when the TCP listener cannot be made. */
insTlsChannelListener *insTlsChannelListenerTryCreate(insStack *stack, inStack *inStack, inQosStack *optionalQosStack,
                                                      inMapStack *optionalMapStack, inFilter *optionalFilter,
                                                      PB_INT optionalLocalPort, PB_INT tcpFlags,
                                                      trAnchor *optionalAnchor);
void insTlsChannelListenerTraceCompleteAnchor(insTlsChannelListener *lsn, trAnchor *anchor);
insStack *insTlsChannelListenerStack(insTlsChannelListener *lsn);

inStack *insTlsChannelListenerInStack(insTlsChannelListener *lsn);
inQosStack *insTlsChannelListenerQosStack(insTlsChannelListener *lsn);
PB_BOOL insTlsChannelListenerHasQosStack(insTlsChannelListener *lsn);
inMapStack *insTlsChannelListenerMapStack(insTlsChannelListener *lsn);
PB_BOOL insTlsChannelListenerHasMapStack(insTlsChannelListener *lsn);
inFilter *insTlsChannelListenerFilter(insTlsChannelListener *lsn);
PB_BOOL insTlsChannelListenerHasFilter(insTlsChannelListener *lsn);
inTcpAddress *insTlsChannelListenerLocalAddress(insTlsChannelListener *lsn);
PB_INT insTlsChannelListenerTcpFlags(insTlsChannelListener *lsn);
PB_BOOL insTlsChannelListenerError(insTlsChannelListener *lsn);
void insTlsChannelListenerErrorAddSignalable(insTlsChannelListener *lsn, pbSignalable *signalable);
void insTlsChannelListenerErrorDelSignalable(insTlsChannelListener *lsn, pbSignalable *signalable);
PB_BOOL insTlsChannelListenerMapped(insTlsChannelListener *lsn);
void insTlsChannelListenerMappedAddSignalable(insTlsChannelListener *lsn, pbSignalable *signalable);
void insTlsChannelListenerMappedDelSignalable(insTlsChannelListener *lsn, pbSignalable *signalable);
inTcpAddress *insTlsChannelListenerMappedLocalAddress(insTlsChannelListener *lsn);
/* Alerted when a connection may be pending: call Listen until null. */
void insTlsChannelListenerListenAddAlertable(insTlsChannelListener *lsn, pbAlertable *alertable);
void insTlsChannelListenerListenDelAlertable(insTlsChannelListener *lsn, pbAlertable *alertable);

/* The next pending connection as a new proposal; null when none is pending or the listener failed. */
insTlsChannelProposal *insTlsChannelListenerListen(insTlsChannelListener *lsn);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS_TLS_CHANNEL_LISTENER, insTlsChannelListener, insTlsChannelListener);
