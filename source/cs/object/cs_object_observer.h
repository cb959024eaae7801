/* Object observers: turn the name of a configured object (or a fixed object given directly) into
   the live object, optionally of one required sort, and signal whenever what they observe
   changes. The update signal is one-shot: a watcher adds its signalable again after every wake-up,
   then reads the object. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignalable pbSignalable;
typedef struct pbString pbString;
typedef struct csObjectRecord csObjectRecord;
typedef struct csObjectObserver csObjectObserver;

csObjectObserver *csObjectObserverCreate(void);
csObjectObserver *csObjectObserverCreateWithRequiredSort(pbSort *sort);

pbSort *csObjectObserverRequiredSort(csObjectObserver *observer);
PB_BOOL csObjectObserverHasRequiredSort(csObjectObserver *observer);
void csObjectObserverSetRequiredSort(csObjectObserver *observer, pbSort *sort);
void csObjectObserverDelRequiredSort(csObjectObserver *observer);

/* The name must pass csObjectRecordNameOk. */
pbString *csObjectObserverObservedName(csObjectObserver *observer);
PB_BOOL csObjectObserverHasObservedName(csObjectObserver *observer);
void csObjectObserverSetObservedName(csObjectObserver *observer, pbString *name);
void csObjectObserverDelObservedName(csObjectObserver *observer);

/* A fixed object wins over an observed name. */
pbObj *csObjectObserverFixedObject(csObjectObserver *observer);
PB_BOOL csObjectObserverHasFixedObject(csObjectObserver *observer);
void csObjectObserverSetFixedObject(csObjectObserver *observer, pbObj *obj);
void csObjectObserverDelFixedObject(csObjectObserver *observer);

PB_BOOL csObjectObserverConfigured(csObjectObserver *observer);
/* Sets the name and the fixed object at once; null clears. */
void csObjectObserverConfigure(csObjectObserver *observer, pbString *optionalName, pbObj *optionalFixedObject);

pbObj *csObjectObserverObject(csObjectObserver *observer);
PB_BOOL csObjectObserverHasObject(csObjectObserver *observer);
csObjectRecord *csObjectObserverRecord(csObjectObserver *observer);
PB_BOOL csObjectObserverHasRecord(csObjectObserver *observer);

void csObjectObserverUpdateAddSignalable(csObjectObserver *observer, pbSignalable *sigb);
void csObjectObserverUpdateDelSignalable(csObjectObserver *observer, pbSignalable *sigb);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_OBJECT_OBSERVER, csObjectObserver, csObjectObserver);
