/* Object observers: the public handle checks its arguments and forwards to the implementation;
   freeing it halts the implementation. */
#include "cs/object/cs_object_observer.h"

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/object/cs_object_observer_private.h"
#include "cs/object/cs_object_record.h"

// Gives callers a handle on one observed object, found by name or fixed directly. Each handle owns
// a reference to an implementation, which keeps the state and does the locking; impOf() leads to
// it and aborts on a null observer. Setters refuse null and the Del calls pass it on, since the
// implementation takes null as "not set". The Has calls fetch the value through its getter and
// test it with present().
struct csObjectObserver {
    pbObj obj;
    cs___ObjectObserverImp *imp;
};

namespace {

void objectObserverFree(pbObj *obj)
{
    csObjectObserver *observer = csObjectObserverFrom(obj);
    // Without an implementation there is no registration to undo.
    if (!observer->imp) return;
    // Unregisters from the object table while the handle's reference still keeps the
    // implementation alive.
    cs___ObjectObserverImpHalt(observer->imp);
    cs___ObjectObserverImpRelease(observer->imp);
}

cs___ObjectObserverImp *impOf(csObjectObserver *observer)
{
    PB_ASSERT(observer);
    return observer->imp;
}

// Takes over the reference it is given and releases it after the test, so it must get a retained
// pointer or null; a borrowed one would be released once too often.
template <class T>
PB_BOOL present(T *adopted)
{
    return pb::adopt(adopted) ? PB_TRUE : PB_FALSE;
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_OBJECT_OBSERVER, csObjectObserver, csObjectObserver, objectObserverFree, nullptr, nullptr);

extern "C" {

csObjectObserver *csObjectObserverCreate(void)
{
    csObjectObserver *observer = csObjectObserverCreateObj();
    observer->imp = cs___ObjectObserverImpCreate();
    return observer;
}

csObjectObserver *csObjectObserverCreateWithRequiredSort(pbSort *sort)
{
    PB_ASSERT(sort);
    csObjectObserver *observer = csObjectObserverCreate();
    // Goes through the normal setter on an implementation that is already registered, so the
    // object is evaluated again under the new sort.
    cs___ObjectObserverImpSetRequiredSort(observer->imp, sort);
    return observer;
}

pbSort *csObjectObserverRequiredSort(csObjectObserver *observer)
{
    return cs___ObjectObserverImpRequiredSort(impOf(observer));
}

PB_BOOL csObjectObserverHasRequiredSort(csObjectObserver *observer)
{
    return present(csObjectObserverRequiredSort(observer));
}

void csObjectObserverSetRequiredSort(csObjectObserver *observer, pbSort *sort)
{
    PB_ASSERT(sort);
    cs___ObjectObserverImpSetRequiredSort(impOf(observer), sort);
}

void csObjectObserverDelRequiredSort(csObjectObserver *observer)
{
    cs___ObjectObserverImpSetRequiredSort(impOf(observer), nullptr);
}

pbString *csObjectObserverObservedName(csObjectObserver *observer)
{
    return cs___ObjectObserverImpObservedName(impOf(observer));
}

PB_BOOL csObjectObserverHasObservedName(csObjectObserver *observer)
{
    return present(csObjectObserverObservedName(observer));
}

void csObjectObserverSetObservedName(csObjectObserver *observer, pbString *name)
{
    PB_ASSERT(name);
    PB_ASSERT(csObjectRecordNameOk( name ));
    cs___ObjectObserverImpSetObservedName(impOf(observer), name);
}

void csObjectObserverDelObservedName(csObjectObserver *observer)
{
    cs___ObjectObserverImpSetObservedName(impOf(observer), nullptr);
}

pbObj *csObjectObserverFixedObject(csObjectObserver *observer)
{
    return cs___ObjectObserverImpFixedObject(impOf(observer));
}

PB_BOOL csObjectObserverHasFixedObject(csObjectObserver *observer)
{
    return present(csObjectObserverFixedObject(observer));
}

void csObjectObserverSetFixedObject(csObjectObserver *observer, pbObj *obj)
{
    PB_ASSERT(obj);
    cs___ObjectObserverImpSetFixedObject(impOf(observer), obj);
}

void csObjectObserverDelFixedObject(csObjectObserver *observer)
{
    cs___ObjectObserverImpSetFixedObject(impOf(observer), nullptr);
}

// Tells whether something is set to be observed, not whether it was found: a name with no object
// under it gives true here and false from csObjectObserverHasObject(). The two tests lock
// separately, so this is no joint snapshot of both settings.
PB_BOOL csObjectObserverConfigured(csObjectObserver *observer)
{
    return csObjectObserverHasObservedName(observer) || csObjectObserverHasFixedObject(observer);
}

void csObjectObserverConfigure(csObjectObserver *observer, pbString *optionalName, pbObj *optionalFixedObject)
{
    // A null name passes because it clears the setting.
    PB_ASSERT(!optionalName || csObjectRecordNameOk( optionalName ));
    // One call changes both settings under one hold of the monitor, with one evaluation. Going
    // from fixed object A to a name that leads to B signals once; deleting A first and then
    // setting the name signals twice, with no object in between.
    cs___ObjectObserverImpConfigure(impOf(observer), optionalName, optionalFixedObject);
}

pbObj *csObjectObserverObject(csObjectObserver *observer) { return cs___ObjectObserverImpObject(impOf(observer)); }

PB_BOOL csObjectObserverHasObject(csObjectObserver *observer) { return present(csObjectObserverObject(observer)); }

// Null while a fixed object is set, since a record is looked up just for an observed name. The
// fixed object can thus be present while csObjectObserverHasRecord() is false.
csObjectRecord *csObjectObserverRecord(csObjectObserver *observer)
{
    return cs___ObjectObserverImpRecord(impOf(observer));
}

PB_BOOL csObjectObserverHasRecord(csObjectObserver *observer) { return present(csObjectObserverRecord(observer)); }

// Adds to the current signal, which the next change replaces. Adding before reading the object
// matters: a change between a read and a later add would wake nobody.
void csObjectObserverUpdateAddSignalable(csObjectObserver *observer, pbSignalable *sigb)
{
    cs___ObjectObserverImpUpdateAddSignalable(impOf(observer), sigb);
}

// Reaches just the current signal, not one that has already fired and been replaced.
void csObjectObserverUpdateDelSignalable(csObjectObserver *observer, pbSignalable *sigb)
{
    cs___ObjectObserverImpUpdateDelSignalable(impOf(observer), sigb);
}

}  // extern "C"
