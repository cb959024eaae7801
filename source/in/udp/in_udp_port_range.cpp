/* UDP port ranges: the checks of their own operations; what both ranges share is in
   in_port_range_private.h. */
#include "in/udp/in_udp_port_range.h"

#include "in/base/in_port_range_private.h"
#include "in/in_private.h"

// Adds the UDP checks to the shared range fields and leaves comparing, printing and storing to
// in::portrange. Creating, copying and restoring all go through inUdpPortRangeCreate, so its two
// checks hold for each new range, and each setter repeats the one for the field it changes.
struct inUdpPortRange : in::portrange::Fields {};

PB_TYPE_DEFINE(in, IN_UDP_PORT_RANGE, inUdpPortRange, inUdpPortRange, nullptr, in::portrange::compare,
               in::portrange::toString);

extern "C" {

inUdpPortRange *inUdpPortRangeCreate(PB_INT firstPort, PB_INT count)
{
    PB_ASSERT(IN_UDP_PORT_OK( firstPort ));
    // Each number is checked by itself: first port 65000 with count 1000 passes, though its last
    // port would be 65999. A count of 0 is an empty range.
    PB_ASSERT(count >= 0 && count <= 65535);
    inUdpPortRange *range = inUdpPortRangeCreateObj();
    range->firstPort = firstPort;
    range->count = count;
    return range;
}

inUdpPortRange *inUdpPortRangeCreateFrom(inUdpPortRange *source)
{
    PB_ASSERT(source);
    return inUdpPortRangeCreate(source->firstPort, source->count);
}

pbStore *inUdpPortRangeStore(inUdpPortRange *range)
{
    PB_ASSERT(range);
    return in::portrange::store(range);
}

inUdpPortRange *inUdpPortRangeTryRestore(pbStore *store)
{
    PB_INT firstPort = 0, count = 0;
    if (!in::portrange::restore(store, &firstPort, &count)) return nullptr;
    // restore has turned down bad stored values by now, so they give null rather than trip the
    // asserts in inUdpPortRangeCreate.
    return inUdpPortRangeCreate(firstPort, count);
}

PB_INT inUdpPortRangeFirstPort(inUdpPortRange *range)
{
    PB_ASSERT(range);
    return range->firstPort;
}

PB_INT inUdpPortRangeCount(inUdpPortRange *range)
{
    PB_ASSERT(range);
    return range->count;
}

void inUdpPortRangeSetFirstPort(inUdpPortRange **range, PB_INT firstPort)
{
    PB_ASSERT(IN_UDP_PORT_OK( firstPort ));
    in::editable(range, inUdpPortRangeCreateFrom)->firstPort = firstPort;
}

void inUdpPortRangeSetCount(inUdpPortRange **range, PB_INT count)
{
    PB_ASSERT(count >= 0 && count <= 65535);
    in::editable(range, inUdpPortRangeCreateFrom)->count = count;
}

}  // extern "C"
