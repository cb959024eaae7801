/* TCP port mappings: the checks of their own operations; what both kinds share is in
   in_map_static_port_mapping_private.h. */
#include "in/map_static/in_map_static_tcp_port_mapping.h"

#include "in/in_private.h"
#include "in/map_static/in_map_static_port_mapping_private.h"

struct inMapStaticTcpPortMapping : in::mapstatic::MappingFields {};

PB_TYPE_DEFINE(in, IN_MAP_STATIC_TCP_PORT_MAPPING, inMapStaticTcpPortMapping, inMapStaticTcpPortMapping,
               in::mapstatic::mappingFree, nullptr, in::mapstatic::mappingToString);

extern "C" {

inMapStaticTcpPortMapping *inMapStaticTcpPortMappingCreate(inTcpPortRange *portRange)
{
    PB_ASSERT(portRange);
    inMapStaticTcpPortMapping *mapping = inMapStaticTcpPortMappingCreateObj();
    mapping->portRange = inTcpPortRangeObj(inTcpPortRangeRetain(portRange));
    return mapping;
}

inMapStaticTcpPortMapping *inMapStaticTcpPortMappingCreateFrom(inMapStaticTcpPortMapping *source)
{
    PB_ASSERT(source);
    inMapStaticTcpPortMapping *mapping = inMapStaticTcpPortMappingCreate(inTcpPortRangeFrom(source->portRange));
    mapping->offset = source->offset;
    return mapping;
}

inTcpPortRange *inMapStaticTcpPortMappingPortRange(inMapStaticTcpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    return inTcpPortRangeRetain(inTcpPortRangeFrom(mapping->portRange));
}

void inMapStaticTcpPortMappingSetPortRange(inMapStaticTcpPortMapping **mapping, inTcpPortRange *portRange)
{
    PB_ASSERT(portRange);
    pb::replace(&in::editable(mapping, inMapStaticTcpPortMappingCreateFrom)->portRange,
                inTcpPortRangeObj(inTcpPortRangeRetain(portRange)));
}

PB_INT inMapStaticTcpPortMappingOffset(inMapStaticTcpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    return mapping->offset;
}

void inMapStaticTcpPortMappingSetOffset(inMapStaticTcpPortMapping **mapping, PB_INT offset)
{
    PB_ASSERT(offset == 0 || IN_TCP_PORT_OK( pbIntAbsSaturating( offset ) ));
    in::editable(mapping, inMapStaticTcpPortMappingCreateFrom)->offset = offset;
}

pbStore *inMapStaticTcpPortMappingStore(inMapStaticTcpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    return in::mapstatic::mappingStore(mapping, inTcpPortRangeStore(inTcpPortRangeFrom(mapping->portRange)));
}

inMapStaticTcpPortMapping *inMapStaticTcpPortMappingTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto rangeStore = pb::adopt(pbStoreStoreCstr(store, "portRange", -1));
    if (!rangeStore) return nullptr;
    auto range = pb::adopt(inTcpPortRangeTryRestore(rangeStore.get()));
    if (!range) return nullptr;
    inMapStaticTcpPortMapping *mapping = inMapStaticTcpPortMappingCreate(range.get());
    mapping->offset = in::mapstatic::restoredOffset(store);
    return mapping;
}

}  // extern "C"
