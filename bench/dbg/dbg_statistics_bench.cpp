/* dbgStatisticsCreate over 10^3, 10^4 and 10^5 live objects of one sort, with the object database
   on: the time per object should stay flat, and within twice that of its peer, a bare loop of
   pbSortSnapshot over every sort with live objects (what the statistics read, without the
   records they make of it).
     build/bench/bin/zentrelad-dbg-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true */
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_peer.h"
#include "bench_runtime.h"
#include "dbg/dbg_statistics.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_sort.h"

const PB_INT znbench::runtimeFlags = PB_RUNTIME_FLAG_OBJECT_DATABASE;

namespace {

struct Item {
    pbObj obj;
    PB_INT value;
};

}  // namespace

PB_SORT_DEFINE(dbg, DBGBENCH_ITEM);

namespace {

PB_OBJ_CREATE_DEFINE(itemCreateObj, Item, dbg___sort_DBGBENCH_ITEM);

std::vector<pb::Ref<Item>> liveItems(int64_t count)
{
    std::vector<pb::Ref<Item>> items;
    items.reserve((size_t)count);
    for (int64_t i = 0; i < count; i++) items.push_back(pb::adopt(itemCreateObj()));
    return items;
}

void BM_StatisticsCreate(benchmark::State &state)
{
    auto items = liveItems(state.range(0));
    for (auto _ : state) {
        auto st = pb::adopt(dbgStatisticsCreate());
        benchmark::DoNotOptimize(dbgStatisticsObjects(st.get()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortSnapshotLoop(benchmark::State &state)
{
    auto items = liveItems(state.range(0));
    for (auto _ : state) {
        PB_INT objects = 0;
        auto modules = pb::adopt(pbRuntimeModulesVector());
        for (PB_INT i = 0; i < pbVectorLength(modules.get()); i++) {
            auto sorts = pb::adopt(pbModuleSnapshotSorts(pbModuleFrom(pbVectorBacking(modules.get())[i])));
            for (PB_INT j = 0; sorts && j < pbVectorLength(sorts.get()); j++) {
                auto objs = pb::adopt(pbSortSnapshot(pbSortFrom(pbVectorBacking(sorts.get())[j])));
                objects += pbVectorLength(objs.get());
            }
        }
        benchmark::DoNotOptimize(objects);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_StatisticsCreate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortSnapshotLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
ZN_BENCH_PEER(BM_StatisticsCreate, BM_SortSnapshotLoop);

}  // namespace
