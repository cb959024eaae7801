/* The object table: the process-wide registry of configured objects by name. Each entry is an
   object record with a trace stream of its own; observers are handed the name dictionary after
   every change outside an update and at the end of every outermost update. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbDict pbDict;
typedef struct pbSignalable pbSignalable;
typedef struct pbString pbString;
typedef struct pbVector pbVector;
typedef struct csObjectRecord csObjectRecord;
typedef struct cs___ObjectObserverImp cs___ObjectObserverImp;
typedef struct cs___ObjectMultiObserverImp cs___ObjectMultiObserverImp;
typedef struct cs___ObjectDomainObserverImp cs___ObjectDomainObserverImp;

/* All records, in name order; those whose object is exactly of the sort. */
pbVector *csObjectTableRecordsVector(void);
pbVector *csObjectTableRecordsVectorBySort(pbSort *sort);

/* Lookups give null when nothing is found; names must pass csObjectRecordNameOk. */
csObjectRecord *csObjectTableLookupRecordByName(pbString *name);
csObjectRecord *csObjectTableLookupRecordByObject(pbObj *object);
pbObj *csObjectTableLookupObjectByName(pbString *name);
pbObj *csObjectTableLookupObjectByNameAndSort(pbString *name, pbSort *sort);
pbString *csObjectTableLookupNameByObject(pbObj *object);

/* Puts the record in, replacing the records of its name and of its object; nothing after the
   halt. What a change drops is released after the table's monitor is left. */
void csObjectTableSet(csObjectRecord *rec);
void csObjectTableDelByName(pbString *name);
void csObjectTableDelByObject(pbObj *object);

/* The table's one-shot update signal, asserted after the monitor is left. */
void csObjectTableUpdateAddSignalable(pbSignalable *sigb);
void csObjectTableUpdateDelSignalable(pbSignalable *sigb);

PB_EXTERN_C_END
