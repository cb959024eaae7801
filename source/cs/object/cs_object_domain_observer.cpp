/* Domain observers: the public handle checks its arguments and forwards to the shared observer
   part of its implementation; freeing it halts the implementation. */
#include "cs/object/cs_object_domain_observer.h"

#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/object/cs_object_domain_observer_private.h"
#include "cs/object/cs_object_domain_observer_map.h"
#include "cs/object/cs_object_set_observer.h"

// Splits the observer into a handle for callers and an implementation that is registered with the
// object table. The handle owns a reference to the implementation, and the calls on names, fixed
// objects and signalables reach its core through one helper that checks the handle. Setting a
// whole vector checks it first and then replaces the set, while clearing passes null straight to
// the same replacing function. Reading the map goes to the implementation itself, because the map
// is not part of the shared core.
struct csObjectDomainObserver {
    pbObj obj;
    cs___ObjectDomainObserverImp *imp;
};

namespace {

void domainObserverFree(pbObj *obj)
{
    csObjectDomainObserver *obs = csObjectDomainObserverFrom(obj);
    // Halting asserts an implementation, so a handle that never received one must leave here.
    if (!obs->imp) return;
    // Unregisters while this handle's reference still keeps the implementation alive; the release
    // must come second.
    cs___ObjectDomainObserverImpHalt(obs->imp);
    cs___ObjectDomainObserverImpRelease(obs->imp);
}

// The core lies inside the implementation and is returned without a reference, so it may be used
// only while the handle is held.
cs::SetObserver *coreOf(csObjectDomainObserver *obs)
{
    PB_ASSERT(obs);
    return cs::domainObserverCore(obs->imp);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_OBJECT_DOMAIN_OBSERVER, csObjectDomainObserver, csObjectDomainObserver, domainObserverFree, nullptr, nullptr);

extern "C" {

csObjectDomainObserver *csObjectDomainObserverCreate(void)
{
    csObjectDomainObserver *obs = csObjectDomainObserverCreateObj();
    // The implementation registers itself with the object table during this call, so updates can
    // reach it before the handle is returned.
    obs->imp = cs___ObjectDomainObserverImpCreate();
    return obs;
}

void csObjectDomainObserverUpdateAddSignalable(csObjectDomainObserver *obs, pbSignalable *signalable)
{
    cs::setObserverAddSignalable(coreOf(obs), signalable);
}

void csObjectDomainObserverUpdateDelSignalable(csObjectDomainObserver *obs, pbSignalable *signalable)
{
    cs::setObserverDelSignalable(coreOf(obs), signalable);
}

pbVector *csObjectDomainObserverObservedNamesVector(csObjectDomainObserver *obs)
{
    return cs::setObserverNamesVector(coreOf(obs));
}

void csObjectDomainObserverSetObservedNamesVector(csObjectDomainObserver *obs, pbVector *vec)
{
    // Fetching the core first makes a null observer abort before the vector is looked at.
    cs::SetObserver *core = coreOf(obs);
    cs::setObserverCheckNames(vec);
    cs::setObserverSetNamesVector(core, vec);
}

void csObjectDomainObserverClearObservedNames(csObjectDomainObserver *obs)
{
    // Null means an empty set to the core. It must not go through the vector setter above, whose
    // check aborts on null.
    cs::setObserverSetNamesVector(coreOf(obs), nullptr);
}

PB_INT csObjectDomainObserverObservedNamesLength(csObjectDomainObserver *obs)
{
    return cs::setObserverNamesLength(coreOf(obs));
}

// Length and element are fetched by separate calls, so another thread can change the names between
// them. Use the vector form where a consistent set matters.
pbString *csObjectDomainObserverObservedNameAt(csObjectDomainObserver *obs, PB_INT idx)
{
    return cs::setObserverNameAt(coreOf(obs), idx);
}

PB_BOOL csObjectDomainObserverHasObservedName(csObjectDomainObserver *obs, pbString *name)
{
    return cs::setObserverHasName(coreOf(obs), name);
}

void csObjectDomainObserverSetObservedName(csObjectDomainObserver *obs, pbString *name)
{
    cs::setObserverSetName(coreOf(obs), name);
}

void csObjectDomainObserverDelObservedName(csObjectDomainObserver *obs, pbString *name)
{
    cs::setObserverDelName(coreOf(obs), name);
}

pbVector *csObjectDomainObserverFixedObjectsVector(csObjectDomainObserver *obs)
{
    return cs::setObserverFixedVector(coreOf(obs));
}

void csObjectDomainObserverSetFixedObjectsVector(csObjectDomainObserver *obs, pbVector *vec)
{
    cs::SetObserver *core = coreOf(obs);
    // Checked before the core is changed, so a vector with a null element aborts with the old set
    // still in place.
    cs::setObserverCheckObjects(vec);
    cs::setObserverSetFixedVector(core, vec);
}

void csObjectDomainObserverClearFixedObjects(csObjectDomainObserver *obs)
{
    // Skips the check for the same reason as clearing the names: null is the request to clear.
    cs::setObserverSetFixedVector(coreOf(obs), nullptr);
}

PB_INT csObjectDomainObserverFixedObjectsLength(csObjectDomainObserver *obs)
{
    return cs::setObserverFixedLength(coreOf(obs));
}

// The same caution as for names applies: an index taken from an earlier length may no longer fit.
pbObj *csObjectDomainObserverFixedObjectAt(csObjectDomainObserver *obs, PB_INT idx)
{
    return cs::setObserverFixedAt(coreOf(obs), idx);
}

PB_BOOL csObjectDomainObserverHasFixedObject(csObjectDomainObserver *obs, pbObj *object)
{
    return cs::setObserverHasFixed(coreOf(obs), object);
}

void csObjectDomainObserverSetFixedObject(csObjectDomainObserver *obs, pbObj *object)
{
    cs::setObserverSetFixed(coreOf(obs), object);
}

void csObjectDomainObserverDelFixedObject(csObjectDomainObserver *obs, pbObj *object)
{
    cs::setObserverDelFixed(coreOf(obs), object);
}

// Replaces both sets in one step, so watchers need not see new names combined with old fixed
// objects. Names with null objects, for example, sets the names and clears the fixed objects; null
// does not mean unchanged.
void csObjectDomainObserverConfigure(csObjectDomainObserver *obs, pbVector *optionalNames, pbVector *optionalObjects)
{
    cs::SetObserver *core = coreOf(obs);
    if (optionalNames) cs::setObserverCheckNames(optionalNames);
    // Both vectors are checked before the core is called, so neither set is applied when the other
    // is bad.
    if (optionalObjects) cs::setObserverCheckObjects(optionalObjects);
    cs::setObserverConfigure(core, optionalNames, optionalObjects);
}

// An update puts a new map in place instead of editing the old one, so a caller keeps the map it
// received and has to call again to see changes.
struct csObjectDomainObserverMap *csObjectDomainObserverMap(csObjectDomainObserver *obs)
{
    PB_ASSERT(obs);
    return cs___ObjectDomainObserverImpMap(obs->imp);
}

}  // extern "C"
