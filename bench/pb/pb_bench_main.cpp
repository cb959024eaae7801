// Main of the pb benchmarks: the runtime is started around all benchmarks, as in the test programs.
#include <benchmark/benchmark.h>

#include "pb/runtime/pb_runtime.h"

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    pbRuntimeStartup(0, -1, nullptr, nullptr, nullptr, nullptr);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pbRuntimeShutdown();
    return 0;
}
