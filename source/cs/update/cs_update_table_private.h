/* The internal functions of cs_update_table.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/update/cs_update_table.h"

PB_EXTERN_C_BEGIN

/* The number of dates that have migrations, for tests. */
PB_INT cs___UpdateTableDbgDatesCount(void);

PB___HIDDEN void cs___UpdateTableAdd(cs___UpdateRecord *rec);
PB___HIDDEN void cs___UpdateTableRemove(cs___UpdateRecord *rec);

PB_EXTERN_C_END
