/* Starting a command's process: posix_spawn for the common case, a fork whose child allocates
   nothing for the two special modes. The parent's ends of the pipes are close-on-exec from the
   moment they exist; the child gets /dev/null or a pipe as its input, the output pipe as its
   standard output and error, default signal handling, an empty signal mask and no descriptor
   above 2. */
#pragma once

#include <sys/types.h>

namespace zna::admin {

struct SpawnRequest {
    const char *program = nullptr;  // absolute, already under the system root
    char *const *argv = nullptr;
    char *const *envp = nullptr;  // null: the process's environment
    bool outputPipe = true;       // false: a daemonized command, not followed
    bool inputPipe = true;        // false: /dev/null
    bool newGroup = false;        // a process group of its own, which a time limit kills
    bool daemonize = false;
    bool replaceParent = false;
    const char *logPath = nullptr;    // daemonized: standard output and error, else /dev/null
    const char *cgroupProcs = nullptr;  // replaceParent: the cgroup files, under the system root
    const char *cgroupTasks = nullptr;
};

struct Spawned {
    pid_t pid = -1;  // a daemonized command's intermediate child is reaped already: 0
    int outFd = -1;
    int inFd = -1;
};

/* The started process and the parent's pipe ends; false when it could not be started. */
bool spawn(const SpawnRequest &request, Spawned *spawned);

}  // namespace zna::admin
