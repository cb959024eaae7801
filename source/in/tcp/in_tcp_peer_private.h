/* What the three TCP peer types share: the dispatch of one table function with the closure. */
#pragma once

#include "pb/sys/pb_abort.h"

/* The body of a dispatch operation whose peer parameter is "peer": the function's result, unchanged. */
#define IN___TCP_PEER_CALL(field, ...) \
    PB_ASSERT(peer);                   \
    return peer->field(peer->closure __VA_OPT__(, ) __VA_ARGS__)

/* The free function of a peer type: halt once, then the closure goes. */
#define IN___TCP_PEER_FREE(Type, name)              \
    void name(pbObj *obj)                           \
    {                                               \
        auto *peer = (Type *)obj;                   \
        if (peer->haltFunc) peer->haltFunc(peer->closure); \
        if (peer->closure) pbObjRelease(peer->closure);    \
    }
