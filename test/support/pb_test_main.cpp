/* Main of every test program: the runtime is started once around all tests and shut down cleanly,
   so the leak checker sees every object released. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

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
    void OnTestStart(const ::testing::TestInfo &info) override
    {
        const bool deathSuite = strstr(info.test_suite_name(), "DeathTest") != nullptr;
        GTEST_FLAG_SET(death_test_style, deathSuite ? "fast" : "threadsafe");
    }
};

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
    // A test may start its fresh program with more flags (a server's process domains for a module
    // that cannot start twice in one process): ZN_TEST_RUNTIME_FLAGS, a number.
    PB_INT flags = &pbtest::runtimeFlags ? pbtest::runtimeFlags : 0;
    if (const char *more = getenv("ZN_TEST_RUNTIME_FLAGS")) flags |= (PB_INT)strtoll(more, nullptr, 0);
    pbRuntimeStartup(flags, -1, nullptr, nullptr, nullptr, nullptr);
    int result = RUN_ALL_TESTS();
    pbRuntimeShutdown();
    return result;
}
