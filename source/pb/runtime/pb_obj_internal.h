/* The internal functions of pb_obj.h that other libraries and programs bind: an object in the
   caller's memory, and the count of a module's sorts with live objects. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

/* An object made in the caller's memory of size bytes; its sort's deallocFunc gives the memory back. */
pbObj *pb___ObjCreateAt(void *memory, PB_INT size, pbSort *sort);

/* The number of a module's sorts that have live objects: sums of what each thread counted. Also
   after the runtime's shutdown, when a loader checks that nothing of the runtime outlived it. */
PB_INT pb___ModuleSortsWithObjects(pb___Module *module);

PB_EXTERN_C_END
