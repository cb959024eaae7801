/* What the TCP and UDP port mappings share: a port range and an offset, with the same text and
   store form. Each type's file defines its struct on these fields and keeps its own checks. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"

namespace in::mapstatic {

struct MappingFields {
    pbObj obj;
    pbObj *portRange;
    PB_INT offset;
};

inline bool offsetOk(PB_INT offset)
{
    const PB_INT magnitude = pbIntAbsSaturating(offset);
    return offset == 0 || (magnitude >= 1 && magnitude <= 65535);
}

inline void mappingFree(pbObj *obj) { pb::replace(&reinterpret_cast<MappingFields *>(obj)->portRange, nullptr); }

inline pbString *mappingToString(pbObj *obj)
{
    auto *f = reinterpret_cast<MappingFields *>(obj);
    return pbStringCreateFromFormatCstr("%o, offset=%i", -1, f->portRange, f->offset);
}

/* Adopts the range's store. */
inline pbStore *mappingStore(MappingFields *f, pbStore *rangeStore)
{
    auto range = pb::adopt(rangeStore);
    pbStore *store = pbStoreCreate();
    pbStoreSetStoreCstr(&store, "portRange", -1, range.get());
    pbStoreSetValueIntCstr(&store, "offset", -1, f->offset);
    return store;
}

/* A valid "offset" of a mapping store, else 0. */
inline PB_INT restoredOffset(pbStore *store)
{
    PB_INT offset = 0;
    if (!pbStoreValueIntCstr(store, &offset, "offset", -1) || !offsetOk(offset)) return 0;
    return offset;
}

/* The port a mapping with this offset moves port to: the ports 1 to 65535 form a ring. */
inline PB_INT shiftPort(PB_INT port, PB_INT offset)
{
    const PB_INT forward = offset >= 0 ? offset : offset + 65535;
    return (port - 1 + forward) % 65535 + 1;
}

}  // namespace in::mapstatic
