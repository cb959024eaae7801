/* The implementation behind a domain observer: registered with the object table from creation
   until its halt, it reduces the observed and fixed objects to one object per sort. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbDict pbDict;
/* No typedef: the observer's function csObjectDomainObserverMap() has the same name. */
struct csObjectDomainObserverMap;
typedef struct cs___ObjectDomainObserverImp cs___ObjectDomainObserverImp;

cs___ObjectDomainObserverImp *cs___ObjectDomainObserverImpCreate(void);
void cs___ObjectDomainObserverImpHalt(cs___ObjectDomainObserverImp *imp);
/* The table hands the records under the observed names over, with its own monitor held. */
PB___HIDDEN void cs___ObjectDomainObserverImpSetObjectTable(cs___ObjectDomainObserverImp *imp, pbDict *objectTable);
PB___HIDDEN struct csObjectDomainObserverMap *cs___ObjectDomainObserverImpMap(cs___ObjectDomainObserverImp *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS___OBJECT_DOMAIN_OBSERVER_IMP, cs___ObjectDomainObserverImp, cs___ObjectDomainObserverImp);

#ifdef __cplusplus
namespace cs {
struct SetObserver;
SetObserver *domainObserverCore(cs___ObjectDomainObserverImp *imp);
}  // namespace cs
#endif
