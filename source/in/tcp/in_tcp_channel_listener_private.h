/* The internal functions of in_tcp_channel_listener.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "in/tcp/in_tcp_channel_listener.h"

PB_EXTERN_C_BEGIN

/* Over a given peer (port -1 and no flags then) or a new socket listener. */
inTcpChannelListener *in___TcpChannelListenerTryCreate(inStack *stack, inQosStack *optionalQosStack,
                                                       inMapStack *optionalMapStack, inFilter *optionalFilter,
                                                       PB_INT optionalLocalPort, PB_INT flags,
                                                       struct inTcpChannelListenerPeer *optionalPeer,
                                                       trAnchor *optionalAnchor);

PB_EXTERN_C_END
