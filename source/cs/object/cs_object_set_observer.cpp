/* The part the domain and multi observers share. Every change swaps new dictionaries in under the
   monitor and runs the kind's update there; what it drops is released after the monitor is left.
   A change of the observed names takes the table monitor first and reads the records under the new
   names with it held. */
#include "cs/object/cs_object_set_observer.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/sys/pb_abort.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table_private.h"

namespace cs {

namespace {

/* Runs change under the monitor, then the kind's update; the dropped references outlive both. */
template <class Change>
void changeAndUpdate(SetObserver *o, Change change)
{
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the monitor
    // is left first and only then are the references released. The other way round, free functions
    // would run under the monitor.
    Dropped dropped;
    pb::MonitorGuard guard(o->monitor);
    change(&dropped);
    o->update(o->imp, &dropped);
}

/* The same for a change of the observed names: the records under them are read anew, with the
   table monitor held from before this monitor is taken. */
template <class Change>
void changeNamesAndUpdate(SetObserver *o, Change change)
{
    Dropped dropped;
    ObjectTableLock table;
    // The table hands records over with its own monitor held and then takes this one, so the order
    // here must be the same: table first, observer second. Reversed, two threads could each wait
    // for the monitor the other holds.
    pb::MonitorGuard guard(o->monitor);
    change(&dropped);
    // Has to follow the change, as it reads the names just put in. While a table update is in
    // progress the records come from the snapshot taken at its start.
    swapSlot(&o->objectTable, objectTableRecordsOf(table, o->observedNames), &dropped);
    o->update(o->imp, &dropped);
}

// The value is made while the monitor is held and used after it is left, so read must return a
// plain value or a reference of its own, not a borrowed pointer.
template <class Read>
auto reading(SetObserver *o, Read read)
{
    pb::MonitorGuard guard(o->monitor);
    return read();
}

// A null vector gives an empty dictionary, and duplicates fall together: "a", "b", "a" becomes two
// entries. Elements are not checked here.
pbDict *namesFrom(pbVector *names)
{
    auto dict = pb::adopt(pbDictCreate());
    for (PB_INT i = 0; names && i < pbVectorLength(names); i++) {
        auto name = pb::adopt(pbStringFrom(pbVectorObjAt(names, i)));
        pbDictSetStringKey(dict.ptr(), name.get(), pbStringObj(name.get()));
    }
    return dict.release();
}

pbDict *objectsFrom(pbVector *objects)
{
    auto dict = pb::adopt(pbDictCreate());
    for (PB_INT i = 0; objects && i < pbVectorLength(objects); i++) {
        auto object = pb::adopt(pbVectorObjAt(objects, i));
        pbDictSetObjKey(dict.ptr(), object.get(), object.get());
    }
    return dict.release();
}

/* An edit of one dictionary slot: a private copy, edited, swapped in. */
template <class Edit>
auto editing(pbDict **slot, Edit edit)
{
    // The slot is read only when the change runs, under the monitor, so the edit starts from the
    // current dictionary and no other thread's edit is lost.
    return [slot, edit](Dropped *dropped) {
        // The second reference makes the dictionary shared, so the edit works on a copy and
        // readers who retained the old one see no change.
        auto copy = pb::retain(*slot);
        edit(copy.ptr());
        swapSlot(slot, copy.release(), dropped);
    };
}

}  // namespace

// Every slot gets an object, so the other functions need no null checks. The update is not run
// here; the result stays empty until a change runs it.
void setObserverInit(SetObserver *o, pbObj *imp, void (*update)(pbObj *, Dropped *))
{
    o->monitor = pbMonitorCreate();
    o->updateSignal = pbSignalCreate();
    o->observedNames = pbDictCreate();
    o->fixedObjects = pbDictCreate();
    o->objectTable = pbDictCreate();
    o->result = pbDictCreate();
    o->update = update;
    o->imp = imp;
}

// Takes no monitor, so nothing else may be using the observer any more.
void setObserverFree(SetObserver *o)
{
    if (o->monitor) pbMonitorRelease(o->monitor);
    if (o->updateSignal) pbSignalRelease(o->updateSignal);
    for (pbDict *dict : {o->observedNames, o->fixedObjects, o->objectTable, o->result})
        if (dict) pbDictRelease(dict);
}

// Signalables added to the old signal are not carried over to the new one; whoever wants to hear
// of the next change must add itself again.
void setObserverFire(SetObserver *o, Dropped *dropped)
{
    pbSignalAssert(o->updateSignal);
    swapSlot(&o->updateSignal, pbSignalCreate(), dropped);
}

pb::Ref<pbDict> setObserverCollect(SetObserver *o)
{
    auto found = pb::adopt(pbDictCreate());
    for (PB_INT i = 0; i < pbDictLength(o->observedNames); i++) {
        auto name = pb::adopt(pbStringFrom(pbDictKeyAt(o->observedNames, i)));
        auto rec = pb::adopt(csObjectRecordFrom(pbDictStringKey(o->objectTable, name.get())));
        // A name without a record stays observed and adds nothing: with "a", "b" and "c" observed
        // and records under "a" and "c", two objects are found.
        if (!rec) continue;
        if (auto object = pb::adopt(csObjectRecordObject(rec.get())))
            pbDictSetObjKey(found.ptr(), object.get(), object.get());
    }
    return found;
}

// Must not use changeNamesAndUpdate: the names stay the same and the records are already given, so
// there is nothing to read from the table.
void setObserverSetObjectTable(SetObserver *o, pbDict *objectTable)
{
    PB_ASSERT(objectTable);
    changeAndUpdate(o, [&](Dropped *dropped) { swapSlot(&o->objectTable, pbDictRetain(objectTable), dropped); });
}

pbDict *setObserverNames(SetObserver *o)
{
    return reading(o, [&] { return pbDictRetain(o->observedNames); });
}

// Add the signalable first and read the result afterwards. In the other order, a change in between
// fires the old signal and goes unnoticed.
void setObserverAddSignalable(SetObserver *o, pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(o->monitor);
    pbSignalAddSignalable(o->updateSignal, signalable);
}

void setObserverDelSignalable(SetObserver *o, pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(o->monitor);
    pbSignalDelSignalable(o->updateSignal, signalable);
}

pbVector *setObserverNamesVector(SetObserver *o)
{
    return reading(o, [&] { return pbDictKeysVector(o->observedNames); });
}

// The dictionary is built before the monitors are taken, so only the swap, the reading of records
// and the update run under them. Null clears the names.
void setObserverSetNamesVector(SetObserver *o, pbVector *names)
{
    auto dict = pb::adopt(namesFrom(names));
    changeNamesAndUpdate(o, [&](Dropped *dropped) { swapSlot(&o->observedNames, dict.release(), dropped); });
}

PB_INT setObserverNamesLength(SetObserver *o)
{
    return reading(o, [&] { return pbDictLength(o->observedNames); });
}

// The index follows the dictionary's order, not that of the vector once passed in. Length and
// index are separate calls, and the names may change between them; setObserverNamesVector gives
// one consistent list.
pbString *setObserverNameAt(SetObserver *o, PB_INT idx)
{
    return reading(o, [&] { return pbStringFrom(pbDictKeyAt(o->observedNames, idx)); });
}

// Tells whether the name is observed, not whether the table has a record under it.
PB_BOOL setObserverHasName(SetObserver *o, pbString *name)
{
    PB_ASSERT(name);
    return reading(o, [&] { return pbDictHasStringKey(o->observedNames, name); });
}

void setObserverSetName(SetObserver *o, pbString *name)
{
    PB_ASSERT(name);
    changeNamesAndUpdate(o, editing(&o->observedNames,
                                    [&](pbDict **d) { pbDictSetStringKey(d, name, pbStringObj(name)); }));
}

// Removing a name that is not observed still reads the records anew and runs the update.
void setObserverDelName(SetObserver *o, pbString *name)
{
    PB_ASSERT(name);
    changeNamesAndUpdate(o, editing(&o->observedNames, [&](pbDict **d) { pbDictDelStringKey(d, name); }));
}

pbVector *setObserverFixedVector(SetObserver *o)
{
    return reading(o, [&] { return pbDictKeysVector(o->fixedObjects); });
}

// Fixed objects do not depend on the table, so its monitor is not needed here.
void setObserverSetFixedVector(SetObserver *o, pbVector *objects)
{
    auto dict = pb::adopt(objectsFrom(objects));
    changeAndUpdate(o, [&](Dropped *dropped) { swapSlot(&o->fixedObjects, dict.release(), dropped); });
}

PB_INT setObserverFixedLength(SetObserver *o)
{
    return reading(o, [&] { return pbDictLength(o->fixedObjects); });
}

pbObj *setObserverFixedAt(SetObserver *o, PB_INT idx)
{
    return reading(o, [&] { return pbDictKeyAt(o->fixedObjects, idx); });
}

PB_BOOL setObserverHasFixed(SetObserver *o, pbObj *object)
{
    PB_ASSERT(object);
    return reading(o, [&] { return pbDictHasObjKey(o->fixedObjects, object); });
}

void setObserverSetFixed(SetObserver *o, pbObj *object)
{
    PB_ASSERT(object);
    changeAndUpdate(o, editing(&o->fixedObjects, [&](pbDict **d) { pbDictSetObjKey(d, object, object); }));
}

// Touches the fixed set only; setObserverCollect still finds the object if it is also under an
// observed name.
void setObserverDelFixed(SetObserver *o, pbObj *object)
{
    PB_ASSERT(object);
    changeAndUpdate(o, editing(&o->fixedObjects, [&](pbDict **d) { pbDictDelObjKey(d, object); }));
}

// Both sets are swapped in one change, so the update runs once and does not see new names beside
// old objects. A null argument clears its set instead of leaving it as it was.
void setObserverConfigure(SetObserver *o, pbVector *optionalNames, pbVector *optionalObjects)
{
    auto names = pb::adopt(namesFrom(optionalNames));
    auto objects = pb::adopt(objectsFrom(optionalObjects));
    changeNamesAndUpdate(o, [&](Dropped *dropped) {
        swapSlot(&o->observedNames, names.release(), dropped);
        swapSlot(&o->fixedObjects, objects.release(), dropped);
    });
}

pbDict *setObserverResult(SetObserver *o)
{
    return reading(o, [&] { return pbDictRetain(o->result); });
}

// Aborts on a null vector, which namesFrom would accept, so an optional list may be passed here
// only when it is given. An empty one passes.
void setObserverCheckNames(pbVector *names)
{
    PB_ASSERT(names);
    for (PB_INT i = 0; i < pbVectorLength(names); i++) {
        auto held = pb::adopt(pbVectorObjAt(names, i));
        // Borrowed from held, which has to stay in scope until both checks are done.
        pbString *pbs = held ? pbStringFrom(held.get()) : nullptr;
        PB_ASSERT(pbs);
        PB_ASSERT(csObjectRecordNameOk( pbs ));
    }
}

void setObserverCheckObjects(pbVector *vec)
{
    PB_ASSERT(vec);
    for (PB_INT i = 0; i < pbVectorLength(vec); i++) {
        auto element = pb::adopt(pbVectorObjAt(vec, i));
        PB_ASSERT(element);
    }
}

}  // namespace cs
