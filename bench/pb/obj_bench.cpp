/* Reference counting beside std::shared_ptr, in one run. */
#include <benchmark/benchmark.h>

#include <memory>

#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"

namespace {

void BM_ObjRetainRelease(benchmark::State &state)
{
    pbObj *s = pbStringObj(pbStringCreateFromCstr("x", -1));
    for (auto _ : state) {
        pbObjRetain(s);
        benchmark::DoNotOptimize(s);
        pbObjRelease(s);
    }
    pbObjRelease(s);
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
    static pbObj *s = pbStringObj(pbStringCreateFromCstr("x", -1));
    pbObj *local = s;  // DoNotOptimize may write its argument: keep the shared pointer read-only
    for (auto _ : state) {
        pbObjRetain(local);
        benchmark::DoNotOptimize(local);
        pbObjRelease(local);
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

/* Creation and last release of small objects: the typed create zeroes the body after the header
   (a boxed integer: 8 bytes, a string: its 256-byte inline array, a vector or dictionary: a few
   words). */
void BM_ObjCreateBoxedInt(benchmark::State &state)
{
    for (auto _ : state) {
        pbBoxedInt *b = pbBoxedIntCreate(7);
        benchmark::DoNotOptimize(b);
        pbBoxedIntRelease(b);
    }
}
BENCHMARK(BM_ObjCreateBoxedInt);

void BM_ObjCreateString(benchmark::State &state)
{
    for (auto _ : state) {
        pbString *s = pbStringCreate();
        benchmark::DoNotOptimize(s);
        pbStringRelease(s);
    }
}
BENCHMARK(BM_ObjCreateString);

void BM_ObjCreateVector(benchmark::State &state)
{
    for (auto _ : state) {
        pbVector *v = pbVectorCreate();
        benchmark::DoNotOptimize(v);
        pbVectorRelease(v);
    }
}
BENCHMARK(BM_ObjCreateVector);

void BM_ObjCreateDict(benchmark::State &state)
{
    for (auto _ : state) {
        pbDict *d = pbDictCreate();
        benchmark::DoNotOptimize(d);
        pbDictRelease(d);
    }
}
BENCHMARK(BM_ObjCreateDict);

}  // namespace
