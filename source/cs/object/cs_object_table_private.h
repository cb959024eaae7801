/* The internal functions of cs_object_table.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/object/cs_object_table.h"

PB_EXTERN_C_BEGIN

/* Empties the table for good (the module's halt hook calls it): observers see an empty table,
   later Sets do nothing; the update signal does not fire. Aborts when called twice. */
void cs___ObjectTableHalt(void);

/* Brackets a batch of changes: observers and the update signal react at the outermost end only;
   the snapshot taken at the outermost begin keeps what the update drops until then. */
void cs___ObjectTableUpdateBegin(void);
void cs___ObjectTableUpdateEnd(void);

/* Registration hands the implementation the records under the names it follows at once. */
PB___HIDDEN void cs___ObjectTableObjectObserverImpRegister(cs___ObjectObserverImp *imp);
PB___HIDDEN void cs___ObjectTableObjectObserverImpUnregister(cs___ObjectObserverImp *imp);
void cs___ObjectTableObjectMultiObserverImpRegister(cs___ObjectMultiObserverImp *imp);
void cs___ObjectTableObjectMultiObserverImpUnregister(cs___ObjectMultiObserverImp *imp);
void cs___ObjectTableObjectDomainObserverImpRegister(cs___ObjectDomainObserverImp *imp);
void cs___ObjectTableObjectDomainObserverImpUnregister(cs___ObjectDomainObserverImp *imp);

PB_EXTERN_C_END

#ifdef __cplusplus
typedef struct pbDict pbDict;

namespace cs {

/* Holds the table monitor. An observer changes the names it follows under it, taken before its own
   monitor, so that no table change falls between reading their records and following them. */
class ObjectTableLock {
public:
    ObjectTableLock();
    ~ObjectTableLock();
    ObjectTableLock(const ObjectTableLock &) = delete;
    ObjectTableLock &operator=(const ObjectTableLock &) = delete;
};

/* A new dictionary of the records under the names (name -> name, or null) as observers are to see
   them: the table's, or during an update, those of its start. */
pbDict *objectTableRecordsOf(const ObjectTableLock &held, pbDict *optionalNames);

}  // namespace cs
#endif
