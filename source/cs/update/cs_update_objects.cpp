/* Update object lists: a dictionary from object name to update object, read by index. */
#include "cs/update/cs_update_objects.h"
#include "cs/update/cs_update_objects_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/sys/pb_abort.h"

// Wraps one dictionary and reads it by position, so the same index gives a name and the object
// stored under it. Creation takes a reference of its own, and the free hook gives it back with the
// list. Both getters pass the index check before they touch the dictionary.
struct csUpdateObjects {
    pbObj obj;
    pbDict *dict;
};

namespace {

void updateObjectsFree(pbObj *obj)
{
    auto *objects = (struct csUpdateObjects *)obj;
    if (objects->dict) pbDictRelease(objects->dict);
}

void checkIndex(struct csUpdateObjects *objects, PB_INT idx)
{
    PB_ASSERT(objects);
    // An empty list has no valid index; with two entries, 0 and 1 pass and 2 aborts.
    PB_ASSERT(idx >= 0 && idx < pbDictLength( objects->dict ));
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_UPDATE_OBJECTS, csUpdateObjects, struct csUpdateObjects, updateObjectsFree, nullptr, nullptr);

extern "C" {

struct csUpdateObjects *cs___UpdateObjectsCreate(pbDict *dict)
{
    PB_ASSERT(dict);
    struct csUpdateObjects *objects = csUpdateObjectsCreateObj();
    objects->dict = pbDictRetain(dict);
    return objects;
}

PB_INT csUpdateObjectsLength(struct csUpdateObjects *objects)
{
    PB_ASSERT(objects);
    return pbDictLength(objects->dict);
}

// The caller owns the returned reference, as with the object getter; runMigration adopts both.
pbString *csUpdateObjectsNameAt(struct csUpdateObjects *objects, PB_INT idx)
{
    checkIndex(objects, idx);
    return pbStringFrom(pbDictKeyAt(objects->dict, idx));
}

struct csUpdateObject *csUpdateObjectsObjectAt(struct csUpdateObjects *objects, PB_INT idx)
{
    checkIndex(objects, idx);
    return csUpdateObjectFrom(pbDictValueAt(objects->dict, idx));
}

}  // extern "C"
