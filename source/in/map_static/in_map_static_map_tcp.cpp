/* The TCP static map handle: forwards to the shared implementation; its last release halts it. */
#include "in/map_static/in_map_static_map_tcp.h"

#include "in/in_private.h"
#include "pb/runtime/pb_closure.h"
#include "in/map_static/in_map_static_map_private.h"

// Wraps one resolution in a reference-counted object that deals only in TCP addresses. Creation
// starts the resolution and stores it in the handle together with its halt function; the other
// calls check the handle, fetch the implementation and pass the request on. The handle keeps no
// result of its own, so each query reads the implementation's current state.
struct inMapStaticMapTcp {
    pbObj obj;
    // Sole owner of the implementation's halt, which may run only once; closureFree triggers it
    // when the handle is freed.
    pb::Closure<in___MapStaticMapImp> imp;
};

namespace {

in___MapStaticMapImp *mapStaticTcpImp(inMapStaticMapTcp *map)
{
    PB_ASSERT(map);
    return map->imp.get();
}

}  // namespace

PB_TYPE_DEFINE(in, IN_MAP_STATIC_MAP_TCP, inMapStaticMapTcp, inMapStaticMapTcp,
               pb::closureFree<&inMapStaticMapTcp::imp>, nullptr, nullptr);

extern "C" {

inMapStaticMapTcp *inMapStaticMapTcpCreate(inMapStaticStack *stack, inStack *ipStack, inTcpAddress *localAddress,
                                           trAnchor *optionalAnchor)
{
    PB_ASSERT(localAddress);
    auto map = pb::adopt(inMapStaticMapTcpCreateObj());
    // Fills the TCP slot and leaves the UDP slot null, as exactly one may be given. The first step
    // runs inside this call, so the map may already have ended when the handle is returned.
    map->imp.adopt(in___MapStaticMapImpCreate(stack, ipStack, localAddress, nullptr, optionalAnchor),
                   in___MapStaticMapImpHalt);
    return map.release();
}

void inMapStaticMapTcpTraceCompleteAnchor(inMapStaticMapTcp *map, trAnchor *anchor)
{
    in___MapStaticMapImpTraceCompleteAnchor(mapStaticTcpImp(map), anchor);
}

inMapStaticStack *inMapStaticMapTcpStack(inMapStaticMapTcp *map)
{
    return in___MapStaticMapImpStack(mapStaticTcpImp(map));
}

inStack *inMapStaticMapTcpInStack(inMapStaticMapTcp *map) { return in___MapStaticMapImpInStack(mapStaticTcpImp(map)); }

inTcpAddress *inMapStaticMapTcpLocalAddress(inMapStaticMapTcp *map)
{
    return in___MapStaticMapImpLocalTcpAddress(mapStaticTcpImp(map));
}

PB_BOOL inMapStaticMapTcpEnd(inMapStaticMapTcp *map) { return in___MapStaticMapImpEnd(mapStaticTcpImp(map)); }

void inMapStaticMapTcpEndAddSignalable(inMapStaticMapTcp *map, pbSignalable *signalable)
{
    in___MapStaticMapImpEndAddSignalable(mapStaticTcpImp(map), signalable);
}

void inMapStaticMapTcpEndDelSignalable(inMapStaticMapTcp *map, pbSignalable *signalable)
{
    in___MapStaticMapImpEndDelSignalable(mapStaticTcpImp(map), signalable);
}

PB_INT inMapStaticMapTcpResult(inMapStaticMapTcp *map) { return in___MapStaticMapImpResult(mapStaticTcpImp(map)); }

PB_BOOL inMapStaticMapTcpHasResult(inMapStaticMapTcp *map)
{
    // Failures count as results too: ERROR_DNS (2) gives true, and only -1, before the end, gives
    // false.
    return PB_BOOL_FROM(in___MapStaticMapImpResult(mapStaticTcpImp(map)) != -1);
}

inTcpAddress *inMapStaticMapTcpMappedLocalAddress(inMapStaticMapTcp *map)
{
    return in___MapStaticMapImpMappedLocalTcpAddress(mapStaticTcpImp(map));
}

PB_BOOL inMapStaticMapTcpHasMappedLocalAddress(inMapStaticMapTcp *map)
{
    // The getter hands over a reference, which adopt drops on return; a bare null test would leak
    // it.
    auto mapped = pb::adopt(in___MapStaticMapImpMappedLocalTcpAddress(mapStaticTcpImp(map)));
    return PB_BOOL_FROM(mapped);
}

}  // extern "C"
