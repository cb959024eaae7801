/* A filter check among 10^4 allow-list pairs: the worst case, an address no pair accepts (the
   whole list scanned), and one the last pair accepts; against it a check that the stack's own
   address would pass has no list to scan. The entries are literals, so the list is complete when
   the filter is made and nothing rebuilds while the benchmark runs. */
#include <benchmark/benchmark.h>

#include <cstdint>

#include "in/filter/in_filter.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr int kEntries = 10000;

pb::Ref<inAddress> v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    const uint8_t bytes[4] = {a, b, c, d};
    return pb::adopt(inAddressCreateV4(bytes));
}

/* 10^4 exact IPv4 literals 10.0.x.y, every tenth one a /28 network instead. */
pb::Ref<inFilter> filterOf10k()
{
    auto options = pb::adopt(inFilterOptionsCreate());
    for (int i = 0; i < kEntries; i++) {
        auto text = pb::adopt(inAddressToString(v4(10, 0, (uint8_t)(i >> 8), (uint8_t)i).get()));
        auto entry = pb::adopt(inFilterEntryCreate(text.get()));
        inFilterEntrySetFlags(entry.ptr(), IN_FILTER_ENTRY_FLAG_ADDRESS);
        if (i % 10 == 0) inFilterEntrySetAddressMatchingBits(entry.ptr(), 28);
        inFilterOptionsAppendEntry(options.ptr(), entry.get());
    }
    return pb::adopt(inFilterCreate(options.get(), nullptr));
}

void BM_FilterCheckMiss10k(benchmark::State &state)
{
    auto filter = filterOf10k();
    auto address = v4(192, 0, 2, 1);
    for (auto _ : state) benchmark::DoNotOptimize(inFilterCheck(filter.get(), address.get()));
}
BENCHMARK(BM_FilterCheckMiss10k);

void BM_FilterCheckLastOf10k(benchmark::State &state)
{
    auto filter = filterOf10k();
    auto address = v4(10, 0, (kEntries - 1) >> 8, (kEntries - 1) & 0xff);
    if (!inFilterCheck(filter.get(), address.get())) state.SkipWithError("the last entry does not accept");
    for (auto _ : state) benchmark::DoNotOptimize(inFilterCheck(filter.get(), address.get()));
}
BENCHMARK(BM_FilterCheckLastOf10k);

void BM_FilterCheckEmpty(benchmark::State &state)
{
    auto filter = pb::adopt(inFilterCreate(pb::adopt(inFilterOptionsCreate()).get(), nullptr));
    auto address = v4(192, 0, 2, 1);
    for (auto _ : state) benchmark::DoNotOptimize(inFilterCheck(filter.get(), address.get()));
}
BENCHMARK(BM_FilterCheckEmpty);

}  // namespace
