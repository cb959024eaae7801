/* The internal functions of cs_update_objects.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/update/cs_update_objects.h"

PB_EXTERN_C_BEGIN

/* The list of a dictionary from object name to update object. */
PB___HIDDEN struct csUpdateObjects *cs___UpdateObjectsCreate(pbDict *dict);

PB_EXTERN_C_END
