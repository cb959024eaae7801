/* The internal functions and object layout of pb_vector.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

void pb___VectorPushNoRetain(pbVector **vec, pbObj *const *src, PB_INT count);

struct pbVector {
    pbObj obj;
    PB_INT length;
    PB_INT fspace;
    PB_INT bspace;
    pbObj **items;
    pbObj *inlineItems[64];
};

PB_EXTERN_C_END
