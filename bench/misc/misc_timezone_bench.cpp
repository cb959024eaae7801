/* The wall-clock time of one instant in every zone of the table, as one zone-list request makes
   it: each call loads its zone file afresh (nothing is cached). The goal is at most 50 ms for the
   whole list on one core. A peer converts the same instants through one record per zone made
   beforehand, which shows what the loading costs. */
#include <benchmark/benchmark.h>

#include <vector>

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

}  // namespace
