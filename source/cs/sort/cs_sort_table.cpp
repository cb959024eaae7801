/* The sort table: one monitor over a dictionary from the sort name (exact text) to the record.
   The monitor is held for the dictionary operation only; a lookup retains the record first, so
   callbacks always run outside it. */
#include "cs/sort/cs_sort_record_private.h"
#include "cs/sort/cs_sort_table.h"
#include "cs/sort/cs_sort_table_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"

namespace {

// Maps sort names to registration records for the whole process. Startup creates the monitor and
// the dictionary and must run before any other function here; after shutdown neither may be used.
// Adding and removing change the dictionary under the monitor, and look-ups leave it with a
// reference of their own, so a record found stays valid even if its backend is freed meanwhile.
// Sorts are found through their names, which makes the name the real key.
pbMonitor *cs___Monitor = nullptr;
pbDict *cs___SortDict = nullptr;

/* The record under the name, retained, or null; the monitor is held. */
cs___SortRecord *recordByNameLocked(pbString *sortName)
{
    return cs___SortRecordFrom(pbDictStringKey(cs___SortDict, sortName));
}

// The record is retained before the guard ends; otherwise a removal on another thread could free
// it between the look-up and the return.
cs___SortRecord *recordByName(pbString *sortName)
{
    pb::MonitorGuard guard(cs___Monitor);
    return recordByNameLocked(sortName);
}

}  // namespace

extern "C" {

void cs___SortTableStartup(void)
{
    cs___Monitor = pbMonitorCreate();
    cs___SortDict = pbDictCreate();
}

void cs___SortTableShutdown(void)
{
    pbMonitorRelease(cs___Monitor);
    cs___Monitor = cs___Invalid<pbMonitor>();
    pbDictRelease(cs___SortDict);
    cs___SortDict = cs___Invalid<pbDict>();
}

void cs___SortTableAdd(cs___SortRecord *rec)
{
    PB_ASSERT(rec);
    // The name is fetched before the monitor is taken, which keeps the locked part down to the
    // dictionary calls.
    auto name = pb::adopt(pbSortName(cs___SortRecordPbSort(rec)));
    pbString *sortName = name.get();
    pb::MonitorGuard guard(cs___Monitor);
    // Check and insertion share one hold of the monitor, so of two threads registering the same
    // name one aborts here instead of replacing the other's record.
    PB_ASSERT(!pbDictHasStringKey( cs___SortDict, sortName ));
    pbDictSetStringKey(&cs___SortDict, sortName, cs___SortRecordObj(rec));
}

void cs___SortTableRemove(cs___SortRecord *rec)
{
    PB_ASSERT(rec);
    auto sortName = pb::adopt(pbSortName(cs___SortRecordPbSort(rec)));
    // Declared outside the inner block so that the reference from the look-up is dropped after the
    // monitor has been let go.
    pb::Ref<cs___SortRecord> old;
    {
        pb::MonitorGuard guard(cs___Monitor);
        old = pb::adopt(recordByNameLocked(sortName.get()));
        cs___SortRecord *oldRecord = old.get();
        // The name must still lead to this very record. A record that was never added, or was
        // removed already, finds null or another record and aborts.
        PB_ASSERT(oldRecord == rec);
        pbDictDelStringKey(&cs___SortDict, sortName.get());
    }
}

pbStore *csSortNormalizeConfig(pbSort *sort, pbStore *config, PB_BOOL full, PB_BOOL includePrivateData)
{
    PB_ASSERT(sort);
    PB_ASSERT(config);
    // The reference keeps the record alive through the callback, which runs after the look-up has
    // let go of the monitor.
    auto rec = pb::adopt(cs___SortTableRecordBySort(sort));
    pb::Ref<pbStore> normalized;
    if (rec) normalized = pb::adopt(cs___SortRecordNormalizeConfig(rec.get(), config, full, includePrivateData));
    // An unregistered sort, a missing callback and a null result all end here, so the caller gets
    // a store of its own in each case.
    return normalized ? normalized.release() : pbStoreCreate();
}

pbVector *csSortTableSortsVector(void)
{
    // The records are copied out under the monitor and their sorts collected afterwards, so the
    // result is a snapshot: a sort removed in between can still appear in it.
    pb::Ref<pbVector> records;
    {
        pb::MonitorGuard guard(cs___Monitor);
        records = pb::adopt(pbDictValuesVector(cs___SortDict));
    }
    auto sorts = pb::adopt(pbVectorCreate());
    for (PB_INT i = 0; i < pbVectorLength(records.get()); i++) {
        auto rec = pb::adopt(cs___SortRecordFrom(pbVectorObjAt(records.get(), i)));
        pbVectorAppendObj(sorts.ptr(), pbSortObj(cs___SortRecordPbSort(rec.get())));
    }
    return sorts.release();
}

pbVector *csSortTableSortNamesVector(void)
{
    pb::MonitorGuard guard(cs___Monitor);
    return pbDictKeysVector(cs___SortDict);
}

// The answer holds for the moment of the look-up only; another thread may register or remove the
// sort before the caller acts on it.
PB_BOOL csSortTableHasSortName(pbString *sortName)
{
    auto rec = pb::adopt(cs___SortTableRecordBySortName(sortName));
    return rec ? PB_TRUE : PB_FALSE;
}

PB_BOOL csSortTableHasSort(pbSort *sort)
{
    auto rec = pb::adopt(cs___SortTableRecordBySort(sort));
    return rec ? PB_TRUE : PB_FALSE;
}

cs___SortRecord *cs___SortTableRecordBySortName(pbString *sortName)
{
    PB_ASSERT(sortName);
    // Only names handed in by a caller are checked; cs___SortTableRecordBySort takes the name from
    // the sort itself and skips this.
    PB_ASSERT(pbNameUpperCaseOk( sortName, PB_TRUE ));
    return recordByName(sortName);
}

cs___SortRecord *cs___SortTableRecordBySort(pbSort *sort)
{
    PB_ASSERT(sort);
    auto sortName = pb::adopt(pbSortName(sort));
    return recordByName(sortName.get());
}

}  // extern "C"
