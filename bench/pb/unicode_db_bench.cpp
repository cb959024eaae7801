// Nanoseconds per lookup of the nine Unicode tables, on code points drawn at random from ASCII, from
// the BMP and from the whole range (an argument of 0x80, 0x10000 and 0x110000). A run of random
// input defeats the branch predictor, so this is the cost of a lookup that misses it.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "pb/unicode/pb_unicode_db_private.h"

namespace {

constexpr size_t kInputs = 1 << 14;

std::vector<PB_CHAR> randomCodePoints(PB_CHAR limit, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<PB_CHAR> pick(0, limit - 1);
    std::vector<PB_CHAR> codePoints(kInputs);
    for (PB_CHAR &ch : codePoints) ch = pick(random);
    return codePoints;
}

template <typename Lookup>
void lookupBench(benchmark::State &state, Lookup lookup)
{
    const std::vector<PB_CHAR> input = randomCodePoints(static_cast<PB_CHAR>(state.range(0)), 1);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(lookup(input[i++ & (kInputs - 1)]));
    state.SetItemsProcessed(state.iterations());
}

void compBench(benchmark::State &state)
{
    const std::vector<PB_CHAR> firsts = randomCodePoints(static_cast<PB_CHAR>(state.range(0)), 1);
    const std::vector<PB_CHAR> seconds = randomCodePoints(static_cast<PB_CHAR>(state.range(0)), 2);
    size_t i = 0;
    PB_CHAR composite = 0;
    for (auto _ : state) {
        const size_t at = i++ & (kInputs - 1);
        benchmark::DoNotOptimize(pb___UnicodeCompDbLookup(firsts[at], seconds[at], &composite));
    }
    state.SetItemsProcessed(state.iterations());
}

// A starter and a following mark, the pair the normaliser asks about most.
void compStarterMarkBench(benchmark::State &state)
{
    const std::vector<PB_CHAR> firsts = randomCodePoints(0x80, 1);
    const std::vector<PB_CHAR> marks = randomCodePoints(0x70, 2);
    size_t i = 0;
    PB_CHAR composite = 0;
    for (auto _ : state) {
        const size_t at = i++ & (kInputs - 1);
        benchmark::DoNotOptimize(pb___UnicodeCompDbLookup(firsts[at], 0x300 + marks[at], &composite));
    }
    state.SetItemsProcessed(state.iterations());
}

const PB_CHAR *cdm(PB_CHAR ch)
{
    PB_INT length, type;
    return pb___UnicodeCdmDbLookup(ch, &length, &type);
}

template <const PB_CHAR *(*Lookup)(PB_CHAR, PB_INT *)>
const PB_CHAR *withCount(PB_CHAR ch)
{
    PB_INT length;
    return Lookup(ch, &length);
}

#define RANGES Arg(0x80)->Arg(0x10000)->Arg(0x110000)
BENCHMARK_CAPTURE(lookupBench, genc, pb___UnicodeGencDbLookup)->RANGES;
BENCHMARK_CAPTURE(lookupBench, cccv, pb___UnicodeCccvDbLookup)->RANGES;
BENCHMARK_CAPTURE(lookupBench, script, pb___UnicodeScriptDbLookup)->RANGES;
BENCHMARK_CAPTURE(lookupBench, decimal, pb___UnicodeDecimalDbLookup)->RANGES;
BENCHMARK_CAPTURE(lookupBench, cdm, cdm)->RANGES;
BENCHMARK_CAPTURE(lookupBench, upper, withCount<pb___UnicodeUpperCaseDbLookup>)->RANGES;
BENCHMARK_CAPTURE(lookupBench, lower, withCount<pb___UnicodeLowerCaseDbLookup>)->RANGES;
BENCHMARK_CAPTURE(lookupBench, fold, withCount<pb___UnicodeCaseFoldDbLookup>)->RANGES;
BENCHMARK(compBench)->RANGES;
BENCHMARK(compStarterMarkBench);

}  // namespace
