/* Main of every test program: the runtime is started once around all tests and shut down cleanly,
   so the leak checker sees every object released. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"

namespace {

pid_t dataOwner = -1;
std::string dataDirectory;

/* Only the process that made the data directory removes it: forked children exit too. */
void removeDataDirectory()
{
    if (getpid() != dataOwner) return;
    std::error_code ignored;
    std::filesystem::remove_all(dataDirectory, ignored);
}

/* The runtime's directories of a test run: data in a directory of this run's own below the test
   temporary directory (test programs run side by side, and a configuration file one of them saves
   must not be what another loads), so that no test creates directories in the home directory, and
   module libraries from the build's binary directory, where the test programs are. A variable set
   by the caller stays, so programs a test starts share its data directory. */
void setTestPaths()
{
    const char *tmp = getenv("TEST_TMPDIR");
    if (!getenv("QJ_ZENTRELAD_DATA_PATH")) {
        const std::string base = tmp && *tmp ? tmp : "/tmp";
        mkdir(base.c_str(), 0700);
        std::string data = base + "/zentrelad-data-XXXXXX";
        if (mkdtemp(data.data())) {
            dataOwner = getpid();
            dataDirectory = data;
            atexit(removeDataDirectory);
        }
        setenv("QJ_ZENTRELAD_DATA_PATH", data.c_str(), 1);
    }
    // The tools scripts/install-deps installs come first (Debian's python3 with its modules, tshark,
    // ip), ahead of per-user shims, which start slower, much slower on a loaded machine, and lack them.
    const char *path = getenv("PATH");
    if (!path || strncmp(path, "/usr/bin:", 9) != 0)
        setenv("PATH", (std::string("/usr/bin:") + (path ? path : "/bin")).c_str(), 1);
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string dir(exe, (size_t)n);
        setenv("QJ_ZENTRELAD_BIN_PATH", dir.substr(0, dir.rfind('/') + 1).c_str(), 0);
    }
}

/* Sets each test's death-test style (see pbtest::deathTestsInAFreshProgram): a death suite forks,
   since re-executing the program for each case repeated the whole start-up, 0.1-0.3 s of CPU under
   ASan; other tests use a death test to run code in a fresh program (a runtime restarted with other
   flags, a thread count from zero) and keep re-executing it. */
class DeathTestStyle : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &info) override;
    void OnTestEnd(const ::testing::TestInfo &) override;
};

/* A forked death-test child inherits every lock another thread held at the fork, and the address
   sanitizer of this compiler does not take its allocator's locks around a fork: a runtime thread
   inside malloc at that moment left a child that hung in its first allocation. So a fork from the
   test thread of a death suite first waits, bounded, until every other thread sleeps (a thread in
   the allocator runs or is in a system call) on two looks in a row; a child still running after
   childBoundSeconds ends itself with a message and a success status, which fails any death test,
   so that a hang that slips through fails its test instead of holding the run. Raw system calls
   and fixed buffers only: the handlers run around fork, where allocating is what is unsafe. */
volatile sig_atomic_t forkGuarded = 0;
thread_local bool guardingThisFork = false;
long testThread = 0;
constexpr int childBoundSeconds = 120;
constexpr long quietBoundMs = 1000;

/* True when every thread of the process but the caller sleeps (or is stopped or gone). */
bool othersAsleep()
{
    static char names[16384];
    const long dir = syscall(SYS_openat, AT_FDCWD, "/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return true;
    bool asleep = true;
    long n;
    while (asleep && (n = syscall(SYS_getdents64, dir, names, sizeof names)) > 0) {
        for (long at = 0; asleep && at < n;) {
            const auto *entry = (const struct dirent64 *)(names + at);
            at += entry->d_reclen;
            const long tid = strtol(entry->d_name, nullptr, 10);
            if (tid <= 0 || tid == testThread) continue;
            char path[64], stat[512];
            snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
            const long fd = syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;  // the thread ended
            const long size = syscall(SYS_read, fd, stat, sizeof stat - 1);
            syscall(SYS_close, fd);
            if (size <= 0) continue;
            stat[size] = 0;
            const char *end = strrchr(stat, ')');  // the name may hold spaces and parentheses
            const char state = end && end[1] ? end[2] : 'S';
            asleep = state == 'S' || state == 'T' || state == 't' || state == 'Z' || state == 'X';
        }
    }
    syscall(SYS_close, dir);
    return asleep;
}

void beforeFork()
{
    guardingThisFork = forkGuarded && syscall(SYS_gettid) == testThread;
    if (!guardingThisFork) return;
    const struct timespec pause = {0, 200 * 1000};
    for (long waited = 0, quiet = 0; quiet < 2 && waited < quietBoundMs * 5; waited++) {
        quiet = othersAsleep() ? quiet + 1 : 0;
        if (quiet < 2) nanosleep(&pause, nullptr);
    }
}

void childOverdue(int)
{
    static const char message[] = "death-test child still running after its bound: a lock held at the fork?\n";
    (void)!write(STDERR_FILENO, message, sizeof message - 1);
    _exit(0);  // a death test fails on a child that exits successfully, whatever its pattern

}

void afterForkInParent() { guardingThisFork = false; }

void inForkedChild()
{
    if (!guardingThisFork) return;
    guardingThisFork = false;
    struct sigaction action = {};
    action.sa_handler = childOverdue;
    sigaction(SIGALRM, &action, nullptr);
    alarm(childBoundSeconds);
}

void DeathTestStyle::OnTestStart(const ::testing::TestInfo &info)
{
    const bool deathSuite = strstr(info.test_suite_name(), "DeathTest") != nullptr;
    GTEST_FLAG_SET(death_test_style, deathSuite ? "fast" : "threadsafe");
    forkGuarded = deathSuite;
}

void DeathTestStyle::OnTestEnd(const ::testing::TestInfo &) { forkGuarded = 0; }

/* Records each skipped case with its reason, one line "program<TAB>Suite.Case<TAB>message" appended
   to ZN_SKIP_LOG (CTest names one per build tree) in one write, as programs run side by side: a
   skip is listed at the end of a run (tools/build/skips), never counted as a pass unseen. */
class SkipLog : public ::testing::EmptyTestEventListener {
public:
    explicit SkipLog(std::string path) : path_(std::move(path)) {}
    void OnTestEnd(const ::testing::TestInfo &info) override;

private:
    std::string path_;
};

void SkipLog::OnTestEnd(const ::testing::TestInfo &info)
{
    const ::testing::TestResult *result = info.result();
    if (!result || !result->Skipped()) return;
    std::string reason;
    for (int i = 0; i < result->total_part_count(); i++) {
        const ::testing::TestPartResult &part = result->GetTestPartResult(i);
        if (part.skipped()) reason += part.message();
    }
    for (char &c : reason)
        if (c == '\n' || c == '\t') c = ' ';
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string program = n > 0 ? std::string(exe, (size_t)n) : std::string("?");
    program = program.substr(program.rfind('/') + 1);
    if (reason.empty()) reason = "(no reason)";
    const std::string line = program + "\t" + info.test_suite_name() + "." + info.name() + "\t" + reason + "\n";
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!write(fd, line.data(), line.size());
    close(fd);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define ZN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZN_TEST_ASAN 1
#endif
#endif

#ifdef ZN_TEST_ASAN
/* A re-executed death-test child records no allocation stacks: it ends in the abort it was started
   for, and recording them was a sixth of its time. What is detected is unchanged; only a report from
   such a child lacks the allocation and free stacks. Runs before the sanitizer is up: raw system
   calls, nothing instrumented. */
extern "C" __attribute__((no_sanitize("address", "undefined"), visibility("default"))) const char *
__asan_default_options()
{
    static char cmdline[65536];
    static const char flag[] = "--gtest_internal_run_death_test=";
    const long fd = syscall(SYS_openat, AT_FDCWD, "/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    long size = 0;
    for (long n; size < (long)sizeof cmdline && (n = syscall(SYS_read, fd, cmdline + size, sizeof cmdline - size)) > 0;)
        size += n;
    syscall(SYS_close, fd);
    for (long at = 0; at < size; at++) {
        long k = 0;
        while (flag[k] && at + k < size && cmdline[at + k] == flag[k]) k++;
        if (!flag[k]) return "malloc_context_size=0";
        while (at < size && cmdline[at]) at++;  // the next argument
    }
    return "";
}
#endif

int main(int argc, char **argv)
{
    setTestPaths();
    ::testing::InitGoogleTest(&argc, argv);
    pbtest::setRealtimeScheduling(false);
    // A re-executed child gets no test events, so the listener does not run there: the child must
    // start with the style of the parent that re-executed it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::UnitTest::GetInstance()->listeners().Append(new DeathTestStyle);
    if (const char *skipLog = getenv("ZN_SKIP_LOG"); skipLog && *skipLog)
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipLog(skipLog));
    testThread = syscall(SYS_gettid);
    pthread_atfork(beforeFork, afterForkInParent, inForkedChild);
    // A test may start its fresh program with more flags (a server's process domains for a module
    // that cannot start twice in one process): ZN_TEST_RUNTIME_FLAGS, a number.
    PB_INT flags = &pbtest::runtimeFlags ? pbtest::runtimeFlags : 0;
    if (const char *more = getenv("ZN_TEST_RUNTIME_FLAGS")) flags |= (PB_INT)strtoll(more, nullptr, 0);
    pbRuntimeStartup(flags, -1, nullptr, nullptr, nullptr, nullptr);
    int result = RUN_ALL_TESTS();
    pbRuntimeShutdown();
    return result;
}
