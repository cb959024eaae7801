/* A filter check among 10 and 10^4 allow-list pairs (the argument): an address no pair accepts,
   and one the last pair accepts; a check is a look-up in a sorted set, so the two sizes should
   cost nearly the same. Against them, a check with an empty list. The entries are literals, so
   the list is complete when the filter is made and nothing rebuilds while the benchmark runs. */
#include <benchmark/benchmark.h>

#include <cstdint>

#include "in/filter/in_filter.h"
#include "pb/runtime/pb_ref.h"

namespace {

pb::Ref<inAddress> v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    const uint8_t bytes[4] = {a, b, c, d};
    return pb::adopt(inAddressCreateV4(bytes));
}

/* count exact IPv4 literals 10.0.x.y, every tenth one a /28 network instead. */
pb::Ref<inFilter> filterOf(int count)
{
    auto options = pb::adopt(inFilterOptionsCreate());
    for (int i = 0; i < count; i++) {
        auto text = pb::adopt(inAddressToString(v4(10, 0, (uint8_t)(i >> 8), (uint8_t)i).get()));
        auto entry = pb::adopt(inFilterEntryCreate(text.get()));
        inFilterEntrySetFlags(entry.ptr(), IN_FILTER_ENTRY_FLAG_ADDRESS);
        if (i % 10 == 0) inFilterEntrySetAddressMatchingBits(entry.ptr(), 28);
        inFilterOptionsAppendEntry(options.ptr(), entry.get());
    }
    return pb::adopt(inFilterCreate(options.get(), nullptr));
}

void BM_FilterCheckMiss(benchmark::State &state)
{
    auto filter = filterOf((int)state.range(0));
    auto address = v4(192, 0, 2, 1);
    for (auto _ : state) benchmark::DoNotOptimize(inFilterCheck(filter.get(), address.get()));
}
BENCHMARK(BM_FilterCheckMiss)->Arg(10)->Arg(10000);

void BM_FilterCheckLast(benchmark::State &state)
{
    const int count = (int)state.range(0);
    auto filter = filterOf(count);
    auto address = v4(10, 0, (uint8_t)((count - 1) >> 8), (uint8_t)((count - 1) & 0xff));
    if (!inFilterCheck(filter.get(), address.get())) state.SkipWithError("the last entry does not accept");
    for (auto _ : state) benchmark::DoNotOptimize(inFilterCheck(filter.get(), address.get()));
}
BENCHMARK(BM_FilterCheckLast)->Arg(10)->Arg(10000);

void BM_FilterCheckEmpty(benchmark::State &state)
{
    auto filter = pb::adopt(inFilterCreate(pb::adopt(inFilterOptionsCreate()).get(), nullptr));
    auto address = v4(192, 0, 2, 1);
    for (auto _ : state) benchmark::DoNotOptimize(inFilterCheck(filter.get(), address.get()));
}
BENCHMARK(BM_FilterCheckEmpty);

}  // namespace
