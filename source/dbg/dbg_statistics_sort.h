/* dbgStatisticsSort: the live objects of one sort, their number and the sums of their sizes, as
   the object database saw them. Immutable; store form {name, objects, objectSize, allocationSize}.
   The type is written with its tag, struct dbgStatisticsSort: the plain name is the sort getter of
   dbgStatistics. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

struct dbgStatisticsSort;
typedef struct pbStore pbStore;
typedef struct pbString pbString;

/* The sort's live objects now; all zero without the object database. */
struct dbgStatisticsSort *dbgStatisticsSortCreate(pbSort *sort);

pbStore *dbgStatisticsSortStore(struct dbgStatisticsSort *sts);
/* Null without a "name" that passes pbNameUpperCaseOk; negative or missing figures are 0. */
struct dbgStatisticsSort *dbgStatisticsSortTryRestore(pbStore *store);

pbString *dbgStatisticsSortName(struct dbgStatisticsSort *sts);
PB_INT dbgStatisticsSortObjects(struct dbgStatisticsSort *sts);
PB_INT dbgStatisticsSortObjectSize(struct dbgStatisticsSort *sts);
PB_INT dbgStatisticsSortAllocationSize(struct dbgStatisticsSort *sts);

PB_EXTERN_C_END

PB_TYPE_DECLARE(dbg, DBG_STATISTICS_SORT, dbgStatisticsSort, struct dbgStatisticsSort);
