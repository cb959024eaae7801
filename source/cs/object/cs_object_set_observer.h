/* What the domain and multi observers share: a set of observed names and a set of fixed objects,
   the records under those names as the object table handed them, the result and the update
   signal, all under one monitor, and the operations on them. Each kind brings its own update, run
   under the monitor after every change; it never calls into the object table. C++ only, inside
   the cs library. */
#pragma once

#include <vector>

#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"

typedef struct pbDict pbDict;
typedef struct pbMonitor pbMonitor;
typedef struct pbSignal pbSignal;
typedef struct pbSignalable pbSignalable;
typedef struct pbString pbString;
typedef struct pbVector pbVector;

namespace cs {

/* References a change takes out of the observer; released after the monitor is left. */
using Dropped = std::vector<pb::Ref<pbObj>>;

struct SetObserver {
    pbMonitor *monitor;
    pbSignal *updateSignal;
    pbDict *observedNames; /* name -> name */
    pbDict *fixedObjects;  /* object -> object */
    pbDict *objectTable;   /* name -> record under the observed names, as the table handed them */
    pbDict *result;        /* object -> object */
    /* The kind's update and its implementation object (not retained). */
    void (*update)(pbObj *imp, Dropped *dropped);
    pbObj *imp;
};

void setObserverInit(SetObserver *o, pbObj *imp, void (*update)(pbObj *, Dropped *));
void setObserverFree(SetObserver *o);

/* Puts the slot's new value (adopted, or null) in, the old one to the dropped references. */
template <class T>
void swapSlot(T **slot, T *adopted, Dropped *dropped)
{
    dropped->push_back(pb::adopt(reinterpret_cast<pbObj *>(*slot)));
    *slot = adopted;
}

/* Asserts the update signal and puts a fresh one in its place; the monitor is held. */
void setObserverFire(SetObserver *o, Dropped *dropped);
/* The objects under the observed names in the stored table, in a new dictionary. */
pb::Ref<pbDict> setObserverCollect(SetObserver *o);
void setObserverSetObjectTable(SetObserver *o, pbDict *objectTable);
/* The observed names (name -> name), retained: the table hands the records under them. */
pbDict *setObserverNames(SetObserver *o);
void setObserverAddSignalable(SetObserver *o, pbSignalable *signalable);
void setObserverDelSignalable(SetObserver *o, pbSignalable *signalable);

/* Names (checked by the callers) and fixed objects. */
pbVector *setObserverNamesVector(SetObserver *o);
void setObserverSetNamesVector(SetObserver *o, pbVector *names);
PB_INT setObserverNamesLength(SetObserver *o);
pbString *setObserverNameAt(SetObserver *o, PB_INT idx);
PB_BOOL setObserverHasName(SetObserver *o, pbString *name);
void setObserverSetName(SetObserver *o, pbString *name);
void setObserverDelName(SetObserver *o, pbString *name);
pbVector *setObserverFixedVector(SetObserver *o);
void setObserverSetFixedVector(SetObserver *o, pbVector *objects);
PB_INT setObserverFixedLength(SetObserver *o);
pbObj *setObserverFixedAt(SetObserver *o, PB_INT idx);
PB_BOOL setObserverHasFixed(SetObserver *o, pbObj *object);
void setObserverSetFixed(SetObserver *o, pbObj *object);
void setObserverDelFixed(SetObserver *o, pbObj *object);
void setObserverConfigure(SetObserver *o, pbVector *optionalNames, pbVector *optionalObjects);
pbDict *setObserverResult(SetObserver *o);

/* The argument checks of the public setters: "pbs", "csObjectRecordNameOk( pbs )", "vec". */
void setObserverCheckNames(pbVector *names);
void setObserverCheckObjects(pbVector *objects);

}  // namespace cs
