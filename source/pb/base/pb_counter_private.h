/* The object layout of pb_counter.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_counter.h"

PB_EXTERN_C_BEGIN

typedef struct pbCounter {
    pbObj obj;
    pbMonitor *monitor;
    pbBarrier *barrier;
    PB_INT value;
} pbCounter;

PB_EXTERN_C_END
