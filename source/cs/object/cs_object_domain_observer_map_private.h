/* The internal functions of cs_object_domain_observer_map.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "cs/object/cs_object_domain_observer_map.h"

PB_EXTERN_C_BEGIN

/* The fixed objects first, then the observed ones, each in dictionary order: an object goes under
   its sort only when the map has none of that sort yet. */
PB___HIDDEN struct csObjectDomainObserverMap *cs___ObjectDomainObserverMapCreate(pbDict *fixedObjects,
                                                                          pbDict *observedObjects);

PB_EXTERN_C_END
