/* One function look-up per request, as a server session makes it, with 10^2, 10^3 and 10^4 names
   registered; beside it a std::map under a mutex doing the same work (a look-up by a prepared key
   and a reference to what it finds). A look-up bisects, so 10^4 names should cost at most twice
   what 10^2 do. The second argument is the shape of the names: 0 camel-case names that differ
   early, as different modules' do; 1 names that share their first thirteen characters, beyond the
   eight the dictionary keeps beside each key, so that every step compares the strings. Requests
   name kRequested of the functions in turn, as a busy server's clients call a few of them: with
   requests spread over all 10^4 names, what grows is the memory a look-up reaches at random (the
   request's name, the record), for the peer as much. */
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_heap.h"
#include "bench_peer.h"

#include "ipc/function/ipc_function.h"
#include "ipc/function/ipc_function_table_private.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr size_t kRequested = 64;

/* n names of the shape, in a random order; the first kRequested are the ones requests name. */
std::vector<std::string> namesOf(long n, long shape)
{
    std::vector<std::string> names;
    if (shape == 1) {
        for (long i = 0; i < n; i++) {
            char name[48];
            snprintf(name, sizeof name, "benchFunction%05ld", i);
            names.push_back(name);
        }
    } else {
        const std::string first = "abcdefghijklmnopqrstuvwxyz";
        const std::string rest = first + "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::mt19937 rng(7);
        std::set<std::string> seen;
        while ((long)names.size() < n) {
            std::string name(1, first[rng() % first.size()]);
            for (unsigned i = 0, length = 9 + rng() % 7; i < length; i++) name += rest[rng() % rest.size()];
            if (seen.insert(name).second) names.push_back(name);
        }
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(1));
    return names;
}

void handler(pbObj *, ipcServerRequest *) {}

void BM_FunctionTableLookup(benchmark::State &state)
{
    znbench::keepHeapPages();
    std::vector<pb::Ref<ipcFunction>> functions;
    std::vector<pb::Ref<pbString>> names;
    for (const std::string &name : namesOf(state.range(0), state.range(1))) {
        functions.push_back(pb::adopt(ipcFunctionCreateCstr(name.c_str(), -1, handler, nullptr)));
        if (names.size() < kRequested) names.push_back(pb::adopt(pbStringCreateFromCstr(name.c_str(), -1)));
    }
    size_t i = 0;
    for (auto _ : state) {
        auto rec = pb::adopt(ipc___FunctionTableRecord(names[i++ % names.size()].get()));
        benchmark::DoNotOptimize(rec.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FunctionTableLookup)->ArgsProduct({{100, 1000, 10000}, {0, 1}});

/* The peer: the same names in an ordered map under a mutex; the value is an object that the
   look-up retains, as the table hands out its record retained. */
void BM_StdMapLookup(benchmark::State &state)
{
    znbench::keepHeapPages();
    std::map<std::string, void *> table;
    std::vector<pb::Ref<pbString>> objects;
    std::vector<std::string> names = namesOf(state.range(0), state.range(1));
    for (const std::string &name : names) {
        objects.push_back(pb::adopt(pbStringCreateFromCstr(name.c_str(), -1)));
        table[name] = objects.back().get();
    }
    names.resize(kRequested);
    std::mutex mutex;
    size_t i = 0;
    for (auto _ : state) {
        pbObj *object = nullptr;
        {
            std::lock_guard<std::mutex> guard(mutex);
            auto it = table.find(names[i++ % names.size()]);
            if (it != table.end()) object = pbObjRetain((pbObj *)it->second);
        }
        benchmark::DoNotOptimize(object);
        if (object) pbObjRelease(object);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMapLookup)->ArgsProduct({{100, 1000, 10000}, {0, 1}});

ZN_BENCH_PEER(BM_FunctionTableLookup, BM_StdMapLookup);

}  // namespace
