/* The object layout of pb_boxed_int.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_boxed_int.h"

PB_EXTERN_C_BEGIN

typedef struct pbBoxedInt {
    pbObj obj;
    PB_INT value;
} pbBoxedInt;

PB_EXTERN_C_END
