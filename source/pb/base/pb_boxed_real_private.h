/* The object layout of pb_boxed_real.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_boxed_real.h"

PB_EXTERN_C_BEGIN

typedef struct pbBoxedReal {
    pbObj obj;
    PB_REAL value;
} pbBoxedReal;

PB_EXTERN_C_END
