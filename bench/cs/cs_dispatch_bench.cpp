/* Dispatch by sort: csObjectConfig through a registered sort backend, per call; and setting a
   terminate flag by identifier among 10^4 registered flags. */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "cs/control/cs_control_terminate.h"
#include "cs/control/cs_control_terminate_private.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_stub.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"

namespace {

/* A stub's configuration: a sort table lookup, the backend call, a retained store. */
void BM_ObjectConfigDispatch(benchmark::State &state)
{
    auto config = pb::adopt(pbStoreCreate());
    pbStoreSetValueIntCstr(config.ptr(), "port", -1, 5060);
    auto stub = pb::adopt(csStubObj(csStubCreateWithConfig(config.get())));
    for (auto _ : state) {
        pbStore *s = csObjectConfig(stub.get(), PB_FALSE, PB_TRUE);
        benchmark::DoNotOptimize(s);
        pbStoreRelease(s);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectConfigDispatch);

void BM_ControlTerminateSetByIdentifier(benchmark::State &state)
{
    std::vector<pb::Ref<csControlTerminate>> flags;
    std::vector<pb::Ref<pbIdentifier>> ids;
    for (long i = 0; i < state.range(0); i++) {
        flags.push_back(pb::adopt(csControlTerminateCreate(nullptr)));
        ids.push_back(pb::adopt(cs___ControlTerminateIdentifier(flags.back().get())));
    }
    std::shuffle(ids.begin(), ids.end(), std::mt19937(1));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(cs___ControlTerminateDbTerminateSetDesired(ids[i++ % ids.size()].get()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControlTerminateSetByIdentifier)->Arg(10000);

}  // namespace
