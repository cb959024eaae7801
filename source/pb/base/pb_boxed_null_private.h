/* The object layout of pb_boxed_null.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_boxed_null.h"

PB_EXTERN_C_BEGIN

typedef struct pbBoxedNull {
    pbObj obj;
} pbBoxedNull;

PB_EXTERN_C_END
