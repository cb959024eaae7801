/* The sorts of one module that have live objects, and their sums. */
#include "dbg/dbg_statistics_module.h"

#include "dbg/dbg_statistics_private.h"
#include "dbg/dbg_statistics_sort.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Sums the live objects of one module from a record per sort, and saves or restores the result.
// Creation walks the module's snapshot of sorts, has each sort counted, and adds its figures while
// keeping its record. The store form nests the sort records below the module's name and sums.
// Created and restored records both hold a name that passed pbModuleNameOk and a sorts vector, so
// the getters need no test for missing fields.
struct dbgStatisticsModule {
    pbObj obj;
    pbString *name;
    pbVector *sorts;
    dbg::Figures figures;
};

namespace {

void moduleStatisticsFree(pbObj *obj)
{
    auto *stm = (dbgStatisticsModule *)obj;
    // Name and vector are the only references the record owns; the figures are plain numbers.
    pb::replace(&stm->name, nullptr);
    pb::replace(&stm->sorts, nullptr);
}

pbStore *sortStoreOf(pbObj *record) { return dbgStatisticsSortStore(dbgStatisticsSortFrom(record)); }
// Null for a sort that fails to restore, which drops that sort alone and keeps the module.
pbObj *sortTryRestore(pbStore *item) { return dbgStatisticsSortObj(dbgStatisticsSortTryRestore(item)); }
pbString *sortNameOf(pbObj *record) { return dbgStatisticsSortName(dbgStatisticsSortFrom(record)); }

}  // namespace

PB_TYPE_DEFINE(dbg, DBG_STATISTICS_MODULE, dbgStatisticsModule, dbgStatisticsModule, moduleStatisticsFree, nullptr,
               nullptr);

extern "C" {

dbgStatisticsModule *dbgStatisticsModuleCreate(pb___Module *module)
{
    PB_ASSERT(module);
    auto name = pb::adopt(pbModuleName(module));
    // The same rule as in dbgStatisticsModuleTryRestore, so a name written by a created record is
    // accepted again on restore. Here a bad name is a broken precondition, there it is bad input.
    PB_ASSERT(pbModuleNameOk( name.get() ));
    auto stm = pb::adopt(dbgStatisticsModuleCreateObj());
    stm->name = name.release();
    // Made before the snapshot is asked for: when that yields null, the record still has an empty
    // vector and zero figures.
    stm->sorts = pbVectorCreate();
    if (auto sorts = pb::adopt(pbModuleSnapshotSorts(module))) {
        pbObj **backing = pbVectorBacking(sorts.get());
        for (PB_INT i = 0; i < pbVectorLength(sorts.get()); i++) {
            auto sts = pb::adopt(dbgStatisticsSortCreate((pbSort *)backing[i]));
            // Sorts with {2, 64, 80} and {1, 16, 32} give the module {3, 80, 112}.
            stm->figures.add({dbgStatisticsSortObjects(sts.get()), dbgStatisticsSortObjectSize(sts.get()),
                              dbgStatisticsSortAllocationSize(sts.get())});
            // The vector needs a reference of its own, as sts drops its one at the end of each
            // pass.
            pbVectorAppendObj(&stm->sorts, dbgStatisticsSortObj(sts.get()));
        }
    }
    return stm.release();
}

pbStore *dbgStatisticsModuleStore(dbgStatisticsModule *stm)
{
    PB_ASSERT(stm);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "name", -1, stm->name);
    dbg::storeFigures(store.ptr(), stm->figures);
    dbg::storeRecords(store.ptr(), "sorts", stm->sorts, sortStoreOf);
    return store.release();
}

dbgStatisticsModule *dbgStatisticsModuleTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto name = pb::adopt(pbStoreValueCstr(store, "name", -1));
    // Checked before the object is made, so a rejected store leaves no half-filled record behind.
    if (!name || !pbModuleNameOk(name.get())) return nullptr;
    auto *stm = dbgStatisticsModuleCreateObj();
    stm->name = name.release();
    stm->figures = dbg::restoreFigures(store);
    // Sorts that are skipped or dropped as duplicates do not lower the sums read above.
    stm->sorts = dbg::restoreRecords(store, "sorts", sortTryRestore, sortNameOf);
    return stm;
}

pbString *dbgStatisticsModuleName(dbgStatisticsModule *stm)
{
    PB_ASSERT(stm);
    // The extra reference keeps the name valid for the caller even after the record is freed.
    return pb::retain(stm->name).release();
}

PB_INT dbgStatisticsModuleSortsLength(dbgStatisticsModule *stm)
{
    PB_ASSERT(stm);
    return pbVectorLength(stm->sorts);
}

pbVector *dbgStatisticsModuleSortsVector(dbgStatisticsModule *stm)
{
    PB_ASSERT(stm);
    return pb::retain(stm->sorts).release();
}

struct dbgStatisticsSort *dbgStatisticsModuleSortAt(dbgStatisticsModule *stm, PB_INT index)
{
    PB_ASSERT(stm);
    // The caller owns the returned record and may keep it longer than the module.
    return dbgStatisticsSortFrom(pbVectorObjAt(stm->sorts, index));
}

PB_INT dbgStatisticsModuleObjects(dbgStatisticsModule *stm)
{
    PB_ASSERT(stm);
    return stm->figures.objects;
}

PB_INT dbgStatisticsModuleObjectSize(dbgStatisticsModule *stm)
{
    PB_ASSERT(stm);
    return stm->figures.objectSize;
}

PB_INT dbgStatisticsModuleAllocationSize(dbgStatisticsModule *stm)
{
    PB_ASSERT(stm);
    return stm->figures.allocationSize;
}

}  // extern "C"
