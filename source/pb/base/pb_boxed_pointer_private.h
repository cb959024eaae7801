/* The object layout of a boxed pointer, for the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_boxed_pointer_internal.h"

PB_EXTERN_C_BEGIN

struct pb___BoxedPointer {
    pbObj obj;
    void *pointer;
    pb___BoxedPointerFreeFunc freeFunc;
};

PB_EXTERN_C_END
