/* The sort table's look-up by name, which the IPC bindings of the configuration bind. */
#pragma once

#include "cs/sort/cs_sort_table.h"

PB_EXTERN_C_BEGIN

/* The record, retained, or null. */
cs___SortRecord *cs___SortTableRecordBySortName(pbString *sortName);

PB_EXTERN_C_END
