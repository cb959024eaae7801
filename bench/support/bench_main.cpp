/* Main of every benchmark program, built once: the runtime runs around all benchmarks, with the
   program's module loaded by name, as a program loads it. The module is the <m> of the program's
   own name, zentrelad-<m>-bench. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"

int main(int argc, char **argv)
{
    // libstdc++ counts shared_ptr references without atomics until a process has had a second
    // thread; one started and joined here makes every peer pay what it pays in the daemon.
    std::thread([] {}).join();
    // The runtime's data directories go below the temporary directory, never into the home directory.
    setenv("QJ_ZENTRELAD_DATA_PATH", "/tmp/zentrelad-bench-data", 0);
    // Modules are loaded by name from the program's own directory, where the build puts them.
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string module;
    if (n > 0) {
        std::string dir(exe, (size_t)n);
        setenv("QJ_ZENTRELAD_BIN_PATH", dir.substr(0, dir.rfind('/') + 1).c_str(), 0);
        const std::string name = dir.substr(dir.rfind('/') + 1), head = "zentrelad-", tail = "-bench";
        if (name.size() > head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
            module = name.substr(head.size(), name.size() - head.size() - tail.size());
    }
    if (module.empty()) {
        fprintf(stderr, "cannot tell the module from the program's name (zentrelad-<module>-bench)\n");
        return 1;
    }
    pbRuntimeStartup(0, -1, nullptr, nullptr, nullptr, nullptr);
    if (!pbRuntimeTryLoadModule(pb::adopt(pbStringCreateFromCstr(module.c_str(), -1)).get())) {
        fprintf(stderr, "cannot load the module %s\n", module.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pbRuntimeShutdown();
    return 0;
}
