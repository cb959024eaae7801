/* The object layout of pb_region.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_region.h"

PB_EXTERN_C_BEGIN

typedef struct pbRegion {
    pbObj obj;
    pb___Lock lock;
    int32_t entered;
    /* The holding thread, so that a second entry by the same thread aborts instead of hanging. */
    pthread_t owner;
} pbRegion;

PB_EXTERN_C_END
