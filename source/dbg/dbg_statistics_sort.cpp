/* The live objects of one sort and the sums of their sizes. */
#include "dbg/dbg_statistics_sort.h"

#include "dbg/dbg_statistics_private.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_obj_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Counts the live objects of one sort and sums their object and allocation sizes, the lowest level
// of the statistics. Creation walks a snapshot of the sort's objects once and keeps only the name
// and the three numbers, so a finished record holds none of the counted objects alive. Storing and
// restoring use the shared figure functions, with the name added as the key by which lists of
// sorts are ordered.
struct dbgStatisticsSort {
    pbObj obj;
    pbString *name;
    dbg::Figures figures;
};

namespace {

void sortStatisticsFree(pbObj *obj)
{
    auto *sts = (struct dbgStatisticsSort *)obj;
    pb::replace(&sts->name, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(dbg, DBG_STATISTICS_SORT, dbgStatisticsSort, struct dbgStatisticsSort, sortStatisticsFree, nullptr, nullptr);

extern "C" {

struct dbgStatisticsSort *dbgStatisticsSortCreate(pbSort *sort)
{
    PB_ASSERT(sort);
    auto name = pb::adopt(pbSortName(sort));
    // Creation asserts what dbgStatisticsSortTryRestore merely tests, with the same arguments, so
    // the name of a created record passes on restore.
    PB_ASSERT(pbNameUpperCaseOk( name.get(), PB_TRUE ));
    auto sts = pb::adopt(dbgStatisticsSortCreateObj());
    sts->name = name.release();
    // A null snapshot leaves the figures at their initial zeros; the record is still returned with
    // its name.
    if (auto objects = pb::adopt(pbSortSnapshot(sort))) {
        // The snapshot holds every object: read them in place, no reference of our own each.
        pbObj **backing = pbVectorBacking(objects.get());
        const PB_INT length = pbVectorLength(objects.get());
        // Each object adds 1 to the count: sizes 40 and 24 with allocations 48 and 32 end as {2,
        // 64, 80}.
        for (PB_INT i = 0; i < length; i++)
            sts->figures.add({1, pb___ObjDbgObjectSize(backing[i]), pb___ObjDbgAllocationSize(backing[i])});
    }
    return sts.release();
}

pbStore *dbgStatisticsSortStore(struct dbgStatisticsSort *sts)
{
    PB_ASSERT(sts);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "name", -1, sts->name);
    dbg::storeFigures(store.ptr(), sts->figures);
    return store.release();
}

struct dbgStatisticsSort *dbgStatisticsSortTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto name = pb::adopt(pbStoreValueCstr(store, "name", -1));
    // Only the name can make a restore fail; a store with a good name and no figures gives a
    // record of zeros.
    if (!name || !pbNameUpperCaseOk(name.get(), PB_TRUE)) return nullptr;
    auto *sts = dbgStatisticsSortCreateObj();
    sts->name = name.release();
    sts->figures = dbg::restoreFigures(store);
    return sts;
}

pbString *dbgStatisticsSortName(struct dbgStatisticsSort *sts)
{
    PB_ASSERT(sts);
    // restoreRecords adopts this result, so it has to be a new reference and not the record's own.
    return pb::retain(sts->name).release();
}

PB_INT dbgStatisticsSortObjects(struct dbgStatisticsSort *sts)
{
    PB_ASSERT(sts);
    return sts->figures.objects;
}

PB_INT dbgStatisticsSortObjectSize(struct dbgStatisticsSort *sts)
{
    PB_ASSERT(sts);
    return sts->figures.objectSize;
}

PB_INT dbgStatisticsSortAllocationSize(struct dbgStatisticsSort *sts)
{
    PB_ASSERT(sts);
    return sts->figures.allocationSize;
}

}  // extern "C"
