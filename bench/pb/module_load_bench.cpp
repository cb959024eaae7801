/* Every module loaded by name in a fresh process that, as minldr, links the base library alone
   and starts the runtime as minldr does (extensions on, so a module brings the ones its record
   names), with a stand-in for the virtualisation command on PATH that takes as long as the
   host's (about 30 ms): a row per module, the goal 50 ms. The manual time is the mean; the
   counters give the median and the slowest load. */
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"

extern char **environ;

namespace module_load_bench {

namespace {

constexpr char kLoadVariable[] = "ZN_PB_BENCH_LOAD";

const char *const kModules[] = {"pb",  "rfc", "iri", "bn",  "openssl", "tr",   "unix", "in",        "cs",    "cry",
                                "ins", "ipc", "res", "trio", "misc",   "main", "dbg",  "zna_admin", "csipc"};

/* In a child started by loadSeconds, before the program's other static initialisers (the
   charset tables' fill a large buffer) and the benchmark main: starts the runtime as minldr does,
   loads the named module, prints the seconds the load took and ends at once, leaving the modules'
   background work unfinished. */
[[gnu::constructor(101)]] void loadInChild()
{
    const char *module = getenv(kLoadVariable);
    if (!module) return;
    pbRuntimeStartup(PB_RUNTIME_FLAG_SYSTEM | PB_RUNTIME_FLAG_IMPLICIT_MODULE_PATH, -1, nullptr, nullptr, nullptr,
                     nullptr);
    auto name = pb::adopt(pbStringCreateFromCstr(module, -1));
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = pbRuntimeTryLoadModule(name.get());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    printf(loaded ? "%.9f\n" : "error\n", took.count());
    fflush(stdout);
    _exit(loaded ? 0 : 1);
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
    const std::string path = "PATH=" + stubDirectory(), libraries = libraryPath();
    char load[64];
    snprintf(load, sizeof load, "%s=%s", kLoadVariable, module);
    std::vector<char *> envp;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "PATH=", 5) != 0 && strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) envp.push_back(*e);
    envp.push_back(const_cast<char *>(path.c_str()));
    envp.push_back(const_cast<char *>(libraries.c_str()));
    envp.push_back(load);
    envp.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char exe[] = "/proc/self/exe";
    char *argv[] = {exe, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, exe, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[128];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, (size_t)n);
    close(out[0]);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    *seconds = strtod(text.c_str(), nullptr);
    return *seconds > 0;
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
