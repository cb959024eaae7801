/* inMapStack: gives the channels made with it address mapping through the peer of the mapping
   backend it follows. Until the mapping backends land a map stack never has a peer, so creation of
   a channel with one fails. */
#pragma once

#include "in/map/in_map_stack_peer.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct inMapStack inMapStack;

/* The current peer (a new reference), or null while the backend has given none. */
struct inMapStackPeer *inMapStackPeer(inMapStack *mapStack);
void inMapStackTraceCompleteAnchor(inMapStack *mapStack, trAnchor *anchor);

/* A map stack that follows nothing, for the channel tests until map stacks are configured objects. */
inMapStack *in___MapStackCreatePeerless(trAnchor *optionalAnchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_MAP_STACK, inMapStack, inMapStack)
