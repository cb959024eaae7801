/* The process-wide sort table: the sort name (exact text) -> the record registered for it. Its
   monitor is held for the dictionary operation only, so callbacks may use the table. */
#pragma once

#include "cs/sort/cs_sort_record.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;
typedef struct pbVector pbVector;

/* The store that restoring and storing the configuration again gives; an empty store when the sort
   is not registered or the callback gives null. */
pbStore *csSortNormalizeConfig(pbSort *sort, pbStore *config, PB_BOOL full, PB_BOOL includePrivateData);

/* The registered sorts, their names, in name order. */
pbVector *csSortTableSortsVector(void);
pbVector *csSortTableSortNamesVector(void);
/* Aborts unless the name is an upper-case name (internal names allowed). */
PB_BOOL csSortTableHasSortName(pbString *sortName);
PB_BOOL csSortTableHasSort(pbSort *sort);

PB_EXTERN_C_END
