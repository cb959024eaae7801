/* Nameprep of 100,000 domain labels beside libidn's stringprep_4i, unassigned code points refused
   by both. The labels are seeded random words of one script each: ASCII (some with capitals),
   accented Latin, Cyrillic, Greek, CJK, Arabic and Hebrew. */
#include <benchmark/benchmark.h>
#include <stringprep.h>

#include <random>
#include <vector>

#include "pb/runtime/pb_ref.h"
#include "rfc/stringprep/rfc_stringprep_profile_nameprep.h"

namespace {

constexpr size_t kLabels = 100000;
using Chars = std::vector<PB_CHAR>;

const std::vector<Chars> &labels()
{
    static const std::vector<Chars> all = [] {
        struct Script {
            PB_CHAR lo, hi;
            int weight;
        } scripts[] = {
            {'a', 'z', 40}, {'A', 'z', 10}, {0xC0, 0xFF, 15}, {0x0410, 0x044F, 10},
            {0x03B1, 0x03C9, 5}, {0x4E00, 0x9FA5, 10}, {0x0628, 0x063A, 5}, {0x05D0, 0x05EA, 5},
        };
        std::mt19937_64 rng(1);
        std::vector<Chars> out;
        while (out.size() < kLabels) {
            int pick = (int)(rng() % 100);
            const Script *s = scripts;
            while (pick >= s->weight) pick -= (s++)->weight;
            Chars label(3 + rng() % 13);
            for (PB_CHAR &cp : label) {
                cp = s->lo + (PB_CHAR)(rng() % (s->hi - s->lo + 1));
                if (s->lo == 'A' && cp > 'Z' && cp < 'a') cp = 'x';
                if (s->lo == 0xC0 && (cp == 0xD7 || cp == 0xF7)) cp = 0xE9;
            }
            out.push_back(label);
        }
        return out;
    }();
    return all;
}

void BM_Nameprep_Ours(benchmark::State &state)
{
    std::vector<pb::Ref<pbString>> in;
    for (const Chars &label : labels())
        in.push_back(pb::adopt(pbStringCreateFromCharsCopy(label.data(), (PB_INT)label.size())));
    size_t accepted = 0;
    for (auto _ : state) {
        accepted = 0;
        for (const auto &label : in) {
            auto out = pb::adopt(rfcStringprepProfileNameprep(label.get(), PB_FALSE));
            accepted += out ? 1 : 0;
            benchmark::DoNotOptimize(out.get());
        }
    }
    state.counters["accepted"] = (double)accepted;
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)kLabels);
}
BENCHMARK(BM_Nameprep_Ours)->Unit(benchmark::kMillisecond);

void BM_Nameprep_Libidn(benchmark::State &state)
{
    size_t accepted = 0;
    for (auto _ : state) {
        accepted = 0;
        for (const Chars &label : labels()) {
            // The peer works in a buffer it is given; copy the label into a new one, as ours makes
            // its result string.
            Chars buf(label.size() * 4 + 16);
            std::copy(label.begin(), label.end(), buf.begin());
            size_t len = label.size();
            const int rc = stringprep_4i(buf.data(), &len, buf.size(), STRINGPREP_NO_UNASSIGNED, stringprep_nameprep);
            accepted += rc == STRINGPREP_OK ? 1 : 0;
            benchmark::DoNotOptimize(buf.data());
        }
    }
    state.counters["accepted"] = (double)accepted;
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)kLabels);
}
BENCHMARK(BM_Nameprep_Libidn)->Unit(benchmark::kMillisecond);

}  // namespace
