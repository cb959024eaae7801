/* Main of every benchmark program: the runtime runs around all benchmarks. */
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <thread>

#include "pb/runtime/pb_runtime.h"

int main(int argc, char **argv)
{
    // libstdc++ counts shared_ptr references without atomics until a process has had a second
    // thread; one started and joined here makes every peer pay what it pays in the daemon.
    std::thread([] {}).join();
    // The runtime's data directories go below the temporary directory, never into the home directory.
    setenv("QJ_ZENTRELAD_DATA_PATH", "/tmp/zentrelad-bench-data", 0);
    pbRuntimeStartup(0, -1, nullptr, nullptr, nullptr, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pbRuntimeShutdown();
    return 0;
}
