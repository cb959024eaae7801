/* Small sets of objects kept by the synchronisation types.

   ObjSet is a sorted array of distinct objects (ordered and made distinct by pbObjCompare); it
   holds no references, its users do. RegistrationSet is what signals and alerts keep per kind of
   registration: one direct slot plus an ObjSet created on the first registration that does not
   fit the slot; it holds one reference to every object it keeps. Most sets never hold more than
   the slot, and a signal keeps four of them: the ObjSet is allocated, not inline. */
#pragma once

#include "pb/runtime/pb_obj.h"

namespace pb {

struct ObjSet {
    pbObj **items = nullptr;
    PB_INT length = 0;
    PB_INT capacity = 0;
};

bool objSetContains(const ObjSet &set, pbObj *obj);
/* False (and nothing changed) when an equal object is already in the set. */
bool objSetInsert(ObjSet *set, pbObj *obj);
/* The equal object that was removed, or null. */
pbObj *objSetRemove(ObjSet *set, pbObj *obj);
/* Frees the array; the objects are the caller's to release. */
void objSetFinalize(ObjSet *set);

struct RegistrationSet {
    pbObj *slot = nullptr;
    ObjSet *more = nullptr;
};

bool registrationSetEmpty(const RegistrationSet &set);
/* Keeps obj (retained) unless it is kept already. */
void registrationSetAdd(RegistrationSet *set, pbObj *obj);
/* Drops obj if it is kept. */
void registrationSetDel(RegistrationSet *set, pbObj *obj);

/* Moves everything out, leaving the set empty. */
RegistrationSet registrationSetTake(RegistrationSet *set);

/* Calls func for each kept object: the slot first, then the others in set order. */
template <class Func>
void registrationSetForEach(const RegistrationSet &set, Func func)
{
    if (set.slot) func(set.slot);
    if (set.more)
        for (PB_INT i = 0; i < set.more->length; i++) func(set.more->items[i]);
}

/* Releases every kept object and leaves the set empty. */
void registrationSetClear(RegistrationSet *set);

}  // namespace pb
