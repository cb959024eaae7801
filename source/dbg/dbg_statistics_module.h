/* dbgStatisticsModule: the sorts of one module that have live objects and their sums. Immutable;
   store form {name, objects, objectSize, allocationSize, sorts: [...]}. */
#pragma once

#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct dbgStatisticsModule dbgStatisticsModule;
struct dbgStatisticsSort;
typedef struct pbStore pbStore;
typedef struct pbString pbString;
typedef struct pbVector pbVector;

/* The module's sorts with live objects now; none without the object database. */
dbgStatisticsModule *dbgStatisticsModuleCreate(pb___Module *module);

pbStore *dbgStatisticsModuleStore(dbgStatisticsModule *stm);
/* Null without a "name" that passes pbModuleNameOk. The sorts come back sorted by name, the first
   of a name kept; the sums are taken as stored. */
dbgStatisticsModule *dbgStatisticsModuleTryRestore(pbStore *store);

pbString *dbgStatisticsModuleName(dbgStatisticsModule *stm);
PB_INT dbgStatisticsModuleSortsLength(dbgStatisticsModule *stm);
pbVector *dbgStatisticsModuleSortsVector(dbgStatisticsModule *stm);
struct dbgStatisticsSort *dbgStatisticsModuleSortAt(dbgStatisticsModule *stm, PB_INT index);
PB_INT dbgStatisticsModuleObjects(dbgStatisticsModule *stm);
PB_INT dbgStatisticsModuleObjectSize(dbgStatisticsModule *stm);
PB_INT dbgStatisticsModuleAllocationSize(dbgStatisticsModule *stm);

PB_EXTERN_C_END

PB_TYPE_DECLARE(dbg, DBG_STATISTICS_MODULE, dbgStatisticsModule, dbgStatisticsModule);
