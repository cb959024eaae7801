/* Priority maps. Both indexes are sorted pair arrays with copy on write, shared between copies of
   a map; they stand in for dictionaries of the same shape. */
#include "pb/base/pb_priority_map.h"

#include <string.h>

#include "pb/base/pb_vector.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"

extern "C" {

/* Entry: a priority and the object it orders. */
typedef struct pb___PriorityMapEntry {
    pbObj obj;
    PB_INT priority;
    pbObj *value;
} pb___PriorityMapEntry;

typedef struct pb___PriorityMapPair {
    pbObj *key;
    pbObj *val;
} pb___PriorityMapPair;

/* Index: pairs sorted by key as pbObjCompare orders them. */
typedef struct pb___PriorityMapIndex {
    pbObj obj;
    PB_INT alloc;
    PB_INT length;
    pb___PriorityMapPair *pairs;
} pb___PriorityMapIndex;

}  // extern "C"

namespace {

using Entry = pb___PriorityMapEntry;
using Index = pb___PriorityMapIndex;
using Pair = pb___PriorityMapPair;

void entryFree(pbObj *obj) { pbObjRelease(((Entry *)obj)->value); }

PB_INT entryCompare(pbObj *objA, pbObj *objB)
{
    Entry *a = (Entry *)objA, *b = (Entry *)objB;
    if (a->priority != b->priority) return a->priority < b->priority ? -1 : 1;
    return pbObjCompare(a->value, b->value);
}

void indexFree(pbObj *obj)
{
    Index *index = (Index *)obj;
    for (PB_INT i = 0; i < index->length; i++) {
        pbObjRelease(index->pairs[i].key);
        pbObjRelease(index->pairs[i].val);
    }
    pbMemFree(index->pairs);
    pb___ObjDbgSetAllocationSize(&index->obj, 0);
}

}  // namespace

PB_SORT_DEFINE(pb, PB___PRIORITY_MAP_ENTRY, entryFree, entryCompare, nullptr)
PB_SORT_DEFINE(pb, PB___PRIORITY_MAP_INDEX, indexFree, nullptr, nullptr)

namespace {

Entry *entryCreate(PB_INT priority, pbObj *value)
{
    Entry *entry = (Entry *)pb___ObjCreate(sizeof(Entry), &pb___sort_PB___PRIORITY_MAP_ENTRY);
    entry->priority = priority;
    entry->value = pbObjRetain(value);
    return entry;
}

Index *indexCreate(PB_INT alloc)
{
    Index *index = (Index *)pb___ObjCreate(sizeof(Index), &pb___sort_PB___PRIORITY_MAP_INDEX);
    index->alloc = alloc;
    index->length = 0;
    index->pairs = alloc ? (Pair *)pbMemAllocN(alloc, sizeof(Pair)) : nullptr;
    pb___ObjDbgSetAllocationSizeN(&index->obj, alloc, sizeof(Pair));
    return index;
}

/* Position of key, or -(insertion point) - 1. */
PB_INT indexFind(Index *index, pbObj *key)
{
    PB_INT lo = 0, hi = index->length - 1;
    while (lo <= hi) {
        PB_INT mid = lo + (hi - lo) / 2;
        PB_INT r = pbObjCompare(index->pairs[mid].key, key);
        if (r < 0)
            lo = mid + 1;
        else if (r > 0)
            hi = mid - 1;
        else
            return mid;
    }
    return -lo - 1;
}

void indexMakePrivate(pbObj **slot)
{
    Index *index = (Index *)*slot;
    if (PB___RETAIN_COUNT_VALUE(index->obj.retainCount) <= 1) return;
    Index *copy = indexCreate(index->length);
    for (PB_INT i = 0; i < index->length; i++) {
        copy->pairs[i] = index->pairs[i];
        pbObjRetain(copy->pairs[i].key);
        pbObjRetain(copy->pairs[i].val);
    }
    copy->length = index->length;
    *slot = &copy->obj;
    pbObjRelease(&index->obj);
}

/* Adds a pair whose key is absent; both are retained. */
void indexInsert(pbObj **slot, pbObj *key, pbObj *val)
{
    indexMakePrivate(slot);
    Index *index = (Index *)*slot;
    PB_INT at = -indexFind(index, key) - 1;
    PB_ASSERT(at >= 0);
    if (index->length == index->alloc) {
        PB_INT alloc = index->alloc ? index->alloc * 2 : 8;
        index->pairs = (Pair *)pbMemReallocN(index->pairs, alloc, sizeof(Pair));
        index->alloc = alloc;
        pb___ObjDbgSetAllocationSizeN(&index->obj, alloc, sizeof(Pair));
    }
    memmove(&index->pairs[at + 1], &index->pairs[at], (size_t)(index->length - at) * sizeof(Pair));
    index->pairs[at] = {pbObjRetain(key), pbObjRetain(val)};
    index->length++;
}

void indexRemoveAt(pbObj **slot, PB_INT at)
{
    indexMakePrivate(slot);
    Index *index = (Index *)*slot;
    pbObjRelease(index->pairs[at].key);
    pbObjRelease(index->pairs[at].val);
    memmove(&index->pairs[at], &index->pairs[at + 1], (size_t)(index->length - at - 1) * sizeof(Pair));
    index->length--;
}

Index *ordered(pbPriorityMap *map) { return (Index *)map->orderedIndex; }
Index *objects(pbPriorityMap *map) { return (Index *)map->objectIndex; }

void mapFree(pbObj *obj)
{
    pbPriorityMap *map = (pbPriorityMap *)obj;
    pbObjRelease(map->orderedIndex);
    pbObjRelease(map->objectIndex);
}

PB_INT mapCompare(pbObj *objA, pbObj *objB)
{
    Index *a = ordered((pbPriorityMap *)objA), *b = ordered((pbPriorityMap *)objB);
    PB_INT common = pbIntMin(a->length, b->length);
    for (PB_INT i = 0; i < common; i++) {
        PB_INT r = pbObjCompare(a->pairs[i].key, b->pairs[i].key);
        if (r) return r;
    }
    return a->length < b->length ? -1 : a->length > b->length ? 1 : 0;
}

pbPriorityMap *mapCreate(pbObj *orderedIndex, pbObj *objectIndex)
{
    pbPriorityMap *map = (pbPriorityMap *)pb___ObjCreate(sizeof(pbPriorityMap), &pb___sort_PB_PRIORITY_MAP);
    map->orderedIndex = orderedIndex;
    map->objectIndex = objectIndex;
    return map;
}

void makePrivate(pbPriorityMap **map)
{
    pbPriorityMap *old = *map;
    if (PB___RETAIN_COUNT_VALUE(old->obj.retainCount) <= 1) return;
    *map = mapCreate(pbObjRetain(old->orderedIndex), pbObjRetain(old->objectIndex));
    pbPriorityMapRelease(old);
}

/* Removes the entry at ordered position idx from both indexes. */
void removeOrderedAt(pbPriorityMap *map, PB_INT idx)
{
    pbObj *value = ordered(map)->pairs[idx].val;
    PB_INT at = indexFind(objects(map), value);
    PB_ASSERT(at >= 0);
    indexRemoveAt(&map->objectIndex, at);
    indexRemoveAt(&map->orderedIndex, idx);
}

PB_INT orderedPosition(pbPriorityMap *map, pbObj *obj)
{
    PB_INT at = indexFind(objects(map), obj);
    if (at < 0) return -1;
    PB_INT idx = indexFind(ordered(map), objects(map)->pairs[at].val);
    PB_ASSERT(idx >= 0);
    return idx;
}

pbObj *valueWithPriority(pbPriorityMap *map, PB_INT idx, PB_INT *priority)
{
    if (idx < 0 || idx >= ordered(map)->length) {
        if (priority) *priority = 0;
        return nullptr;
    }
    const Pair &pair = ordered(map)->pairs[idx];
    if (priority) *priority = ((Entry *)pair.key)->priority;
    return pbObjRetain(pair.val);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_PRIORITY_MAP, pbPriorityMap, pbPriorityMap, mapFree, mapCompare, nullptr)

extern "C" {

pbPriorityMap *pbPriorityMapCreate(void) { return mapCreate(&indexCreate(0)->obj, &indexCreate(0)->obj); }

pbPriorityMap *pbPriorityMapCreateFrom(pbPriorityMap *map)
{
    PB_ASSERT(map);
    return mapCreate(pbObjRetain(map->orderedIndex), pbObjRetain(map->objectIndex));
}

void pbPriorityMapClear(pbPriorityMap **map)
{
    PB_ASSERT(map);
    PB_ASSERT(*map);
    pbPriorityMap *old = *map;
    *map = pbPriorityMapCreate();
    pbPriorityMapRelease(old);
}

PB_INT pbPriorityMapLength(pbPriorityMap *map)
{
    PB_ASSERT(map);
    return ordered(map)->length;
}

PB_INT pbPriorityMapPriorityAt(pbPriorityMap *map, PB_INT idx)
{
    PB_ASSERT(map);
    PB_ASSERT(idx >= 0 && idx < ordered(map)->length);
    return ((Entry *)ordered(map)->pairs[idx].key)->priority;
}

pbObj *pbPriorityMapValueAt(pbPriorityMap *map, PB_INT idx)
{
    PB_ASSERT(map);
    PB_ASSERT(idx >= 0 && idx < ordered(map)->length);
    return pbObjRetain(ordered(map)->pairs[idx].val);
}

pbVector *pbPriorityMapValuesVector(pbPriorityMap *map)
{
    PB_ASSERT(map);
    pbVector *result = pbVectorCreate();
    for (PB_INT i = 0; i < ordered(map)->length; i++) pbVectorAppendObj(&result, ordered(map)->pairs[i].val);
    return result;
}

void pbPriorityMapSet(pbPriorityMap **map, PB_INT priority, pbObj *obj)
{
    PB_ASSERT(map);
    PB_ASSERT(*map);
    PB_ASSERT(obj);
    PB_INT at = indexFind(objects(*map), obj);
    if (at >= 0 && ((Entry *)objects(*map)->pairs[at].val)->priority == priority) return;
    // obj may be the map itself: the copy must be made from the map as it is now.
    pbObjRetain(obj);
    makePrivate(map);
    pbPriorityMap *m = *map;
    if (at >= 0) {
        PB_INT idx = indexFind(ordered(m), objects(m)->pairs[at].val);
        PB_ASSERT(idx >= 0);
        removeOrderedAt(m, idx);
    }
    Entry *entry = entryCreate(priority, obj);
    indexInsert(&m->orderedIndex, &entry->obj, obj);
    indexInsert(&m->objectIndex, obj, &entry->obj);
    pbObjRelease(&entry->obj);
    pbObjRelease(obj);
}

void pbPriorityMapDel(pbPriorityMap **map, pbObj *obj)
{
    PB_ASSERT(map);
    PB_ASSERT(*map);
    PB_ASSERT(obj);
    PB_INT idx = orderedPosition(*map, obj);
    if (idx < 0) return;
    makePrivate(map);
    removeOrderedAt(*map, idx);
}

void pbPriorityMapDelAt(pbPriorityMap **map, PB_INT idx)
{
    PB_ASSERT(map);
    PB_ASSERT(*map);
    PB_ASSERT(idx >= 0 && idx < ordered(*map)->length);
    makePrivate(map);
    removeOrderedAt(*map, idx);
}

PB_BOOL pbPriorityMapHas(pbPriorityMap *map, pbObj *obj)
{
    PB_ASSERT(map);
    PB_ASSERT(obj);
    return indexFind(objects(map), obj) >= 0;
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
    return valueWithPriority(map, ordered(map)->length - 1, priority);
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
    return valueWithPriority(map, idx < 0 ? -1 : idx + 1, priority);
}

}  // extern "C"
