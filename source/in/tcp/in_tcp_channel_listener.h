/* inTcpChannelListener: a listening TCP port of an IP stack. Listen hands out each pending
   connection the filter accepts as a proposal and closes the ones it refuses; the stack's blacklist
   is not consulted. A second road makes an RTP/RTCP pair on consecutive ports. */
#pragma once

#include "in/tcp/in_tcp_channel_listener_peer.h"
#include "in/tcp/in_tcp_channel_proposal.h"

PB_EXTERN_C_BEGIN

typedef struct inTcpChannelListener inTcpChannelListener;

/* optionalLocalPort -1 (any, or the stack's port range) or 1..65535. Null after a notable trace. */
inTcpChannelListener *inTcpChannelListenerTryCreate(inStack *stack, inQosStack *optionalQosStack,
                                                    inMapStack *optionalMapStack, inFilter *optionalFilter,
                                                    PB_INT optionalLocalPort, PB_INT flags,
                                                    trAnchor *optionalAnchor);
/* Both variables cleared first; on success RTP on an even port p and RTCP on p + 1. */
PB_BOOL inTcpChannelListenerTryCreateRtpRtcp(inTcpChannelListener **rtp, inTcpChannelListener **rtcp,
                                             inStack *stack, inQosStack *optionalQosStack,
                                             inMapStack *optionalMapStack, inFilter *optionalFilter, PB_INT flags,
                                             trAnchor *optionalAnchor);

void inTcpChannelListenerTraceCompleteAnchor(inTcpChannelListener *lsn, trAnchor *anchor);
inStack *inTcpChannelListenerStack(inTcpChannelListener *lsn);
inQosStack *inTcpChannelListenerQosStack(inTcpChannelListener *lsn);
PB_BOOL inTcpChannelListenerHasQosStack(inTcpChannelListener *lsn);
inMapStack *inTcpChannelListenerMapStack(inTcpChannelListener *lsn);
PB_BOOL inTcpChannelListenerHasMapStack(inTcpChannelListener *lsn);
inFilter *inTcpChannelListenerFilter(inTcpChannelListener *lsn);
PB_BOOL inTcpChannelListenerHasFilter(inTcpChannelListener *lsn);
struct inTcpChannelListenerPeer *inTcpChannelListenerPeer(inTcpChannelListener *lsn);
inTcpAddress *inTcpChannelListenerLocalAddress(inTcpChannelListener *lsn);
PB_INT inTcpChannelListenerFlags(inTcpChannelListener *lsn);

PB_BOOL inTcpChannelListenerError(inTcpChannelListener *lsn);
void inTcpChannelListenerErrorAddSignalable(inTcpChannelListener *lsn, pbSignalable *signalable);
void inTcpChannelListenerErrorDelSignalable(inTcpChannelListener *lsn, pbSignalable *signalable);
PB_BOOL inTcpChannelListenerMapped(inTcpChannelListener *lsn);
void inTcpChannelListenerMappedAddSignalable(inTcpChannelListener *lsn, pbSignalable *signalable);
void inTcpChannelListenerMappedDelSignalable(inTcpChannelListener *lsn, pbSignalable *signalable);
inTcpAddress *inTcpChannelListenerMappedLocalAddress(inTcpChannelListener *lsn);
void inTcpChannelListenerListenAddAlertable(inTcpChannelListener *lsn, pbAlertable *alertable);
void inTcpChannelListenerListenDelAlertable(inTcpChannelListener *lsn, pbAlertable *alertable);

/* The next pending connection the filter accepts, or null when none is pending or the listener
   failed. Call it until null after each listen alert. */
inTcpChannelProposal *inTcpChannelListenerListen(inTcpChannelListener *lsn);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_TCP_CHANNEL_LISTENER, inTcpChannelListener, inTcpChannelListener);
