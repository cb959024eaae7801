/* Parent replacement: a command started with replaceParent by a fresh test program that exits at
   once moves itself into the control group file under the test's system root and runs only
   once that program is gone; alone and daemonized. */
#include <unistd.h>

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "support/pb_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_execute_replace_parent_test {
namespace {

using znatest::str;

/* In the fresh program of the death test, which has a system root of its own: records that root
   and this process's id in the parent's directory (ZN_ZNA_REPLACE_DIR), starts the stub with
   replaceParent, and exits: only the stub is left to write ran. */
[[noreturn]] void startAndLeave(bool daemonize)
{
    const char *shared = getenv("ZN_ZNA_REPLACE_DIR");
    if (!shared) _exit(2);
    const std::string dir = shared;
    znatest::writeFile(dir + "/root", znatest::systemRoot());
    znatest::writeFile(dir + "/starter", std::to_string(getpid()));
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(str(". " + dir + "/stub").get()));
    znaAdminExecuteOptionsSetReplaceParent(options.ptr(), PB_TRUE);
    znaAdminExecuteOptionsSetDaemonize(options.ptr(), PB_BOOL_FROM(daemonize));
    auto exec = pb::adopt(znaAdminExecuteTryCreate(options.get(), nullptr));
    _exit(exec ? 7 : 1);
}

/* One death test per case: the fresh program runs the test's body again up to its statement, so
   it takes the parent's directory from the environment instead of making one of its own. */
void runOnceItsStarterIsGone(bool daemonize)
{
    const char *inherited = getenv("ZN_ZNA_REPLACE_DIR");
    const std::string dir = inherited ? inherited : znatest::tempDirectory("zna_replace");
    if (!inherited) {
        // Sourced by the command's shell, which runs in the process that moved: $$ is the id it wrote.
        znatest::writeFile(dir + "/stub", "starter=$(cat " + dir + "/starter)\n"
                                          "if kill -0 \"$starter\" 2>/dev/null; then state=alive; else state=gone; fi\n"
                                          "echo \"$$ $state\" > " + dir + "/ran.new && mv " + dir + "/ran.new " +
                                          dir + "/ran\n");
        setenv("ZN_ZNA_REPLACE_DIR", dir.c_str(), 1);
    }
    EXPECT_EXIT(startAndLeave(daemonize), ::testing::ExitedWithCode(7), "");
    unsetenv("ZN_ZNA_REPLACE_DIR");
    ASSERT_TRUE(pbtest::waitFor([&] { return access((dir + "/ran").c_str(), F_OK) == 0; }, "the stub's run"));
    const std::string ran = znatest::readFile(dir + "/ran");
    const std::string pid = ran.substr(0, ran.find(' '));
    EXPECT_EQ(ran, pid + " gone\n");
    EXPECT_EQ(znatest::readFile(znatest::readFile(dir + "/root") + "/sys/fs/cgroup/cgroup.procs"), pid);
}

TEST(ZnaAdminExecuteReplaceParentTest, TheCommandRunsOnceItsStarterIsGone) { runOnceItsStarterIsGone(false); }

TEST(ZnaAdminExecuteReplaceParentTest, DaemonizedToo) { runOnceItsStarterIsGone(true); }

}  // namespace
}  // namespace zna_admin_execute_replace_parent_test
