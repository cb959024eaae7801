/* Child process implementation. SIGCHLD reaches the child objects through a chain of one-shot
   signals: the handler only posts a semaphore (it may interrupt a thread that holds the chain's
   monitor), and the thread "UNIX_SIGCHLD" asserts the current signal and puts a fresh one in its
   place. A child's process registers with the current signal before it looks with waitpid, so a
   SIGCHLD between the two is not lost. */
#include "unix/process/unix_process_child_private.h"

#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "pb/base/pb_monitor.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_thread.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "unix/process/unix_process_flags.h"
#include "unix/process/unix_process_program.h"
#include "unix/unix_private.h"

// Forks a program onto three pipes and notices its end without a thread blocked in waitpid for it.
// Creation ends by scheduling one pb process per child; each run of it polls the child's pid and
// either returns, to be run again by the next SIGCHLD, or stores the exit code, asserts the end
// signal and halts. The object's monitor guards the exit code and the files not yet handed out.
// sigchldMonitor guards the current signal and is taken inside the object's monitor, never the
// other way round. Startup has to run before the first child is created.
struct unix___ProcessChildImp {
    pbObj obj;
    pbProcess *process;
    // Runs process when a signal it is registered with is asserted.
    pbSignalable *signalable;
    pbMonitor *monitor;
    pbPath *executable;
    pbVector *arguments;
    pbEnvironment *environment;
    PB_INT flags;
    pbSignal *extEndSignal;
    // Guarded by monitor; stays 1 unless the child exits normally.
    int32_t exitCode;
    int32_t pid;
    // The parent's ends, indexed by the child's descriptor: 0 is written, 1 and 2 are read. Null
    // once handed out.
    unixFile *files[3];
};

namespace {

pbMonitor *sigchldMonitor = nullptr;
// The signal the next SIGCHLD will assert. Read and replaced under sigchldMonitor only, once the
// thread runs.
pbSignal *sigchldSignal = nullptr;
sem_t sigchldSemaphore;
pbThread *sigchldThread = nullptr;
std::atomic<bool> sigchldStopping{false};

void childImpFree(pbObj *obj)
{
    auto *imp = (unix___ProcessChildImp *)obj;
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->executable, nullptr);
    pb::replace(&imp->arguments, nullptr);
    pb::replace(&imp->environment, nullptr);
    pb::replace(&imp->extEndSignal, nullptr);
    for (unixFile *&file : imp->files) pb::replace(&file, nullptr);
}

void sigchldHandler(int)
{
    // The handler may run between a failed call and the interrupted code's look at errno, and
    // sem_post may change it.
    const int saved = errno;
    sem_post(&sigchldSemaphore);
    errno = saved;
}

void sigchldThreadFunc(void)
{
    while (!sigchldStopping.load()) {
        // An interrupted wait goes back to the loop condition, so the stop flag is looked at
        // again.
        if (sem_wait(&sigchldSemaphore) != 0) continue;
        pb::Ref<pbSignal> fired;
        {
            pb::MonitorGuard guard(sigchldMonitor);
            // The swap is one step under the monitor: a child registers either with the signal
            // about to be asserted or with the fresh one. SIGCHLDs that merge into one do no harm,
            // as every child registered with the fired signal polls its own pid.
            fired = pb::adopt(sigchldSignal);
            sigchldSignal = pbSignalCreate();
        }
        // Asserted after the monitor is left, so the processes it wakes can take it to register
        // again.
        pbSignalAssert(fired.get());
    }
}

void setSigchldAction(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets restartable system calls in interrupted threads go on instead of failing
    // with EINTR.
    action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
    PB_ASSERT(-1 != sigaction( SIGCHLD, &action, NULL ));
}

// Skips entries of -1 and resets the rest to -1, so it works on a partly filled array and leaves
// out ends that were given away.
void closeAll(int (&fds)[6])
{
    for (int &fd : fds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

bool setNonblocking(int fd)
{
    // Keeps the other status flags. The two ends of a pipe have separate flags, so the child's end
    // stays blocking.
    const int flags = fcntl(fd, F_GETFL);
    return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

// In the child: the pipe ends go to 0, 1 and 2. An end already at 0 to 2 moves above 2 first, so
// one dup2 cannot overwrite an end the next one needs.
[[noreturn]] void runChild(const unix_process::Program &program, const int (&ends)[3])
{
    int fds[3];
    for (int i = 0; i < 3; i++) {
        // With ends 5, 0 and 7, dup2 of 5 onto 0 would destroy the output end at 0; F_DUPFD first
        // copies that one to the lowest free number from 3 up.
        fds[i] = ends[i] > 2 ? ends[i] : fcntl(ends[i], F_DUPFD, 3);
        if (fds[i] < 0) _exit(1);
    }
    // All sources are above 2 here, so source and target differ and dup2 makes a copy without
    // close-on-exec, which stays open in the program.
    for (int i = 0; i < 3; i++)
        if (dup2(fds[i], i) != i) _exit(1);
    program.execInChild();
}

void childImpProcessFunc(pbObj *argument)
{
    auto *imp = unix___ProcessChildImpFrom(argument);
    pb::MonitorGuard guard(imp->monitor);
    // Holds because the run that asserts the end signal also halts the process.
    PB_ASSERT(!pbSignalAsserted( imp->extEndSignal ));
    {
        pb::MonitorGuard sigchldGuard(sigchldMonitor);
        pbSignalAddSignalable(sigchldSignal, imp->signalable);
    }
    int status = 0;
    // Asks for this pid only, so the status of other children, such as one unixProcessForkExecWait
    // waits for, is left alone. WNOHANG gives 0 while the child runs.
    const pid_t result = waitpid(imp->pid, &status, WNOHANG);
    // ECHILD: reaped elsewhere, so never reported here; it ends with 1 rather than never.
    const bool lost = result == -1 && errno == ECHILD;
    // Still running: the registration made above stays and brings the next run.
    if (result != imp->pid && !lost) return;
    if (!lost && WIFEXITED(status)) imp->exitCode = WEXITSTATUS(status);
    {
        pb::MonitorGuard sigchldGuard(sigchldMonitor);
        pbSignalDelSignalable(sigchldSignal, imp->signalable);
    }
    // The exit code is stored first and the monitor is still held, so whoever sees the end and
    // then asks for the code gets the final one.
    pbSignalAssert(imp->extEndSignal);
    pbProcessHalt(imp->process);
}

}  // namespace

PB_TYPE_DEFINE(unix, UNIX___PROCESS_CHILD_IMP, unix___ProcessChildImp, unix___ProcessChildImp, childImpFree,
               nullptr, nullptr);

extern "C" {

void unix___ProcessChildImpStartup(void)
{
    sigchldMonitor = pbMonitorCreate();
    sigchldSignal = pbSignalCreate();
    PB_ASSERT(-1 != sem_init( &sigchldSemaphore, 0, 0 ));
    sigchldStopping.store(false);
    sigchldThread = pbThreadTrySpawnCstr("UNIX_SIGCHLD", PB_THREAD_PRIORITY_NORMAL, sigchldThreadFunc, nullptr);
    PB_ASSERT(sigchldThread);
    // Last, because the handler posts the semaphore and the thread uses the monitor and the
    // signal.
    setSigchldAction(sigchldHandler);
}

void unix___ProcessChildImpShutdown(void)
{
    // The reverse order of the start: the handler goes first, and the semaphore is destroyed only
    // after the thread that waits on it has been joined.
    setSigchldAction(SIG_DFL);
    sigchldStopping.store(true);
    // Wakes a thread blocked in sem_wait; the flag is set before, so it ends after that round.
    sem_post(&sigchldSemaphore);
    pbThreadJoin(sigchldThread);
    pb::replace(&sigchldThread, nullptr);
    sem_destroy(&sigchldSemaphore);
    pb::replace(&sigchldMonitor, nullptr);
    pb::replace(&sigchldSignal, nullptr);
}

unix___ProcessChildImp *unix___ProcessChildImpTryCreate(pbPath *executable, pbVector *arguments,
                                                        pbEnvironment *environment, PB_INT flags)
{
    unix_process::Program program;
    // Done before the fork, so an unusable path costs neither pipes nor a child.
    if (!program.tryPrepare(executable, arguments, environment, flags)) return nullptr;

    // stdin read, stdin write, stdout read, stdout write, stderr read, stderr write.
    int fds[6] = {-1, -1, -1, -1, -1, -1};
    for (int i = 0; i < 3; i++) {
        // If the second pipe fails, entries 0 and 1 are closed and the others are still -1.
        // O_CLOEXEC keeps these descriptors out of programs that other threads start meanwhile.
        if (pipe2(&fds[2 * i], O_CLOEXEC) != 0) {
            closeAll(fds);
            return nullptr;
        }
    }
    if (!setNonblocking(fds[1]) || !setNonblocking(fds[2]) || !setNonblocking(fds[4])) {
        closeAll(fds);
        return nullptr;
    }
    const pid_t pid = fork();
    // The child gets the read end of its input and the write ends of its output and error; this
    // call does not return.
    if (pid == 0) runChild(program, {fds[0], fds[3], fds[5]});
    if (pid < 0) {
        closeAll(fds);
        return nullptr;
    }

    auto imp = pb::adopt(unix___ProcessChildImpCreateObj());
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, childImpProcessFunc, unix___ProcessChildImpObj(imp.get()),
                                      "unix___ProcessChildImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->process);
    imp->monitor = pbMonitorCreate();
    imp->executable = pbPathRetain(executable);
    imp->arguments = pbVectorRetain(arguments);
    imp->environment = pbEnvironmentRetain(environment);
    imp->flags = unixProcessFlagsNormalize(flags);
    imp->extEndSignal = pbSignalCreate();
    imp->exitCode = 1;
    imp->pid = pid;
    const PB_INT polled = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO;
    imp->files[0] = unixFileCreate(fds[1], polled | UNIX_FILE_FLAG_WRITE);
    imp->files[1] = unixFileCreate(fds[2], polled | UNIX_FILE_FLAG_READ);
    imp->files[2] = unixFileCreate(fds[4], polled | UNIX_FILE_FLAG_READ);
    // These three now belong to the files, so closeAll must not close them. It closes 0, 3 and 5,
    // the child's ends: a write end kept here would hide the end of the child's output from the
    // reader.
    fds[1] = fds[2] = fds[4] = -1;
    closeAll(fds);
    // The first run polls even without a SIGCHLD, so a child that ended before this object existed
    // is still found.
    pbProcessSchedule(imp->process);
    return imp.release();
}

pbPath *unix___ProcessChildImpExecutable(unix___ProcessChildImp *imp)
{
    PB_ASSERT(imp);
    return pbPathRetain(imp->executable);
}

pbVector *unix___ProcessChildImpArguments(unix___ProcessChildImp *imp)
{
    PB_ASSERT(imp);
    return pbVectorRetain(imp->arguments);
}

pbEnvironment *unix___ProcessChildImpEnvironment(unix___ProcessChildImp *imp)
{
    PB_ASSERT(imp);
    return pbEnvironmentRetain(imp->environment);
}

PB_INT unix___ProcessChildImpFlags(unix___ProcessChildImp *imp)
{
    PB_ASSERT(imp);
    return imp->flags;
}

PB_BOOL unix___ProcessChildImpEnd(unix___ProcessChildImp *imp)
{
    PB_ASSERT(imp);
    return pbSignalAsserted(imp->extEndSignal);
}

void unix___ProcessChildImpEndAddSignalable(unix___ProcessChildImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pbSignalAddSignalable(imp->extEndSignal, signalable);
}

void unix___ProcessChildImpEndDelSignalable(unix___ProcessChildImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pbSignalDelSignalable(imp->extEndSignal, signalable);
}

PB_INT unix___ProcessChildImpExitCode(unix___ProcessChildImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return imp->exitCode;
}

unixFile *unix___ProcessChildImpUnlatchFile(unix___ProcessChildImp *imp, int which)
{
    PB_ASSERT(imp);
    PB_ASSERT(which >= 0 && which < 3);
    // Taking and clearing under the monitor gives each file to one caller only, along with its
    // reference.
    pb::MonitorGuard guard(imp->monitor);
    unixFile *file = imp->files[which];
    imp->files[which] = nullptr;
    return file;
}

}  // extern "C"
