/* Main of every test program: the runtime is started once around all tests and shut down cleanly,
   so the leak checker sees every object released. */
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"

namespace {

/* The runtime's directories of a test run: data below the test temporary directory, so that no
   test creates directories in the home directory, and module libraries from the build's binary
   directory, where the test programs are. A variable set by the caller stays. */
void setTestPaths()
{
    const char *tmp = getenv("TEST_TMPDIR");
    std::string data = std::string(tmp && *tmp ? tmp : "/tmp") + "/zentrelad-data";
    if (!getenv("QJ_ZENTRELAD_DATA_PATH")) {
        mkdir(data.c_str(), 0700);
        setenv("QJ_ZENTRELAD_DATA_PATH", data.c_str(), 1);
    }
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string dir(exe, (size_t)n);
        setenv("QJ_ZENTRELAD_BIN_PATH", dir.substr(0, dir.rfind('/') + 1).c_str(), 0);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    setTestPaths();
    ::testing::InitGoogleTest(&argc, argv);
    pbtest::setRealtimeScheduling(false);
    // Death tests fork; "threadsafe" re-executes the program so each child starts from a clean runtime.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pbRuntimeStartup(&pbtest::runtimeFlags ? pbtest::runtimeFlags : 0, -1, nullptr, nullptr, nullptr, nullptr);
    int result = RUN_ALL_TESTS();
    pbRuntimeShutdown();
    return result;
}
