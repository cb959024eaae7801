/* Sorted object arrays with binary search by object compare. */
#include "pb/base/pb_obj_set_private.h"

#include <new>
#include <utility>

#include "pb/sys/pb_mem.h"

namespace pb {

namespace {

/* Index of the first item not less than obj; found tells whether it equals obj. */
PB_INT lowerBound(const ObjSet &set, pbObj *obj, bool *found)
{
    // Items before low are less than obj, and items from high on are not.
    PB_INT low = 0, high = set.length;
    *found = false;
    while (low < high) {
        PB_INT mid = low + (high - low) / 2;
        PB_INT c = pbObjCompare(set.items[mid], obj);
        if (c < 0) {
            low = mid + 1;
        } else {
            // The search goes on to the left after a match; as the items are distinct, low still
            // ends at the match.
            if (c == 0) *found = true;
            high = mid;
        }
    }
    return low;
}

}  // namespace

bool objSetContains(const ObjSet &set, pbObj *obj)
{
    bool found;
    lowerBound(set, obj, &found);
    return found;
}

bool objSetInsert(ObjSet *set, pbObj *obj)
{
    bool found;
    PB_INT idx = lowerBound(*set, obj, &found);
    if (found) return false;
    if (set->length == set->capacity) {
        // Capacity runs 4, 8, 16 and so on.
        set->capacity = set->capacity ? set->capacity * 2 : 4;
        set->items = (pbObj **)pbMemReallocN(set->items, set->capacity, sizeof(pbObj *));
    }
    // Opens a gap at idx; when obj sorts last, the count is zero and nothing moves.
    pbMemMoveN(set->items + idx + 1, set->items + idx, set->length - idx, sizeof(pbObj *));
    set->items[idx] = obj;
    set->length++;
    return true;
}

pbObj *objSetRemove(ObjSet *set, pbObj *obj)
{
    bool found;
    PB_INT idx = lowerBound(*set, obj, &found);
    if (!found) return nullptr;
    // The stored object may be a different one that only compares equal, and it is the stored one
    // whose reference the caller has to release.
    pbObj *removed = set->items[idx];
    pbMemMoveN(set->items + idx, set->items + idx + 1, set->length - idx - 1, sizeof(pbObj *));
    set->length--;
    return removed;
}

void objSetFinalize(ObjSet *set)
{
    pbMemFree(set->items);
    *set = ObjSet{};
}

// Removal leaves the allocated ObjSet in place, so an existing one may have length 0.
bool registrationSetEmpty(const RegistrationSet &set) { return !set.slot && (!set.more || set.more->length == 0); }

void registrationSetAdd(RegistrationSet *set, pbObj *obj)
{
    // The slot may have been emptied while the set still holds obj: look there too, so that
    // nothing is ever kept twice.
    if (set->slot == obj || (set->more && objSetContains(*set->more, obj))) return;
    // An emptied slot is filled again before the ObjSet is used, even if that already holds
    // objects.
    if (!set->slot) {
        set->slot = pbObjRetain(obj);
        return;
    }
    if (!set->more) set->more = new (pbMemAlloc(sizeof(ObjSet))) ObjSet{};
    if (objSetInsert(set->more, obj)) pbObjRetain(obj);
}

void registrationSetDel(RegistrationSet *set, pbObj *obj)
{
    if (set->slot == obj) {
        // Cleared before the release, so the set never points to an object that the release may
        // have freed.
        set->slot = nullptr;
        pbObjRelease(obj);
    }
    if (!set->more) return;
    if (pbObj *removed = objSetRemove(set->more, obj)) pbObjRelease(removed);
}

// The references and the allocated ObjSet pass to the caller.
RegistrationSet registrationSetTake(RegistrationSet *set) { return std::exchange(*set, RegistrationSet{}); }

void registrationSetClear(RegistrationSet *set)
{
    // The set is already empty when the releases run, so code they trigger cannot find
    // half-released contents in it.
    RegistrationSet taken = registrationSetTake(set);
    registrationSetForEach(taken, [](pbObj *obj) { pbObjRelease(obj); });
    if (!taken.more) return;
    // Only after the loop above, which still reads the array; the array goes before the ObjSet
    // that points to it.
    objSetFinalize(taken.more);
    pbMemFree(taken.more);
}

}  // namespace pb
