/* Terminal message sink and abort signal. The signal handler only posts a semaphore; the abort
   thread waits on it, asserts the signal and gives SIGINT and SIGTERM back their default actions.
   The handlers restart interrupted calls, so another thread's blocking write is not cut short. */
#include "unix/term/unix_term.h"
#include "unix/term/unix_term_private.h"

#include <errno.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "pb/base/pb_monitor.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_thread.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/io/pb_message_level.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"
#include "unix/unix_private.h"

// Last: terminfo's headers define many short macros.
#include <curses.h>
#include <term.h>

namespace {

pbMonitor *unix___TermMonitor = nullptr;
pbSignal *unix___TermAbortSignal = nullptr;
sem_t unix___TermAbortSemaphore;
pbThread *unix___TermAbortThread = nullptr;
bool unix___TermIsTerminal = false;
int32_t unix___TermTerminfoSetup = 0;
char *unix___TermTerminfoOp = nullptr;
char *unix___TermTerminfoRed = nullptr;
char *unix___TermTerminfoYellow = nullptr;
char *unix___TermTerminfoCyan = nullptr;

bool isCapability(const char *capability) { return capability && capability != (const char *)-1; }

char *copyOf(const char *text)
{
    if (!text) return nullptr;
    const size_t size = strlen(text) + 1;
    return (char *)pbMemCopy(pbMemAlloc((PB_INT)size), text, (PB_INT)size);
}

void freeCopy(char **text)
{
    pbMemFree(*text);
    *text = nullptr;
}

void terminfoStartup(void)
{
    unix___TermIsTerminal = isatty(STDOUT_FILENO) == 1;
    int error = 0;
    if (!unix___TermIsTerminal || setupterm(nullptr, STDOUT_FILENO, &error) != OK) return;
    unix___TermTerminfoSetup = 1;
    vidattr(A_NORMAL);
    const char *op = tigetstr("op");
    const char *setaf = tigetstr("setaf");
    if (!isCapability(op) || !isCapability(setaf)) return;
    unix___TermTerminfoOp = copyOf(op);
    unix___TermTerminfoRed = copyOf(tiparm(setaf, 1));
    unix___TermTerminfoYellow = copyOf(tiparm(setaf, 3));
    unix___TermTerminfoCyan = copyOf(tiparm(setaf, 6));
}

void terminfoShutdown(void)
{
    freeCopy(&unix___TermTerminfoOp);
    freeCopy(&unix___TermTerminfoRed);
    freeCopy(&unix___TermTerminfoYellow);
    freeCopy(&unix___TermTerminfoCyan);
    if (unix___TermTerminfoSetup && cur_term) del_curterm(cur_term);
    unix___TermTerminfoSetup = 0;
    unix___TermIsTerminal = false;
}

void abortSignalHandler(int) { sem_post(&unix___TermAbortSemaphore); }

void setAction(int signo, void (*handler)(int))
{
    struct sigaction sigact = {};
    sigact.sa_handler = handler;
    sigemptyset(&sigact.sa_mask);
    sigact.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
    if (signo == SIGINT)
        PB_ASSERT(-1 != sigaction( SIGINT, &sigact, NULL ));
    else
        PB_ASSERT(-1 != sigaction( SIGTERM, &sigact, NULL ));
}

void abortThreadFunc(void)
{
    auto self = pb::adopt(pbThreadThis());
    auto signal = pb::adopt(pbSignalFrom(pbThreadUnlatchArgument(self.get())));
    setAction(SIGINT, abortSignalHandler);
    setAction(SIGTERM, abortSignalHandler);
    while (sem_wait(&unix___TermAbortSemaphore) != 0) {
    }
    pbSignalAssert(signal.get());
    setAction(SIGTERM, SIG_DFL);
    setAction(SIGINT, SIG_DFL);
}

// The colour of a level, or null for none; any other level aborts.
const char *levelColour(PB_INT level)
{
    switch (level) {
    case PB_MESSAGE_LEVEL_DECORATIVE: return unix___TermTerminfoCyan;
    case PB_MESSAGE_LEVEL_NORMAL: return nullptr;
    case PB_MESSAGE_LEVEL_WARNING: return unix___TermTerminfoYellow;
    case PB_MESSAGE_LEVEL_ERROR: return unix___TermTerminfoRed;
    }
    PB_ABORT_MSG("unknown message level");
}

PB_BOOL sinkWrite(pbObj *, pbMessage *msg)
{
    unixTermWriteMessage(msg);
    return PB_TRUE;
}

PB_BOOL sinkFlush(pbObj *) { return PB_TRUE; }

bool escaped(PB_CHAR ch) { return (ch < 0x20 && ch != '\t' && ch != '\n') || (ch >= 0x7F && ch <= 0x9F); }

}  // namespace

extern "C" {

void unix___TermStartup(void)
{
    unix___TermMonitor = pbMonitorCreate();
    unix___TermAbortSignal = pbSignalCreate();
    PB_ASSERT(-1 != sem_init( &unix___TermAbortSemaphore, 0, 0 ));
    // Not started: SIGINT and SIGTERM keep their default actions and the signal stays unasserted.
    unix___TermAbortThread = pbThreadTrySpawnCstr("UNIX_ABORT", PB_THREAD_PRIORITY_LOWEST, abortThreadFunc,
                                                  pbSignalObj(unix___TermAbortSignal));
    terminfoStartup();
}

void unix___TermShutdown(void)
{
    if (unix___TermAbortThread) {
        sem_post(&unix___TermAbortSemaphore);
        pbThreadJoin(unix___TermAbortThread);
        pbThreadRelease(unix___TermAbortThread);
        unix___TermAbortThread = nullptr;
    }
    sem_destroy(&unix___TermAbortSemaphore);
    pbMonitorRelease(unix___TermMonitor);
    unix___TermMonitor = nullptr;
    pbSignalRelease(unix___TermAbortSignal);
    unix___TermAbortSignal = nullptr;
    terminfoShutdown();
}

pbMessageSink *unixTermMessageSinkCreate(void) { return pb___MessageSinkCreate(sinkWrite, sinkFlush, nullptr); }

void unixTermWriteMessage(pbMessage *msg)
{
    PB_ASSERT(msg);
    PB_ASSERT(unix___TermMonitor);
    const PB_INT level = pbMessageLevel(msg);
    auto text = pb::adopt(pbMessageToString(msg));
    if (unix___TermIsTerminal) text = pb::adopt(unix___TermEscape(text.get()));
    PB_INT length = 0;
    char *bytes = pbStringConvertToCstr(text.get(), PB_FALSE, &length);

    pb::MonitorGuard guard(unix___TermMonitor);
    if (unix___TermTerminfoSetup) {
        const char *colour = levelColour(level);
        if (level != PB_MESSAGE_LEVEL_NORMAL) {
            vidattr(A_BOLD);
            if (colour) putp(colour);
        }
    }
    if (length) fwrite(bytes, 1, (size_t)length, stdout);
    fputc('\n', stdout);
    if (unix___TermTerminfoSetup) {
        vidattr(A_NORMAL);
        if (unix___TermTerminfoOp) putp(unix___TermTerminfoOp);
    }
    fflush(stdout);
    pbMemFree(bytes);
}

pbSignal *unixTermAbortSignal(void)
{
    return unix___TermAbortSignal ? pbSignalRetain(unix___TermAbortSignal) : nullptr;
}

PB_BOOL unixTermAborted(void) { return PB_BOOL_FROM(unix___TermAbortSignal && pbSignalAsserted(unix___TermAbortSignal)); }

pbString *unix___TermEscape(pbString *text)
{
    PB_ASSERT(text);
    const PB_CHAR *chars = pbStringBacking(text);
    const PB_INT length = pbStringLength(text);
    PB_INT first = 0;
    while (first < length && !escaped(chars[first])) first++;
    if (first == length) return pbStringRetain(text);

    auto out = pb::adopt(pbStringCreateFromCharsCopy(chars, first));
    static const char kHex[] = "0123456789ABCDEF";
    for (PB_INT i = first; i < length; i++) {
        const PB_CHAR ch = pbStringBacking(text)[i];
        if (!escaped(ch)) {
            pbStringAppendChar(out.ptr(), ch);
            continue;
        }
        for (PB_CHAR part : {(PB_CHAR)'\\', (PB_CHAR)'x', (PB_CHAR)kHex[ch >> 4], (PB_CHAR)kHex[ch & 0xF]})
            pbStringAppendChar(out.ptr(), part);
    }
    return out.release();
}

}  // extern "C"
