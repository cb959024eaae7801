/* Main of every benchmark program: the runtime runs around all benchmarks. */
#include <benchmark/benchmark.h>

#include "pb/runtime/pb_runtime.h"

int main(int argc, char **argv)
{
    pbRuntimeStartup(0, -1, nullptr, nullptr, nullptr, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pbRuntimeShutdown();
    return 0;
}
