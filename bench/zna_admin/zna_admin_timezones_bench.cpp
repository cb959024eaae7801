/* The zone table with each zone's offset now (znaAdminTimezones) beside Python's zoneinfo giving
   the offset of every one of the same names, timed inside Python so its start is not counted
   (goal: at most 3 times Python's time). */
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench_peer.h"

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_timezone.h"
#include "pb/base/pb_vector.h"
#include "pb/sys/pb_mem.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/misc/zna_admin_timezone.h"

namespace {

void BM_ZnaTimezones_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto zones = pb::adopt(znaAdminTimezones());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!zones || pbStoreLength(zones.get()) == 0) {
            state.SkipWithError("no zones");
            break;
        }
    }
}

/* The names of the table, one per line, in a file made once. */
const std::string &namesFile()
{
    static const std::string path = [] {
        const std::string p = "/tmp/zentrelad-bench-zone-names";
        auto names = pb::adopt(pbTimezoneList());
        std::ofstream out(p, std::ios::trunc);
        for (PB_INT i = 0; i < pbVectorLength(names.get()); i++) {
            char *utf8 = pbStringConvertToUtf8(pbStringFrom(pbVectorObjAt(names.get(), i)), PB_TRUE, nullptr);
            out << utf8 << "\n";
            pbMemFree(utf8);
        }
        return p;
    }();
    return path;
}

/* Python's own time for each of n passes over every name, in seconds. */
std::vector<double> pythonPasses(long n)
{
    const std::string script =
        "import sys, time\n"
        "from datetime import datetime, timezone\n"
        "from zoneinfo import ZoneInfo\n"
        "names = [l.strip() for l in open(sys.argv[1]) if l.strip()]\n"
        "for _ in range(int(sys.argv[2])):\n"
        "    t = time.perf_counter()\n"
        "    now = datetime.now(timezone.utc)\n"
        "    table = []\n"
        "    for name in names:\n"
        "        try: table.append((name, now.astimezone(ZoneInfo(name)).utcoffset()))\n"
        "        except Exception: pass\n"
        "    print(time.perf_counter() - t)\n";
    const std::string scriptFile = "/tmp/zentrelad-bench-zones.py";
    std::ofstream(scriptFile, std::ios::trunc) << script;
    const std::string command = "python3 " + scriptFile + " " + namesFile() + " " + std::to_string(n);
    std::vector<double> passes;
    if (FILE *out = popen(command.c_str(), "r")) {
        double seconds;
        while (fscanf(out, "%lf", &seconds) == 1) passes.push_back(seconds);
        pclose(out);
    }
    return passes;
}

void BM_ZnaTimezones_PythonZoneinfo(benchmark::State &state)
{
    const std::vector<double> passes = pythonPasses((long)state.max_iterations);
    size_t next = 0;
    for (auto _ : state) {
        if (next >= passes.size()) {
            state.SkipWithError("python3 gave fewer passes");
            break;
        }
        state.SetIterationTime(passes[next++]);
    }
}

}  // namespace

BENCHMARK(BM_ZnaTimezones_Ours)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZnaTimezones_PythonZoneinfo)->UseManualTime()->Unit(benchmark::kMillisecond);
ZN_BENCH_PEER(BM_ZnaTimezones_Ours, BM_ZnaTimezones_PythonZoneinfo);
