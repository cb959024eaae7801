/* UDP port mappings: the checks of their own operations; what both kinds share is in
   in_map_static_port_mapping_private.h. */
#include "in/map_static/in_map_static_udp_port_mapping.h"

#include "in/in_private.h"
#include "in/map_static/in_map_static_port_mapping_private.h"

struct inMapStaticUdpPortMapping : in::mapstatic::MappingFields {};

PB_TYPE_DEFINE(in, IN_MAP_STATIC_UDP_PORT_MAPPING, inMapStaticUdpPortMapping, inMapStaticUdpPortMapping,
               in::mapstatic::mappingFree, nullptr, in::mapstatic::mappingToString);

extern "C" {

inMapStaticUdpPortMapping *inMapStaticUdpPortMappingCreate(inUdpPortRange *portRange)
{
    PB_ASSERT(portRange);
    inMapStaticUdpPortMapping *mapping = inMapStaticUdpPortMappingCreateObj();
    mapping->portRange = inUdpPortRangeObj(inUdpPortRangeRetain(portRange));
    return mapping;
}

inMapStaticUdpPortMapping *inMapStaticUdpPortMappingCreateFrom(inMapStaticUdpPortMapping *source)
{
    PB_ASSERT(source);
    inMapStaticUdpPortMapping *mapping = inMapStaticUdpPortMappingCreate(inUdpPortRangeFrom(source->portRange));
    mapping->offset = source->offset;
    return mapping;
}

inUdpPortRange *inMapStaticUdpPortMappingPortRange(inMapStaticUdpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    return inUdpPortRangeRetain(inUdpPortRangeFrom(mapping->portRange));
}

void inMapStaticUdpPortMappingSetPortRange(inMapStaticUdpPortMapping **mapping, inUdpPortRange *portRange)
{
    PB_ASSERT(portRange);
    pb::replace(&in::editable(mapping, inMapStaticUdpPortMappingCreateFrom)->portRange,
                inUdpPortRangeObj(inUdpPortRangeRetain(portRange)));
}

PB_INT inMapStaticUdpPortMappingOffset(inMapStaticUdpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    return mapping->offset;
}

void inMapStaticUdpPortMappingSetOffset(inMapStaticUdpPortMapping **mapping, PB_INT offset)
{
    PB_ASSERT(offset == 0 || IN_UDP_PORT_OK( pbIntAbsSaturating( offset ) ));
    in::editable(mapping, inMapStaticUdpPortMappingCreateFrom)->offset = offset;
}

pbStore *inMapStaticUdpPortMappingStore(inMapStaticUdpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    return in::mapstatic::mappingStore(mapping, inUdpPortRangeStore(inUdpPortRangeFrom(mapping->portRange)));
}

inMapStaticUdpPortMapping *inMapStaticUdpPortMappingTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto rangeStore = pb::adopt(pbStoreStoreCstr(store, "portRange", -1));
    if (!rangeStore) return nullptr;
    auto range = pb::adopt(inUdpPortRangeTryRestore(rangeStore.get()));
    if (!range) return nullptr;
    inMapStaticUdpPortMapping *mapping = inMapStaticUdpPortMappingCreate(range.get());
    mapping->offset = in::mapstatic::restoredOffset(store);
    return mapping;
}

}  // extern "C"
