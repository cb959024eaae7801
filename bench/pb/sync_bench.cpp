/* Monitors beside std::mutex, signals, event queues and the random pool. */
#include <benchmark/benchmark.h>

#include <sys/random.h>

#include <mutex>

#include "pb/base/pb_event_queue.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_random.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"

namespace {

// One thread enters and leaves, so this is the cost without contention, as it is for the mutex
// below.
void BM_MonitorEnterLeave(benchmark::State &state)
{
    pbMonitor *monitor = pbMonitorCreate();
    for (auto _ : state) {
        pbMonitorEnter(monitor);
        // The barrier makes the compiler assume that memory is read and written between the two
        // calls, as a real critical section would do.
        benchmark::ClobberMemory();
        pbMonitorLeave(monitor);
    }
    pbMonitorRelease(monitor);
}
BENCHMARK(BM_MonitorEnterLeave);

void BM_StdMutexLockUnlock(benchmark::State &state)
{
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}
BENCHMARK(BM_StdMutexLockUnlock);

// The signal function does nothing, so the time is that of the signal machinery alone.
void noop(pbObj *) {}

void BM_SignalAssertWithOneRegistration(benchmark::State &state)
{
    pbSignalable *sigb = pbSignalableCreateWithSignalFunc(noop, nullptr);
    for (auto _ : state) {
        // The signalable is shared by all rounds, but the signal is new each time: creation,
        // registration, assertion and release are measured together.
        pbSignal *sig = pbSignalCreate();
        pbSignalAddSignalable(sig, sigb);
        pbSignalAssert(sig);
        pbSignalRelease(sig);
    }
    pbSignalableRelease(sigb);
}
BENCHMARK(BM_SignalAssertWithOneRegistration);

void BM_EventQueueWriteRead(benchmark::State &state)
{
    pbEventQueue *eq = pbEventQueueCreate();
    // evt holds the reference to the string from here on and is released through it after the
    // loop.
    pbObj *evt = pbStringObj(pbStringCreateFromCstr("event", -1));
    for (auto _ : state) {
        pbEventQueueWriteEvent(eq, evt);
        // Reading hands back a reference to release. One write is matched by one read, so the
        // queue is empty again after each round and does not grow with the iteration count.
        pbObjRelease(pbEventQueueReadEvent(eq));
    }
    pbObjRelease(evt);
    pbEventQueueRelease(eq);
}
BENCHMARK(BM_EventQueueWriteRead);

void BM_RandomBytes16(benchmark::State &state)
{
    unsigned char bytes[16];
    for (auto _ : state) {
        pbRandomBytes(bytes, sizeof bytes);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_RandomBytes16);

void BM_GetrandomBytes16(benchmark::State &state)
{
    unsigned char bytes[16];
    for (auto _ : state) {
        // A system call on each round, for the same 16 bytes as the pool's benchmark above.
        benchmark::DoNotOptimize(getrandom(bytes, sizeof bytes, 0));
    }
}
BENCHMARK(BM_GetrandomBytes16);

void BM_RandomRange(benchmark::State &state)
{
    for (auto _ : state) benchmark::DoNotOptimize(pbRandomNonNegativeIntRange(0, 1000));
}
BENCHMARK(BM_RandomRange);

void BM_IdentifierCreate(benchmark::State &state)
{
    for (auto _ : state) pbIdentifierRelease(pbIdentifierCreate());
}
BENCHMARK(BM_IdentifierCreate);

}  // namespace
