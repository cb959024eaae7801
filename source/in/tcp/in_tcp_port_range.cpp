/* TCP port ranges: the checks of their own operations; what both ranges share is in
   in_port_range_private.h. */
#include "in/tcp/in_tcp_port_range.h"

#include "in/base/in_port_range_private.h"
#include "in/in_private.h"

// Holds a first port and a count, with comparison, text and store form taken from shared port
// range code. Creation, copying and restoring all end in inTcpPortRangeCreate, which checks both
// numbers. The setters repeat the check for the one number they change, then write to a private
// copy if the object is shared.
struct inTcpPortRange : in::portrange::Fields {};

PB_TYPE_DEFINE(in, IN_TCP_PORT_RANGE, inTcpPortRange, inTcpPortRange, nullptr, in::portrange::compare,
               in::portrange::toString);

extern "C" {

inTcpPortRange *inTcpPortRangeCreate(PB_INT firstPort, PB_INT count)
{
    PB_ASSERT(IN_TCP_PORT_OK( firstPort ));
    // Each number is checked alone: 60000 with a count of 10000 passes, although the last port
    // would be 69999. A count of 0 is an empty range.
    PB_ASSERT(count >= 0 && count <= 65535);
    inTcpPortRange *range = inTcpPortRangeCreateObj();
    range->firstPort = firstPort;
    range->count = count;
    return range;
}

inTcpPortRange *inTcpPortRangeCreateFrom(inTcpPortRange *source)
{
    PB_ASSERT(source);
    return inTcpPortRangeCreate(source->firstPort, source->count);
}

pbStore *inTcpPortRangeStore(inTcpPortRange *range)
{
    PB_ASSERT(range);
    return in::portrange::store(range);
}

inTcpPortRange *inTcpPortRangeTryRestore(pbStore *store)
{
    PB_INT firstPort = 0, count = 0;
    // Bad stored numbers have to be turned away here, since the create function would assert on
    // them instead of giving null.
    if (!in::portrange::restore(store, &firstPort, &count)) return nullptr;
    return inTcpPortRangeCreate(firstPort, count);
}

PB_INT inTcpPortRangeFirstPort(inTcpPortRange *range)
{
    PB_ASSERT(range);
    return range->firstPort;
}

PB_INT inTcpPortRangeCount(inTcpPortRange *range)
{
    PB_ASSERT(range);
    return range->count;
}

void inTcpPortRangeSetFirstPort(inTcpPortRange **range, PB_INT firstPort)
{
    PB_ASSERT(IN_TCP_PORT_OK( firstPort ));
    in::editable(range, inTcpPortRangeCreateFrom)->firstPort = firstPort;
}

void inTcpPortRangeSetCount(inTcpPortRange **range, PB_INT count)
{
    PB_ASSERT(count >= 0 && count <= 65535);
    in::editable(range, inTcpPortRangeCreateFrom)->count = count;
}

}  // extern "C"
