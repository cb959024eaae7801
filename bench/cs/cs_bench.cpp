/* The object table's lookup by name with 10^3 and 10^4 records, and an item set through a status
   reporter with its update signal; beside each, a std::map under a mutex doing the same work
   (a lookup by a prepared key; a set and a notification). */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"
#include "cs/status/cs_status_reporter.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace {

std::string nameOf(long i) { return "object-" + std::to_string(i); }

/* The table filled with n records of signal objects (compared by identity), in one update so
   that the filling copies the name dictionary once; the names to look up, in random order. */
struct Filled {
    explicit Filled(long n)
    {
        cs___ObjectTableUpdateBegin();
        for (long i = 0; i < n; i++) {
            auto object = pb::adopt(pbSignalCreate());
            auto name = pb::adopt(pbStringCreateFromCstr(nameOf(i).c_str(), -1));
            csObjectTableSet(pb::adopt(csObjectRecordCreate(name.get(), pbSignalObj(object.get()))).get());
            names.push_back(name);
        }
        cs___ObjectTableUpdateEnd();
        std::shuffle(names.begin(), names.end(), std::mt19937(1));
    }
    ~Filled()
    {
        cs___ObjectTableUpdateBegin();
        for (auto &name : names) csObjectTableDelByName(name.get());
        cs___ObjectTableUpdateEnd();
    }
    std::vector<pb::Ref<pbString>> names;
};

void BM_ObjectTableLookupByName(benchmark::State &state)
{
    Filled table(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        pbObj *object = csObjectTableLookupObjectByName(table.names[i++ % table.names.size()].get());
        benchmark::DoNotOptimize(object);
        pbObjRelease(object);
    }
    state.SetItemsProcessed(state.iterations());
}
// 10^5 records wait on the trace system: each Set links the table's stream to the record's, and a
// new link searches the stream's links one by one, so filling the table is quadratic (about 25 s
// for 10^4 records, hours for 10^5). Add ->Arg(100000) once links are found in better than n.
BENCHMARK(BM_ObjectTableLookupByName)->Arg(1000)->Arg(10000);

void BM_StdMapLookupByName(benchmark::State &state)
{
    std::map<std::string, pbSignal *> table;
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
BENCHMARK(BM_StdMapLookupByName)->Arg(1000)->Arg(10000)->Arg(100000);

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
