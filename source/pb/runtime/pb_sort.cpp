/* The sort of sort records: ordered and printed by name, never freed. */
#include "pb/runtime/pb_sort.h"

#include <string.h>

#include "pb/base/pb_name.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_obj_private.h"

namespace {

// Makes sort records objects with a sort of their own, so they compare and print by name like
// other objects. The records are static, so reaching their free function is an error and aborts.
// The accessors read fields of the record, while the snapshot gathers the sort's live objects.
void sortFree(pbObj *) { PB_ABORT_MSG("sort free"); }

PB_INT sortCompare(pbObj *a, pbObj *b)
{
    // strcmp promises only a sign, so the result is brought to -1, 0 or 1.
    int r = strcmp(((pbSort *)a)->name, ((pbSort *)b)->name);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

pbString *sortToString(pbObj *obj) { return pbStringCreateFromCstr(((pbSort *)obj)->name, -1); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_SORT, pbSort, pbSort, sortFree, sortCompare, sortToString);

extern "C" {

pb___Module *pbSortModule(pbSort *sort)
{
    PB_ASSERT(sort);
    return sort->module;
}

PB_BOOL pbSortHasModule(pbSort *sort)
{
    PB_ASSERT(sort);
    return sort->module != nullptr;
}

pbString *pbSortName(pbSort *sort)
{
    PB_ASSERT(sort);
    pbString *pbs = pbStringCreateFromCstr(sort->name, -1);
    PB_ASSERT(pbNameUpperCaseOk( pbs, PB_TRUE ));
    return pbs;
}

PB_INT pbSortObjects(pbSort *sort)
{
    PB_ASSERT(sort);
    return pb___SortObjectsCounted(sort);
}

pbVector *pbSortSnapshot(pbSort *sort)
{
    PB_ASSERT(sort);
    // Null means that object tracking is off; an empty vector means that no objects were found.
    if (!pb___ObjOdbEnabled()) return nullptr;
    pbVector *result = pbVectorCreate();
    std::vector<pbObj *> objs;
    // Only the collecting runs under the lock; the result vector is created before it and filled
    // after it.
    pb___ObjOdbLock();
    pb::odbCollect(sort, &result->obj, &objs);
    pb___ObjOdbUnlock();
    pb::odbAppendAll(&result, &objs);
    return result;
}

}  // extern "C"
