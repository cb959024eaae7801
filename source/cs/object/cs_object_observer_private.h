/* The implementation of an object observer, registered with the object table for the observer's
   whole life: the table hands it the record under its name whenever a change touched that name,
   and it re-evaluates what it observes. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbDict pbDict;
typedef struct pbSignalable pbSignalable;
typedef struct pbString pbString;
typedef struct csObjectRecord csObjectRecord;
typedef struct cs___ObjectObserverImp cs___ObjectObserverImp;

/* Registered with the table, which has handed it what it follows. */
PB___HIDDEN cs___ObjectObserverImp *cs___ObjectObserverImpCreate(void);
/* Unregisters it from the table; it receives no dictionaries afterwards. */
PB___HIDDEN void cs___ObjectObserverImpHalt(cs___ObjectObserverImp *imp);
/* Called by the table with its monitor held: keeps the dictionary and re-evaluates. */
PB___HIDDEN void cs___ObjectObserverImpSetObjectTable(cs___ObjectObserverImp *imp, pbDict *objectTable);

/* The observer's operations; every change re-evaluates at once. Null clears. */
PB___HIDDEN pbSort *cs___ObjectObserverImpRequiredSort(cs___ObjectObserverImp *imp);
PB___HIDDEN void cs___ObjectObserverImpSetRequiredSort(cs___ObjectObserverImp *imp, pbSort *optionalSort);
PB___HIDDEN pbString *cs___ObjectObserverImpObservedName(cs___ObjectObserverImp *imp);
/* The observed name as the names the table hands records for (name -> name), or null. */
PB___HIDDEN pbDict *cs___ObjectObserverImpObservedNames(cs___ObjectObserverImp *imp);
PB___HIDDEN pbObj *cs___ObjectObserverImpFixedObject(cs___ObjectObserverImp *imp);
PB___HIDDEN void cs___ObjectObserverImpConfigure(cs___ObjectObserverImp *imp, pbString *optionalName,
                                                 pbObj *optionalFixedObject);
PB___HIDDEN void cs___ObjectObserverImpSetObservedName(cs___ObjectObserverImp *imp, pbString *optionalName);
PB___HIDDEN void cs___ObjectObserverImpSetFixedObject(cs___ObjectObserverImp *imp, pbObj *optionalFixedObject);
PB___HIDDEN pbObj *cs___ObjectObserverImpObject(cs___ObjectObserverImp *imp);
PB___HIDDEN csObjectRecord *cs___ObjectObserverImpRecord(cs___ObjectObserverImp *imp);
PB___HIDDEN void cs___ObjectObserverImpUpdateAddSignalable(cs___ObjectObserverImp *imp, pbSignalable *sigb);
PB___HIDDEN void cs___ObjectObserverImpUpdateDelSignalable(cs___ObjectObserverImp *imp, pbSignalable *sigb);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS___OBJECT_OBSERVER_IMP, cs___ObjectObserverImp, cs___ObjectObserverImp);
