/* Multi observers: follow a set of configured object names (and fixed objects handed in directly)
   through every change of the object table and keep all the objects found, optionally only those
   of one required sort. The update signal fires at every change of that set and is replaced: a
   watcher adds its signalable again after every wake-up, then reads the objects. Every operation
   aborts on a null observer; names must pass csObjectRecordNameOk where a vector sets them
   (callers check names from outside first), a single name added is not checked. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignalable pbSignalable;
typedef struct pbString pbString;
typedef struct pbVector pbVector;
typedef struct pbDict pbDict;
typedef struct csObjectMultiObserver csObjectMultiObserver;

/* Registered with the object table at once: its result reflects the table from the start. */
csObjectMultiObserver *csObjectMultiObserverCreate(void);
/* Aborts on a null sort ("sort"). */
csObjectMultiObserver *csObjectMultiObserverCreateWithRequiredSort(pbSort *sort);

/* Names in name order, fixed objects in object order; the setters replace the whole set (a null
   vector or element aborts) and Configure sets both at once, null clearing. */
void csObjectMultiObserverUpdateAddSignalable(csObjectMultiObserver *obs, pbSignalable *signalable);
void csObjectMultiObserverUpdateDelSignalable(csObjectMultiObserver *obs, pbSignalable *signalable);
pbVector *csObjectMultiObserverObservedNamesVector(csObjectMultiObserver *obs);
void csObjectMultiObserverSetObservedNamesVector(csObjectMultiObserver *obs, pbVector *vec);
void csObjectMultiObserverClearObservedNames(csObjectMultiObserver *obs);
PB_INT csObjectMultiObserverObservedNamesLength(csObjectMultiObserver *obs);
pbString *csObjectMultiObserverObservedNameAt(csObjectMultiObserver *obs, PB_INT idx);
PB_BOOL csObjectMultiObserverHasObservedName(csObjectMultiObserver *obs, pbString *name);
void csObjectMultiObserverSetObservedName(csObjectMultiObserver *obs, pbString *name);
void csObjectMultiObserverDelObservedName(csObjectMultiObserver *obs, pbString *name);
pbVector *csObjectMultiObserverFixedObjectsVector(csObjectMultiObserver *obs);
void csObjectMultiObserverSetFixedObjectsVector(csObjectMultiObserver *obs, pbVector *vec);
void csObjectMultiObserverClearFixedObjects(csObjectMultiObserver *obs);
PB_INT csObjectMultiObserverFixedObjectsLength(csObjectMultiObserver *obs);
pbObj *csObjectMultiObserverFixedObjectAt(csObjectMultiObserver *obs, PB_INT idx);
PB_BOOL csObjectMultiObserverHasFixedObject(csObjectMultiObserver *obs, pbObj *object);
void csObjectMultiObserverSetFixedObject(csObjectMultiObserver *obs, pbObj *object);
void csObjectMultiObserverDelFixedObject(csObjectMultiObserver *obs, pbObj *object);
void csObjectMultiObserverConfigure(csObjectMultiObserver *obs, pbVector *optionalNames, pbVector *optionalObjects);

/* The required sort (retained) or null; setting aborts on null. */
pbSort *csObjectMultiObserverRequiredSort(csObjectMultiObserver *obs);
PB_BOOL csObjectMultiObserverHasRequiredSort(csObjectMultiObserver *obs);
void csObjectMultiObserverSetRequiredSort(csObjectMultiObserver *obs, pbSort *sort);
void csObjectMultiObserverDelRequiredSort(csObjectMultiObserver *obs);

/* The objects (object -> object), and the same in object order. */
pbDict *csObjectMultiObserverObjectsDict(csObjectMultiObserver *obs);
pbVector *csObjectMultiObserverObjectsVector(csObjectMultiObserver *obs);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_OBJECT_MULTI_OBSERVER, csObjectMultiObserver, csObjectMultiObserver);
