/* Update object lists: a snapshot of object entries of an update document, by ascending object
   name. Made only by the document's listings (cs_update.h); it has no setters. The type is written
   "struct csUpdateObjects" where the listing function of the same name is declared. */
#pragma once

#include "cs/update/cs_update_object.h"

PB_EXTERN_C_BEGIN

typedef struct pbDict pbDict;
struct csUpdateObjects;

PB_INT csUpdateObjectsLength(struct csUpdateObjects *objects);
/* Aborts unless 0 <= idx < length. */
pbString *csUpdateObjectsNameAt(struct csUpdateObjects *objects, PB_INT idx);
struct csUpdateObject *csUpdateObjectsObjectAt(struct csUpdateObjects *objects, PB_INT idx);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_UPDATE_OBJECTS, csUpdateObjects, struct csUpdateObjects);
