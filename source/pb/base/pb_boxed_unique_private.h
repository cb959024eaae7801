/* The object layout of pb_boxed_unique.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_boxed_unique.h"

PB_EXTERN_C_BEGIN

typedef struct pbBoxedUnique {
    pbObj obj;
} pbBoxedUnique;

PB_EXTERN_C_END
