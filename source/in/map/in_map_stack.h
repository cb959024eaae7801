/* inMapStack: gives the channels made with it address mapping through the peer of the mapping
   backend it follows. While it has no peer, creation of a channel with it fails. */
#pragma once

#include "in/map/in_map_options.h"
#include "in/map/in_map_stack_peer.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct inMapStack inMapStack;

/* Runs its first pass inside the call: the peer is in place on return when the backend object
   exists and its sort has a mapping backend. */
inMapStack *inMapStackCreate(inMapOptions *options, trAnchor *optionalAnchor);
inMapOptions *inMapStackOptions(inMapStack *mapStack);
/* Every call counts as a change, even with equal contents. */
void inMapStackSetOptions(inMapStack *mapStack, inMapOptions *options);

/* The current peer (a new reference), or null while the backend has given none. */
struct inMapStackPeer *inMapStackPeer(inMapStack *mapStack);
PB_BOOL inMapStackHasPeer(inMapStack *mapStack);
/* On the one-shot signal fired when the peer changes. */
void inMapStackPeerAddSignalable(inMapStack *mapStack, pbSignalable *signalable);
void inMapStackPeerDelSignalable(inMapStack *mapStack, pbSignalable *signalable);
void inMapStackTraceCompleteAnchor(inMapStack *mapStack, trAnchor *anchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_MAP_STACK, inMapStack, inMapStack);
