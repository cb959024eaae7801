/* The object observer's implementation. Its monitor guards every field; the table calls it with
   the table monitor held (table monitor, then this one), and it never calls into the table while
   holding its own: a change of the observed name takes the table monitor first and reads the
   record under the new name with it held. What a re-evaluation drops is released after the
   monitors are left. */
#include "cs/object/cs_object_observer_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"

struct cs___ObjectObserverImp {
    pbObj obj;
    pbMonitor *monitor;
    pbSignal *updateSignal;
    struct pbSort *requiredSort;
    pbString *observedName;
    pbObj *fixedObject;
    pbObj *object;
    csObjectRecord *record;
    pbDict *intObjectTable; /* the records under the observed name, as the table handed them */
};

namespace {

void observerImpFree(pbObj *obj)
{
    cs___ObjectObserverImp *imp = cs___ObjectObserverImpFrom(obj);
    if (imp->monitor) pbMonitorRelease(imp->monitor);
    if (imp->updateSignal) pbSignalRelease(imp->updateSignal);
    if (imp->requiredSort) pbSortRelease(imp->requiredSort);
    if (imp->observedName) pbStringRelease(imp->observedName);
    if (imp->fixedObject) pbObjRelease(imp->fixedObject);
    if (imp->object) pbObjRelease(imp->object);
    if (imp->record) csObjectRecordRelease(imp->record);
    if (imp->intObjectTable) pbDictRelease(imp->intObjectTable);
}

/* References a change takes out of the implementation, released by the holder after the monitor
   is left. */
struct Dropped {
    pb::Ref<pbObj> objects[3];
    pb::Ref<csObjectRecord> record;
    pb::Ref<pbDict> objectTable;
    pb::Ref<pbString> name;
    pb::Ref<pbSort> sort;
};

template <class T>
void swapInto(T **slot, T *retained, pb::Ref<T> *dropped)
{
    dropped->reset(*slot);
    *slot = retained;
}

/* The four steps of re-evaluation; the monitor is held. */
void updateObject(cs___ObjectObserverImp *imp, Dropped *dropped)
{
    // 1. The candidate: a fixed object wins over a name found in the last dictionary.
    pb::Ref<pbObj> object;
    pb::Ref<csObjectRecord> record;
    if (imp->fixedObject) {
        object = pb::retain(imp->fixedObject);
    } else if (imp->observedName) {
        record = pb::adopt(csObjectRecordFrom(pbDictStringKey(imp->intObjectTable, imp->observedName)));
        if (record) object = pb::adopt(csObjectRecordObject(record.get()));
    }
    // 2. An object of another sort than the required one counts as absent.
    if (object && imp->requiredSort && pbObjSort(object.get()) != imp->requiredSort) {
        object.reset();
        record.reset();
    }
    // 3. The very objects observed now: nothing happens.
    if (object.get() == imp->object && record.get() == imp->record) return;
    // 4. Observe the candidate and signal.
    swapInto(&imp->object, object.release(), &dropped->objects[0]);
    swapInto(&imp->record, record.release(), &dropped->record);
    auto fired = pb::adopt(imp->updateSignal);
    imp->updateSignal = pbSignalCreate();
    pbSignalAssert(fired.get());
}

pbDict *namesOf(pbString *optionalName)
{
    if (!optionalName) return nullptr;
    pbDict *names = pbDictCreate();
    pbDictSetStringKey(&names, optionalName, pbStringObj(optionalName));
    return names;
}

/* Observes another name: the record under it is read with the table monitor held (the caller holds
   it, then this monitor). */
void followName(cs___ObjectObserverImp *imp, const cs::ObjectTableLock &table, pbString *optionalName,
                Dropped *dropped)
{
    swapInto(&imp->observedName, optionalName ? pbStringRetain(optionalName) : nullptr, &dropped->name);
    auto names = pb::adopt(namesOf(optionalName));
    swapInto(&imp->intObjectTable, cs::objectTableRecordsOf(table, names.get()), &dropped->objectTable);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS___OBJECT_OBSERVER_IMP, cs___ObjectObserverImp, cs___ObjectObserverImp, observerImpFree,
               nullptr, nullptr);

extern "C" {

cs___ObjectObserverImp *cs___ObjectObserverImpCreate(void)
{
    auto imp = pb::adopt(cs___ObjectObserverImpCreateObj());
    imp->monitor = pbMonitorCreate();
    imp->updateSignal = pbSignalCreate();
    cs___ObjectTableObjectObserverImpRegister(imp.get());
    {
        // The table may hand over the next dictionary from another thread at once.
        pb::MonitorGuard guard(imp->monitor);
        PB_ASSERT(imp->intObjectTable);
    }
    return imp.release();
}

void cs___ObjectObserverImpHalt(cs___ObjectObserverImp *imp)
{
    PB_ASSERT(imp);
    cs___ObjectTableObjectObserverImpUnregister(imp);
}

void cs___ObjectObserverImpSetObjectTable(cs___ObjectObserverImp *imp, pbDict *objectTable)
{
    PB_ASSERT(imp);
    PB_ASSERT(objectTable);
    Dropped dropped;
    pb::MonitorGuard guard(imp->monitor);
    swapInto(&imp->intObjectTable, pbDictRetain(objectTable), &dropped.objectTable);
    updateObject(imp, &dropped);
}

pbSort *cs___ObjectObserverImpRequiredSort(cs___ObjectObserverImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    return imp->requiredSort ? pbSortRetain(imp->requiredSort) : nullptr;
}

void cs___ObjectObserverImpSetRequiredSort(cs___ObjectObserverImp *imp, pbSort *optionalSort)
{
    Dropped dropped;
    pb::MonitorGuard guard(imp->monitor);
    swapInto(&imp->requiredSort, optionalSort ? pbSortRetain(optionalSort) : nullptr, &dropped.sort);
    updateObject(imp, &dropped);
}

pbString *cs___ObjectObserverImpObservedName(cs___ObjectObserverImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    return imp->observedName ? pbStringRetain(imp->observedName) : nullptr;
}

pbDict *cs___ObjectObserverImpObservedNames(cs___ObjectObserverImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    return namesOf(imp->observedName);
}

pbObj *cs___ObjectObserverImpFixedObject(cs___ObjectObserverImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    return imp->fixedObject ? pbObjRetain(imp->fixedObject) : nullptr;
}

void cs___ObjectObserverImpConfigure(cs___ObjectObserverImp *imp, pbString *optionalName, pbObj *optionalFixedObject)
{
    Dropped dropped;
    cs::ObjectTableLock table;
    pb::MonitorGuard guard(imp->monitor);
    followName(imp, table, optionalName, &dropped);
    swapInto(&imp->fixedObject, optionalFixedObject ? pbObjRetain(optionalFixedObject) : nullptr,
             &dropped.objects[1]);
    updateObject(imp, &dropped);
}

void cs___ObjectObserverImpSetObservedName(cs___ObjectObserverImp *imp, pbString *optionalName)
{
    Dropped dropped;
    cs::ObjectTableLock table;
    pb::MonitorGuard guard(imp->monitor);
    followName(imp, table, optionalName, &dropped);
    updateObject(imp, &dropped);
}

void cs___ObjectObserverImpSetFixedObject(cs___ObjectObserverImp *imp, pbObj *optionalFixedObject)
{
    Dropped dropped;
    pb::MonitorGuard guard(imp->monitor);
    swapInto(&imp->fixedObject, optionalFixedObject ? pbObjRetain(optionalFixedObject) : nullptr,
             &dropped.objects[1]);
    updateObject(imp, &dropped);
}

pbObj *cs___ObjectObserverImpObject(cs___ObjectObserverImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    return imp->object ? pbObjRetain(imp->object) : nullptr;
}

csObjectRecord *cs___ObjectObserverImpRecord(cs___ObjectObserverImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    return imp->record ? csObjectRecordRetain(imp->record) : nullptr;
}

void cs___ObjectObserverImpUpdateAddSignalable(cs___ObjectObserverImp *imp, pbSignalable *sigb)
{
    PB_ASSERT(sigb);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalAddSignalable(imp->updateSignal, sigb);
}

void cs___ObjectObserverImpUpdateDelSignalable(cs___ObjectObserverImp *imp, pbSignalable *sigb)
{
    PB_ASSERT(sigb);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalDelSignalable(imp->updateSignal, sigb);
}

}  // extern "C"
