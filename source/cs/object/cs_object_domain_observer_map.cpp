/* The map of a domain observer: a dictionary from sort to object. */
#include "cs/object/cs_object_domain_observer_map.h"
#include "cs/object/cs_object_domain_observer_map_private.h"

#include "pb/base/pb_dict.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Keeps one object for each sort met in two input dictionaries. Creation fills the map in two
// passes of the same helper, and the lookups then go from a sort to its object. No function here
// changes a map once it is created, so the lookups take no lock.
struct csObjectDomainObserverMap {
    pbObj obj;
    pbDict *objects; /* sort -> object */
};

namespace {

void mapFree(pbObj *obj)
{
    struct csObjectDomainObserverMap *map = csObjectDomainObserverMapFrom(obj);
    if (map->objects) pbDictRelease(map->objects);
}

// Needs the dictionary set in both maps, which creation does before it returns one.
PB_INT mapCompare(pbObj *a, pbObj *b)
{
    return pbObjCompare(pbDictObj(csObjectDomainObserverMapFrom(a)->objects),
                        pbDictObj(csObjectDomainObserverMapFrom(b)->objects));
}

void putFirstOfEachSort(pbDict **map, pbDict *objects)
{
    for (PB_INT i = 0; i < pbDictLength(objects); i++) {
        // The objects are the keys of the input; its values are not read.
        auto object = pb::adopt(pbDictKeyAt(objects, i));
        pbObj *sort = pbSortObj(pbObjSort(object.get()));
        // The first object stays: with A1 fixed, A2 and B1 observed, and A1 and A2 of one sort,
        // the map ends with A1 and B1.
        if (!pbDictHasObjKey(*map, sort)) pbDictSetObjKey(map, sort, object.get());
    }
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_OBJECT_DOMAIN_OBSERVER_MAP, csObjectDomainObserverMap, struct csObjectDomainObserverMap, mapFree,
               mapCompare, nullptr);

extern "C" {

struct csObjectDomainObserverMap *cs___ObjectDomainObserverMapCreate(pbDict *fixedObjects, pbDict *observedObjects)
{
    PB_ASSERT(fixedObjects);
    PB_ASSERT(observedObjects);
    auto map = pb::adopt(csObjectDomainObserverMapCreateObj());
    map->objects = pbDictCreate();
    putFirstOfEachSort(&map->objects, fixedObjects);
    putFirstOfEachSort(&map->objects, observedObjects);
    return map.release();
}

pbObj *csObjectDomainObserverMapObject(struct csObjectDomainObserverMap *map, pbSort *sort)
{
    PB_ASSERT(map);
    PB_ASSERT(sort);
    return pbDictObjKey(map->objects, pbSortObj(sort));
}

PB_BOOL csObjectDomainObserverMapHasObject(struct csObjectDomainObserverMap *map, pbSort *sort)
{
    PB_ASSERT(map);
    PB_ASSERT(sort);
    return pbDictHasObjKey(map->objects, pbSortObj(sort));
}

}  // extern "C"
