/* The shutdown: the type's parse, the command each type hands the reboot seam, and each type for
   real in a child that is the first process of a PID namespace of its own, where the kernel
   answers reboot by ending that process with SIGINT (power off) or SIGHUP (restart). */
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/reboot.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pb_test_support.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/shutdown/zna_admin_shutdown.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_shutdown_test {
namespace {

using znatest::str;

TEST(ZnaAdminShutdownTest, TypeFromString)
{
    const struct {
        const char *text;
        PB_INT type;
    } cases[] = {
        {"ZNA_ADMIN_SHUTDOWN_TYPE_REBOOT", ZNA_ADMIN_SHUTDOWN_TYPE_REBOOT},
        {"  ZNA_ADMIN_SHUTDOWN_TYPE_HALT \t", ZNA_ADMIN_SHUTDOWN_TYPE_HALT},
        {"1", ZNA_ADMIN_SHUTDOWN_TYPE_REBOOT},
        {"0", ZNA_ADMIN_SHUTDOWN_TYPE_HALT},
        {"2", -1},
        {"", -1},
        {"REBOOT", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(znaAdminShutdownTypeFromString(str(c.text).get()), c.type) << c.text;
    EXPECT_EQ(pbtest::textOf(znaAdminShutdownTypeToString(ZNA_ADMIN_SHUTDOWN_TYPE_HALT)),
              "ZNA_ADMIN_SHUTDOWN_TYPE_HALT");
}

std::vector<int> *calls = nullptr;

PB_BOOL recordReboot(int command)
{
    calls->push_back(command);
    return calls->size() == 1 ? PB_FALSE : PB_TRUE;
}

TEST(ZnaAdminShutdownTest, EachTypeReachesTheSeamWithItsCommand)
{
    std::vector<int> seen;
    calls = &seen;
    znaAdmin___SystemSetRebootFunc(recordReboot);
    EXPECT_FALSE(znaAdminShutdown(ZNA_ADMIN_SHUTDOWN_TYPE_HALT));
    EXPECT_TRUE(znaAdminShutdown(ZNA_ADMIN_SHUTDOWN_TYPE_REBOOT));
    znaAdmin___SystemSetRebootFunc(nullptr);
    calls = nullptr;
    EXPECT_EQ(seen, (std::vector<int>{RB_POWER_OFF, RB_AUTOBOOT}));
}

/* The real call without the flush of the host's file systems, which a test never makes. */
PB_BOOL rebootOnly(int command) { return PB_BOOL_FROM(reboot(command) == 0); }

std::string nsOf(const char *which)
{
    char link[256];
    const ssize_t n = readlink(which, link, sizeof link - 1);
    return n > 0 ? std::string(link, (size_t)n) : std::string();
}

/* The wait status of the namespace's first process after znaAdminShutdown(type), or a negative
   code when the namespace could not be made. Everything after fork is system calls only. */
int shutdownInPidNamespace(znaAdminShutdownType type)
{
    const std::string parentNs = nsOf("/proc/self/ns/pid");
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t helper = fork();
    if (helper < 0) return -1;
    if (helper == 0) {
        close(fds[0]);
        if (unshare(CLONE_NEWPID) != 0) _exit(100);
        const pid_t init = fork();
        if (init < 0) _exit(101);
        if (init == 0) {
            char link[256];
            const ssize_t n = readlink("/proc/self/ns/pid", link, sizeof link);
            const bool other = n > 0 && ((size_t)n != parentNs.size() || memcmp(link, parentNs.data(), (size_t)n) != 0);
            // Nothing reaches reboot unless this process is the first of a namespace of its own.
            if (getpid() != 1 || !other) _exit(102);
            znaAdmin___SystemSetRebootFunc(rebootOnly);
            znaAdminShutdown(type);
            _exit(103);
        }
        int status = 0;
        while (waitpid(init, &status, 0) < 0 && errno == EINTR) {
        }
        (void)!write(fds[1], &status, sizeof status);
        _exit(0);
    }
    close(fds[1]);
    int status = -1;
    const ssize_t got = read(fds[0], &status, sizeof status);
    close(fds[0]);
    int helperStatus = 0;
    waitpid(helper, &helperStatus, 0);
    if (got != (ssize_t)sizeof status) return WIFEXITED(helperStatus) ? -WEXITSTATUS(helperStatus) : -1;
    return status;
}

TEST(ZnaAdminShutdownTest, ForRealInAPidNamespace)
{
    const struct {
        znaAdminShutdownType type;
        int signal;
    } cases[] = {{ZNA_ADMIN_SHUTDOWN_TYPE_HALT, SIGINT}, {ZNA_ADMIN_SHUTDOWN_TYPE_REBOOT, SIGHUP}};
    for (const auto &c : cases) {
        const int status = shutdownInPidNamespace(c.type);
        if (status == -100) GTEST_SKIP() << "PID namespaces are denied here";
        ASSERT_GE(status, 0) << "helper failed: " << -status;
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.signal);
    }
}

}  // namespace
}  // namespace zna_admin_shutdown_test
