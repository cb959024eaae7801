/* Reference counting beside std::shared_ptr, in one run. */
#include <benchmark/benchmark.h>

#include <memory>

#include "pb/base/pb_string.h"

namespace {

void BM_ObjRetainRelease(benchmark::State &state)
{
    pbString *s = pbStringCreateFromCstr("x", -1);
    for (auto _ : state) {
        pbObjRetain(&s->obj);
        benchmark::DoNotOptimize(s);
        pbObjRelease(&s->obj);
    }
    pbStringRelease(s);
}
BENCHMARK(BM_ObjRetainRelease);

void BM_SharedPtrCopyDestroy(benchmark::State &state)
{
    auto p = std::make_shared<int>(1);
    for (auto _ : state) {
        std::shared_ptr<int> copy = p;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SharedPtrCopyDestroy);

void BM_ObjRetainReleaseThreads(benchmark::State &state)
{
    // One object for all threads and all runs; never freed.
    static pbString *s = pbStringCreateFromCstr("x", -1);
    pbString *local = s;  // DoNotOptimize may write its argument: keep the shared pointer read-only
    for (auto _ : state) {
        pbObjRetain(&local->obj);
        benchmark::DoNotOptimize(local);
        pbObjRelease(&local->obj);
    }
}
BENCHMARK(BM_ObjRetainReleaseThreads)->Threads(4);

void BM_SharedPtrCopyDestroyThreads(benchmark::State &state)
{
    static std::shared_ptr<int> p = std::make_shared<int>(1);
    for (auto _ : state) {
        std::shared_ptr<int> copy = p;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SharedPtrCopyDestroyThreads)->Threads(4);

}  // namespace
