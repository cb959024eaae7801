/* Live objects per loaded module and sort, and their totals. */
#include "dbg/dbg_statistics.h"

#include "dbg/dbg_statistics_module.h"
#include "dbg/dbg_statistics_private.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/sys/pb_abort.h"

// Takes a snapshot of the live objects over the loaded modules and converts it to and from a
// store. It is built bottom up: each module record sums its own sorts, and its three figures are
// then added to the totals held here. A restore reads the totals and the module records
// separately, so the two need not agree. Getters that return a vector or a record hand the caller
// a reference to release.
struct dbgStatistics {
    pbObj obj;
    pbVector *modules;
    dbg::Figures figures;
};

namespace {

void statisticsFree(pbObj *obj)
{
    auto *st = (dbgStatistics *)obj;
    pb::replace(&st->modules, nullptr);
}

pbStore *moduleStoreOf(pbObj *record) { return dbgStatisticsModuleStore(dbgStatisticsModuleFrom(record)); }
// A rejected item has to come through as null, because restoreRecords skips an item on a null
// result.
pbObj *moduleTryRestore(pbStore *item) { return dbgStatisticsModuleObj(dbgStatisticsModuleTryRestore(item)); }
pbString *moduleNameOf(pbObj *record) { return dbgStatisticsModuleName(dbgStatisticsModuleFrom(record)); }

}  // namespace

PB_TYPE_DEFINE(dbg, DBG_STATISTICS, dbgStatistics, dbgStatistics, statisticsFree, nullptr, nullptr);

extern "C" {

dbgStatistics *dbgStatisticsCreate(void)
{
    auto st = pb::adopt(dbgStatisticsCreateObj());
    st->modules = pbVectorCreate();
    auto modules = pb::adopt(pbRuntimeModulesVector());
    for (PB_INT i = 0; i < pbVectorLength(modules.get()); i++) {
        // The backing array lends its entries without a reference, so the modules vector has to
        // outlive the loop.
        auto stm = pb::adopt(dbgStatisticsModuleCreate((pb___Module *)pbVectorBacking(modules.get())[i]));
        // Two modules with 3 and 5 live objects give a total of 8.
        st->figures.add({dbgStatisticsModuleObjects(stm.get()), dbgStatisticsModuleObjectSize(stm.get()),
                         dbgStatisticsModuleAllocationSize(stm.get())});
        pbVectorAppendObj(&st->modules, dbgStatisticsModuleObj(stm.get()));
    }
    return st.release();
}

pbStore *dbgStatisticsStore(dbgStatistics *st)
{
    PB_ASSERT(st);
    auto store = pb::adopt(pbStoreCreate());
    dbg::storeFigures(store.ptr(), st->figures);
    dbg::storeRecords(store.ptr(), "modules", st->modules, moduleStoreOf);
    return store.release();
}

dbgStatistics *dbgStatisticsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto *st = dbgStatisticsCreateObj();
    st->figures = dbg::restoreFigures(store);
    // Totals are not summed again: with 10 objects stored and two modules of one name holding 5
    // each, the total stays 10 while one module remains.
    st->modules = dbg::restoreRecords(store, "modules", moduleTryRestore, moduleNameOf);
    return st;
}

PB_INT dbgStatisticsModulesLength(dbgStatistics *st)
{
    PB_ASSERT(st);
    return pbVectorLength(st->modules);
}

pbVector *dbgStatisticsModulesVector(dbgStatistics *st)
{
    PB_ASSERT(st);
    return pb::retain(st->modules).release();
}

dbgStatisticsModule *dbgStatisticsModuleAt(dbgStatistics *st, PB_INT index)
{
    PB_ASSERT(st);
    // The reference from the vector passes straight to the caller, who releases it.
    return dbgStatisticsModuleFrom(pbVectorObjAt(st->modules, index));
}

PB_INT dbgStatisticsObjects(dbgStatistics *st)
{
    PB_ASSERT(st);
    return st->figures.objects;
}

PB_INT dbgStatisticsObjectSize(dbgStatistics *st)
{
    PB_ASSERT(st);
    return st->figures.objectSize;
}

PB_INT dbgStatisticsAllocationSize(dbgStatistics *st)
{
    PB_ASSERT(st);
    return st->figures.allocationSize;
}

}  // extern "C"
