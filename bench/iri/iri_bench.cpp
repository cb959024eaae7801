/* IRI operations over growing inputs: each call lays the string out afresh, so the time per code
   point must stay flat as the IRI grows (the complexity reports say "N"). */
#include <benchmark/benchmark.h>

#include <string>

#include "iri/iri_convert.h"
#include "iri/iri_gens.h"
#include "iri/iri_pct.h"
#include "iri/iri_ref.h"
#include "pb/runtime/pb_ref.h"

namespace {

using Str = pb::Ref<pbString>;

// Builds the input shared by all the benchmarks below, with user, host, port, path, query and
// fragment present at any length. The result runs up to 13 characters past the requested length:
// asked for 64, the 28-character prefix grows to 68 and the tail makes it 74.
Str iriOfLength(int64_t length)
{
    std::string text = "web://user@host.example:8080";
    // Every third segment, from the first on, carries two percent escapes (UTF-8 for one
    // character), so decoding and conversion have work at every size.
    for (int i = 0; (int64_t)text.size() < length; i++) text += i % 3 ? "/seg" : "/%C3%A4x";
    text += "?q=1#f";
    return pb::adopt(pbStringCreateFromCstr(text.data(), (PB_INT)text.size()));
}

void BM_IriGensHost(benchmark::State &state)
{
    Str iri = iriOfLength(state.range(0));
    for (auto _ : state) {
        Str host = pb::adopt(iriGensHost(iri.get()));
        benchmark::DoNotOptimize(host.get());
    }
    state.SetComplexityN(state.range(0));
}
// Sizes 64, 512, 4096, 32768 and 262144. The fit is fixed to N, so growth that isn't linear shows
// as a larger RMS, not as another letter.
BENCHMARK(BM_IriGensHost)->RangeMultiplier(8)->Range(64, 1 << 18)->Complexity(benchmark::oN);

void BM_IriSetQuery(benchmark::State &state)
{
    Str iri = iriOfLength(state.range(0));
    Str query = pb::adopt(pbStringCreateFromCstr("a=b", -1));
    for (auto _ : state) {
        // Each iteration starts from the original IRI, so the call replaces "q=1" rather than the
        // query set before.
        Str copy = iri;
        iriGensSetQuery(copy.ptr(), query.get());
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IriSetQuery)->RangeMultiplier(8)->Range(64, 1 << 18)->Complexity(benchmark::oN);

void BM_IriConvertFromUri(benchmark::State &state)
{
    Str uri = iriOfLength(state.range(0));
    for (auto _ : state) {
        Str iri = pb::adopt(iriTryConvertFromUri(uri.get()));
        benchmark::DoNotOptimize(iri.get());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IriConvertFromUri)->RangeMultiplier(8)->Range(64, 1 << 18)->Complexity(benchmark::oN);

void BM_IriRefResolve(benchmark::State &state)
{
    Str base = iriOfLength(state.range(0));
    std::string ref;
    // Each "g/./" followed by "../" cancels out, so dot-segment removal must keep stepping back.
    // Size 64 gives nine such pairs and a last "g/./", 67 characters.
    for (int64_t i = 0; (int64_t)ref.size() < state.range(0); i++) ref += i % 2 ? "../" : "g/./";
    Str r = pb::adopt(pbStringCreateFromCstr(ref.data(), (PB_INT)ref.size()));
    for (auto _ : state) {
        Str target = pb::adopt(iriRefResolve(base.get(), r.get()));
        benchmark::DoNotOptimize(target.get());
    }
    // Base and reference both grow with N; their sum is about 2N, still linear.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IriRefResolve)->RangeMultiplier(8)->Range(64, 1 << 18)->Complexity(benchmark::oN);

void BM_IriPctDecode(benchmark::State &state)
{
    Str text = iriOfLength(state.range(0));
    for (auto _ : state) {
        Str decoded = pb::adopt(iriPctDecode(text.get()));
        benchmark::DoNotOptimize(decoded.get());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IriPctDecode)->RangeMultiplier(8)->Range(64, 1 << 18)->Complexity(benchmark::oN);

}  // namespace
