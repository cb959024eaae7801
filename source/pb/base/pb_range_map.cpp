/* Range maps: a sorted array of disjoint ranges with bisecting lookup, fixed growth steps and
   optional collapsing of neighbours that hold equal objects. */
#include "pb/base/pb_range_map.h"
#include "pb/base/pb_range_map_private.h"
#include "pb/runtime/pb_obj_private.h"

#include <string.h>

#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"

// Maps whole stretches of integer keys to objects and keeps them apart when a new stretch overlaps
// old ones. A change first makes the map private, then splits a range that straddles the start,
// trims or counts the ranges up to the end, and moves the array to fit. Setting a range may then
// merge it with its neighbours. Each entry owns one reference to its object, so steps that
// duplicate an entry retain and steps that drop one release. Lookups change nothing and bisect,
// which works only while the entries stay sorted and disjoint.
PB_TYPE_CREATE_DECLARE(pbRangeMap, pbRangeMap);

namespace {

constexpr PB_INT kGrowth = 33;  // 32 entries left free after the one being added
constexpr PB_INT kShrink = 64;

using RangeEntry = pb___RangeMapEntry;

pbRangeMap *mapNew(PB_BOOL autoCollapse)
{
    pbRangeMap *map = pbRangeMapCreateObj();
    map->autoCollapse = autoCollapse;
    return map;
}

// Changes only the storage. Objects in entries that fall away must have been released before, and
// pointers into the array are stale afterwards.
void resize(pbRangeMap *map, PB_INT alloc)
{
    if (alloc) {
        map->entries = (RangeEntry *)pbMemReallocN(map->entries, alloc, sizeof(RangeEntry));
    } else {
        pbMemFree(map->entries);
        map->entries = nullptr;
    }
    map->alloc = alloc;
    pb___ObjDbgSetAllocationSizeN(&map->obj, alloc, sizeof(RangeEntry));
}

void rangeMapFree(pbObj *obj)
{
    pbRangeMap *map = (pbRangeMap *)obj;
    for (PB_INT i = 0; i < map->length; i++) pbObjRelease(map->entries[i].obj);
    map->length = 0;
    resize(map, 0);
}

// Compares entry by entry on start, end and object; if one map is a prefix of the other, the
// shorter comes first. The collapse setting and the spare room play no part.
PB_INT rangeMapCompare(pbObj *objA, pbObj *objB)
{
    pbRangeMap *a = (pbRangeMap *)objA, *b = (pbRangeMap *)objB;
    PB_INT common = pbIntMin(a->length, b->length);
    for (PB_INT i = 0; i < common; i++) {
        const RangeEntry &x = a->entries[i], &y = b->entries[i];
        if (x.startingKey != y.startingKey) return x.startingKey < y.startingKey ? -1 : 1;
        if (x.endingKey != y.endingKey) return x.endingKey < y.endingKey ? -1 : 1;
        PB_INT r = pbObjCompare(x.obj, y.obj);
        if (r) return r;
    }
    return a->length < b->length ? -1 : a->length > b->length ? 1 : 0;
}

pbString *mapToString(pbObj *obj)
{
    pbRangeMap *map = (pbRangeMap *)obj;
    pbString *result = pbStringCreateFromCstr("{", -1);
    for (PB_INT i = 0; i < map->length; i++) {
        const RangeEntry &e = map->entries[i];
        if (i) pbStringAppendCstr(&result, ", ", 2);
        pbStringAppendFormatCstr(&result, "[%i,%i]=%o", -1, e.startingKey, e.endingKey, e.obj);
    }
    pbStringAppendCstr(&result, "}", -1);
    return result;
}

// Allocates exactly as many entries as are in use, so the first insertion into a copy has to grow
// it.
pbRangeMap *copyOf(pbRangeMap *src)
{
    pbRangeMap *map = mapNew(src->autoCollapse);
    if (src->length) {
        resize(map, src->length);
        for (PB_INT i = 0; i < src->length; i++) {
            map->entries[i] = src->entries[i];
            pbObjRetain(map->entries[i].obj);
        }
        map->length = src->length;
    }
    return map;
}

void makePrivate(pbRangeMap **map) { pb::makePrivate(map, copyOf); }

/* Opens one entry at idx (its content is for the caller to fill). */
void openAt(pbRangeMap *map, PB_INT idx)
{
    if (map->length == map->alloc) {
        // Grows by a single entry when the usual step would overflow the integer.
        PB_INT alloc = PB_INT_ADD_OK(map->length, kGrowth) ? map->length + kGrowth : map->length + 1;
        resize(map, alloc);
    }
    // Slot idx still holds the old bytes afterwards, without a reference of its own, so the caller
    // must overwrite it and not release it.
    memmove(&map->entries[idx + 1], &map->entries[idx], (size_t)(map->length - idx) * sizeof(RangeEntry));
    map->length++;
}

/* Removes count entries at idx, releasing their objects. */
void removeAt(pbRangeMap *map, PB_INT idx, PB_INT count)
{
    for (PB_INT i = idx; i < idx + count; i++) pbObjRelease(map->entries[i].obj);
    // With 5 entries, idx 1 and count 2, the last 5 - 1 - 2 = 2 entries move down to slot 1. A
    // count of 0 changes nothing.
    memmove(&map->entries[idx], &map->entries[idx + count], (size_t)(map->length - idx - count) * sizeof(RangeEntry));
    map->length -= count;
}

// Gives back at most 64 entries per call, and only if that many are free: 132 allocated with 68
// used becomes 68. An allocation of 64 or less is left alone.
void shrinkOneStep(pbRangeMap *map)
{
    if (map->alloc > kShrink && map->alloc - map->length >= kShrink) resize(map, map->alloc - kShrink);
}

// Touching means no key lies between, as with 1..4 and 5..9. The test for the largest integer
// comes first because adding 1 to it would overflow.
bool neighbours(const RangeEntry &a, const RangeEntry &b) { return a.endingKey != PB_INT_MAX && a.endingKey + 1 == b.startingKey; }

bool mergeable(const RangeEntry &a, const RangeEntry &b) { return neighbours(a, b) && pbObjCompare(a.obj, b.obj) == 0; }

/* Merges equal neighbours from entry `from` to the end of the map. */
void collapseFrom(pbRangeMap *map, PB_INT from)
{
    // An empty map has to leave here, as the last line would otherwise set its length to 1.
    if (map->length < 2) return;
    // Compacts in place: out is the last entry kept, and later entries either extend it or move in
    // behind it. 1..2=a, 3..4=a, 5..6=b becomes 1..4=a, 5..6=b.
    PB_INT out = from;
    for (PB_INT i = from + 1; i < map->length; i++) {
        RangeEntry &last = map->entries[out];
        if (mergeable(last, map->entries[i])) {
            last.endingKey = map->entries[i].endingKey;
            pbObjRelease(map->entries[i].obj);
        } else {
            map->entries[++out] = map->entries[i];
        }
    }
    map->length = out + 1;
}

bool needsCollapse(pbRangeMap *map)
{
    for (PB_INT i = 1; i < map->length; i++)
        if (mergeable(map->entries[i - 1], map->entries[i])) return true;
    return false;
}

/* Index of the first range that ends at or above key, or -1. */
PB_INT findEndingAtOrAbove(pbRangeMap *map, PB_INT key)
{
    // Entries before lo end below key, and entries from hi on end at or above it. With 1..3, 5..9
    // and 12..20, key 4 gives index 1 although it lies in a gap, so callers must still check where
    // the range starts.
    PB_INT lo = 0, hi = map->length;
    while (lo < hi) {
        PB_INT mid = lo + (hi - lo) / 2;
        if (map->entries[mid].endingKey < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < map->length ? lo : -1;
}

/* Splits range idx before key (the range starts below key and reaches it); returns key's range. */
PB_INT splitBefore(pbRangeMap *map, PB_INT idx, PB_INT key)
{
    // Splitting 1..9 before key 4 leaves 1..3 and 4..9. The reference to the front entry is taken
    // only after this call, which may move the array.
    openAt(map, idx);
    RangeEntry &front = map->entries[idx];
    front = map->entries[idx + 1];
    front.endingKey = key - 1;
    // Both halves now point to the same object, so the second one needs its own reference.
    pbObjRetain(front.obj);
    map->entries[idx + 1].startingKey = key;
    return idx + 1;
}

/* Clears start .. end from range idx on; returns the number of ranges removed. */
PB_INT clearFrom(pbRangeMap *map, PB_INT idx, PB_INT endingKey)
{
    // Only counts the ranges that are fully covered; taking them out is left to the caller. A
    // range reaching past the end is trimmed and ends the loop: clearing up to 7 over 4..5 and
    // 6..9 returns 1 and leaves 8..9.
    PB_INT removed = 0;
    while (idx + removed < map->length && map->entries[idx + removed].startingKey <= endingKey) {
        RangeEntry &e = map->entries[idx + removed];
        if (e.endingKey > endingKey) {
            e.startingKey = endingKey + 1;
            break;
        }
        removed++;
    }
    return removed;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_RANGE_MAP, pbRangeMap, pbRangeMap, rangeMapFree, rangeMapCompare, mapToString);

extern "C" {

pbRangeMap *pbRangeMapCreate(void) { return mapNew(PB_FALSE); }
pbRangeMap *pbRangeMapCreateAutoCollapsing(void) { return mapNew(PB_TRUE); }

pbRangeMap *pbRangeMapCreateFrom(pbRangeMap *src)
{
    PB_ASSERT(src);
    return copyOf(src);
}

void pbRangeMapClear(pbRangeMap **map)
{
    PB_ASSERT(map);
    PB_ASSERT(*map);
    pb::replace(map, mapNew(PB_FALSE));
}

PB_BOOL pbRangeMapAutoCollapse(pbRangeMap *map)
{
    PB_ASSERT(map);
    return map->autoCollapse;
}

void pbRangeMapSetAutoCollapse(pbRangeMap **map, PB_BOOL autoCollapse)
{
    PB_ASSERT(map);
    PB_ASSERT(*map);
    // Reduces any nonzero value to PB_TRUE, so that the comparison with the stored flag holds.
    autoCollapse = autoCollapse ? PB_TRUE : PB_FALSE;
    if ((*map)->autoCollapse == autoCollapse) return;
    makePrivate(map);
    (*map)->autoCollapse = autoCollapse;
    if (autoCollapse) {
        collapseFrom(*map, 0);
        shrinkOneStep(*map);
    }
}

void pbRangeMapCollapse(pbRangeMap **map)
{
    PB_ASSERT(map);
    PB_ASSERT(*map);
    // Looks before copying, so a shared map with nothing to merge stays shared.
    if (!needsCollapse(*map)) return;
    makePrivate(map);
    collapseFrom(*map, 0);
    shrinkOneStep(*map);
}

PB_INT pbRangeMapLength(pbRangeMap *map)
{
    PB_ASSERT(map);
    return map->length;
}

PB_INT pbRangeMapStartingKeyAt(pbRangeMap *map, PB_INT idx)
{
    PB_ASSERT(map);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx < map->length);
    return map->entries[idx].startingKey;
}

PB_INT pbRangeMapEndingKeyAt(pbRangeMap *map, PB_INT idx)
{
    PB_ASSERT(map);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx < map->length);
    return map->entries[idx].endingKey;
}

pbObj *pbRangeMapObjAt(pbRangeMap *map, PB_INT idx) { return pb___RangeMapObjAt(map, idx, nullptr, nullptr); }

pbObj *pb___RangeMapObjAt(pbRangeMap *map, PB_INT idx, PB_INT *startingKey, PB_INT *endingKey)
{
    PB_ASSERT(map);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx < map->length);
    const RangeEntry &e = map->entries[idx];
    if (startingKey) *startingKey = e.startingKey;
    if (endingKey) *endingKey = e.endingKey;
    return pbObjRetain(e.obj);
}

void pbRangeMapSetRangeKey(pbRangeMap **map, PB_INT startingKey, PB_INT endingKey, pbObj *obj)
{
    PB_ASSERT(map);
    PB_ASSERT(*map);
    PB_ASSERT(endingKey >= startingKey);
    PB_ASSERT(obj);
    // obj may be the map itself: the copy below must see the map as it is now.
    pbObjRetain(obj);
    makePrivate(map);
    pbRangeMap *m = *map;
    // Carries the reference taken above into the map, so storing it needs no further retain.
    const RangeEntry fresh = {startingKey, endingKey, obj};

    PB_INT idx;
    if (m->length == 0 || m->entries[m->length - 1].endingKey < startingKey) {
        idx = m->length;
        openAt(m, idx);
    } else if (m->entries[0].startingKey > endingKey) {
        idx = 0;
        openAt(m, idx);
    } else {
        // Cannot be -1 here: the first branch has already handled a last range that ends below the
        // start.
        idx = findEndingAtOrAbove(m, startingKey);
        if (m->entries[idx].startingKey < startingKey) idx = splitBefore(m, idx, startingKey);
        PB_INT removed = clearFrom(m, idx, endingKey);
        // Happens in a gap or inside one range. Setting 4..5 in 1..9 splits it into 1..3 and 4..9,
        // trims the latter to 6..9, and opens a slot between them.
        if (removed == 0) {
            openAt(m, idx);
        } else {
            // The new range takes the first removed slot.
            pbObjRelease(m->entries[idx].obj);
            removeAt(m, idx + 1, removed - 1);
        }
    }
    m->entries[idx] = fresh;

    if (m->autoCollapse) {
        // Steps back over touching ranges, since starting at idx would miss a merge to the left:
        // after 1..3=a, setting 4..6=a must give 1..6=a.
        PB_INT from = idx;
        while (from > 0 && neighbours(m->entries[from - 1], m->entries[from])) from--;
        collapseFrom(m, from);
    }
    shrinkOneStep(m);
}

void pbRangeMapSetIntKey(pbRangeMap **map, PB_INT key, pbObj *obj) { pbRangeMapSetRangeKey(map, key, key, obj); }

void pbRangeMapDelRangeKey(pbRangeMap **map, PB_INT startingKey, PB_INT endingKey)
{
    PB_ASSERT(map);
    PB_ASSERT(*map);
    PB_ASSERT(endingKey >= startingKey);
    PB_INT idx = findEndingAtOrAbove(*map, startingKey);
    // Nothing to remove: no copy either.
    if (idx < 0 || (*map)->entries[idx].startingKey > endingKey) return;
    makePrivate(map);
    pbRangeMap *m = *map;
    // Deleting from the middle can add an entry: 1..9 without 4..5 becomes 1..3 and 6..9.
    if (m->entries[idx].startingKey < startingKey) idx = splitBefore(m, idx, startingKey);
    removeAt(m, idx, clearFrom(m, idx, endingKey));
    shrinkOneStep(m);
}

void pbRangeMapDelIntKey(pbRangeMap **map, PB_INT key) { pbRangeMapDelRangeKey(map, key, key); }

PB_INT pb___RangeMapFindKey(pbRangeMap *map, PB_INT key)
{
    PB_ASSERT(map);
    const PB_INT length = map->length;
    if (!length) return -1;
    const RangeEntry *e = map->entries;
    if (key < e[0].startingKey || key > e[length - 1].endingKey) return -1;
    // The first and last ranges are tested directly, so the bisection covers only those between
    // them. With two ranges and a key in the gap, lo is 1 and hi is 0, and the result is -1.
    if (key <= e[0].endingKey) return 0;
    if (key >= e[length - 1].startingKey) return length - 1;
    PB_INT lo = 1, hi = length - 2;
    while (lo <= hi) {
        PB_INT mid = lo + (hi - lo) / 2;
        if (key < e[mid].startingKey)
            hi = mid - 1;
        else if (key > e[mid].endingKey)
            lo = mid + 1;
        else
            return mid;
    }
    return -1;
}

// Returns a reference the caller must release, or null if no range holds the key.
pbObj *pbRangeMapIntKey(pbRangeMap *map, PB_INT key)
{
    PB_INT idx = pb___RangeMapFindKey(map, key);
    return idx < 0 ? nullptr : pbObjRetain(map->entries[idx].obj);
}

PB_BOOL pbRangeMapHasIntKey(pbRangeMap *map, PB_INT key) { return pb___RangeMapFindKey(map, key) >= 0; }

}  // extern "C"
