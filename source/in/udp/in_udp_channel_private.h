/* The internal functions of in_udp_channel.h, shared by the library's own files and its tests only. */
#pragma once

#include "in/udp/in_udp_channel.h"

PB_EXTERN_C_BEGIN

/* With a peer: optionalLocalPort IN_UDP_PORT_INVALID and flags IN_UDP_FLAGS_NONE. */
inUdpChannel *in___UdpChannelTryCreate(inStack *stack, inQosStack *optionalQosStack, inMapStack *optionalMapStack,
                                       inFilter *optionalFilter, PB_INT optionalLocalPort, PB_INT flags,
                                       struct inUdpChannelPeer *optionalPeer, trAnchor *optionalAnchor);

PB_EXTERN_C_END
