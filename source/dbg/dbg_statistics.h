/* dbgStatistics: live objects per loaded module and sort, and their totals. Immutable; store form
   {objects, objectSize, allocationSize, modules: [...]}. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct dbgStatistics dbgStatistics;
typedef struct dbgStatisticsModule dbgStatisticsModule;
typedef struct pbStore pbStore;
typedef struct pbVector pbVector;

/* One record per loaded module, in load order. */
dbgStatistics *dbgStatisticsCreate(void);

pbStore *dbgStatisticsStore(dbgStatistics *st);
/* Never null: the modules come back sorted by name, the first of a name kept; the totals are
   taken as stored. */
dbgStatistics *dbgStatisticsRestore(pbStore *store);

PB_INT dbgStatisticsModulesLength(dbgStatistics *st);
pbVector *dbgStatisticsModulesVector(dbgStatistics *st);
dbgStatisticsModule *dbgStatisticsModuleAt(dbgStatistics *st, PB_INT index);
PB_INT dbgStatisticsObjects(dbgStatistics *st);
PB_INT dbgStatisticsObjectSize(dbgStatistics *st);
PB_INT dbgStatisticsAllocationSize(dbgStatistics *st);

PB_EXTERN_C_END

PB_TYPE_DECLARE(dbg, DBG_STATISTICS, dbgStatistics, dbgStatistics);
