/* The object layout of pb_priority_map.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_priority_map.h"

PB_EXTERN_C_BEGIN

/* The two indexes: entry -> object in map order, and object -> entry. */
struct pbPriorityMap {
    pbObj obj;
    pbDict *orderedIndex;
    pbDict *objectIndex;
};

PB_EXTERN_C_END
