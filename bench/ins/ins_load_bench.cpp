/* Loading the module "ins" by name beside loading "cry", each in a fresh process without module
   extensions: what ins's start-up adds (its tables, the stack sort, the built-in DTLS-SRTP stack,
   whose RSA key must not be made inside the start-up hook) stays under 50 ms. */

#include <benchmark/benchmark.h>

#include <string>

#include "bench_load_child.h"
#include "pb/runtime/pb_runtime_flags.h"

namespace ins_load_bench {

namespace {

constexpr char kLoadVariable[] = "ZN_INS_BENCH_LOAD";
constexpr double kTargetSeconds = 0.050;

/* In a child started by loadSeconds (before the benchmark main starts the runtime): starts it
   without extensions. */
[[maybe_unused]] const bool childRan = [] {
    znbench::loadInChild(kLoadVariable, PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS);
    return false;
}();

/* The seconds a fresh process took to load the module by name; false when it failed. PATH names
   no directory, so no module's start runs a command of the host. */
bool loadSeconds(const char *module, double *seconds)
{
    return znbench::childLoadSeconds(kLoadVariable, module, {"PATH=/nonexistent-zentrelad-bench-path"}, seconds);
}

/* Manual time: ins's load; the counters give both loads' means and what ins adds. */
void BM_LoadByName_InsBesideCry(benchmark::State &state)
{
    double cry = 0, ins = 0;
    for (auto _ : state) {
        double c = 0, i = 0;
        if (!loadSeconds("cry", &c) || !loadSeconds("ins", &i)) return state.SkipWithError("a child failed to load");
        state.SetIterationTime(i);
        cry += c;
        ins += i;
    }
    const double n = (double)state.iterations();
    state.counters["cry_ms"] = cry / n * 1e3;
    state.counters["ins_ms"] = ins / n * 1e3;
    state.counters["extra_ms"] = (ins - cry) / n * 1e3;
    if ((ins - cry) / n >= kTargetSeconds) state.SkipWithError("loading ins takes 50 ms or more beyond cry");
}
BENCHMARK(BM_LoadByName_InsBesideCry)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

}  // namespace ins_load_bench
