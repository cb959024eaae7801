/* Process start. Between fork and exec the child only makes system calls on what the parent
   prepared (paths, argument and environment arrays, the cgroup file and /dev/null descriptors),
   so a lock another thread held at the fork cannot stop it. A daemonized command runs in a
   grandchild: the intermediate child exits at once and is reaped here, so nothing is left
   unreaped. */
#include "zna_admin/execute/zna_admin_execute_spawn_private.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zna::admin {
namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe()
    {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    int take(int end)
    {
        const int f = fd[end];
        fd[end] = -1;
        return f;
    }
};

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0) close(fd);
    }
};

/* Every signal back to its default, as a new program expects (the runtime ignores SIGPIPE). */
bool spawnPlain(const SpawnRequest &request, Pipe &out, Pipe &in, int devNull, pid_t *pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.newGroup) flags |= POSIX_SPAWN_SETPGROUP;
    bool ok = posix_spawnattr_setflags(&attr, flags) == 0 && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
              posix_spawnattr_setsigdefault(&attr, &all) == 0 && posix_spawnattr_setpgroup(&attr, 0) == 0;
    const int input = request.inputPipe ? in.fd[0] : devNull;
    ok = ok && posix_spawn_file_actions_adddup2(&actions, input, 0) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, out.fd[1], 2) == 0 &&
         posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    ok = ok && posix_spawn(pid, request.program, &actions, &attr, request.argv,
                           request.envp ? request.envp : environ) == 0;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

/* The decimal text of a number, without the C library. */
size_t decimal(long value, char *buf)
{
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (size_t i = 0; i < n; i++) buf[i] = digits[n - 1 - i];
    return n;
}

/* The child's side of a forked start; never returns. */
[[noreturn]] void forkedChild(const SpawnRequest &request, Pipe &out, Pipe &in, int devNull, int cgroupFd,
                              pid_t starter)
{
    if (request.daemonize) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 255 : 0);
    }
    if (cgroupFd >= 0) {
        char buf[24];
        const size_t n = decimal((long)getpid(), buf);
        if (write(cgroupFd, buf, n) < 0) {
            // The command then stays in the starter's control group.
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; sig++)
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    if (request.daemonize) {
        int log = -1;
        if (request.logPath) log = open(request.logPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const int target = log >= 0 ? log : devNull;
        if (dup2(devNull, 0) < 0 || dup2(target, 1) < 0 || dup2(target, 2) < 0) _exit(255);
    } else {
        const int input = request.inputPipe ? in.fd[0] : devNull;
        if (dup2(input, 0) < 0 || dup2(out.fd[1], 1) < 0 || dup2(out.fd[1], 2) < 0) _exit(255);
    }
    syscall(SYS_close_range, 3U, ~0U, 0U);
    if (request.newGroup) setpgid(0, 0);
    if (request.replaceParent)
        while (kill(starter, 0) == 0) sleep(1);
    execve(request.program, request.argv, request.envp ? request.envp : environ);
    _exit(255);
}

}  // namespace

bool spawn(const SpawnRequest &request, Spawned *spawned)
{
    if (!request.program || !request.argv) return false;
    Pipe out, in;
    Fd devNull, cgroup;
    if (request.outputPipe && pipe2(out.fd, O_CLOEXEC) != 0) return false;
    if (request.outputPipe && request.inputPipe && pipe2(in.fd, O_CLOEXEC) != 0) return false;
    devNull.fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull.fd < 0) return false;
    pid_t pid = -1;
    if (!request.daemonize && !request.replaceParent) {
        if (!spawnPlain(request, out, in, devNull.fd, &pid)) return false;
    } else {
        if (request.replaceParent) {
            cgroup.fd = open(request.cgroupProcs, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (cgroup.fd < 0) cgroup.fd = open(request.cgroupTasks, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        }
        const pid_t starter = getpid();
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) forkedChild(request, out, in, devNull.fd, cgroup.fd, starter);
        if (request.daemonize) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
            pid = 0;
        }
    }
    spawned->pid = pid;
    if (request.outputPipe) {
        spawned->outFd = out.take(0);
        if (request.inputPipe) spawned->inFd = in.take(1);
    }
    return true;
}

}  // namespace zna::admin
