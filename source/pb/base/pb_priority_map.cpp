/* Priority maps. Two dictionaries hold the same pairs once in each direction: the ordered index
   maps entries (priority, object) to objects, so its key order is the map's order, and the object
   index maps each object to its entry. Copies share both dictionaries until one of them changes. */
#include "pb/base/pb_priority_map.h"
#include "pb/base/pb_priority_map_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"

extern "C" {

/* Entry: a priority and the object it orders. */
typedef struct pb___PriorityMapEntry {
    // Must stay the first member: the casts between Entry and pbObj in both directions depend on
    // it.
    pbObj obj;
    PB_INT priority;
    pbObj *value;
} pb___PriorityMapEntry;

}  // extern "C"

namespace {

using Entry = pb___PriorityMapEntry;

void entryFree(pbObj *obj) { pbObjRelease(((Entry *)obj)->value); }

// Orders by priority and lets the objects decide only between equal priorities. The priorities are
// compared rather than subtracted, so the lowest and the highest 64-bit value cannot overflow
// against each other.
PB_INT entryCompare(pbObj *objA, pbObj *objB)
{
    Entry *a = (Entry *)objA, *b = (Entry *)objB;
    if (a->priority != b->priority) return a->priority < b->priority ? -1 : 1;
    return pbObjCompare(a->value, b->value);
}

}  // namespace

PB_SORT_DEFINE(pb, PB___PRIORITY_MAP_ENTRY, .free = entryFree, .compare = entryCompare);
PB_OBJ_CREATE_DEFINE(entryCreateObj, Entry, pb___sort_PB___PRIORITY_MAP_ENTRY);

PB_TYPE_CREATE_DECLARE(pbPriorityMap, pbPriorityMap);

namespace {

using Obj = pb::Ref<pbObj>;

Obj entryCreate(PB_INT priority, pbObj *value)
{
    Entry *entry = entryCreateObj();
    entry->priority = priority;
    // The entry owns this reference until entryFree gives it back.
    entry->value = pbObjRetain(value);
    return pb::adopt(&entry->obj);
}

PB_INT entryPriority(pbObj *entry) { return ((Entry *)entry)->priority; }

void mapFree(pbObj *obj)
{
    pbPriorityMap *map = (pbPriorityMap *)obj;
    pbDictRelease(map->orderedIndex);
    pbDictRelease(map->objectIndex);
}

// The ordered index decides alone, since the object index holds the same pairs and could add
// nothing.
PB_INT mapCompare(pbObj *objA, pbObj *objB)
{
    return pbDictCompare(((pbPriorityMap *)objA)->orderedIndex, ((pbPriorityMap *)objB)->orderedIndex);
}

/* Takes over both dictionary references. */
pbPriorityMap *mapCreate(pbDict *orderedIndex, pbDict *objectIndex)
{
    pbPriorityMap *map = pbPriorityMapCreateObj();
    map->orderedIndex = orderedIndex;
    map->objectIndex = objectIndex;
    return map;
}

void makePrivate(pbPriorityMap **map) { pb::makePrivate(map, pbPriorityMapCreateFrom); }

/* Removes the entry at ordered position idx from both indexes of a private map. */
void removeOrderedAt(pbPriorityMap *map, PB_INT idx)
{
    // Read before anything is deleted, because idx is only good for the ordered index as it stands
    // now. The reference held here keeps the object usable as the key of the first deletion.
    Obj value = pb::adopt(pbDictValueAt(map->orderedIndex, idx));
    pbDictDelObjKey(&map->objectIndex, value.get());
    pbDictDelAt(&map->orderedIndex, idx);
}

// Takes two lookups: the object index yields the entry, and that entry is the key that finds the
// position. An absent object gives -1; an entry known to one index but missing from the other
// trips the assert.
PB_INT orderedPosition(pbPriorityMap *map, pbObj *obj)
{
    Obj entry = pb::adopt(pbDictObjKey(map->objectIndex, obj));
    if (!entry) return -1;
    PB_INT idx = pbDictIndexOfObjKey(map->orderedIndex, entry.get());
    PB_ASSERT(idx >= 0);
    return idx;
}

// The end and neighbour queries rely on this range check: an idx outside the map gives null and
// priority 0. As 0 can also be a real priority, callers must tell the cases apart by the returned
// object.
pbObj *valueWithPriority(pbPriorityMap *map, PB_INT idx, PB_INT *priority)
{
    if (idx < 0 || idx >= pbDictLength(map->orderedIndex)) {
        if (priority) *priority = 0;
        return nullptr;
    }
    if (priority) *priority = entryPriority(pb::adopt(pbDictKeyAt(map->orderedIndex, idx)).get());
    return pbDictValueAt(map->orderedIndex, idx);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_PRIORITY_MAP, pbPriorityMap, pbPriorityMap, mapFree, mapCompare, nullptr);

extern "C" {

pbPriorityMap *pbPriorityMapCreate(void) { return mapCreate(pbDictCreate(), pbDictCreate()); }

// Copies no entries, it only takes one more reference to each dictionary.
pbPriorityMap *pbPriorityMapCreateFrom(pbPriorityMap *map)
{
    PB_ASSERT(map);
    return mapCreate(pbDictRetain(map->orderedIndex), pbDictRetain(map->objectIndex));
}

void pbPriorityMapClear(pbPriorityMap **map)
{
    PB_ASSERT(map);
    PB_ASSERT(*map);
    pb::replace(map, pbPriorityMapCreate());
}

PB_INT pbPriorityMapLength(pbPriorityMap *map)
{
    PB_ASSERT(map);
    return pbDictLength(map->orderedIndex);
}

PB_INT pbPriorityMapPriorityAt(pbPriorityMap *map, PB_INT idx)
{
    PB_ASSERT(map);
    PB_ASSERT(idx >= 0 && idx < pbDictLength(map->orderedIndex));
    return entryPriority(pb::adopt(pbDictKeyAt(map->orderedIndex, idx)).get());
}

pbObj *pbPriorityMapValueAt(pbPriorityMap *map, PB_INT idx)
{
    PB_ASSERT(map);
    PB_ASSERT(idx >= 0 && idx < pbDictLength(map->orderedIndex));
    return pbDictValueAt(map->orderedIndex, idx);
}

pbVector *pbPriorityMapValuesVector(pbPriorityMap *map)
{
    PB_ASSERT(map);
    return pbDictValuesVector(map->orderedIndex);
}

void pbPriorityMapSet(pbPriorityMap **map, PB_INT priority, pbObj *obj)
{
    PB_ASSERT(map);
    PB_ASSERT(*map);
    PB_ASSERT(obj);
    Obj present = pb::adopt(pbDictObjKey((*map)->objectIndex, obj));
    // Nothing would change, so the return comes before makePrivate and a shared map is not copied.
    if (present && entryPriority(present.get()) == priority) return;
    // obj may be the map itself: the copy must be made from the map as it is now.
    Obj held = pb::retain(obj);
    makePrivate(map);
    pbPriorityMap *m = *map;
    // The old entry must go before the new one is added. With x at priority 3, setting 5 removes
    // (3, x) from both indexes and then adds (5, x); without the removal x would stand in the
    // ordered index twice.
    if (present) {
        PB_INT idx = pbDictIndexOfObjKey(m->orderedIndex, present.get());
        PB_ASSERT(idx >= 0);
        removeOrderedAt(m, idx);
    }
    Obj entry = entryCreate(priority, obj);
    pbDictSetObjKey(&m->orderedIndex, entry.get(), obj);
    pbDictSetObjKey(&m->objectIndex, obj, entry.get());
}

void pbPriorityMapDel(pbPriorityMap **map, pbObj *obj)
{
    PB_ASSERT(map);
    PB_ASSERT(*map);
    PB_ASSERT(obj);
    PB_INT idx = orderedPosition(*map, obj);
    if (idx < 0) return;
    // The position found above holds for the private copy too, because the copy starts out with
    // the same dictionaries.
    makePrivate(map);
    removeOrderedAt(*map, idx);
}

void pbPriorityMapDelAt(pbPriorityMap **map, PB_INT idx)
{
    PB_ASSERT(map);
    PB_ASSERT(*map);
    PB_ASSERT(idx >= 0 && idx < pbDictLength((*map)->orderedIndex));
    makePrivate(map);
    removeOrderedAt(*map, idx);
}

PB_BOOL pbPriorityMapHas(pbPriorityMap *map, pbObj *obj)
{
    PB_ASSERT(map);
    PB_ASSERT(obj);
    return pbDictHasObjKey(map->objectIndex, obj);
}

PB_INT pbPriorityMapIndexOf(pbPriorityMap *map, pbObj *obj)
{
    PB_ASSERT(map);
    PB_ASSERT(obj);
    return orderedPosition(map, obj);
}

pbObj *pbPriorityMapLowest(pbPriorityMap *map, PB_INT *priority)
{
    PB_ASSERT(map);
    return valueWithPriority(map, 0, priority);
}

pbObj *pbPriorityMapHighest(pbPriorityMap *map, PB_INT *priority)
{
    PB_ASSERT(map);
    // On an empty map the index is -1, which valueWithPriority answers with null.
    return valueWithPriority(map, pbDictLength(map->orderedIndex) - 1, priority);
}

pbObj *pbPriorityMapLower(pbPriorityMap *map, pbObj *obj, PB_INT *priority)
{
    PB_ASSERT(map);
    PB_ASSERT(obj);
    PB_INT idx = orderedPosition(map, obj);
    return valueWithPriority(map, idx < 0 ? -1 : idx - 1, priority);
}

pbObj *pbPriorityMapHigher(pbPriorityMap *map, pbObj *obj, PB_INT *priority)
{
    PB_ASSERT(map);
    PB_ASSERT(obj);
    PB_INT idx = orderedPosition(map, obj);
    // An absent object has to stay at -1: adding 1 would give 0 and return the lowest entry.
    return valueWithPriority(map, idx < 0 ? -1 : idx + 1, priority);
}

}  // extern "C"
