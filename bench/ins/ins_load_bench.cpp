/* Loading the module "ins" by name beside loading "cry", each in a fresh process without module
   extensions: what ins's start-up adds (its tables, the stack sort, the built-in DTLS-SRTP stack,
   whose RSA key must not be made inside the start-up hook) stays under 50 ms. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"

extern char **environ;

namespace ins_load_bench {

namespace {

constexpr char kLoadVariable[] = "ZN_INS_BENCH_LOAD";
constexpr double kTargetSeconds = 0.050;

/* In a child started by loadSeconds (before the benchmark main starts the runtime): starts it
   without extensions, loads the named module, prints the seconds the load took and ends at once,
   leaving the module's background work unfinished. */
[[maybe_unused]] const bool childRan = [] {
    const char *module = getenv(kLoadVariable);
    if (!module) return false;
    pbRuntimeStartup(PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS, -1, nullptr, nullptr, nullptr, nullptr);
    auto name = pb::adopt(pbStringCreateFromCstr(module, -1));
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = pbRuntimeTryLoadModule(name.get());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    printf(loaded ? "%.9f\n" : "error\n", took.count());
    fflush(stdout);
    _exit(loaded ? 0 : 1);
}();

/* The seconds a fresh process took to load the module by name; false when it failed. PATH names
   no directory, so no module's start runs a command of the host. */
bool loadSeconds(const char *module, double *seconds)
{
    char path[] = "PATH=/nonexistent-zentrelad-bench-path";
    char load[64];
    snprintf(load, sizeof load, "%s=%s", kLoadVariable, module);
    std::vector<char *> envp;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "PATH=", 5) != 0) envp.push_back(*e);
    envp.push_back(path);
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
