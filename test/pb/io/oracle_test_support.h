/* Runs a reference program (python3 and the like) with a text on its standard input and collects
   its standard output, for tests that compare with a peer. */
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/pb_test_support.h"

extern char **environ;

namespace pbtest {

/* The program's standard output when it ran and exited with 0, else nothing. The input goes
   through a temporary file so that a large input and a large output cannot block each other. */
inline std::optional<std::string> runProgram(const std::vector<std::string> &args, const std::string &input = "")
{
    char path[] = "/tmp/zn-oracle-XXXXXX";
    int in = mkstemp(path);
    if (in < 0) return std::nullopt;
    unlink(path);
    if (write(in, input.data(), input.size()) != (ssize_t)input.size()) {
        close(in);
        return std::nullopt;
    }
    lseek(in, 0, SEEK_SET);
    int fds[2];
    if (pipe(fds) != 0) {
        close(in);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    close(in);
    if (rc != 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    const int status = collectChild(fds[0], pid, &out);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

inline std::optional<std::string> runPython(const std::string &program, const std::string &input = "")
{
    return runProgram({"python3", "-c", program}, input);
}

}  // namespace pbtest
