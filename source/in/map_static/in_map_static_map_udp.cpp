/* The UDP static map handle: forwards to the shared implementation; its last release halts it. */
#include "in/map_static/in_map_static_map_udp.h"

#include "in/in_private.h"
#include "pb/runtime/pb_closure.h"
#include "in/map_static/in_map_static_map_private.h"

// Gives the shared resolution a UDP face: addresses go in and come out as inUdpAddress, while
// state, signalling and result live in the implementation. Creation must store the implementation
// before any other call can work, since each of them fetches it from the handle. Freeing the
// handle ends its hold on the resolution through the closure.
struct inMapStaticMapUdp {
    pbObj obj;
    // Carries the halt function given at creation along with the implementation, so no other code
    // here may halt it.
    pb::Closure<in___MapStaticMapImp> imp;
};

namespace {

in___MapStaticMapImp *mapStaticUdpImp(inMapStaticMapUdp *map)
{
    PB_ASSERT(map);
    return map->imp.get();
}

}  // namespace

PB_TYPE_DEFINE(in, IN_MAP_STATIC_MAP_UDP, inMapStaticMapUdp, inMapStaticMapUdp,
               pb::closureFree<&inMapStaticMapUdp::imp>, nullptr, nullptr);

extern "C" {

inMapStaticMapUdp *inMapStaticMapUdpCreate(inMapStaticStack *stack, inStack *ipStack, inUdpAddress *localAddress,
                                           trAnchor *optionalAnchor)
{
    PB_ASSERT(localAddress);
    auto map = pb::adopt(inMapStaticMapUdpCreateObj());
    // The null is the TCP slot and the local address goes in the UDP slot; swapping them would
    // start a TCP resolution. The resolution may already be over when this returns.
    map->imp.adopt(in___MapStaticMapImpCreate(stack, ipStack, nullptr, localAddress, optionalAnchor),
                   in___MapStaticMapImpHalt);
    return map.release();
}

void inMapStaticMapUdpTraceCompleteAnchor(inMapStaticMapUdp *map, trAnchor *anchor)
{
    in___MapStaticMapImpTraceCompleteAnchor(mapStaticUdpImp(map), anchor);
}

inMapStaticStack *inMapStaticMapUdpStack(inMapStaticMapUdp *map)
{
    return in___MapStaticMapImpStack(mapStaticUdpImp(map));
}

inStack *inMapStaticMapUdpInStack(inMapStaticMapUdp *map) { return in___MapStaticMapImpInStack(mapStaticUdpImp(map)); }

inUdpAddress *inMapStaticMapUdpLocalAddress(inMapStaticMapUdp *map)
{
    return in___MapStaticMapImpLocalUdpAddress(mapStaticUdpImp(map));
}

PB_BOOL inMapStaticMapUdpEnd(inMapStaticMapUdp *map) { return in___MapStaticMapImpEnd(mapStaticUdpImp(map)); }

void inMapStaticMapUdpEndAddSignalable(inMapStaticMapUdp *map, pbSignalable *signalable)
{
    in___MapStaticMapImpEndAddSignalable(mapStaticUdpImp(map), signalable);
}

void inMapStaticMapUdpEndDelSignalable(inMapStaticMapUdp *map, pbSignalable *signalable)
{
    in___MapStaticMapImpEndDelSignalable(mapStaticUdpImp(map), signalable);
}

PB_INT inMapStaticMapUdpResult(inMapStaticMapUdp *map) { return in___MapStaticMapImpResult(mapStaticUdpImp(map)); }

PB_BOOL inMapStaticMapUdpHasResult(inMapStaticMapUdp *map)
{
    // Tells whether the map has ended, not whether it succeeded: ERROR_PORT (4) is true as well,
    // as -1 is the one value outside the result range.
    return PB_BOOL_FROM(in___MapStaticMapImpResult(mapStaticUdpImp(map)) != -1);
}

inUdpAddress *inMapStaticMapUdpMappedLocalAddress(inMapStaticMapUdp *map)
{
    return in___MapStaticMapImpMappedLocalUdpAddress(mapStaticUdpImp(map));
}

PB_BOOL inMapStaticMapUdpHasMappedLocalAddress(inMapStaticMapUdp *map)
{
    // Owns the returned reference just long enough to test it, so asking repeatedly does not pile
    // up references.
    auto mapped = pb::adopt(in___MapStaticMapImpMappedLocalUdpAddress(mapStaticUdpImp(map)));
    return PB_BOOL_FROM(mapped);
}

}  // extern "C"
