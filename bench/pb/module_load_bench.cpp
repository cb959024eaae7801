/* Every module loaded by name in a fresh process that, as minldr, links the base library alone
   and starts the runtime as minldr does (extensions on, so a module brings the ones its record
   names), with a stand-in for the virtualisation command on PATH that takes as long as the
   host's (about 30 ms): a row per module, the goal 50 ms. The manual time is the mean; the
   counters give the median and the slowest load. */
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "bench_load_child.h"
#include "pb/runtime/pb_runtime_flags.h"

namespace module_load_bench {

namespace {

constexpr char kLoadVariable[] = "ZN_PB_BENCH_LOAD";

const char *const kModules[] = {"pb",  "rfc", "iri", "bn",  "openssl", "tr",   "unix", "in",        "cs",    "cry",
                                "ins", "ipc", "res", "trio", "misc",   "main", "dbg",  "zna_admin", "csipc"};

/* In a child started by loadSeconds, before the program's other static initialisers (the
   charset tables' fill a large buffer) and the benchmark main: starts the runtime as minldr does. */
[[gnu::constructor(101)]] void loadInChild()
{
    znbench::loadInChild(kLoadVariable, PB_RUNTIME_FLAG_SYSTEM | PB_RUNTIME_FLAG_IMPLICIT_MODULE_PATH);
}

/* A directory holding only the stand-in: "none" after 30 ms, as a host without a hypervisor. */
struct Stub {
    std::string dir, command;
    Stub()
    {
        char templ[] = "/tmp/zentrelad-bench-virt-XXXXXX";
        if (!mkdtemp(templ)) {
            dir = "/nonexistent-zentrelad-bench-path";
            return;
        }
        dir = templ;
        command = dir + "/systemd-detect-virt";
        std::ofstream(command) << "#!/bin/sh\n/bin/sleep 0.03\necho none\n";
        chmod(command.c_str(), 0755);
    }
    ~Stub()
    {
        if (command.empty()) return;
        unlink(command.c_str());
        rmdir(dir.c_str());
    }
};

const std::string &stubDirectory()
{
    static const Stub stub;
    return stub.dir;
}

/* The build's directory, where the modules are, as the dynamic loader's search path. */
std::string libraryPath()
{
    char exe[PATH_MAX] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return "LD_LIBRARY_PATH=.";
    const std::string path = exe;
    return "LD_LIBRARY_PATH=" + path.substr(0, path.rfind('/'));
}

/* The seconds a fresh process took to load the module by name; false when it failed. */
bool loadSeconds(const char *module, double *seconds)
{
    return znbench::childLoadSeconds(kLoadVariable, module, {"PATH=" + stubDirectory(), libraryPath()}, seconds);
}

void BM_ModuleLoadByName(benchmark::State &state, const char *module)
{
    std::vector<double> loads;
    for (auto _ : state) {
        double seconds = 0;
        if (!loadSeconds(module, &seconds)) return state.SkipWithError("the child failed to load");
        state.SetIterationTime(seconds);
        loads.push_back(seconds);
    }
    std::sort(loads.begin(), loads.end());
    state.counters["median_ms"] = loads[loads.size() / 2] * 1e3;
    state.counters["max_ms"] = loads.back() * 1e3;
}

[[maybe_unused]] const bool registered = [] {
    for (const char *module : kModules)
        benchmark::RegisterBenchmark((std::string("BM_ModuleLoadByName/") + module).c_str(), BM_ModuleLoadByName,
                                     module)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(10);
    return true;
}();

}  // namespace

}  // namespace module_load_bench
