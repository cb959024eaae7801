/* Rates and schedulers: contributions to one rate from 1 and 8 threads beside two rings under a
   std::mutex, and a reservation among 10^3 held slots beside the same slot table under a
   std::mutex (the peer does the table's work without the scheduler's regions, timers and clock). */
#include <benchmark/benchmark.h>

#include <mutex>
#include <random>
#include <vector>

#include "cs/rate/cs_rate.h"
#include "cs/scheduler/cs_scheduler.h"
#include "cs/scheduler/cs_scheduler_client.h"
#include "cs/scheduler/cs_scheduler_options.h"
#include "cs/scheduler/cs_scheduler_slots.h"
#include "cs/status/cs_status_reporter.h"
#include "pb/base/pb_random.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp.h"

namespace {

csRate *sharedRate = nullptr;

void BM_RateContribute(benchmark::State &state)
{
    if (state.thread_index() == 0) {
        auto reporter = pb::adopt(csStatusReporterCreate(nullptr));
        sharedRate = csRateCreateCstr(reporter.get(), "bench", -1);
    }
    for (auto _ : state) csRateContribute(sharedRate, 3);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        csRateRelease(sharedRate);
        sharedRate = nullptr;
    }
}
BENCHMARK(BM_RateContribute)->Threads(1)->Threads(8)->UseRealTime();

/* The peer: the current second and minute slots of two rings, under a mutex. */
struct MutexRings {
    std::mutex mutex;
    PB_INT second[60] = {}, minute[60] = {};
    int secondHead = 0, minuteHead = 0;
};
MutexRings rings;

void BM_MutexRingContribute(benchmark::State &state)
{
    for (auto _ : state) {
        std::lock_guard<std::mutex> guard(rings.mutex);
        rings.second[rings.secondHead] += 3;
        rings.minute[rings.minuteHead] += 3;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexRingContribute)->Threads(1)->Threads(8)->UseRealTime();

constexpr PB_INT kHeld = 1000;
constexpr PB_INT kAhead = 10000000;  // far enough that no held slot expires during a run

/* One client asks again and again for a time among 10^3 slots held every other millisecond. */
void BM_SchedulerReserve(benchmark::State &state)
{
    auto scheduler = pb::adopt(csSchedulerCreate(pb::adopt(csSchedulerOptionsCreate()).get(), nullptr));
    std::vector<pb::Ref<csSchedulerClient>> holders;
    for (PB_INT i = 0; i < kHeld; i++) {
        holders.push_back(pb::adopt(csSchedulerClientCreate(scheduler.get(), nullptr)));
        csSchedulerClientTrySchedule(holders.back().get(), 0, kAhead + 2 * i, 0, 0);
    }
    auto client = pb::adopt(csSchedulerClientCreate(scheduler.get(), nullptr));
    std::mt19937 random(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(csSchedulerClientTrySchedule(client.get(), 0, kAhead + random() % (2 * kHeld), 3, 3));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SchedulerReserve);

void BM_MutexMapReserve(benchmark::State &state)
{
    std::mutex mutex;
    cs::SchedulerSlots slots;
    slots.setSlotLength(1);
    static const int holders[kHeld] = {};
    const PB_INT now = pb___Timestamp();
    for (PB_INT i = 0; i < kHeld; i++) {
        bool earliest;
        slots.trySchedule(&holders[i], false, now, kAhead + 2 * i, 0, 0, &earliest, pbRandomNonNegativeIntRange);
    }
    static const int client = 0;
    std::mt19937 random(1);
    for (auto _ : state) {
        std::lock_guard<std::mutex> guard(mutex);
        bool earliest;
        benchmark::DoNotOptimize(slots.trySchedule(&client, false, pb___Timestamp(), kAhead + random() % (2 * kHeld),
                                                   3, 3, &earliest, pbRandomNonNegativeIntRange));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexMapReserve);

}  // namespace
