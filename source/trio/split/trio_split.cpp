/* The public trace file ring, which forwards to its implementation, and its sort backend TRIO_SPLIT. */
#include "trio/split/trio_split.h"

#include "cs/sort/cs_sort_backend_table.h"
#include "pb/runtime/pb_closure.h"
#include "pb/sys/pb_abort.h"
#include "trio/split/trio_split_private.h"
#include "trio/trio_private.h"

struct trioSplit {
    pbObj obj;
    pb::Closure<trio___SplitImp> imp;
};

namespace {

trio___SplitImp *splitImp(trioSplit *split)
{
    PB_ASSERT(split);
    return split->imp.get();
}

constexpr cs::SortBackendTable kSplitSort(trioSplitSort, trioSplitCreate, trioSplitOptions, trioSplitSetOptions,
                                         trioSplitOptionsCreate, trioSplitOptionsRestore, trioSplitOptionsStore,
                                         trioSplitTraceCompleteAnchor);

}  // namespace

PB_TYPE_DEFINE(trio, TRIO_SPLIT, trioSplit, trioSplit, pb::closureFree<&trioSplit::imp>, nullptr, nullptr);

extern "C" {

trioSplit *trioSplitCreate(struct trioSplitOptions *opt, trAnchor *optionalAnchor)
{
    PB_ASSERT(opt);
    pb::Ref<trioSplit> split = pb::adopt(trioSplitCreateObj());
    split->imp.adopt(trio___SplitImpCreate(opt, optionalAnchor), trio___SplitImpHalt);
    return split.release();
}

void trioSplitTraceCompleteAnchor(trioSplit *split, trAnchor *anchor)
{
    trio___SplitImpTraceCompleteAnchor(splitImp(split), anchor);
}

struct trioSplitOptions *trioSplitOptions(trioSplit *split) { return trio___SplitImpOptions(splitImp(split)); }

void trioSplitSetOptions(trioSplit *split, struct trioSplitOptions *opt)
{
    PB_ASSERT(opt);
    trio___SplitImpSetOptions(splitImp(split), opt);
}

PB_INT trio___SplitDbgRuns(trioSplit *split) { return trio___SplitImpDbgRuns(splitImp(split)); }

PB_INT trio___SplitDbgIndex(trioSplit *split) { return trio___SplitImpDbgIndex(splitImp(split)); }

void trio___SplitCsStartup(void) { cs::sortBackendStartup<kSplitSort>(); }

void trio___SplitCsShutdown(void) { cs::sortBackendShutdown<kSplitSort>(); }

}  // extern "C"
