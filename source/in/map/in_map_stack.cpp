/* Stand-in map stack until the mapping backends land: it never has a peer. */
#include "in/map/in_map_stack.h"

#include "in/in_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"

struct inMapStack {
    pbObj obj;
    trStream *trace;
};

namespace {

void mapStackFree(pbObj *obj) { pb::replace(&inMapStackFrom(obj)->trace, nullptr); }

}  // namespace

PB_TYPE_DEFINE(in, IN_MAP_STACK, inMapStack, inMapStack, mapStackFree, nullptr, nullptr)

extern "C" {

inMapStack *in___MapStackCreatePeerless(trAnchor *optionalAnchor)
{
    inMapStack *mapStack = inMapStackCreateObj();
    mapStack->trace = trStreamCreateCstr("IN_MAP_STACK", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, mapStack->trace);
    return mapStack;
}

struct inMapStackPeer *inMapStackPeer(inMapStack *mapStack)
{
    PB_ASSERT(mapStack);
    return nullptr;
}

void inMapStackTraceCompleteAnchor(inMapStack *mapStack, trAnchor *anchor)
{
    PB_ASSERT(mapStack);
    trAnchorComplete(anchor, mapStack->trace);
}

}  // extern "C"
