/* What the TCP and UDP port ranges share: both are a first port 1..65535 and a count 0..65535 with
   the same order, text and store form. Each type's file defines its struct with these fields and
   keeps its own assertions. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"

namespace in::portrange {

struct Fields {
    pbObj obj;
    PB_INT firstPort;
    PB_INT count;
};

inline bool firstPortOk(PB_INT port) { return port >= 1 && port <= 65535; }
inline bool countOk(PB_INT count) { return count >= 0 && count <= 65535; }

inline PB_INT compare(pbObj *objA, pbObj *objB)
{
    auto *a = reinterpret_cast<Fields *>(objA), *b = reinterpret_cast<Fields *>(objB);
    if (a->firstPort != b->firstPort) return a->firstPort < b->firstPort ? -1 : 1;
    return a->count < b->count ? -1 : a->count > b->count ? 1 : 0;
}

inline pbString *toString(pbObj *obj)
{
    auto *f = reinterpret_cast<Fields *>(obj);
    return pbStringCreateFromFormatCstr("firstPort=%i, count=%i", -1, f->firstPort, f->count);
}

inline pbStore *store(Fields *f)
{
    auto result = pb::adopt(pbStoreCreate());
    pbStoreSetValueIntCstr(result.ptr(), "firstPort", -1, f->firstPort);
    pbStoreSetValueIntCstr(result.ptr(), "count", -1, f->count);
    return result.release();
}

/* Both integers of a store, when both are in range. */
inline bool restore(pbStore *store, PB_INT *firstPort, PB_INT *count)
{
    PB_ASSERT(store);
    PB_INT first = 0, n = 0;
    if (!pbStoreValueIntCstr(store, &first, "firstPort", -1) || !firstPortOk(first)) return false;
    if (!pbStoreValueIntCstr(store, &n, "count", -1) || !countOk(n)) return false;
    *firstPort = first;
    *count = n;
    return true;
}

}  // namespace in::portrange
