/* The internal functions of pb_obj.h that other libraries and programs bind: an object in the
   caller's memory, the count of a module's sorts with live objects, and an object's sizes, which
   the diagnostics library sums. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

/* An object made in the caller's memory of size bytes; its sort's deallocFunc gives the memory back. */
pbObj *pb___ObjCreateAt(void *memory, PB_INT size, pbSort *sort);

/* The number of a module's sorts that have live objects: sums of what each thread counted. Also
   after the runtime's shutdown, when a loader checks that nothing of the runtime outlived it. */
PB_INT pb___ModuleSortsWithObjects(pb___Module *module);

/* The size the object was created with, and the heap bytes it reports owning beyond itself. */
PB_INT pb___ObjDbgObjectSize(pbObj *obj);
PB_INT pb___ObjDbgAllocationSize(pbObj *obj);

PB_EXTERN_C_END
