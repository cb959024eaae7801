/* Multi observers: the public handle checks its arguments and forwards to the shared observer
   part of its implementation; freeing it halts the implementation. */
#include "cs/object/cs_object_multi_observer.h"

#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/base/pb_dict.h"
#include "cs/object/cs_object_multi_observer_private.h"
#include "cs/object/cs_object_set_observer.h"

// Lets a caller configure which names and fixed objects to follow, and read the objects that
// result. The handle owns one reference to an implementation that registers with the object table
// as it is created. Calls for names, fixed objects, signalables and the result go through coreOf()
// to the observer part embedded there, while the required sort goes to the implementation itself.
// The vector setters check their input before passing it on; the clearing calls pass null and skip
// those checks.
struct csObjectMultiObserver {
    pbObj obj;
    cs___ObjectMultiObserverImp *imp;
};

namespace {

void multiObserverFree(pbObj *obj)
{
    csObjectMultiObserver *obs = csObjectMultiObserverFrom(obj);
    // A handle without an implementation has nothing to unregister.
    if (!obs->imp) return;
    // Halting comes first: it takes the implementation off the object table and needs it alive for
    // that. The handle's own reference goes afterwards.
    cs___ObjectMultiObserverImpHalt(obs->imp);
    cs___ObjectMultiObserverImpRelease(obs->imp);
}

// The result points into the implementation, so it is borrowed: it must not be released, nor used
// once the implementation is gone.
cs::SetObserver *coreOf(csObjectMultiObserver *obs)
{
    PB_ASSERT(obs);
    return cs::multiObserverCore(obs->imp);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_OBJECT_MULTI_OBSERVER, csObjectMultiObserver, csObjectMultiObserver, multiObserverFree, nullptr, nullptr);

extern "C" {

csObjectMultiObserver *csObjectMultiObserverCreate(void)
{
    csObjectMultiObserver *obs = csObjectMultiObserverCreateObj();
    obs->imp = cs___ObjectMultiObserverImpCreate();
    return obs;
}

csObjectMultiObserver *csObjectMultiObserverCreateWithRequiredSort(pbSort *sort)
{
    PB_ASSERT(sort);
    csObjectMultiObserver *obs = csObjectMultiObserverCreate();
    // The implementation is already registered here, so the sort arrives as a change and the
    // result is worked out again before the caller gets the handle.
    cs___ObjectMultiObserverImpSetRequiredSort(obs->imp, sort);
    return obs;
}

void csObjectMultiObserverUpdateAddSignalable(csObjectMultiObserver *obs, pbSignalable *signalable)
{
    cs::setObserverAddSignalable(coreOf(obs), signalable);
}

void csObjectMultiObserverUpdateDelSignalable(csObjectMultiObserver *obs, pbSignalable *signalable)
{
    cs::setObserverDelSignalable(coreOf(obs), signalable);
}

pbVector *csObjectMultiObserverObservedNamesVector(csObjectMultiObserver *obs)
{
    return cs::setObserverNamesVector(coreOf(obs));
}

void csObjectMultiObserverSetObservedNamesVector(csObjectMultiObserver *obs, pbVector *vec)
{
    // A null observer aborts before the vector is looked at, and the vector is checked before the
    // core changes.
    cs::SetObserver *core = coreOf(obs);
    cs::setObserverCheckNames(vec);
    cs::setObserverSetNamesVector(core, vec);
}

void csObjectMultiObserverClearObservedNames(csObjectMultiObserver *obs)
{
    cs::setObserverSetNamesVector(coreOf(obs), nullptr);
}

PB_INT csObjectMultiObserverObservedNamesLength(csObjectMultiObserver *obs)
{
    return cs::setObserverNamesLength(coreOf(obs));
}

// The length and this call are separate steps, so a change by another thread in between can shift
// the index; the vector form fetches the names in one call.
pbString *csObjectMultiObserverObservedNameAt(csObjectMultiObserver *obs, PB_INT idx)
{
    return cs::setObserverNameAt(coreOf(obs), idx);
}

PB_BOOL csObjectMultiObserverHasObservedName(csObjectMultiObserver *obs, pbString *name)
{
    return cs::setObserverHasName(coreOf(obs), name);
}

void csObjectMultiObserverSetObservedName(csObjectMultiObserver *obs, pbString *name)
{
    cs::setObserverSetName(coreOf(obs), name);
}

void csObjectMultiObserverDelObservedName(csObjectMultiObserver *obs, pbString *name)
{
    cs::setObserverDelName(coreOf(obs), name);
}

pbVector *csObjectMultiObserverFixedObjectsVector(csObjectMultiObserver *obs)
{
    return cs::setObserverFixedVector(coreOf(obs));
}

void csObjectMultiObserverSetFixedObjectsVector(csObjectMultiObserver *obs, pbVector *vec)
{
    cs::SetObserver *core = coreOf(obs);
    cs::setObserverCheckObjects(vec);
    cs::setObserverSetFixedVector(core, vec);
}

void csObjectMultiObserverClearFixedObjects(csObjectMultiObserver *obs)
{
    cs::setObserverSetFixedVector(coreOf(obs), nullptr);
}

PB_INT csObjectMultiObserverFixedObjectsLength(csObjectMultiObserver *obs)
{
    return cs::setObserverFixedLength(coreOf(obs));
}

pbObj *csObjectMultiObserverFixedObjectAt(csObjectMultiObserver *obs, PB_INT idx)
{
    return cs::setObserverFixedAt(coreOf(obs), idx);
}

PB_BOOL csObjectMultiObserverHasFixedObject(csObjectMultiObserver *obs, pbObj *object)
{
    return cs::setObserverHasFixed(coreOf(obs), object);
}

void csObjectMultiObserverSetFixedObject(csObjectMultiObserver *obs, pbObj *object)
{
    cs::setObserverSetFixed(coreOf(obs), object);
}

void csObjectMultiObserverDelFixedObject(csObjectMultiObserver *obs, pbObj *object)
{
    cs::setObserverDelFixed(coreOf(obs), object);
}

void csObjectMultiObserverConfigure(csObjectMultiObserver *obs, pbVector *optionalNames, pbVector *optionalObjects)
{
    cs::SetObserver *core = coreOf(obs);
    // Both vectors are checked before either set is touched. Null skips the check because it means
    // clearing here: a vector holding the name a, with null objects, leaves that one name and no
    // fixed objects.
    if (optionalNames) cs::setObserverCheckNames(optionalNames);
    if (optionalObjects) cs::setObserverCheckObjects(optionalObjects);
    cs::setObserverConfigure(core, optionalNames, optionalObjects);
}

pbSort *csObjectMultiObserverRequiredSort(csObjectMultiObserver *obs)
{
    PB_ASSERT(obs);
    return cs___ObjectMultiObserverImpRequiredSort(obs->imp);
}

// The getter returns a retained sort; pb::adopt takes over that reference and releases it after
// the test.
PB_BOOL csObjectMultiObserverHasRequiredSort(csObjectMultiObserver *obs) { return pb::adopt(csObjectMultiObserverRequiredSort(obs)) ? PB_TRUE : PB_FALSE; }

void csObjectMultiObserverSetRequiredSort(csObjectMultiObserver *obs, pbSort *sort)
{
    PB_ASSERT(obs);
    // Null is refused here because the implementation reads it as "no required sort", which is
    // what the Del call passes on purpose.
    PB_ASSERT(sort);
    cs___ObjectMultiObserverImpSetRequiredSort(obs->imp, sort);
}

void csObjectMultiObserverDelRequiredSort(csObjectMultiObserver *obs)
{
    PB_ASSERT(obs);
    cs___ObjectMultiObserverImpSetRequiredSort(obs->imp, nullptr);
}

pbDict *csObjectMultiObserverObjectsDict(csObjectMultiObserver *obs) { return cs::setObserverResult(coreOf(obs)); }

// The adopted temporary keeps the dictionary alive until the vector of its keys is built, then
// releases it.
pbVector *csObjectMultiObserverObjectsVector(csObjectMultiObserver *obs) { return pbDictKeysVector(pb::adopt(csObjectMultiObserverObjectsDict(obs)).get()); }

}  // extern "C"
