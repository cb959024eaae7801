/* Main of every benchmark program: the runtime runs around all benchmarks. */
#include <benchmark/benchmark.h>

#include <thread>

#include "pb/runtime/pb_runtime.h"

int main(int argc, char **argv)
{
    // libstdc++ counts shared_ptr references without atomics until a process has had a second
    // thread; one started and joined here makes every peer pay what it pays in the daemon.
    std::thread([] {}).join();
    pbRuntimeStartup(0, -1, nullptr, nullptr, nullptr, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pbRuntimeShutdown();
    return 0;
}
