/* The implementation behind a multi observer: registered with the object table from creation
   until its halt, it keeps the fixed and observed objects, optionally of one required sort only. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbDict pbDict;
typedef struct cs___ObjectMultiObserverImp cs___ObjectMultiObserverImp;

cs___ObjectMultiObserverImp *cs___ObjectMultiObserverImpCreate(void);
void cs___ObjectMultiObserverImpHalt(cs___ObjectMultiObserverImp *imp);
/* The table hands the records under the observed names over, with its own monitor held. */
PB___HIDDEN void cs___ObjectMultiObserverImpSetObjectTable(cs___ObjectMultiObserverImp *imp, pbDict *objectTable);
/* The required sort (retained) or null; setting null widens the result to every sort. */
PB___HIDDEN pbSort *cs___ObjectMultiObserverImpRequiredSort(cs___ObjectMultiObserverImp *imp);
PB___HIDDEN void cs___ObjectMultiObserverImpSetRequiredSort(cs___ObjectMultiObserverImp *imp, pbSort *optionalSort);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS___OBJECT_MULTI_OBSERVER_IMP, cs___ObjectMultiObserverImp, cs___ObjectMultiObserverImp);

#ifdef __cplusplus
namespace cs {
struct SetObserver;
SetObserver *multiObserverCore(cs___ObjectMultiObserverImp *imp);
}  // namespace cs
#endif
