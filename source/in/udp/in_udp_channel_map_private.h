/* The internal functions of in_udp_channel_map.h, shared by the library's own files and its tests only. */
#pragma once

#include "in/udp/in_udp_channel_map.h"

PB_EXTERN_C_BEGIN

/* The map stack's wrapper around peer (a new reference), or null with the notable text written to
   trace. */
PB___HIDDEN struct inUdpChannelPeer *in___UdpChannelMapTryWrapPeer(inMapStack *mapStack,
                                                                   struct inUdpChannelPeer *peer, trStream *trace);

/* Completes the anchor with the map stack's stream. */
PB___HIDDEN void in___UdpChannelMapTraceCompleteAnchor(inMapStack *mapStack, trAnchor *anchor);

PB_EXTERN_C_END
