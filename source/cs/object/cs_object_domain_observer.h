/* Domain observers: follow a set of configured object names (and fixed objects handed in
   directly) through every change of the object table and reduce them to one object per sort, the
   map. The update signal fires at every change of the map and is replaced: a watcher adds its
   signalable again after every wake-up, then reads the map. Every operation aborts on a null
   observer; names must pass csObjectRecordNameOk where a vector sets them (callers check names
   from outside first), a single name added is not checked. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignalable pbSignalable;
typedef struct pbString pbString;
typedef struct pbVector pbVector;
/* No typedef: the observer's function csObjectDomainObserverMap() has the same name. */
struct csObjectDomainObserverMap;
typedef struct csObjectDomainObserver csObjectDomainObserver;

/* Registered with the object table at once: its result reflects the table from the start. */
csObjectDomainObserver *csObjectDomainObserverCreate(void);

/* Names in name order, fixed objects in object order; the setters replace the whole set (a null
   vector or element aborts) and Configure sets both at once, null clearing. */
void csObjectDomainObserverUpdateAddSignalable(csObjectDomainObserver *obs, pbSignalable *signalable);
void csObjectDomainObserverUpdateDelSignalable(csObjectDomainObserver *obs, pbSignalable *signalable);
pbVector *csObjectDomainObserverObservedNamesVector(csObjectDomainObserver *obs);
void csObjectDomainObserverSetObservedNamesVector(csObjectDomainObserver *obs, pbVector *vec);
void csObjectDomainObserverClearObservedNames(csObjectDomainObserver *obs);
PB_INT csObjectDomainObserverObservedNamesLength(csObjectDomainObserver *obs);
pbString *csObjectDomainObserverObservedNameAt(csObjectDomainObserver *obs, PB_INT idx);
PB_BOOL csObjectDomainObserverHasObservedName(csObjectDomainObserver *obs, pbString *name);
void csObjectDomainObserverSetObservedName(csObjectDomainObserver *obs, pbString *name);
void csObjectDomainObserverDelObservedName(csObjectDomainObserver *obs, pbString *name);
pbVector *csObjectDomainObserverFixedObjectsVector(csObjectDomainObserver *obs);
void csObjectDomainObserverSetFixedObjectsVector(csObjectDomainObserver *obs, pbVector *vec);
void csObjectDomainObserverClearFixedObjects(csObjectDomainObserver *obs);
PB_INT csObjectDomainObserverFixedObjectsLength(csObjectDomainObserver *obs);
pbObj *csObjectDomainObserverFixedObjectAt(csObjectDomainObserver *obs, PB_INT idx);
PB_BOOL csObjectDomainObserverHasFixedObject(csObjectDomainObserver *obs, pbObj *object);
void csObjectDomainObserverSetFixedObject(csObjectDomainObserver *obs, pbObj *object);
void csObjectDomainObserverDelFixedObject(csObjectDomainObserver *obs, pbObj *object);
void csObjectDomainObserverConfigure(csObjectDomainObserver *obs, pbVector *optionalNames, pbVector *optionalObjects);
/* The current map (retained); never null. */
struct csObjectDomainObserverMap *csObjectDomainObserverMap(csObjectDomainObserver *obs);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_OBJECT_DOMAIN_OBSERVER, csObjectDomainObserver, csObjectDomainObserver);
