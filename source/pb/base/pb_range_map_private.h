/* The internal functions of pb_range_map.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_range_map.h"

PB_EXTERN_C_BEGIN

pbObj *pb___RangeMapObjAt(pbRangeMap *map, PB_INT idx, PB_INT *startingKey, PB_INT *endingKey);

/* Index of the range that holds key, or -1. */
PB_INT pb___RangeMapFindKey(pbRangeMap *map, PB_INT key);

PB_EXTERN_C_END
