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
    static pbString *s;
    if (state.thread_index() == 0) s = pbStringCreateFromCstr("x", -1);
    for (auto _ : state) {
        pbObjRetain(&s->obj);
        benchmark::DoNotOptimize(s);
        pbObjRelease(&s->obj);
    }
    if (state.thread_index() == 0) pbStringRelease(s);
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
