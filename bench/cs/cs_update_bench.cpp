/* Migrating a configuration of 10^4 objects, half of them disabled stubs and all with a preset, through
   the update table; beside it the Python implementation of the same rules (test/cs/cs_update_peer.py),
   which writes the configuration both migrate and times its own migration. Run from the source tree. */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cs/update/cs_update.h"
#include "cs/update/cs_update_table.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/runtime/pb_ref.h"

namespace {

std::string documentPath(long n) { return "build/bench/cs-update-" + std::to_string(n) + ".conf"; }

/* Runs the peer over n objects: the seconds its migration took, or a negative number. */
double runPeer(long n)
{
    const std::string command = "mkdir -p build/bench && python3 test/cs/cs_update_peer.py bench " +
                                std::to_string(n) + " " + documentPath(n);
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    if (fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    return pclose(pipe) == 0 ? seconds : -1;
}

pb::Ref<pbStore> document(long n)
{
    std::ifstream in(documentPath(n), std::ios::binary);
    if (!in.good() && runPeer(n) < 0) return {};
    in = std::ifstream(documentPath(n), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
    return pb::adopt(pbStoreTryDecode(buffer.get(), nullptr, nullptr));
}

void BM_UpdateTableMigrate(benchmark::State &state)
{
    auto store = document(state.range(0));
    if (!store) return state.SkipWithError("no document (python3 test/cs/cs_update_peer.py)");
    for (auto _ : state) {
        auto update = pb::adopt(csUpdateCreate(store.get()));
        csUpdateTableUpdate(update.ptr());
        benchmark::DoNotOptimize(update.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateTableMigrate)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_UpdateTableMigratePython(benchmark::State &state)
{
    for (auto _ : state) {
        const double seconds = runPeer(state.range(0));
        if (seconds < 0) return state.SkipWithError("python3 test/cs/cs_update_peer.py failed");
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateTableMigratePython)->Arg(10000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
