/* The domain observer's implementation: the shared observer part with the map as its result. */
#include "cs/object/cs_object_domain_observer_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/object/cs_object_domain_observer_map.h"
#include "cs/object/cs_object_domain_observer_map_private.h"
#include "cs/object/cs_object_set_observer.h"
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"

// Adds a map to the shared observer core and rebuilds it whenever its inputs change. The core is
// given the update function at creation; the object table passes its dictionary in, and the update
// collects the observed objects, compares them with the last result and replaces the map if
// needed. Readers take the map under the core's monitor. Initialisation has to precede
// registration, and halting has to precede the owner's release.
struct cs___ObjectDomainObserverImp {
    pbObj obj;
    cs::SetObserver core;
    pbDict *fixedObjectsApplied; /* the fixed objects the map was built from */
    struct csObjectDomainObserverMap *map;
};

namespace {

void domainImpFree(pbObj *obj)
{
    cs___ObjectDomainObserverImp *imp = cs___ObjectDomainObserverImpFrom(obj);
    cs::setObserverFree(&imp->core);
    // Both fields are still null if no update ever ran, hence the tests.
    if (imp->fixedObjectsApplied) pbDictRelease(imp->fixedObjectsApplied);
    if (imp->map) csObjectDomainObserverMapRelease(imp->map);
}

// Compares by content once the pointers differ. Two nulls are equal, but null and an empty
// dictionary count as different.
bool dictsDiffer(pbDict *a, pbDict *b) { return a != b && (!a || !b || pbObjCompare(pbDictObj(a), pbDictObj(b)) != 0); }

/* A new map when the observed objects, the fixed objects or nothing yet was mapped; then fires. */
void domainUpdate(pbObj *obj, cs::Dropped *dropped)
{
    cs___ObjectDomainObserverImp *imp = cs___ObjectDomainObserverImpFrom(obj);
    cs::SetObserver *core = &imp->core;
    // Must be computed before the next line, which makes the applied set equal to the current one.
    const bool fixedChanged = dictsDiffer(core->fixedObjects, imp->fixedObjectsApplied);
    cs::swapSlot(&imp->fixedObjectsApplied, pbDictRetain(core->fixedObjects), dropped);
    auto found = cs::setObserverCollect(core);
    const bool resultChanged = dictsDiffer(found.get(), core->result);
    // An equal result keeps the old dictionary; the newly collected one is dropped with its local
    // reference.
    if (resultChanged) cs::swapSlot(&core->result, found.release(), dropped);
    // The map test forces a first map even when nothing was found. Later, going from fixed objects
    // {A} to {A, B} with the same observed objects leaves resultChanged false but fixedChanged
    // true, so the map is still rebuilt.
    if (!resultChanged && !fixedChanged && imp->map) return;
    cs::swapSlot(&imp->map, cs___ObjectDomainObserverMapCreate(core->fixedObjects, core->result), dropped);
    // Fires only after the new map is in place, so a woken watcher does not read the old one.
    cs::setObserverFire(core, dropped);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS___OBJECT_DOMAIN_OBSERVER_IMP, cs___ObjectDomainObserverImp, cs___ObjectDomainObserverImp,
               domainImpFree, nullptr, nullptr);

namespace cs {
// Borrowed pointer: no reference is taken, so the caller must keep the implementation alive.
SetObserver *domainObserverCore(cs___ObjectDomainObserverImp *imp) { return &imp->core; }
}  // namespace cs

extern "C" {

cs___ObjectDomainObserverImp *cs___ObjectDomainObserverImpCreate(void)
{
    auto imp = pb::adopt(cs___ObjectDomainObserverImpCreateObj());
    // The core must be complete before registration, since the table may hand over its dictionary
    // from then on.
    cs::setObserverInit(&imp->core, cs___ObjectDomainObserverImpObj(imp.get()), domainUpdate);
    cs___ObjectTableObjectDomainObserverImpRegister(imp.get());
    return imp.release();
}

void cs___ObjectDomainObserverImpHalt(cs___ObjectDomainObserverImp *imp)
{
    PB_ASSERT(imp);
    cs___ObjectTableObjectDomainObserverImpUnregister(imp);
}

void cs___ObjectDomainObserverImpSetObjectTable(cs___ObjectDomainObserverImp *imp, pbDict *objectTable)
{
    PB_ASSERT(imp);
    cs::setObserverSetObjectTable(&imp->core, objectTable);
}

struct csObjectDomainObserverMap *cs___ObjectDomainObserverImpMap(cs___ObjectDomainObserverImp *imp)
{
    PB_ASSERT(imp);
    // Fetching the pointer and retaining it must be one step under the monitor; otherwise an
    // update could replace and release the map in between.
    pb::MonitorGuard guard(imp->core.monitor);
    return csObjectDomainObserverMapRetain(imp->map);
}

}  // extern "C"
