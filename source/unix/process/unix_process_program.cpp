/* The program of a child: the arrays built before the fork and the child's steps between fork and
   exec, async-signal-safe only (no malloc, no stdio, no atexit handlers: _exit, never exit). */
#include "unix/process/unix_process_program.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "pb/io/pb_path_flags.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"
#include "unix/base/unix_string_vector_private.h"
#include "unix/process/unix_process_flags.h"

namespace unix_process {

namespace {

void closeAbove2()
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    const long max = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (max > 0 ? max : 65536); fd++) close((int)fd);
}

}  // namespace

Program::~Program()
{
    pbMemFree(path_);
    pbMemFree(argv_);
    pbMemFree(envp_);
}

bool Program::tryPrepare(pbPath *executable, pbVector *arguments, pbEnvironment *environment, PB_INT flags)
{
    PB_ASSERT(executable);
    PB_ASSERT(arguments);
    PB_ASSERT(pbVectorContainsOnly( arguments, pbStringSort() ));
    PB_ASSERT(environment);
    if (pbPathFlags(executable) & PB_PATH_FLAG_DIRECTORY) return false;
    auto text = pb::adopt(pbPathUnixTryEncode(executable));
    if (!text) return false;

    auto argv = pb::adopt(pbVectorCreate());
    pbVectorAppendString(argv.ptr(), text.get());
    pbVectorAppend(argv.ptr(), arguments);
    auto envp = pb::adopt(pbEnvironmentConvertToStringVector(environment));
    path_ = pbStringConvertToCstr(text.get(), PB_TRUE, nullptr);
    argv_ = unix___StringVectorConvertToCArray(argv.get());
    envp_ = unix___StringVectorConvertToCArray(envp.get());
    searchPath_ = unixProcessFlagsNormalize(flags) & UNIX_PROCESS_FLAG_PATH;
    return true;
}

int Program::exec() const
{
    if (searchPath_)
        execvpe(path_, argv_, envp_);
    else
        execve(path_, argv_, envp_);
    return errno;
}

void Program::execInChild() const
{
    closeAbove2();
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    exec();
    _exit(1);
}

}  // namespace unix_process
