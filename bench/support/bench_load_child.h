/* Module loads timed in a fresh process: the benchmark starts its own program again with a load
   variable set, and the child, seeing it before the benchmark main runs, starts the runtime, loads
   the module, prints the seconds the load took and ends at once, leaving the modules' background
   work unfinished. */
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"

extern char **environ;

namespace znbench {

/* In the child: loads the module named by the variable, if set, and never returns then. */
inline void loadInChild(const char *variable, PB_INT runtimeFlags)
{
    const char *module = getenv(variable);
    if (!module) return;
    pbRuntimeStartup(runtimeFlags, -1, nullptr, nullptr, nullptr, nullptr);
    auto name = pb::adopt(pbStringCreateFromCstr(module, -1));
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = pbRuntimeTryLoadModule(name.get());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    printf(loaded ? "%.9f\n" : "error\n", took.count());
    fflush(stdout);
    _exit(loaded ? 0 : 1);
}

/* The seconds a fresh process took to load the module; false when it failed. settings are
   "NAME=value" entries that replace the environment's of the same names. */
inline bool childLoadSeconds(const char *variable, const char *module, std::vector<std::string> settings,
                             double *seconds)
{
    settings.push_back(std::string(variable) + "=" + module);
    std::vector<char *> envp;
    for (char **e = environ; *e; e++) {
        bool replaced = false;
        for (const std::string &s : settings)
            replaced = replaced || strncmp(*e, s.c_str(), s.find('=') + 1) == 0;
        if (!replaced) envp.push_back(*e);
    }
    for (std::string &s : settings) envp.push_back(s.data());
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

}  // namespace znbench
