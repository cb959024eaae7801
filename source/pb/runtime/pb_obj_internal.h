/* The internal functions of pb_obj.h that other libraries bind: an object in the caller's
   memory. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

/* An object made in the caller's memory of size bytes; its sort's deallocFunc gives the memory back. */
pbObj *pb___ObjCreateAt(void *memory, PB_INT size, pbSort *sort);

PB_EXTERN_C_END
