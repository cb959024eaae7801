/* The wall-clock time of one instant in every zone of the table, as one zone-list request makes
   it; the goal is at most 50 ms for the whole list on one core. A peer converts the same instants
   through one record per zone made beforehand, which shows what finding the loaded zone costs. And
   the public call in one zone at instants spread over two years beside the C library's localtime_r
   with TZ naming that zone (its file loaded once by tzset). */
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "bench_peer.h"

#include "misc/timezone/misc_timezone.h"
#include "misc/timezone/misc_tz.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/base/pb_timezone.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

namespace {

std::vector<pb::Ref<pbString>> tableZones()
{
    auto list = pb::adopt(pbTimezoneList());
    std::vector<pb::Ref<pbString>> out;
    for (PB_INT i = 0; i < pbVectorLength(list.get()); i++)
        out.push_back(pb::retain(pbStringFrom(pbVectorBacking(list.get())[i])));
    return out;
}

void BM_MiscTimezoneTimeFromUtcList(benchmark::State &state)
{
    const auto zones = tableZones();
    auto now = pb::adopt(pbTimeNow());
    for (auto _ : state) {
        int converted = 0;
        for (const auto &zone : zones) {
            pb::Ref<pbTime> wall = pb::adopt(miscTimezoneTimeFromUtc(zone.get(), now.get()));
            converted += wall ? 1 : 0;
        }
        benchmark::DoNotOptimize(converted);
    }
    state.counters["zones"] = (double)zones.size();
}
BENCHMARK(BM_MiscTimezoneTimeFromUtcList)->Unit(benchmark::kMillisecond);

void BM_MiscTimezoneLocaltimePreloaded(benchmark::State &state)
{
    std::vector<tz_zone *> records;
    for (const auto &zone : tableZones()) {
        char *name = pbStringConvertToUtf8(zone.get(), PB_TRUE, nullptr);
        records.push_back(tz_alloc(name));
        pbMemFree(name);
    }
    const time_t now = time(nullptr);
    for (auto _ : state) {
        int hours = 0;
        for (tz_zone *zone : records) {
            struct tm tm = {};
            if (tz_localtime_r(zone, &now, &tm)) hours += tm.tm_hour;
        }
        benchmark::DoNotOptimize(hours);
    }
    for (tz_zone *zone : records) tz_free(zone);
}
BENCHMARK(BM_MiscTimezoneLocaltimePreloaded)->Unit(benchmark::kMicrosecond);

constexpr const char *kZone = "Europe/Berlin";
constexpr int kInstants = 1024;

/* Instants about eight hours apart from 2024 on, through both daylight-saving changes. */
time_t instantAt(int i) { return (time_t)1704067200 + (time_t)i * 28793; }

void BM_MiscTimezoneTimeFromUtc(benchmark::State &state)
{
    auto zone = pb::adopt(pbStringCreateFromCstr(kZone, -1));
    std::vector<pb::Ref<pbTime>> instants;
    for (int i = 0; i < kInstants; i++)
        instants.push_back(pb::adopt(pbTimeTryCreateFromTimeT((PB_INT)instantAt(i))));
    int i = 0;
    for (auto _ : state) {
        pb::Ref<pbTime> wall = pb::adopt(miscTimezoneTimeFromUtc(zone.get(), instants[i++ % kInstants].get()));
        benchmark::DoNotOptimize(wall.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MiscTimezoneTimeFromUtc);

void BM_GlibcLocaltimeR(benchmark::State &state)
{
    const char *saved = getenv("TZ");
    const std::string before = saved ? saved : "";
    setenv("TZ", (std::string(":") + kZone).c_str(), 1);
    tzset();
    int i = 0;
    for (auto _ : state) {
        const time_t t = instantAt(i++ % kInstants);
        struct tm tm;
        benchmark::DoNotOptimize(localtime_r(&t, &tm));
        benchmark::DoNotOptimize(tm.tm_hour);
    }
    if (saved) setenv("TZ", before.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlibcLocaltimeR);

ZN_BENCH_PEER(BM_MiscTimezoneTimeFromUtc, BM_GlibcLocaltimeR);

}  // namespace
