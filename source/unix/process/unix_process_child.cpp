/* Child process: the public object forwards to its implementation, whose process outlives it until
   the child has been reaped. Also the two blocking forms, exec and fork-exec-wait. */
#include "unix/process/unix_process_child.h"

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "unix/process/unix_process_child_private.h"
#include "unix/process/unix_process_program.h"

// Pairs each public child with one reference to an implementation object, to which its getters,
// end signal and file calls go through impOf. Creation makes the implementation first and the
// public object after it, and freeing gives up the remaining pipe ends before the reference. The
// two blocking calls at the end use no child object: they prepare a Program on the stack and
// either exec in place or fork and wait for that one pid.
struct unixProcessChild {
    pbObj obj;
    unix___ProcessChildImp *imp;
};

namespace {

// The pipe ends not handed out go with the public object: a program waiting for the end of its
// input would otherwise keep its implementation alive for ever.
void childFree(pbObj *obj)
{
    auto *child = (unixProcessChild *)obj;
    // Unlatching moves the file's reference out, and the adopted temporary drops it at once. An
    // end handed out earlier comes back as null, so a file the caller took is not touched.
    for (int which = 0; which < 3; which++) pb::adopt(unix___ProcessChildImpUnlatchFile(child->imp, which));
    unix___ProcessChildImpRelease(child->imp);
}

// Borrowed, not retained: the result is good only while the caller keeps the child.
unix___ProcessChildImp *impOf(unixProcessChild *child)
{
    PB_ASSERT(child);
    return child->imp;
}

}  // namespace

PB_TYPE_DEFINE(unix, UNIX_PROCESS_CHILD, unixProcessChild, unixProcessChild, childFree, nullptr, nullptr);

extern "C" {

unixProcessChild *unixProcessChildTryCreate(pbPath *executable, pbVector *arguments, pbEnvironment *environment,
                                            PB_INT flags)
{
    unix___ProcessChildImp *imp = unix___ProcessChildImpTryCreate(executable, arguments, environment, flags);
    if (!imp) return nullptr;
    unixProcessChild *child = unixProcessChildCreateObj();
    // Takes over the reference from the create call; childFree releases it.
    child->imp = imp;
    return child;
}

pbPath *unixProcessChildExecutable(unixProcessChild *child) { return unix___ProcessChildImpExecutable(impOf(child)); }
pbVector *unixProcessChildArguments(unixProcessChild *child) { return unix___ProcessChildImpArguments(impOf(child)); }
pbEnvironment *unixProcessChildEnvironment(unixProcessChild *child)
{
    return unix___ProcessChildImpEnvironment(impOf(child));
}
PB_INT unixProcessChildFlags(unixProcessChild *child) { return unix___ProcessChildImpFlags(impOf(child)); }
PB_BOOL unixProcessChildEnd(unixProcessChild *child) { return unix___ProcessChildImpEnd(impOf(child)); }

void unixProcessChildEndAddSignalable(unixProcessChild *child, pbSignalable *signalable)
{
    unix___ProcessChildImpEndAddSignalable(impOf(child), signalable);
}

void unixProcessChildEndDelSignalable(unixProcessChild *child, pbSignalable *signalable)
{
    unix___ProcessChildImpEndDelSignalable(impOf(child), signalable);
}

// Reads 1 until a normal exit has been seen, so a 1 means something only once unixProcessChildEnd
// is true.
PB_INT unixProcessChildExitCode(unixProcessChild *child) { return unix___ProcessChildImpExitCode(impOf(child)); }
// The caller owns the returned file, the write end of the child's input. A second call returns
// null, as the slot is emptied by the first.
unixFile *unix___ProcessChildUnlatchStdin(unixProcessChild *child)
{
    return unix___ProcessChildImpUnlatchFile(impOf(child), 0);
}
unixFile *unix___ProcessChildUnlatchStdout(unixProcessChild *child)
{
    return unix___ProcessChildImpUnlatchFile(impOf(child), 1);
}
unixFile *unix___ProcessChildUnlatchStderr(unixProcessChild *child)
{
    return unix___ProcessChildImpUnlatchFile(impOf(child), 2);
}

PB_BOOL unixProcessExec(pbPath *executable, pbVector *arguments, pbEnvironment *environment, PB_INT flags,
                        int *error)
{
    // Cleared before the preparation, so a path that cannot be used returns false with 0 and not a
    // stale value.
    if (error) *error = 0;
    unix_process::Program program;
    if (!program.tryPrepare(executable, arguments, environment, flags)) return PB_FALSE;
    // Comes back only when the exec failed; on success the rest of this function no longer exists
    // in the process.
    const int failure = program.exec();
    if (error) *error = failure;
    return PB_FALSE;
}

PB_BOOL unixProcessForkExecWait(pbPath *executable, pbVector *arguments, pbEnvironment *environment, PB_INT flags,
                                int *error, PB_INT *exitCode)
{
    if (error) *error = 0;
    // The default stands for a failed start and for a death by signal; only a normal exit replaces
    // it.
    if (exitCode) *exitCode = 1;
    unix_process::Program program;
    if (!program.tryPrepare(executable, arguments, environment, flags)) return PB_FALSE;
    const pid_t pid = fork();
    // Does not return, so only the parent goes on to the wait below.
    if (pid == 0) program.execInChild();
    if (pid < 0) {
        if (error) *error = errno;
        return PB_FALSE;
    }
    // Stopped and continued reports and interrupted waits wait again.
    int status = 0;
    for (;;) {
        const pid_t result = waitpid(pid, &status, 0);
        if (result == pid && (WIFEXITED(status) || WIFSIGNALED(status))) break;
        // EINTR is the one failure allowed. The child must not be reaped elsewhere, since the
        // ECHILD that follows from that would stop here.
        PB_ASSERT(result == pid || errno == EINTR);
    }
    // A program that exits with 3 gives 3; one killed by SIGKILL leaves the 1 from above. Both
    // return true, because the program was started and its end was seen.
    if (WIFEXITED(status) && exitCode) *exitCode = WEXITSTATUS(status);
    return PB_TRUE;
}

}  // extern "C"
