/* The map stack steps of TCP channels and listeners, one template for both. */
#pragma once

#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

struct inTcpChannelPeer;
struct inTcpChannelListenerPeer;
typedef struct inMapStack inMapStack;

namespace in {

void tcpChannelMapStackTraceCompleteAnchor(inMapStack *mapStack, trAnchor *anchor);

/* Replaces *peer by the map stack's wrapping of it; false after the notable trace of the step that
   failed (noPeerText: the map stack has no peer; noWrapText: its peer gave none). */
bool tcpChannelTryMapPeer(inMapStack *mapStack, struct inTcpChannelPeer **peer, trStream *stream,
                          const char *noPeerText, const char *noWrapText);
bool tcpChannelListenerTryMapPeer(inMapStack *mapStack, struct inTcpChannelListenerPeer **peer, trStream *stream,
                                  const char *noPeerText, const char *noWrapText);

}  // namespace in
