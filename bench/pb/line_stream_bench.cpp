/* Splitting a 50 MB text into lines through the NLF line source, beside std::getline over the same
   text in the same run. */
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>
#include <string>

#include "pb/base/pb_string.h"
#include "pb/io/pb_nlf_line_source.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Builds one pseudo-random text on first use and lets two benchmarks read it from start to end.
// Each pass counts its lines from zero, so the reported count is that of one pass, while the byte
// rate covers all passes.
constexpr size_t kTextBytes = 50 * 1000 * 1000;

/* Lines of 0 to 120 printable ASCII characters, each ended by LF. */
const std::string &text()
{
    static const std::string t = [] {
        std::mt19937_64 rng(122);
        std::uniform_int_distribution<int> length(0, 120), ch(0x20, 0x7E);
        std::string s;
        // The last line starts below kTextBytes and adds at most 120 characters and one LF, so 200
        // spare bytes rule out a reallocation.
        s.reserve(kTextBytes + 200);
        while (s.size() < kTextBytes) {
            const int n = length(rng);
            for (int i = 0; i < n; i++) s += (char)ch(rng);
            s += '\n';
        }
        return s;
    }();
    return t;
}

void BM_NlfLineSourceSplit(benchmark::State &state)
{
    pb::Ref<pbString> pbs = pb::adopt(pbStringCreateFromCstr(text().data(), (PB_INT)text().size()));
    PB_INT lines = 0;
    for (auto _ : state) {
        // A source is used up by one pass, so each iteration makes a new one over the same string.
        pb::Ref<pbNlfLineSource> nls = pb::adopt(pbNlfLineSourceCreateFromString(pbs.get(), PB_NLF_FLAG_LF));
        pb::Ref<pbLineSource> ls = pb::adopt(pbNlfLineSourceLineSource(nls.get()));
        lines = 0;
        for (;;) {
            pb::Ref<pbString> line = pb::adopt(pbLineSourceRead(ls.get()));
            // Only a null result ends the pass.
            if (!line) break;
            lines++;
        }
    }
    state.counters["lines"] = (double)lines;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text().size());
}
BENCHMARK(BM_NlfLineSourceSplit)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_StdGetlineSplit(benchmark::State &state)
{
    size_t lines = 0;
    for (auto _ : state) {
        // The stream copies the whole text, and that copy is part of the measured time.
        std::istringstream in(text());
        std::string line;
        lines = 0;
        while (std::getline(in, line)) lines++;
    }
    state.counters["lines"] = (double)lines;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text().size());
}
BENCHMARK(BM_StdGetlineSplit)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
