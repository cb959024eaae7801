/* Virtualisation detection. The command runs as an argument vector, found on PATH, with standard
   input from /dev/null, no descriptor of the daemon beyond the standard three and in a process
   group of its own; its output is read up to a bound and the run ends within a bound, after which
   the group is killed and the child reaped. The module's start waits on it, so neither bound may
   depend on the command's behaving. */
#include "misc/virtualization/misc_virtualization.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "misc/misc_private.h"
#include "misc/virtualization/misc_virtualization_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

extern char **environ;

namespace {

constexpr size_t kOutputLimit = 4096;
constexpr long kRunLimitMilliseconds = 5000;
constexpr long kReapPollMilliseconds = 10;

trStream *trs = nullptr;
pbString *type = nullptr;

long nowMilliseconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

pid_t spawn(int outputFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The daemon's blocked and ignored signals are not the command's; a group lets a kill reach
    // whatever the command started.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char program[] = "systemd-detect-virt", option[] = "--vm";
    char *argv[] = {program, option, nullptr};
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

/* Reads until end of file, more than the limit or the deadline; true at end of file. */
bool readOutput(int fd, long deadline, std::string *output)
{
    char buffer[1024];
    for (;;) {
        const long left = deadline - nowMilliseconds();
        if (left <= 0) return false;
        struct pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, (int)left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        output->append(buffer, (size_t)n);
        if (output->size() > kOutputLimit) return false;
    }
}

/* The exit status, or -1 when the child had to be killed. */
int reap(pid_t pid, long deadline, bool finished)
{
    int status = 0;
    while (finished) {
        const pid_t result = waitpid(pid, &status, WNOHANG);
        if (result == pid) return status;
        if (result < 0 && errno != EINTR) return -1;
        if (nowMilliseconds() >= deadline) break;
        struct timespec pause = {0, kReapPollMilliseconds * 1000000};
        nanosleep(&pause, nullptr);
    }
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

/* The command's output when it ran to an exit status of 0 within the bounds. */
bool run(std::string *output)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const long deadline = nowMilliseconds() + kRunLimitMilliseconds;
    const pid_t pid = spawn(fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    const bool finished = readOutput(fds[0], deadline, output);
    close(fds[0]);
    const int status = reap(pid, deadline, finished);
    return finished && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

extern "C" {

pbString *misc___VirtualizationDetect(trStream *stream)
{
    std::string output;
    if (!run(&output)) return nullptr;
    auto detected = pb::adopt(pbStringCreateFromUtf8(output.data(), (PB_INT)output.size()));
    pbStringTrim(detected.ptr());
    if (pbStringLength(detected.get()) == 0 || pbStringEqualsCstr(detected.get(), "none", -1)) return nullptr;
    if (stream) trStreamSetPropertyCstrString(stream, "vmType", -1, detected.get());
    return detected.release();
}

void misc___VirtualizationStartup(void)
{
    trs = trStreamCreateCstr("MISC_VIRTUALIZATION", -1);
    type = misc___VirtualizationDetect(trs);
}

void misc___VirtualizationShutdown(void)
{
    pb::replace(&trs, nullptr);
    pb::replace(&type, nullptr);
}

pbString *miscVirtualization(void) { return type ? pbStringRetain(type) : nullptr; }

}  // extern "C"
