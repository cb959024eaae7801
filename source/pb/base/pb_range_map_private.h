/* The internal functions and object layout of pb_range_map.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/base/pb_range_map.h"

PB_EXTERN_C_BEGIN

pbObj *pb___RangeMapObjAt(pbRangeMap *map, PB_INT idx, PB_INT *startingKey, PB_INT *endingKey);

/* Index of the range that holds key, or -1. */
PB_INT pb___RangeMapFindKey(pbRangeMap *map, PB_INT key);

struct pbRangeMap {
    pbObj obj;
    PB_BOOL autoCollapse;
    PB_INT alloc;
    PB_INT length;
    pb___RangeMapEntry *entries;
};

PB_EXTERN_C_END
