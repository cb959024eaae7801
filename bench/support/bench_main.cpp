/* Main of every benchmark program, built once: the runtime runs around all benchmarks, with the
   program's module loaded by name, as a program loads it. The module is the <m> of the program's
   own name, zentrelad-<m>-bench. The ratios of the pairs ZN_BENCH_PEER declares close the run. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_peer.h"
#include "bench_runtime.h"

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"

namespace {

struct Peer {
    std::string ours, peer;
};

std::vector<Peer> &peers()
{
    static std::vector<Peer> list;
    return list;
}

/* The console report, and the time of each run kept by name (the median when repeated) for the
   ratios printed at the end. */
class PeerReporter : public benchmark::ConsoleReporter {
public:
    PeerReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" &&
                                r.aggregate_unit == benchmark::kTime;
            // A benchmark that times itself (the time of a child process) gives its own time.
            const std::string name = r.benchmark_name();
            const bool manual = name.find("/manual_time") != std::string::npos;
            if (!r.error_occurred && (single || median))
                seconds_[name] = (manual ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime()) /
                                 benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const Peer &p : peers()) {
            for (const auto &[name, ours] : seconds_) {
                if (name.compare(0, p.ours.size(), p.ours) != 0) continue;
                const std::string rest = name.substr(p.ours.size());
                if (!rest.empty() && rest[0] != '/' && rest[0] != '_') continue;
                const auto peer = seconds_.find(p.peer + rest);
                if (peer == seconds_.end() || ours <= 0) continue;
                if (!header) printf("\n%-56s %-40s %s\n", "ours", "peer", "peer/ours (CPU time; manual: own)");
                header = true;
                printf("%-56s %-40s %.2f\n", name.c_str(), (p.peer + rest).c_str(), peer->second / ours);
            }
        }
        fflush(stdout);
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int znbench::comparePeer(const char *ours, const char *peer)
{
    peers().push_back({ours, peer});
    return 0;
}

namespace {

std::map<std::string, znbench::ChildMain> &children()
{
    static std::map<std::string, znbench::ChildMain> list;
    return list;
}

}  // namespace

int znbench::childProgram(const char *name, ChildMain main)
{
    children()[name] = main;
    return 0;
}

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
    pbRuntimeStartup(&znbench::runtimeFlags ? znbench::runtimeFlags : 0, -1, nullptr, nullptr, nullptr, nullptr);
    // A module's start may run a command from PATH (misc's detection): none of the host's runs here.
    const char *path = getenv("PATH");
    const std::string savedPath = path ? path : "";
    char empty[] = "/tmp/zentrelad-bench-no-commands-XXXXXX";
    const bool made = mkdtemp(empty) != nullptr;  // unmade, PATH names no directory: nothing is found
    setenv("PATH", empty, 1);
    const bool loaded = pbRuntimeTryLoadModule(pb::adopt(pbStringCreateFromCstr(module.c_str(), -1)).get());
    setenv("PATH", savedPath.c_str(), 1);
    if (made) rmdir(empty);
    if (!loaded) {
        fprintf(stderr, "cannot load the module %s\n", module.c_str());
        return 1;
    }
    // A fresh process a benchmark started (znbench::runChild): runs the named part and ends.
    if (argc >= 3 && strcmp(argv[1], "--zn-child") == 0) {
        const auto found = children().find(argv[2]);
        const int status = found == children().end() ? 2 : found->second(argc - 3, argv + 3);
        pbRuntimeShutdown();
        return status;
    }
    benchmark::Initialize(&argc, argv);
    PeerReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    pbRuntimeShutdown();
    return 0;
}
