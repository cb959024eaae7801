/* The object table filled with 10^3 to 10^5 records (in name order and in random order, in one
   update and one record at a time), emptied again and its lookup by name among that many, and an item set through a status reporter with its
   update signal; beside the lookup and the set, a
   std::map (and for the lookup a std::unordered_map) under a mutex doing the same work (a lookup by a
   prepared key; a set and a notification). */
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_heap.h"
#include "bench_peer.h"

#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"
#include "cs/status/cs_status_reporter.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

namespace {

/* Numbered so that name order is number order: a configuration sets its objects in the order of its
   store's members, which is name order, and the name dictionary is a sorted array. */
std::string nameOf(long i)
{
    char name[32];
    snprintf(name, sizeof name, "object-%07ld", i);
    return name;
}

/* n records of signal objects (compared by identity) and their names; shuffled, records and names
   each in a random order of their own, as a configuration put together by hand sets them. */
struct Records {
    explicit Records(long n, bool shuffled = false)
    {
        for (long i = 0; i < n; i++) {
            auto object = pb::adopt(pbSignalCreate());
            auto name = pb::adopt(pbStringCreateFromCstr(nameOf(i).c_str(), -1));
            records.push_back(pb::adopt(csObjectRecordCreate(name.get(), pbSignalObj(object.get()))));
            names.push_back(name);
        }
        if (!shuffled) return;
        std::shuffle(records.begin(), records.end(), std::mt19937(2));
        std::shuffle(names.begin(), names.end(), std::mt19937(3));
    }
    /* Sets them all in one update, so that observers see one change. */
    void fill() const
    {
        cs___ObjectTableUpdateBegin();
        for (auto &rec : records) csObjectTableSet(rec.get());
        cs___ObjectTableUpdateEnd();
    }
    void empty() const
    {
        cs___ObjectTableUpdateBegin();
        for (auto &name : names) csObjectTableDelByName(name.get());
        cs___ObjectTableUpdateEnd();
    }
    /* The same one record at a time, each a change of its own that is published at once, as a
       configuration set without an update bracket makes them. */
    void fillSingly() const
    {
        for (auto &rec : records) csObjectTableSet(rec.get());
    }
    void emptySingly() const
    {
        for (auto &name : names) csObjectTableDelByName(name.get());
    }
    std::vector<pb::Ref<csObjectRecord>> records;
    std::vector<pb::Ref<pbString>> names;
};

/* The table filled with n records; the names to look up, in random order. */
struct Filled : Records {
    explicit Filled(long n) : Records(n)
    {
        fill();
        std::shuffle(names.begin(), names.end(), std::mt19937(1));
    }
    ~Filled() { empty(); }
};

/* One round fills the empty table with n records (each linked to the table's trace stream) or
   deletes them all by name from the full table; the other half of the round is not timed. A round
   before the timed ones brings the heap's pages in, as at 10^5 one timed round may be all there is. */
void fillOrEmpty(benchmark::State &state, bool shuffled, bool timeFill, bool singly = false)
{
    znbench::keepHeapPages();
    Records records(state.range(0), shuffled);
    const auto fill = [&] { singly ? records.fillSingly() : records.fill(); };
    const auto empty = [&] { singly ? records.emptySingly() : records.empty(); };
    fill();
    empty();
    for (auto _ : state) {
        if (!timeFill) state.PauseTiming();
        fill();
        if (timeFill) state.PauseTiming();
        else state.ResumeTiming();
        empty();
        if (timeFill) state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ObjectTableFill(benchmark::State &state) { fillOrEmpty(state, false, true); }
BENCHMARK(BM_ObjectTableFill)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ObjectTableFillRandomOrder(benchmark::State &state) { fillOrEmpty(state, true, true); }
BENCHMARK(BM_ObjectTableFillRandomOrder)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ObjectTableDelete(benchmark::State &state) { fillOrEmpty(state, false, false); }
BENCHMARK(BM_ObjectTableDelete)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ObjectTableDeleteRandomOrder(benchmark::State &state) { fillOrEmpty(state, true, false); }
BENCHMARK(BM_ObjectTableDeleteRandomOrder)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/* One set or one deletion per record outside an update: each publishes a change of its own. The
   time per record should stay about flat from 10^3 to 10^5, as inside an update. */
void BM_ObjectTableSetSingly(benchmark::State &state) { fillOrEmpty(state, false, true, true); }
BENCHMARK(BM_ObjectTableSetSingly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ObjectTableSetSinglyRandomOrder(benchmark::State &state) { fillOrEmpty(state, true, true, true); }
BENCHMARK(BM_ObjectTableSetSinglyRandomOrder)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ObjectTableDelSingly(benchmark::State &state) { fillOrEmpty(state, false, false, true); }
BENCHMARK(BM_ObjectTableDelSingly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ObjectTableDelSinglyRandomOrder(benchmark::State &state) { fillOrEmpty(state, true, false, true); }
BENCHMARK(BM_ObjectTableDelSinglyRandomOrder)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/* The peer of the single sets and deletions: a std::map of the names under a mutex, each change
   followed by a notification of its watchers, one record at a time. */
void peerSingly(benchmark::State &state, bool timeFill)
{
    znbench::keepHeapPages();
    Records records(state.range(0));
    std::vector<std::string> names;
    for (auto &name : records.names) {
        char *text = pbStringConvertToUtf8(name.get(), PB_TRUE, nullptr);
        names.push_back(text);
        pbMemFree(text);
    }
    std::map<std::string, pb::Ref<csObjectRecord>> table;
    std::mutex mutex;
    std::condition_variable updated;
    const auto fill = [&] {
        for (size_t i = 0; i < names.size(); i++) {
            {
                std::lock_guard<std::mutex> guard(mutex);
                table[names[i]] = records.records[i];
            }
            updated.notify_all();
        }
    };
    const auto empty = [&] {
        for (const auto &name : names) {
            {
                std::lock_guard<std::mutex> guard(mutex);
                table.erase(name);
            }
            updated.notify_all();
        }
    };
    for (auto _ : state) {
        if (!timeFill) state.PauseTiming();
        fill();
        if (timeFill) state.PauseTiming();
        else state.ResumeTiming();
        empty();
        if (timeFill) state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapSetSingly(benchmark::State &state) { peerSingly(state, true); }
BENCHMARK(BM_StdMapSetSingly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_StdMapDelSingly(benchmark::State &state) { peerSingly(state, false); }
BENCHMARK(BM_StdMapDelSingly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

ZN_BENCH_PEER(BM_ObjectTableSetSingly, BM_StdMapSetSingly);
ZN_BENCH_PEER(BM_ObjectTableDelSingly, BM_StdMapDelSingly);

void BM_ObjectTableLookupByName(benchmark::State &state)
{
    znbench::keepHeapPages();
    Filled table(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        pbObj *object = csObjectTableLookupObjectByName(table.names[i++ % table.names.size()].get());
        benchmark::DoNotOptimize(object);
        pbObjRelease(object);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectTableLookupByName)->Arg(1000)->Arg(10000)->Arg(100000);

/* The peers: an ordered and a hashed map of the same names under a mutex. Their growth from 10^3
   to 10^5 is that of the memory a lookup reaches at random (the key's node or slot, then the
   object to retain), the floor for the table's own. */
template <class Map>
void peerLookupByName(benchmark::State &state)
{
    znbench::keepHeapPages();
    Map table;
    std::vector<pb::Ref<pbSignal>> objects;
    std::vector<std::string> names;
    for (long i = 0; i < state.range(0); i++) {
        objects.push_back(pb::adopt(pbSignalCreate()));
        table[nameOf(i)] = objects.back().get();
        names.push_back(nameOf(i));
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(1));
    std::mutex mutex;
    size_t i = 0;
    for (auto _ : state) {
        // The table hands out a reference the caller releases; so does the peer.
        std::lock_guard<std::mutex> guard(mutex);
        auto it = table.find(names[i++ % names.size()]);
        pbSignal *object = it == table.end() ? nullptr : pbSignalRetain(it->second);
        benchmark::DoNotOptimize(object);
        pbSignalRelease(object);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdMapLookupByName(benchmark::State &state) { peerLookupByName<std::map<std::string, pbSignal *>>(state); }
BENCHMARK(BM_StdMapLookupByName)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_StdUnorderedMapLookupByName(benchmark::State &state)
{
    peerLookupByName<std::unordered_map<std::string, pbSignal *>>(state);
}
BENCHMARK(BM_StdUnorderedMapLookupByName)->Arg(1000)->Arg(10000)->Arg(100000);

/* One item set through a reporter whose status has a watcher registered on its update signal. */
void BM_StatusReporterSetItem(benchmark::State &state)
{
    auto reporter = pb::adopt(csStatusReporterCreate(nullptr));
    auto status = pb::adopt(csStatusReporterStatus(reporter.get()));
    auto name = pb::adopt(pbStringCreateFromCstr("counter", -1));
    auto woken = pb::adopt(pbSignalCreate());
    auto sigb = pb::adopt(pbSignalableCreateWithSignal(woken.get()));
    PB_INT value = 0;
    for (auto _ : state) {
        csStatusUpdateAddSignalable(status.get(), sigb.get());
        csStatusReporterSetItemInt(reporter.get(), name.get(), value++);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusReporterSetItem);

void BM_StdMapSetItem(benchmark::State &state)
{
    std::map<std::string, long> items;
    std::mutex mutex;
    std::condition_variable updated;
    const std::string name = "counter";
    long value = 0;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            items[name] = value++;
        }
        updated.notify_all();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMapSetItem);

}  // namespace
