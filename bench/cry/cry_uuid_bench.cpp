/* UUID text parsing and printing beside libuuid's uuid_parse and uuid_unparse on the same text, so
   the figures show what the string objects and the layer peeling cost on top of the bare loop. */
#include <uuid/uuid.h>

#include <benchmark/benchmark.h>

#include "bench_peer.h"
#include "cry/uuid/cry_uuid.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr char kText[] = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

void BM_CryUuidParse(benchmark::State &state)
{
    auto text = pb::adopt(pbStringCreateFromAscii(kText, -1));
    for (auto _ : state) {
        auto uuid = pb::adopt(cryUuidTryCreateFromString(text.get()));
        benchmark::DoNotOptimize(uuid.get());
    }
}

void BM_LibuuidParsePeer(benchmark::State &state)
{
    for (auto _ : state) {
        uuid_t uuid;
        benchmark::DoNotOptimize(uuid_parse(kText, uuid));
        benchmark::DoNotOptimize(uuid);
    }
}

void BM_CryUuidPrint(benchmark::State &state)
{
    auto uuid = pb::adopt(cryUuidTryCreateFromStringCstr(kText, -1));
    for (auto _ : state) {
        auto text = pb::adopt(cryUuidToStringWithFlags(uuid.get(), 0));
        benchmark::DoNotOptimize(text.get());
    }
}

void BM_LibuuidPrintPeer(benchmark::State &state)
{
    uuid_t uuid;
    uuid_parse(kText, uuid);
    for (auto _ : state) {
        char text[37];
        uuid_unparse_lower(uuid, text);
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(BM_CryUuidParse);
BENCHMARK(BM_LibuuidParsePeer);
ZN_BENCH_PEER(BM_CryUuidParse, BM_LibuuidParsePeer);
BENCHMARK(BM_CryUuidPrint);
BENCHMARK(BM_LibuuidPrintPeer);
ZN_BENCH_PEER(BM_CryUuidPrint, BM_LibuuidPrintPeer);

}  // namespace
