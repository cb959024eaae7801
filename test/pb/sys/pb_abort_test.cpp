#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_version.h"
#include "pb/runtime/pb_runtime_version_private.h"
#include "pb/sys/pb_abort.h"
#include "support/pb_test_support.h"
#include "zn_product.h"

namespace pb_abort_test {

namespace {

struct Crash {
    int signal = 0;
    std::string stderrText;
    std::string abortFile;      // path of the abort file, empty when none was written
    std::string abortFileText;
};

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool inDeathTestChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

int childStatus = 0;

/* Runs crash() in a child whose runtime restarts with flags, application texts and an abort
   directory; collects what it wrote. The child is a death-test child, started afresh: a plain fork
   would inherit the runtime without its threads (process domains, the timer thread), and its
   shutdown would wait for them for ever. The directory reaches it in the environment. */
Crash runChild(PB_INT flags, const char *appId, void (*crash)())
{
    std::string dir;
    if (inDeathTestChild()) {
        const char *inherited = getenv("ZN_ABORT_TEST_DIR");
        dir = inherited ? inherited : "/nonexistent";
    } else {
        std::string dirTemplate = ::testing::TempDir() + "zn-abort-XXXXXX";
        std::vector<char> made(dirTemplate.c_str(), dirTemplate.c_str() + dirTemplate.size() + 1);
        EXPECT_TRUE(mkdtemp(made.data()));
        dir = made.data();
        setenv("ZN_ABORT_TEST_DIR", dir.c_str(), 1);
    }
    std::string errPath = dir + "/stderr";
    childStatus = 0;
    EXPECT_EXIT(
        {
            int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            close(fd);
            pbRuntimeShutdown();
            setenv("QJ_ZENTRELAD_ABORT_PATH", dir.c_str(), 1);
            pbRuntimeStartup(flags, -1, nullptr, appId, appId ? "Test Application" : nullptr,
                             appId ? "1.2.3" : nullptr);
            crash();
            _exit(0);
        },
        [](int status) {
            childStatus = status;
            return true;
        },
        "");
    if (inDeathTestChild()) {
        // A call whose child this is not: the caller goes on to the next call, so give it text
        // that its checks can take apart without stopping.
        Crash placeholder;
        placeholder.stderrText = "\n\n\n";
        for (int i = 0; i < 40; i++) placeholder.stderrText += "-\n";
        placeholder.stderrText += "\n\n";
        placeholder.abortFileText = placeholder.stderrText;
        return placeholder;
    }
    Crash result;
    result.signal = WIFSIGNALED(childStatus) ? WTERMSIG(childStatus) : 0;
    result.stderrText = readFile(errPath);
    unlink(errPath.c_str());
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            result.abortFile = e->d_name;
            result.abortFileText = readFile(dir + "/" + e->d_name);
            unlink((dir + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
    return result;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) out.push_back(line);
    return out;
}

std::vector<std::string> productLines()
{
    return {
        "  **********************************************************************",
        "  * ABNORMAL PROGRAM TERMINATION                                       *",
        "  **********************************************************************",
        "",
        "  PRODUCT",
        "    Name      : zentrelad",
        "    Friendly  : zentrel administration",
        "    Version   : " ZN_PRODUCT_VERSION_TEXT,
        std::string("    OS        : ") + pb___RuntimeBuildOsFriendlyNameCstr(),
        std::string("    Hardware  : ") + pb___RuntimeBuildHardwareFriendlyNameCstr(),
        std::string("    Variant   : ") + pb___RuntimeBuildVariantFriendlyNameCstr(),
        std::string("    Build Time: ") + pb___RuntimeVersionProductBuildTimeCstr(),
    };
}

/* The report body (without STACK) and what follows it. */
void expectReport(const std::string &text, const std::vector<std::string> &body)
{
    std::vector<std::string> got = lines(text);
    ASSERT_GE(got.size(), body.size());
    for (size_t i = 0; i < body.size(); i++) EXPECT_EQ(got[i], body[i]) << "line " << i + 1;
    // Then the stack: an empty line, "  STACK", frames.
    ASSERT_GT(got.size(), body.size() + 2);
    EXPECT_EQ(got[body.size()], "");
    EXPECT_EQ(got[body.size() + 1], "  STACK");
    EXPECT_EQ(got[body.size() + 2].rfind("    ", 0), 0u);
}

TEST(AbortReportTest, AssertionReportOnStderrAndInAbortFile)
{
    Crash c = runChild(0, "app.id", [] { pb___Abort("the message", "source/x/y", 42, "a == b"); });
    EXPECT_EQ(c.signal, SIGABRT);
    std::vector<std::string> body = productLines();
    body.insert(body.end(), {"", "  APPLICATION", "    Identifier: app.id", "    Friendly  : Test Application",
                             "    Version   : 1.2.3", "", "  ABORT", "    Message   : the message",
                             "    File      : source/x/y", "    Line      : 42", "    Expression: a == b"});
    // Standard error gets three newlines around the report.
    ASSERT_EQ(c.stderrText.rfind("\n\n\n", 0), 0u);
    EXPECT_EQ(c.stderrText.substr(c.stderrText.size() - 3), "\n\n\n");
    expectReport(c.stderrText.substr(3), body);

    EXPECT_TRUE(std::regex_match(c.abortFile, std::regex("zentrelad-" + pbtest::escape(ZN_PRODUCT_VERSION_TEXT) + "-" +
                                                         pb___RuntimeBuildOsIdentifierCstr() + "-" +
                                                         pb___RuntimeBuildHardwareIdentifierCstr() + "-[0-9a-f]+\\.txt")))
        << c.abortFile;
    expectReport(c.abortFileText, body);
    EXPECT_NE(c.abortFileText.substr(0, 1), "\n");
}

TEST(AbortReportTest, SectionsAppearOnlyWithTheirValues)
{
    struct Case {
        void (*crash)();
        std::vector<std::string> abortLines;
    } cases[] = {
        {[] { pb___Abort(nullptr, "source/a", 7, "x"); },
         {"", "  ABORT", "    File      : source/a", "    Line      : 7", "    Expression: x"}},
        {[] { pb___Abort("only a message", nullptr, 0, nullptr); }, {"", "  ABORT", "    Message   : only a message"}},
        {[] { pb___Abort(nullptr, nullptr, 0, nullptr); }, {}},
    };
    for (const Case &k : cases) {
        Crash c = runChild(0, nullptr, k.crash);
        std::vector<std::string> body = productLines();
        body.insert(body.end(), k.abortLines.begin(), k.abortLines.end());
        expectReport(c.stderrText.substr(3), body);
        EXPECT_EQ(c.stderrText.find("APPLICATION"), std::string::npos);
    }
}

TEST(AbortReportTest, FatalSignalsWriteTheSignalSection)
{
    Crash segv = runChild(0, nullptr, [] { *(volatile int *)16 = 1; });  // unmapped, and not null so the sanitizer stays out
    std::vector<std::string> body = productLines();
    body.insert(body.end(), {"", "  SIGNAL", "    Signal    : 11 (SIGSEGV, invalid memory reference)",
                             "    Code      : 1 (SEGV_MAPERR, address not mapped to object)",
                             "    Sender    : kernel"});
    std::vector<std::string> got = lines(segv.stderrText.substr(3));
    ASSERT_GT(got.size(), body.size());
    for (size_t i = 0; i < body.size(); i++) EXPECT_EQ(got[i], body[i]) << "line " << i + 1;
    EXPECT_EQ(got[body.size()].rfind("    Address   : ", 0), 0u);
    EXPECT_FALSE(segv.abortFileText.empty());

    Crash killed = runChild(0, nullptr, [] { kill(getpid(), SIGABRT); });
    EXPECT_EQ(killed.signal, SIGABRT);
    body = productLines();
    body.insert(body.end(), {"", "  SIGNAL", "    Signal    : 6 (SIGABRT, abort signal)",
                             "    Code      : 0 (SI_USER, kill, sigsend, raise)", "    Sender    : user"});
    expectReport(killed.stderrText.substr(3), body);
}

/* Faults the kernel reports, each in a function of its own so that the sanitizers stay out of the
   way (the division is not instrumented; the other two are not memory accesses they check). */
__attribute__((no_sanitize("undefined"))) __attribute__((noinline)) int divide(int a, int b)
{
    volatile int divisor = b;
    return a / divisor;
}

void divideByZero() { divide(1, 0); }

constexpr uintptr_t kMappedAt = 0x200000000000;

/* Two pages mapped over a file of one: the second page has no backing. */
void touchBeyondMappedFile()
{
    const std::string path = std::string(getenv("ZN_ABORT_TEST_DIR")) + "-short";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, 4096) != 0) _exit(3);
    void *at = mmap((void *)kMappedAt, 8192, PROT_READ, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
    unlink(path.c_str());
    if (at != (void *)kMappedAt) _exit(4);
    (void)*(volatile char *)(kMappedAt + 4096);
}

void trap() { __builtin_trap(); }

TEST(AbortReportTest, KernelSignalsGiveExactSignalLines)
{
    const struct {
        const char *what;
        void (*crash)();
        std::vector<std::string> signalLines;
        std::string address;  // exact, or empty when only its presence is checked
    } cases[] = {
        {"null page write", [] { *(volatile int *)16 = 1; },
         {"    Signal    : 11 (SIGSEGV, invalid memory reference)",
          "    Code      : 1 (SEGV_MAPERR, address not mapped to object)"},
         "0x10"},
        {"integer division by zero", divideByZero,
         {"    Signal    : 8 (SIGFPE, floating-point exception)", "    Code      : 1 (FPE_INTDIV, integer divide by zero)"},
         ""},
        {"mapped file too short", touchBeyondMappedFile,
         {"    Signal    : 7 (SIGBUS, bad memory access)", "    Code      : 2 (BUS_ADRERR, non-existent physical address)"},
         "0x200000001000"},
        {"trap instruction", trap,
         {"    Signal    : 4 (SIGILL, illegal instruction)", "    Code      : 2 (ILL_ILLOPN, illegal operand)"},
         ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Crash c = runChild(0, nullptr, k.crash);
        EXPECT_EQ(c.signal, SIGABRT);
        std::vector<std::string> body = productLines();
        body.insert(body.end(), {"", "  SIGNAL"});
        body.insert(body.end(), k.signalLines.begin(), k.signalLines.end());
        body.push_back("    Sender    : kernel");
        for (const std::string &text : {c.stderrText.substr(3), c.abortFileText}) {
            std::vector<std::string> got = lines(text);
            ASSERT_GT(got.size(), body.size() + 3);
            for (size_t i = 0; i < body.size(); i++) EXPECT_EQ(got[i], body[i]) << "line " << i + 1;
            const std::string &address = got[body.size()];
            if (!k.address.empty())
                EXPECT_EQ(address, "    Address   : " + k.address);
            else
                EXPECT_TRUE(std::regex_match(address, std::regex("    Address   : 0x[0-9a-f]+"))) << address;
            EXPECT_EQ(got[body.size() + 1], "");
            EXPECT_EQ(got[body.size() + 2], "  STACK");
        }
    }
}

}  // namespace

/* Declared by hand: the sanitizer runtimes define it, a build without them does not. */
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, size_t),
                                                           void (*freeHook)(const volatile void *))
    __attribute__((weak));

namespace {

std::atomic<pid_t> armedThread{0};

void failIfArmed()
{
    if (armedThread.load() == gettid()) {
        static const char marker[] = "\nALLOCATED IN THE SIGNAL PATH\n";
        (void)!write(STDERR_FILENO, marker, sizeof marker - 1);
        _exit(77);
    }
}

void mallocHook(const volatile void *, size_t) { failIfArmed(); }
void freeHook(const volatile void *) { failIfArmed(); }

TEST(AbortReportTest, TheSignalPathAllocatesNothing)
{
    if (!__sanitizer_install_malloc_and_free_hooks) GTEST_SKIP() << "allocation hooks need a sanitizer build";
    Crash c = runChild(0, "app.id", [] {
        __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
        armedThread = gettid();
        *(volatile int *)16 = 1;
    });
    EXPECT_EQ(c.signal, SIGABRT);
    EXPECT_EQ(c.stderrText.find("ALLOCATED IN THE SIGNAL PATH"), std::string::npos);
    EXPECT_NE(c.stderrText.find("\n  STACK\n    "), std::string::npos);
    EXPECT_NE(c.abortFileText.find("    Identifier: app.id\n"), std::string::npos);
    EXPECT_NE(c.abortFileText.find("\n  STACK\n    "), std::string::npos);
}

TEST(AbortReportTest, NoHandlersMeansNoReport)
{
    Crash c = runChild(PB_RUNTIME_FLAG_NO_EXCEPTION_HANDLERS, nullptr, [] { raise(SIGSEGV); });
    EXPECT_EQ(c.signal, SIGSEGV);
    EXPECT_EQ(c.stderrText.find("ABNORMAL PROGRAM TERMINATION"), std::string::npos);
    EXPECT_TRUE(c.abortFileText.empty());
}

}  // namespace

}  // namespace pb_abort_test
