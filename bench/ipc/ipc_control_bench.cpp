/* The controllable table with 10^3, 10^4 and 10^5 controllables published: a controllable made
   and halted (its entry and removal), and the look-up a control start makes; beside them a
   std::map under a mutex doing the same work. Each operation should cost at 10^5 no more than
   one and a half times what it costs at 10^3. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench_heap.h"
#include "bench_peer.h"

#include "ipc/control/ipc_controllable.h"
#include "ipc/control/ipc_controllable_features.h"
#include "ipc/control/ipc_controllable_table_private.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Table and peer look-ups both cycle through at most this many keys, so between sizes the table
// grows while the set of keys asked for stays the same.
constexpr size_t kLookedUp = 64;

pb::Ref<pbObj> backend() { return pb::Ref<pbObj>::adopt(pbStringObj(pbStringCreateFromCstr("backend", -1))); }

// Nothing here halts the controllables; the caller keeps the returned vector for as long as it
// measures, so that their references last.
std::vector<pb::Ref<ipcControllable>> published(long n)
{
    std::vector<pb::Ref<ipcControllable>> all;
    auto b = backend();
    for (long i = 0; i < n; i++)
        all.push_back(pb::adopt(ipcControllableCreateCstr("BENCH", -1, IPC_CONTROLLABLE_FEATURE_STATE, b.get(), nullptr)));
    return all;
}

void BM_ControllableCreateHalt(benchmark::State &state)
{
    znbench::keepHeapPages();
    // Not read again, but held through the loop: with 1000 published, each iteration goes to 1001
    // and back to 1000.
    auto all = published(state.range(0));
    auto b = backend();
    for (auto _ : state) {
        auto cbl = pb::adopt(ipcControllableCreateCstr("BENCH", -1, IPC_CONTROLLABLE_FEATURE_STATE, b.get(), nullptr));
        ipcControllableHalt(cbl.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControllableCreateHalt)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_ControllableTableLookup(benchmark::State &state)
{
    znbench::keepHeapPages();
    auto all = published(state.range(0));
    std::vector<pb::Ref<pbIdentifier>> idents;
    // Spreads the chosen identifiers over the order of creation instead of taking the earliest
    // ones; the fixed seed repeats the choice from run to run.
    std::shuffle(all.begin(), all.end(), std::mt19937(1));
    for (size_t i = 0; i < kLookedUp && i < all.size(); i++)
        idents.push_back(pb::adopt(ipcControllableIdentifier(all[i].get())));
    size_t i = 0;
    for (auto _ : state) {
        // The index wraps, so with 64 identifiers the 65th look-up takes the first again. The
        // reference adopted here is released at the end of each iteration, within the measured
        // time.
        auto imp = pb::adopt(ipc___ControllableTableLookup(idents[i++ % idents.size()].get()));
        benchmark::DoNotOptimize(imp.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControllableTableLookup)->Arg(1000)->Arg(10000)->Arg(100000);

/* The peer: the identifiers' text in an ordered map under a mutex, to a shared object. */
struct PeerTable {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<int>> entries;
};

std::string randomIdentifier(std::mt19937 &rng)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text(32, '0');
    // The generator's 2^32 values divide evenly by 16, so each digit is equally likely; a draw of
    // 26 gives index 10, 'A'.
    for (char &c : text) c = digits[rng() % 16];
    return text;
}

void BM_PeerCreateHalt(benchmark::State &state)
{
    znbench::keepHeapPages();
    PeerTable table;
    std::mt19937 rng(3);
    for (long i = 0; i < state.range(0); i++) table.entries.emplace(randomIdentifier(rng), std::make_shared<int>(0));
    for (auto _ : state) {
        std::string ident = randomIdentifier(rng);
        auto value = std::make_shared<int>(0);
        {
            // The inner scope unlocks before the erase locks again; std::mutex is not recursive,
            // so one thread must not hold it twice.
            std::lock_guard<std::mutex> guard(table.lock);
            table.entries.emplace(ident, value);
        }
        std::lock_guard<std::mutex> guard(table.lock);
        // The map's reference goes here, but value still holds the object, which is freed after
        // the guard has unlocked.
        table.entries.erase(ident);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerCreateHalt)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_PeerLookup(benchmark::State &state)
{
    znbench::keepHeapPages();
    PeerTable table;
    std::mt19937 rng(3);
    std::vector<std::string> keys;
    for (long i = 0; i < state.range(0); i++) {
        keys.push_back(randomIdentifier(rng));
        table.entries.emplace(keys.back(), std::make_shared<int>(0));
    }
    // Shortens only the list of keys to ask for; the map keeps its n entries.
    keys.resize(std::min(keys.size(), kLookedUp));
    size_t i = 0;
    for (auto _ : state) {
        std::lock_guard<std::mutex> guard(table.lock);
        auto found = table.entries.find(keys[i++ % keys.size()]);
        // Every key was inserted and none is erased, so found needs no check against end(). The
        // copy takes a reference under the lock, and is destroyed before the guard unlocks.
        std::shared_ptr<int> held = found->second;
        benchmark::DoNotOptimize(held.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerLookup)->Arg(1000)->Arg(10000)->Arg(100000);
ZN_BENCH_PEER(BM_ControllableCreateHalt, BM_PeerCreateHalt);
ZN_BENCH_PEER(BM_ControllableTableLookup, BM_PeerLookup);

}  // namespace
