/* The internal functions of cs_sort_table.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/sort/cs_sort_table_internal.h"

PB_EXTERN_C_BEGIN

cs___SortRecord *cs___SortTableRecordBySort(pbSort *sort);

/* Registration and unregistration of a backend's record. */
PB___HIDDEN void cs___SortTableAdd(cs___SortRecord *rec);
PB___HIDDEN void cs___SortTableRemove(cs___SortRecord *rec);

PB_EXTERN_C_END
