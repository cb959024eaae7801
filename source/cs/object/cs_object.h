/* Dispatch by sort: the sort backend of an object, sort or sort name does the work. Without a
   registered backend (or its function) creation gives null, the configuration an empty store, the
   status null, and the rest nothing. Null objects and configs abort. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
typedef struct pbString pbString;
typedef struct trAnchor trAnchor;
typedef struct csStatus csStatus;

pbObj *csObjectTryCreateBySort(pbSort *sort, pbStore *optionalConfig, trAnchor *optionalAnchor);
/* Aborts unless the name is an upper-case name (internal names allowed). */
pbObj *csObjectTryCreateBySortName(pbString *sortName, pbStore *optionalConfig, trAnchor *optionalAnchor);
pbStore *csObjectConfig(pbObj *obj, PB_BOOL full, PB_BOOL includePrivateData);
void csObjectSetConfig(pbObj *obj, pbStore *config);
csStatus *csObjectStatus(pbObj *obj);
void csObjectTraceCompleteAnchor(pbObj *obj, trAnchor *anchor);

PB_EXTERN_C_END
