/* Object-database helpers shared by the snapshot functions of sorts, modules and the runtime. */
#pragma once

#include <vector>

#include "pb/runtime/pb_obj_internal.h"

namespace pb {

/* Appends the live objects of sort (creation order, each retained) to out, leaving out skip and
   any object whose last release is under way. The caller holds the odb lock. */
void odbCollect(pbSort *sort, pbObj *skip, std::vector<pbObj *> *out);

/* Moves collected objects into a vector (after the odb lock is given back). */
void odbAppendAll(pbVector **vec, std::vector<pbObj *> *objs);

}  // namespace pb

PB_EXTERN_C_BEGIN

/* n references at once (n >= 1): for a holder that hands out many references to one object. */
void pb___ObjRetainN(pbObj *obj, PB_INT n);
void pb___ObjReleaseN(pbObj *obj, PB_INT n);
void pb___ObjFree(pbObj *obj);

/* The object's small reused number from the process-wide pool, taken on first demand. */
PB_INT pb___ObjUnique(pbObj *obj);

PB_INT pb___RetainCountIncrement(PB_INT *count);
PB_INT pb___RetainCountDecrement(PB_INT *count);
PB_INT pb___RetainCountValue(PB_INT *count);

void pb___ObjDbgSetAllocationSize(pbObj *obj, PB_INT size);
void pb___ObjDbgSetAllocationSizeN(pbObj *obj, PB_INT count, PB_INT size);

PB_BOOL pb___ObjOdbEnabled(void);
void pb___ObjOdbLock(void);
void pb___ObjOdbUnlock(void);
PB_BOOL pb___ObjLogEnabled(void);

pbVector *pb___ObjLog(pbObj *obj);
void pb___ObjLogAppend(pbObj *obj, pbString *logMessage);
void pb___ObjLogAppendVector(pbObj *obj, pbVector *vec);
void pb___ObjLogAppendCallStack(pbObj *obj, PB_INT skip, PB_INT maxLength);

/* The live objects of a sort (what pbSortObjects gives): a sum of what each thread counted. */
PB_INT pb___SortObjectsCounted(pbSort *sort);
/* Writes the name and count of each of the module's sorts with live objects to standard error
   (sorts past the threads' tables are not known by name): what an unload's time-out waited for. */
void pb___ModuleWriteSortsWithObjects(pb___Module *module);

/* An object its one holder keeps for reuse instead of letting it go leaves the counts of live
   objects (retire: false when it carries an origin or a unique number, which a free would give
   back; it is then let go as usual) and comes back to them before it is used again (revive), as a
   free and a new creation would. */
PB_BOOL pb___ObjRetire(pbObj *obj);
void pb___ObjRevive(pbObj *obj);

/* Retain that fails on a count of 0 (an object whose last release is under way). */
PB_BOOL pb___ObjTryRetain(pbObj *obj);

PB_EXTERN_C_END
