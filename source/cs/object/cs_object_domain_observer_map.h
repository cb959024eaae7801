/* The map of a domain observer: for each sort, the one object of that sort in the observer's
   domain. Immutable; maps compare by their contents. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbDict pbDict;
/* No typedef: the observer's function csObjectDomainObserverMap() has the same name. */
struct csObjectDomainObserverMap;

/* The object of that sort (retained) or null; both abort on a null map or sort. */
pbObj *csObjectDomainObserverMapObject(struct csObjectDomainObserverMap *map, pbSort *sort);
PB_BOOL csObjectDomainObserverMapHasObject(struct csObjectDomainObserverMap *map, pbSort *sort);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_OBJECT_DOMAIN_OBSERVER_MAP, csObjectDomainObserverMap, struct csObjectDomainObserverMap);
