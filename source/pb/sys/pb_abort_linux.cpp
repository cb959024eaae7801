/* The crash report ("ABNORMAL PROGRAM TERMINATION"), the abort file and the fatal-signal handlers. */
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "pb/base/pb_random.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/io/pb_path.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_hardware.h"
#include "pb/runtime/pb_runtime_os.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_version.h"
#include "pb/runtime/pb_runtime_version_private.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_abort_private.h"
#include "pb/sys/pb_mem.h"
#include "zn_product.h"

namespace {

// Null while reports go to stderr alone. The string is this module's own copy, made by
// pb___AbortSetFileName and released by the next call of it. It is built ahead of time because
// pb___DoAbort may run in a signal handler, where allocating is not allowed.
char *abortFileName = nullptr;

// Start-up, shutdown and codeText all work from this list, so a signal added here is handled,
// reset and decoded together. Its text in signalText and the address test in writeBody are
// separate and need their own entry.
constexpr int kFatalSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV};

// The texts begin with a space because they are printed straight after the number; a signal or
// code without one yields "" and leaves no stray blank.
struct CodeText {
    int signal;  // 0: valid for every fatal signal
    int code;
    const char *text;
};

const CodeText kCodeTexts[] = {
    {0, 0, " (SI_USER, kill, sigsend, raise)"},
    {0, 128, " (SI_KERNEL, kernel from somewhere)"},
    {0, -1, " (SI_QUEUE, sigqueue)"},
    {0, -2, " (SI_TIMER, timer expiration)"},
    {0, -3, " (SI_MESGQ, real time mesq state change)"},
    {0, -4, " (SI_ASYNCIO, AIO completion)"},
    {0, -5, " (SI_SIGIO, queued SIGIO)"},
    {0, -6, " (SI_TKILL, tkill system call)"},
    {0, -7, " (SI_DETHREAD, execve() killing subsidiary threads)"},
    {SIGILL, 1, " (ILL_ILLOPC, illegal opcode)"},
    {SIGILL, 2, " (ILL_ILLOPN, illegal operand)"},
    {SIGILL, 3, " (ILL_ILLADR, illegal addressing mode)"},
    {SIGILL, 4, " (ILL_ILLTRP, illegal trap)"},
    {SIGILL, 5, " (ILL_PRVOPC, privileged opcode)"},
    {SIGILL, 6, " (ILL_PRVREG, privileged register)"},
    {SIGILL, 7, " (ILL_COPROC, coprocessor error)"},
    {SIGILL, 8, " (ILL_BADSTK, internal stack error)"},
    {SIGFPE, 1, " (FPE_INTDIV, integer divide by zero)"},
    {SIGFPE, 2, " (FPE_INTOVF, integer overflow)"},
    {SIGFPE, 3, " (FPE_FLTDIV, floating point divide by zero)"},
    {SIGFPE, 4, " (FPE_FLTOVF, floating point overflow)"},
    {SIGFPE, 5, " (FPE_FLTUND, floating point underflow)"},
    {SIGFPE, 6, " (FPE_FLTRES, floating point inexact result)"},
    {SIGFPE, 7, " (FPE_FLTINV, floating point invalid operation)"},
    {SIGFPE, 8, " (FPE_FLTSUB, subscript out of range)"},
    {SIGSEGV, 1, " (SEGV_MAPERR, address not mapped to object)"},
    {SIGSEGV, 2, " (SEGV_ACCERR, invalid permissions for mapped object)"},
    {SIGSEGV, 3, " (SEGV_BNDERR, failed address bound checks)"},
    {SIGSEGV, 4, " (SEGV_PKUERR, failed protection key checks)"},
    {SIGBUS, 1, " (BUS_ADRALN, invalid address alignment)"},
    {SIGBUS, 2, " (BUS_ADRERR, non-existent physical address)"},
    {SIGBUS, 3, " (BUS_OBJERR, object specific hardware error)"},
    {SIGBUS, 4, " (BUS_MCEERR_AR, hardware memory error consumed on a machine check: action required)"},
    {SIGBUS, 5, " (BUS_MCEERR_AO, hardware memory error detected in process but not consumed: action optional)"},
};

bool isFatal(int sig)
{
    for (int s : kFatalSignals)
        if (s == sig) return true;
    return false;
}

const char *signalText(int sig)
{
    switch (sig) {
    case SIGILL: return " (SIGILL, illegal instruction)";
    case SIGABRT: return " (SIGABRT, abort signal)";
    case SIGBUS: return " (SIGBUS, bad memory access)";
    case SIGFPE: return " (SIGFPE, floating-point exception)";
    case SIGSEGV: return " (SIGSEGV, invalid memory reference)";
    }
    return "";
}

// SIGSEGV with code 1 finds its own row, SEGV_MAPERR. SIGSEGV with code 128 has no such row and
// falls through to the shared ones, which give SI_KERNEL. An unknown pair yields "", so the report
// shows the bare number.
const char *codeText(int sig, int code)
{
    if (!isFatal(sig)) return "";
    // Signal-specific codes first: their numbers overlap nothing in the shared table but 1..8.
    for (const CodeText &c : kCodeTexts)
        if (c.signal == sig && c.code == code) return c.text;
    for (const CodeText &c : kCodeTexts)
        if (c.signal == 0 && c.code == code) return c.text;
    return "";
}

// ReportWriter reads through the pointer it is given, so a null field has to become an empty
// string first.
const char *orEmpty(const char *s) { return s ? s : ""; }

/* Writes the report to a descriptor through a buffer on the stack. Only async-signal-safe calls:
   a fatal signal may arrive while the heap or a stdio lock is broken, so no malloc and no stdio. */
class ReportWriter {
public:
    // The descriptor is borrowed: the writer does not close it.
    explicit ReportWriter(int fd) : fd_(fd) {}
    // Text is sure to have reached the descriptor only once the writer is destroyed. writeStack
    // depends on this, because backtrace_symbols_fd writes to the same descriptor past the buffer.
    ~ReportWriter() { flush(); }
    // A copy would hold the same pending bytes, and its destructor would write them a second time.
    ReportWriter(const ReportWriter &) = delete;
    ReportWriter &operator=(const ReportWriter &) = delete;

    ReportWriter &operator<<(const char *text)
    {
        while (*text) put(*text++);
        return *this;
    }

    ReportWriter &operator<<(long long value)
    {
        // Enough for the 19 digits of a 64-bit value; the sign goes straight to put and takes no
        // place here.
        char digits[24];
        int n = 0;
        // Negate digit by digit, so the lowest value needs no special case.
        const bool negative = value < 0;
        // The digits come out last first and are written backwards: -45 stores 5, then 4, and
        // prints "-45". The body runs once even for 0, which therefore prints "0".
        do {
            const int digit = (int)(value % 10);
            digits[n++] = (char)('0' + (negative ? -digit : digit));
            value /= 10;
        } while (value != 0);
        if (negative) put('-');
        while (n > 0) put(digits[--n]);
        return *this;
    }

    /* As printf's %p writes it. */
    ReportWriter &operator<<(const void *pointer)
    {
        if (!pointer) return *this << "(nil)";
        // Two hex digits for each byte of a pointer is the longest case, since leading zeros are
        // not stored.
        char digits[2 * sizeof(uintptr_t)];
        int n = 0;
        for (uintptr_t value = (uintptr_t)pointer; value != 0; value >>= 4)
            digits[n++] = "0123456789abcdef"[value & 0xF];
        *this << "0x";
        while (n > 0) put(digits[--n]);
        return *this;
    }

    void flush()
    {
        // write may accept only part of the buffer, so the loop goes on from done. An interrupted
        // call is repeated; after another failure, or a write of nothing, the rest is dropped, so
        // that a closed stderr cannot hang the dying process.
        for (size_t done = 0; done < used_;) {
            const ssize_t n = write(fd_, buffer_ + done, used_ - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += (size_t)n;
        }
        // Reset even after a failed write: put relies on having room after a flush.
        used_ = 0;
    }

private:
    void put(char c)
    {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }

    int fd_;
    size_t used_ = 0;
    char buffer_[1024];
};

// Runs once for stderr and once for the abort file with the same arguments, so both carry the same
// text. An assertion passes a null info and gets no SIGNAL section; a signal passes no message,
// file or expression and gets no ABORT section.
void writeBody(int fd, const char *message, const char *file, int line, const char *expression,
               const siginfo_t *info)
{
    const pb___ModuleRecord *rec = &pb___module_record;
    ReportWriter w(fd);
    w << "  **********************************************************************\n";
    w << "  * ABNORMAL PROGRAM TERMINATION                                       *\n";
    w << "  **********************************************************************\n";
    w << "\n  PRODUCT\n";
    w << "    Name      : " << orEmpty(rec->productName) << "\n";
    w << "    Friendly  : " << orEmpty(rec->productFriendlyName) << "\n";
    w << "    Version   : " << (long long)(int)rec->productVersionMajor << "."
      << (long long)(int)rec->productVersionMinor << "." << (long long)(int)rec->productVersionRelease << "\n";
    w << "    OS        : " << pb___RuntimeBuildOsFriendlyNameCstr() << "\n";
    w << "    Hardware  : " << pb___RuntimeBuildHardwareFriendlyNameCstr() << "\n";
    w << "    Variant   : " << pb___RuntimeBuildVariantFriendlyNameCstr() << "\n";
    w << "    Build Time: " << orEmpty(rec->productBuildTime) << "\n";

    const char *appId = pb___RuntimeVersionApplicationIdentifierCstr();
    const char *appName = pb___RuntimeVersionApplicationFriendlyNameCstr();
    const char *appVersion = pb___RuntimeVersionApplicationVersionCstr();
    // One known value is enough for the section; the others then print as blank fields.
    if (appId || appName || appVersion) {
        w << "\n  APPLICATION\n";
        w << "    Identifier: " << orEmpty(appId) << "\n";
        w << "    Friendly  : " << orEmpty(appName) << "\n";
        w << "    Version   : " << orEmpty(appVersion) << "\n";
    }

    if (message || file || expression) {
        w << "\n  ABORT\n";
        if (message) w << "    Message   : " << message << "\n";
        // The line number means something only together with a file, so both are printed or
        // neither.
        if (file) {
            w << "    File      : " << file << "\n";
            w << "    Line      : " << (long long)line << "\n";
        }
        if (expression) w << "    Expression: " << expression << "\n";
    }

    if (info) {
        const int sig = info->si_signo, code = info->si_code;
        w << "\n  SIGNAL\n";
        w << "    Signal    : " << (long long)sig << signalText(sig) << "\n";
        w << "    Code      : " << (long long)code << codeText(sig, code) << "\n";
        // Linux gives positive codes to signals the kernel raises itself, and zero or negative
        // ones to those sent from user space: SEGV_MAPERR (1) prints "kernel", SI_TKILL (-6)
        // prints "user".
        w << "    Sender    : " << (code > 0 ? "kernel" : "user") << "\n";
        // si_addr shares its storage with other fields of siginfo_t and is filled in for hardware
        // faults, so SIGABRT, which has no fault address, prints none.
        if (sig == SIGILL || sig == SIGBUS || sig == SIGFPE || sig == SIGSEGV)
            w << "    Address   : " << (const void *)info->si_addr << "\n";
    }
}

/* The frames as backtrace_symbols_fd writes them, one indented line each: it symbolises without
   allocating, and backtrace itself was warmed up at start-up (its first call loads the unwinder). */
void writeStack(int fd)
{
    // Static, because 4000 pointers take 32000 bytes with 8-byte pointers, too much to ask of a
    // stack that may be nearly used up. Frames beyond that number are left out.
    static void *frames[4000];
    const int count = backtrace(frames, 4000);
    if (count <= 0) return;
    {
        // The inner block ends the writer, and so flushes the heading, before the first frame is
        // written directly to the descriptor.
        ReportWriter w(fd);
        w << "\n  STACK\n";
    }
    for (int i = 0; i < count; i++) {
        // The temporary writer is destroyed at the end of this statement, so the indent is out
        // before the frame. Passing one frame per call is what allows an indent on each line.
        ReportWriter(fd) << "    ";
        backtrace_symbols_fd(&frames[i], 1, fd);
    }
}

void writeNewlines(int fd) { ReportWriter(fd) << "\n\n\n"; }

void setDefaultAction(int signum)
{
    struct sigaction sigact;
    memset(&sigact, 0, sizeof sigact);
    sigact.sa_handler = SIG_DFL;
    sigemptyset(&sigact.sa_mask);
    PB_ASSERT(0 == sigaction( signum, &sigact, NULL ));
}

/* A random non-negative 63-bit number straight from the kernel. */
/* "<product>-<version>-<os>-<hardware>-<random hex>.txt" in the abort directory of the runtime
   paths; none without that directory or when the path cannot be encoded. */
void prepareAbortFileName()
{
    auto paths = pb::adopt(pbRuntimePaths());
    auto dir = pb::adopt(paths ? pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA_ABORT) : nullptr);
    // Without a directory the name stays unset, and pb___DoAbort then reports to stderr only.
    if (!dir) return;
    // "%~s" consumes its argument.
    auto name = pb::adopt(pbStringCreateFromFormatCstr(
        "%~s-%~s-%~s-%~s-%0!16i.txt", -1, pbRuntimeVersionProductName(), pbRuntimeVersionProductVersion(),
        pbRuntimeOsToIdentifier(pbRuntimeOs()), pbRuntimeHardwareToIdentifier(pbRuntimeHardware()),
        pbRandomNonNegativeInt()));
    auto file = pb::adopt(pbPathCreateFrom(dir.get()));
    pbPathAppendComponentFilename(file.ptr(), name.get());
    auto encoded = pb::adopt(pbPathUnixTryEncode(file.get()));
    if (!encoded) return;
    char *text = pbStringConvertToUtf8(encoded.get(), true, nullptr);
    // The setter takes its own copy, so the converted text is still owned here and is freed next.
    pb___AbortSetFileName(text);
    pbMemFree(text);
}

}  // namespace

extern "C" {

void pb___Abort(const char *message, const char *file, int line, const char *expression)
{
    // The null info marks this as an assertion, not a signal, which is what permits the stdio
    // flush in pb___DoAbort.
    pb___DoAbort(message, file, line, expression, nullptr);
}

void pb___DoAbort(const char *message, const char *file, int line, const char *expression, const void *infoPtr)
{
    const siginfo_t *info = (const siginfo_t *)infoPtr;
    // Only an assertion may flush stdio: in a signal handler a stream's lock may be held by the
    // very code that faulted.
    if (!info) {
        fflush(stdout);
        fflush(stderr);
    }
    writeNewlines(STDERR_FILENO);
    // The body goes to stderr before the file is opened or the stack is walked, so the essential
    // facts are out even if one of those steps fails.
    writeBody(STDERR_FILENO, message, file, line, expression, info);
    if (abortFileName) {
        // A failed open costs only the file; the report on stderr continues.
        const int fd = open(abortFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
            writeBody(fd, message, file, line, expression, info);
            writeStack(fd);
            close(fd);
        }
    }
    writeStack(STDERR_FILENO);
    writeNewlines(STDERR_FILENO);

    // Restoring the default must not recurse into this routine: whatever happens, abort next.
    struct sigaction sigact;
    memset(&sigact, 0, sizeof sigact);
    sigact.sa_handler = SIG_DFL;
    sigemptyset(&sigact.sa_mask);
    // pb___AbortSignalAction may still be installed for SIGABRT. Without this reset, the abort
    // below would enter it and print a second report. The result is not asserted, since a failing
    // PB_ASSERT would lead back here.
    sigaction(SIGABRT, &sigact, nullptr);
    // The process ends by SIGABRT whichever signal started the report; the original one is
    // recorded only in the SIGNAL section.
    abort();
}

void pb___AbortSetFileName(const char *fileName)
{
    // The old name is freed before the new one is copied, so fileName must not be the pointer that
    // pb___AbortFileName returned.
    pbMemFree(abortFileName);
    abortFileName = fileName ? pbMemDupCstr(fileName, -1) : nullptr;
}

const char *pb___AbortFileName(void) { return abortFileName; }

void pb___AbortSignalAction(int signum, siginfo_t *info, void *context)
{
    (void)signum;
    (void)context;
    pb___DoAbort(nullptr, nullptr, 0, nullptr, info);
}

void pb___AbortStartup(void)
{
    // Done before the flag is tested, because assertions write the abort file even when no signal
    // handlers are installed.
    prepareAbortFileName();
    if (pbRuntimeFlags() & PB_RUNTIME_FLAG_NO_EXCEPTION_HANDLERS) return;
    // The unwinder is loaded on the first backtrace, which allocates: do it now, not in a handler.
    void *frame;
    backtrace(&frame, 1);
    for (int signum : kFatalSignals) {
        struct sigaction sigact;
        memset(&sigact, 0, sizeof sigact);
        sigact.sa_sigaction = pb___AbortSignalAction;
        // With SA_SIGINFO the kernel calls the three-argument handler and fills in info, from
        // which the SIGNAL section is written.
        sigact.sa_flags = SA_SIGINFO;
        sigemptyset(&sigact.sa_mask);
        PB_ASSERT(0 == sigaction( signum, &sigact, NULL ));
    }
}

void pb___AbortShutdown(void)
{
    // The handlers go first, so that a fatal signal during shutdown cannot make them open a name
    // that is being freed.
    for (int signum : kFatalSignals) setDefaultAction(signum);
    pb___AbortSetFileName(nullptr);
}

}  // extern "C"
