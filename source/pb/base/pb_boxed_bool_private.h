/* The object layout of pb_boxed_bool.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_boxed_bool.h"

PB_EXTERN_C_BEGIN

typedef struct pbBoxedBool {
    pbObj obj;
    int32_t value;
} pbBoxedBool;

PB_EXTERN_C_END
