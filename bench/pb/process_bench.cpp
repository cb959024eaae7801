/* Processes in ping-pong, with and without trail optimisation and statistics, and timer lateness. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp.h"

namespace {

// Two processes hand a countdown back and forth until it is spent, and a timer is armed repeatedly
// to sample its delay. The callbacks ignore their argument and reach their state through a
// file-level pointer to a struct on the benchmark's stack. That pointer must be set before
// anything is scheduled and stay valid until the callbacks can no longer run. The benchmark waits
// on the struct's condition variable for each result.
struct PingPong {
    pbProcess *peer[2] = {};
    std::atomic<long> remaining{0};
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
};
PingPong *pingPong = nullptr;

template <int Self>
void pingPongFunc(pbObj *)
{
    // fetch_sub returns the value before the decrement: from 10000, the runs that see 10000 down
    // to 2 schedule the peer and the one that sees 1 reports the end, which makes exactly 10000
    // runs.
    if (pingPong->remaining.fetch_sub(1) > 1) {
        pbProcessSchedule(pingPong->peer[1 - Self]);
        return;
    }
    std::lock_guard<std::mutex> lock(pingPong->mutex);
    pingPong->done = true;
    pingPong->cond.notify_all();
}

/* Arguments: threads of the domain, trail optimisation (0/1), statistics (0/1). The cost of
   statistics per run is the difference in ns/run between the two last arguments. */
void BM_ProcessPingPong(benchmark::State &state)
{
    auto opt = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(opt.ptr(), state.range(0));
    pbProcessDomainOptionsSetTrailOptimization(opt.ptr(), state.range(1) != 0);
    pbProcessDomainOptionsSetMaintainStatistics(opt.ptr(), state.range(2) != 0);
    auto name = pb::adopt(pbStringCreateFromCstr("BENCH", -1));
    auto dom = pb::adopt(pbProcessDomainTryCreate(opt.get(), name.get()));
    PingPong pp;
    pingPong = &pp;
    auto a = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), pingPongFunc<0>, nullptr, "pingPongFunc"));
    auto b = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), pingPongFunc<1>, nullptr, "pingPongFunc"));
    pp.peer[0] = a.get();
    pp.peer[1] = b.get();
    constexpr long kRuns = 10000;
    for (auto _ : state) {
        // Both fields are reset before the schedule call, when the previous round's last run has
        // already reported.
        pp.done = false;
        pp.remaining = kRuns;
        pbProcessSchedule(a.get());
        std::unique_lock<std::mutex> lock(pp.mutex);
        pp.cond.wait(lock, [&] { return pp.done; });
    }
    state.counters["runs/s"] = benchmark::Counter((double)kRuns * state.iterations(), benchmark::Counter::kIsRate);
    // The inverted rate is seconds divided by runs times 1e-9: 10000 runs in 2 ms give 0.002 /
    // 0.00001 = 200 ns.
    state.counters["ns/run"] = benchmark::Counter((double)kRuns * state.iterations() * 1e-9,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Must come before pp goes out of scope, as pingPongFunc uses it through pingPong.
    for (pbProcess *p : {a.get(), b.get()}) {
        pbProcessHalt(p);
        pb___ProcessEndWait(p);
    }
    pingPong = nullptr;
}
BENCHMARK(BM_ProcessPingPong)
    ->ArgNames({"threads", "trail", "stats"})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({2, 0, 0})
    ->Args({2, 0, 1})
    ->Args({2, 1, 0})
    ->Args({2, 1, 1})
    ->UseRealTime();

struct Lateness {
    std::mutex mutex;
    std::condition_variable cond;
    PB_INT due = 0;
    // A negative value means no result yet; the waiter tests for zero or more.
    PB_INT late = -1;
};
Lateness *lateness = nullptr;

void recordLateness(pbObj *)
{
    // Read before locking, so that waiting for the mutex does not count as lateness.
    PB_INT now = pb___Timestamp();
    std::lock_guard<std::mutex> lock(lateness->mutex);
    lateness->late = now - lateness->due;
    lateness->cond.notify_all();
}

/* How late a 5 ms timer fires against pb___Timestamp: a histogram of whole milliseconds. */
void BM_TimerLateness(benchmark::State &state)
{
    Lateness l;
    lateness = &l;
    auto timer = pb::adopt(pbTimerCreateWithSignalFunc(recordLateness, nullptr));
    std::vector<PB_INT> samples;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(l.mutex);
            l.late = -1;
            l.due = pb___Timestamp() + 5;
        }
        pbTimerScheduleAt(timer.get(), l.due);
        std::unique_lock<std::mutex> lock(l.mutex);
        l.cond.wait(lock, [&] { return l.late >= 0; });
        samples.push_back(l.late);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["p50_ms"] = (double)samples[samples.size() / 2];
        // With 400 samples this is index 396; the integer division keeps it below the size.
        state.counters["p99_ms"] = (double)samples[samples.size() * 99 / 100];
        state.counters["max_ms"] = (double)samples.back();
        for (PB_INT ms = 0; ms <= 3; ms++)
            state.counters["late_" + std::to_string(ms) + "ms"] =
                (double)std::count(samples.begin(), samples.end(), ms);
        state.counters["late_more"] =
            (double)std::count_if(samples.begin(), samples.end(), [](PB_INT v) { return v > 3; });
    }
    // The timer goes before the pointer is cleared, since recordLateness dereferences it.
    timer.reset();
    lateness = nullptr;
}
BENCHMARK(BM_TimerLateness)->Iterations(400)->UseRealTime();

}  // namespace
