/* Object statistics from any legacy binary store (what the command decodes of an answer): no
   abort, no leak; the restored tree is sorted by name with unique names and no negative figure,
   and stores to a store that restores to the same store again. */
#include "dbg/dbg_statistics.h"
#include "dbg/dbg_statistics_module.h"
#include "dbg/dbg_statistics_sort.h"
#include "dbg_fuzz_support.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"

namespace dbg_statistics_restore_fuzz {

namespace {

/* Names in strictly ascending order: sorted and unique. */
template <typename NameAt>
bool ascending(PB_INT length, NameAt nameAt)
{
    pb::Ref<pbString> previous;
    for (PB_INT i = 0; i < length; i++) {
        pb::Ref<pbString> name = nameAt(i);
        if (previous && pbStringCompare(previous.get(), name.get()) >= 0) return false;
        previous = name;
    }
    return true;
}

bool wellFormed(dbgStatistics *st)
{
    if (dbgStatisticsObjects(st) < 0 || dbgStatisticsObjectSize(st) < 0 || dbgStatisticsAllocationSize(st) < 0)
        return false;
    const PB_INT modules = dbgStatisticsModulesLength(st);
    if (!ascending(modules, [&](PB_INT i) {
            return pb::adopt(dbgStatisticsModuleName(pb::adopt(dbgStatisticsModuleAt(st, i)).get()));
        }))
        return false;
    for (PB_INT i = 0; i < modules; i++) {
        auto stm = pb::adopt(dbgStatisticsModuleAt(st, i));
        if (dbgStatisticsModuleObjects(stm.get()) < 0 || dbgStatisticsModuleObjectSize(stm.get()) < 0 ||
            dbgStatisticsModuleAllocationSize(stm.get()) < 0)
            return false;
        const PB_INT sorts = dbgStatisticsModuleSortsLength(stm.get());
        if (!ascending(sorts, [&](PB_INT j) {
                return pb::adopt(dbgStatisticsSortName(pb::adopt(dbgStatisticsModuleSortAt(stm.get(), j)).get()));
            }))
            return false;
        for (PB_INT j = 0; j < sorts; j++) {
            auto sts = pb::adopt(dbgStatisticsModuleSortAt(stm.get(), j));
            if (dbgStatisticsSortObjects(sts.get()) < 0 || dbgStatisticsSortObjectSize(sts.get()) < 0 ||
                dbgStatisticsSortAllocationSize(sts.get()) < 0)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    dbgfuzz::start(data, size);
    auto store = dbgfuzz::legacyStoreOf(data, size);
    if (!store) return 0;
    auto st = pb::adopt(dbgStatisticsRestore(store.get()));
    PBFUZZ_CHECK(wellFormed(st.get()));
    auto stored = pb::adopt(dbgStatisticsStore(st.get()));
    auto again = pb::adopt(dbgStatisticsRestore(stored.get()));
    PBFUZZ_CHECK(wellFormed(again.get()));
    PBFUZZ_CHECK(pbStoreCompare(pb::adopt(dbgStatisticsStore(again.get())).get(), stored.get()) == 0);
    return 0;
}

}  // namespace dbg_statistics_restore_fuzz
