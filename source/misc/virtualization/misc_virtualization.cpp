/* Virtualisation detection. The command runs as an argument vector, found on PATH, with standard
   input from /dev/null, no descriptor of the daemon beyond the standard three and in a process
   group of its own; its output is read up to a bound and the run ends within a bound, after which
   the group is killed and the child reaped. The module's start only spawns it (from the starting
   thread, with its environment) and leaves reading and reaping to a thread of its own: the command
   took 25 ms of every start. A reader of the type waits for that run, whose bounds therefore may
   not depend on the command's behaving, and shutdown kills it. */
#include "misc/virtualization/misc_virtualization.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "misc/misc_private.h"
#include "misc/virtualization/misc_virtualization_private.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_thread.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

extern char **environ;

namespace {

constexpr size_t kOutputLimit = 4096;
constexpr long kRunLimitMilliseconds = 5000;
constexpr long kReapPollMilliseconds = 10;

trStream *trs = nullptr;
pbString *type = nullptr;      // written by the detection before it asserts detected
pbSignal *detected = nullptr;  // asserted once type holds the answer
pbThread *detection = nullptr;

std::mutex runLock;       // guards the two below
pid_t runningGroup = -1;  // the command's group while it is not reaped: shutdown may kill it
bool stopping = false;    // shutdown began: no command starts any more

/* Before the reap: no kill of shutdown may reach a group whose number is handed out again. */
void forgetRunningGroup()
{
    std::lock_guard<std::mutex> guard(runLock);
    runningGroup = -1;
}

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

/* Whether the child has ended, leaving it unreaped. */
bool ended(pid_t pid)
{
    siginfo_t info = {};
    while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) < 0)
        if (errno != EINTR) return true;  // reaped elsewhere: nothing left to wait for
    return info.si_pid == pid;
}

/* The exit status, or -1 when the child had to be killed. */
int reap(pid_t pid, long deadline, bool finished)
{
    bool exited = false;
    while (finished && !(exited = ended(pid)) && nowMilliseconds() < deadline) {
        struct timespec pause = {0, kReapPollMilliseconds * 1000000};
        nanosleep(&pause, nullptr);
    }
    if (!exited) kill(-pid, SIGKILL);
    forgetRunningGroup();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return exited ? status : -1;
}

/* A command started: its process, the read end of its output and when it must have ended. */
struct Run {
    pid_t pid = -1;
    int output = -1;
    long deadline = 0;
};

/* Starts the command; false when it could not be started. */
bool start(Run *run)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    run->deadline = nowMilliseconds() + kRunLimitMilliseconds;
    {
        // Shutdown either sees the group or stops the start.
        std::lock_guard<std::mutex> guard(runLock);
        run->pid = stopping ? -1 : spawn(fds[1]);
        if (run->pid > 0) runningGroup = run->pid;
    }
    close(fds[1]);
    if (run->pid < 0) {
        close(fds[0]);
        return false;
    }
    run->output = fds[0];
    return true;
}

/* The command's output when it ran to an exit status of 0 within the bounds. */
bool finish(const Run &run, std::string *output)
{
    const bool finished = readOutput(run.output, run.deadline, output);
    close(run.output);
    const int status = reap(run.pid, run.deadline, finished);
    return finished && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* The type of the output of a run that ended well, or null; a type found goes to the stream. */
pbString *typeOf(bool ranWell, const std::string &output, trStream *stream)
{
    if (!ranWell) return nullptr;
    auto found = pb::adopt(pbStringCreateFromUtf8(output.data(), (PB_INT)output.size()));
    pbStringTrim(found.ptr());
    if (pbStringLength(found.get()) == 0 || pbStringEqualsCstr(found.get(), "none", -1)) return nullptr;
    if (stream) trStreamSetPropertyCstrString(stream, "vmType", -1, found.get());
    return found.release();
}

Run startupRun;  // handed to the detection thread

/* The rest of start-up's run: the type for every reader, then the signal they wait on. */
void detect(void)
{
    std::string output;
    type = typeOf(finish(startupRun, &output), output, trs);
    pbSignalAssert(detected);
}

}  // namespace

extern "C" {

pbString *misc___VirtualizationDetect(trStream *stream)
{
    Run run;
    std::string output;
    return typeOf(start(&run) && finish(run, &output), output, stream);
}

void misc___VirtualizationStartup(void)
{
    trs = trStreamCreateCstr("MISC_VIRTUALIZATION", -1);
    detected = pbSignalCreate();
    {
        std::lock_guard<std::mutex> guard(runLock);
        stopping = false;
    }
    if (!start(&startupRun)) {
        pbSignalAssert(detected);
        return;
    }
    detection = pbThreadTrySpawnCstr("MISC_VIRTUALIZATION", PB_THREAD_PRIORITY_NORMAL, detect, nullptr);
    if (!detection) detect();
}

void misc___VirtualizationShutdown(void)
{
    {
        std::lock_guard<std::mutex> guard(runLock);
        stopping = true;
        if (runningGroup > 0) kill(-runningGroup, SIGKILL);
    }
    if (detection) pbThreadJoin(detection);
    pb::replace(&detection, nullptr);
    pb::replace(&detected, nullptr);
    pb::replace(&trs, nullptr);
    pb::replace(&type, nullptr);
}

pbString *miscVirtualization(void)
{
    pbSignalWait(detected);
    return type ? pbStringRetain(type) : nullptr;
}

}  // extern "C"
