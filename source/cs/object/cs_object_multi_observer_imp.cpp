/* The multi observer's implementation: the shared observer part with the objects themselves as its
   result. */
#include "cs/object/cs_object_multi_observer_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/object/cs_object_set_observer.h"
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"

// Works out the set of objects that a multi observer reports. multiUpdate() is given to the shared
// part as its callback at creation and is also called directly when the required sort changes. It
// merges fixed and found objects, filters them by sort and, if the outcome differs, replaces the
// result and fires. The core's monitor guards the required sort too.
struct cs___ObjectMultiObserverImp {
    pbObj obj;
    cs::SetObserver core;
    pbSort *requiredSort;
};

namespace {

void multiImpFree(pbObj *obj)
{
    cs___ObjectMultiObserverImp *imp = cs___ObjectMultiObserverImpFrom(obj);
    cs::setObserverFree(&imp->core);
    if (imp->requiredSort) pbSortRelease(imp->requiredSort);
}

/* The fixed and the observed objects of the required sort; fires when they changed. */
void multiUpdate(pbObj *obj, cs::Dropped *dropped)
{
    cs___ObjectMultiObserverImp *imp = cs___ObjectMultiObserverImpFrom(obj);
    cs::SetObserver *core = &imp->core;
    auto objects = pb::retain(core->fixedObjects);
    auto found = cs::setObserverCollect(core);
    for (PB_INT i = 0; i < pbDictLength(found.get()); i++) {
        auto object = pb::adopt(pbDictKeyAt(found.get(), i));
        // Each object is its own key, so one that is both fixed and found stays a single entry.
        pbDictSetObjKey(objects.ptr(), object.get(), object.get());
    }
    // Runs from the end so that a deletion does not move entries still to be visited: deleting
    // index 1 of 3 moves index 2 down to 1, already checked. Without a required sort the loop ends
    // at once.
    for (PB_INT i = pbDictLength(objects.get()) - 1; imp->requiredSort && i >= 0; i--) {
        auto object = pb::adopt(pbDictKeyAt(objects.get(), i));
        if (pbObjSort(object.get()) != imp->requiredSort) pbDictDelAt(objects.ptr(), i);
    }
    // Equal contents leave the old result and the signal alone, so no watcher wakes.
    if (pbObjCompare(pbDictObj(objects.get()), pbDictObj(core->result)) == 0) return;
    cs::swapSlot(&core->result, objects.release(), dropped);
    cs::setObserverFire(core, dropped);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS___OBJECT_MULTI_OBSERVER_IMP, cs___ObjectMultiObserverImp, cs___ObjectMultiObserverImp,
               multiImpFree, nullptr, nullptr);

namespace cs {
SetObserver *multiObserverCore(cs___ObjectMultiObserverImp *imp) { return &imp->core; }
}  // namespace cs

extern "C" {

cs___ObjectMultiObserverImp *cs___ObjectMultiObserverImpCreate(void)
{
    auto imp = pb::adopt(cs___ObjectMultiObserverImpCreateObj());
    cs::setObserverInit(&imp->core, cs___ObjectMultiObserverImpObj(imp.get()), multiUpdate);
    // Comes after the core is initialised, because the table can call into it from here on.
    cs___ObjectTableObjectMultiObserverImpRegister(imp.get());
    return imp.release();
}

void cs___ObjectMultiObserverImpHalt(cs___ObjectMultiObserverImp *imp)
{
    PB_ASSERT(imp);
    cs___ObjectTableObjectMultiObserverImpUnregister(imp);
}

void cs___ObjectMultiObserverImpSetObjectTable(cs___ObjectMultiObserverImp *imp, pbDict *objectTable)
{
    PB_ASSERT(imp);
    cs::setObserverSetObjectTable(&imp->core, objectTable);
}

pbSort *cs___ObjectMultiObserverImpRequiredSort(cs___ObjectMultiObserverImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->core.monitor);
    // Retained under the monitor, so a concurrent change cannot release the sort before the caller
    // has its own reference.
    return imp->requiredSort ? pbSortRetain(imp->requiredSort) : nullptr;
}

void cs___ObjectMultiObserverImpSetRequiredSort(cs___ObjectMultiObserverImp *imp, pbSort *optionalSort)
{
    PB_ASSERT(imp);
    // Declared before the guard and so destroyed after it: the references taken out are released
    // once the monitor is left.
    cs::Dropped dropped;
    pb::MonitorGuard guard(imp->core.monitor);
    cs::swapSlot(&imp->requiredSort, optionalSort ? pbSortRetain(optionalSort) : nullptr, &dropped);
    multiUpdate(cs___ObjectMultiObserverImpObj(imp), &dropped);
}

}  // extern "C"
