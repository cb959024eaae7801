/* The internal functions of pb_vector.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

void pb___VectorPushNoRetain(pbVector **vec, pbObj *const *src, PB_INT count);

PB_EXTERN_C_END
