/* The running command: its process, the reader thread that turns the output into lines and
   reaps the child, and the state callers read. The reader takes what each read of the pipe
   brings and queues the lines it completes at once. Reads and waits retry when a signal
   interrupts them; a failed read ends the output. With a time limit the reader waits with a
   deadline (poll on the pipe, then on a process descriptor) and kills the command's group when
   it passes. The child is reaped in two steps (seen, then collected under the pid lock), so a
   signal sent under that lock never reaches a process that took the id after it. */
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "pb/exec/pb_thread.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_lock.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "zna_admin/execute/zna_admin_execute_line_queue_private.h"
#include "zna_admin/execute/zna_admin_execute_line_reader_private.h"
#include "zna_admin/execute/zna_admin_execute_private.h"
#include "zna_admin/execute/zna_admin_execute_registry_private.h"
#include "zna_admin/execute/zna_admin_execute_spawn_private.h"

struct znaAdmin___ExecuteImp {
    pbObj obj;
    trStream *trace;
    pbSignal *endSignal;
    std::atomic<PB_INT> endResult;
    znaAdmin___ExecuteLineQueue *output;
    pbThread *thread;
    pbCharset charset;
    pbCharsetFlags charsetFlags;
    pbNlfFlags nlfFlags;
    PB_BOOL daemonize;
    PB_BOOL replaceParent;
    int outFd;
    int inFd;
    pb___Lock inputLock;  // the input descriptor against its close
    bool inputLockMade;
    std::atomic<PB_INT> pid;
    pb___Lock pidLock;  // a signal to the group against the child's collection
    bool pidLockMade;
    std::atomic<PB_INT> startedPid;
    PB_INT deadline;  // monotonic milliseconds, -1: no time limit
    PB_INT outputCap;
    std::atomic<bool> truncated;
    std::atomic<bool> timedOut;
};

namespace {

void impFree(pbObj *obj)
{
    auto *imp = znaAdmin___ExecuteImpFrom(obj);
    // No join: the reader's reference goes last in its function, so a free off that thread
    // finds it finished, and the runtime joins threads whose object went.
    if (imp->thread) pbThreadRelease(imp->thread);
    if (imp->trace) trStreamRelease(imp->trace);
    if (imp->output) znaAdmin___ExecuteLineQueueRelease(imp->output);
    if (imp->endSignal) pbSignalRelease(imp->endSignal);
    if (imp->outFd >= 0) close(imp->outFd);
    if (imp->inFd >= 0) close(imp->inFd);
    if (imp->inputLockMade) pb___LockFinalize(&imp->inputLock);
    if (imp->pidLockMade) pb___LockFinalize(&imp->pidLock);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___EXECUTE_IMP, znaAdmin___ExecuteImp, znaAdmin___ExecuteImp, impFree, nullptr,
               nullptr);

namespace {

PB_INT monotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (PB_INT)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Milliseconds left for poll (-1: no limit, 0: passed). */
int remainingMs(znaAdmin___ExecuteImp *imp)
{
    if (imp->deadline < 0) return -1;
    const PB_INT left = imp->deadline - monotonicMs();
    return left <= 0 ? 0 : (int)std::min<PB_INT>(left, 1 << 30);
}

void killGroup(znaAdmin___ExecuteImp *imp)
{
    imp->timedOut = true;
    kill(-(pid_t)imp->pid.load(), SIGKILL);
}

/* Waits until fd is ready or the deadline passes; false once it passed (the group is killed). */
bool waitReady(znaAdmin___ExecuteImp *imp, int fd)
{
    if (imp->deadline < 0) return true;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        const int n = poll(&p, 1, remainingMs(imp));
        if (n > 0) return true;
        if (n == 0) {
            killGroup(imp);
            return false;
        }
        if (errno != EINTR) return true;
    }
}

/* One read of at most count bytes into bytes: its result, EINTR retried, 0 at the end or after
   the deadline, -1 on failure. */
ssize_t readSome(znaAdmin___ExecuteImp *imp, uint8_t *bytes, size_t count)
{
    if (imp->timedOut || !waitReady(imp, imp->outFd)) return 0;
    for (;;) {
        const ssize_t n = read(imp->outFd, bytes, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

/* Reads the output to its end, the lines queued as they come. Bytes beyond the cap, or after
   output that cannot be decoded, are read and dropped, so the child never blocks on a full pipe. */
void readOutput(znaAdmin___ExecuteImp *imp)
{
    auto reader = pb::adopt(znaAdmin___ExecuteLineReaderCreate(imp->charset, imp->charsetFlags, imp->nlfFlags));
    bool decoding = true;
    PB_INT kept = 0;
    for (;;) {
        PB_INT room = 0;
        uint8_t *at = znaAdmin___ExecuteLineReaderRoom(reader.get(), imp->output, &room);
        const ssize_t n = readSome(imp, at, (size_t)room);
        if (n <= 0) break;  // the end, the deadline or a failed read: the output ends
        if (!decoding) continue;
        PB_INT take = n;
        if (imp->outputCap >= 0 && kept + take > imp->outputCap) {
            take = imp->outputCap - kept;
            imp->truncated = true;
        }
        kept += take;
        if (!znaAdmin___ExecuteLineReaderFeed(reader.get(), take, imp->output)) {
            decoding = false;
        } else if (take < n) {
            znaAdmin___ExecuteLineReaderFinish(reader.get(), imp->output);
            decoding = false;
        }
    }
    if (decoding) znaAdmin___ExecuteLineReaderFinish(reader.get(), imp->output);
}

/* The exit status, or -1 after a signal, a failed wait or the time limit. */
PB_INT reap(znaAdmin___ExecuteImp *imp)
{
    const pid_t pid = (pid_t)imp->pid.load();
    if (imp->deadline >= 0 && !imp->timedOut) {
        const int pidFd = (int)syscall(SYS_pidfd_open, pid, 0);
        if (pidFd >= 0) {
            waitReady(imp, pidFd);
            close(pidFd);
        }
    }
    siginfo_t info;
    while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    pid_t got;
    {
        pb::LockGuard guard(&imp->pidLock);
        while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        imp->pid = -1;
    }
    if (got != pid || imp->timedOut || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void readerThread(void)
{
    auto thread = pb::adopt(pbThreadThis());
    auto imp = pb::adopt(znaAdmin___ExecuteImpFrom(pbThreadUnlatchArgument(thread.get())));
    readOutput(imp.get());
    imp->endResult = reap(imp.get());
    znaAdmin___ExecuteRegistryDel(imp.get());
    pbSignalAssert(imp->endSignal);
}

}  // namespace

extern "C" {

znaAdmin___ExecuteImp *znaAdmin___ExecuteImpTryCreate(znaAdminExecuteOptions *options, trAnchor *anchor,
                                                      const zna::admin::SpawnRequest *request, PB_INT timeLimitMs,
                                                      PB_INT outputCap)
{
    PB_ASSERT(options);
    PB_ASSERT(request);
    auto imp = pb::adopt(znaAdmin___ExecuteImpCreateObj());
    imp->outFd = -1;
    imp->inFd = -1;
    imp->pid = -1;
    imp->endResult = -1;
    imp->deadline = -1;
    imp->outputCap = outputCap;
    pb___LockInitialize(&imp->inputLock);
    imp->inputLockMade = true;
    pb___LockInitialize(&imp->pidLock);
    imp->pidLockMade = true;
    imp->startedPid = -1;
    imp->trace = trStreamCreateCstr("ZNA_ADMIN_EXECUTE", -1);
    if (anchor) trAnchorComplete(anchor, imp->trace);
    trStreamSetConfiguration(imp->trace, pb::adopt(znaAdminExecuteOptionsStore(options, PB_FALSE)).get());
    imp->daemonize = PB_BOOL_FROM(request->daemonize);
    imp->replaceParent = PB_BOOL_FROM(request->replaceParent);
    imp->endSignal = pbSignalCreate();
    imp->output = znaAdmin___ExecuteLineQueueCreate();
    imp->charset = znaAdminExecuteOptionsCharset(options);
    imp->charsetFlags = znaAdminExecuteOptionsCharsetFlags(options);
    imp->nlfFlags = znaAdminExecuteOptionsNlfFlags(options);

    zna::admin::Spawned spawned;
    if (!zna::admin::spawn(*request, &spawned) || spawned.pid < 0) {
        auto command = pb::adopt(znaAdminExecuteOptionsCommand(options));
        trStreamSetNotable(imp->trace);
        trStreamTextFormatCstr(imp->trace, "[znaAdmin___ExecuteImpTryCreate(%s)] znaAdmin___pOpen failed", -1,
                               command.get());
        return nullptr;
    }
    imp->pid = spawned.pid;
    imp->startedPid = spawned.pid;
    imp->outFd = spawned.outFd;
    imp->inFd = spawned.inFd;
    if (timeLimitMs >= 0) imp->deadline = monotonicMs() + timeLimitMs;
    if (request->daemonize) {
        imp->pid = -1;
        pbSignalAssert(imp->endSignal);
        return imp.release();
    }
    // Registered before the reader exists, which leaves the registry at the end; after the
    // module's halt the command is killed at once and its reader only collects it. A command
    // that replaces its parent is meant to outlive it and stays out.
    const bool registered = !request->replaceParent && znaAdmin___ExecuteRegistryTryAdd(imp.get());
    if (!registered && !request->replaceParent) znaAdmin___ExecuteImpTerminate(imp.get(), SIGKILL);
    imp->thread = pbThreadTrySpawnCstr("ZNA_ADMIN_EXECUTE", PB_THREAD_PRIORITY_NORMAL, readerThread,
                                       znaAdmin___ExecuteImpObj(imp.get()));
    if (!imp->thread) {
        if (registered) znaAdmin___ExecuteRegistryDel(imp.get());
        trStreamSetNotable(imp->trace);
        trStreamTextCstr(imp->trace, "[znaAdmin___ExecuteImpTryCreate()] pbThreadTrySpawnCstr failed", -1);
        return nullptr;
    }
    return imp.release();
}

void znaAdmin___ExecuteImpHalt(znaAdmin___ExecuteImp *imp)
{
    // A daemonized command has nothing to read, and a followed one's reader keeps its own
    // state; the child is never signalled.
    PB_ASSERT(imp);
}

PB_BOOL znaAdmin___ExecuteImpTerminate(znaAdmin___ExecuteImp *imp, int sig)
{
    PB_ASSERT(imp);
    pb::LockGuard guard(&imp->pidLock);
    const PB_INT pid = imp->pid.load();
    if (pid <= 0) return PB_FALSE;
    trStreamSetNotable(imp->trace);
    trStreamTextFormatCstr(imp->trace, "[znaAdmin___ExecuteImpTerminate()] signal %i to the command's group", -1,
                           (PB_INT)sig);
    return PB_BOOL_FROM(kill(-(pid_t)pid, sig) == 0);
}

PB_INT znaAdmin___ExecuteImpProcessId(znaAdmin___ExecuteImp *imp)
{
    PB_ASSERT(imp);
    return imp->startedPid.load();
}

pbSignal *znaAdmin___ExecuteImpEndSignal(znaAdmin___ExecuteImp *imp)
{
    PB_ASSERT(imp);
    return pbSignalRetain(imp->endSignal);
}

PB_INT znaAdmin___ExecuteImpEndResult(znaAdmin___ExecuteImp *imp)
{
    PB_ASSERT(imp);
    return imp->endResult.load();
}

pbString *znaAdmin___ExecuteImpOutput(znaAdmin___ExecuteImp *imp)
{
    PB_ASSERT(imp);
    return znaAdmin___ExecuteLineQueueTake(imp->output);
}

pbAlert *znaAdmin___ExecuteImpOutputAlert(znaAdmin___ExecuteImp *imp)
{
    PB_ASSERT(imp);
    return znaAdmin___ExecuteLineQueueAlert(imp->output);
}

PB_BOOL znaAdmin___ExecuteImpWrite(znaAdmin___ExecuteImp *imp, pbBuffer *bytes)
{
    PB_ASSERT(imp);
    PB_ASSERT(bytes);
    const PB_INT length = pbBufferLength(bytes);
    pb::LockGuard guard(&imp->inputLock);
    if (length == 0 || imp->inFd < 0) return PB_FALSE;
    ssize_t n;
    while ((n = write(imp->inFd, pbBufferBacking(bytes), (size_t)length)) < 0 && errno == EINTR) {
    }
    return PB_BOOL_FROM(n == length);
}

void znaAdmin___ExecuteImpInputClose(znaAdmin___ExecuteImp *imp)
{
    PB_ASSERT(imp);
    pb::LockGuard guard(&imp->inputLock);
    if (imp->inFd >= 0) close(imp->inFd);
    imp->inFd = -1;
}

void znaAdmin___ExecuteImpTraceCompleteAnchor(znaAdmin___ExecuteImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->trace);
}

PB_BOOL znaAdmin___ExecuteImpOutputTruncated(znaAdmin___ExecuteImp *imp)
{
    PB_ASSERT(imp);
    return PB_BOOL_FROM(imp->truncated.load());
}

PB_BOOL znaAdmin___ExecuteImpTimedOut(znaAdmin___ExecuteImp *imp)
{
    PB_ASSERT(imp);
    return PB_BOOL_FROM(imp->timedOut.load());
}

}  // extern "C"
