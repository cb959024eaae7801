/* A map stack's wrapping of a UDP channel peer. */
#pragma once

#include "in/udp/in_udp_channel_peer.h"
#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

typedef struct inMapStack inMapStack;

/* The map stack's wrapper around peer (a new reference), or null with the notable text written to
   trace. */
PB___HIDDEN struct inUdpChannelPeer *in___UdpChannelMapTryWrapPeer(inMapStack *mapStack,
                                                                   struct inUdpChannelPeer *peer, trStream *trace);

/* Completes the anchor with the map stack's stream. */
PB___HIDDEN void in___UdpChannelMapTraceCompleteAnchor(inMapStack *mapStack, trAnchor *anchor);

PB_EXTERN_C_END
