/* The argument-vector form module commands use: the program under the system root, the
   environment it adds, its input (/dev/null, or a pipe closed after writing, for a stub reading
   to its end), its time limit (the group killed and reaped, -1) and its output cap. */
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_vector.h"
#include "support/pb_test_support.h"
#include "support/pb_wait_test_support.h"
#include "zna_admin/execute/zna_admin_execute_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_execute_argv_test {
namespace {

using znatest::str;

pb::Ref<pbVector> strings(const std::vector<std::string> &items)
{
    auto vec = pb::adopt(pbVectorCreate());
    for (const std::string &item : items) pbVectorAppendObj(vec.ptr(), pbStringObj(str(item).get()));
    return vec;
}

pb::Ref<znaAdminExecute> start(const std::vector<std::string> &argv, PB_INT flags = 0, PB_INT timeLimitMs = -1,
                               PB_INT outputCap = -1, const std::vector<std::string> &env = {})
{
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(str(argv[0]).get()));
    return pb::adopt(znaAdmin___ExecuteArgvTryCreate(options.get(), strings(argv).get(),
                                                     env.empty() ? nullptr : strings(env).get(), flags, timeLimitMs,
                                                     outputCap, nullptr));
}

/* A stub program under the system root. */
std::string stub(const std::string &name, const std::string &script)
{
    znatest::writeFile(znatest::systemRoot() + "/usr/local/sbin/" + name, "#!/bin/sh\n" + script, 0755);
    return "/usr/local/sbin/" + name;
}

/* Gone, or a zombie no one of ours waits for. */
bool processGone(const std::string &pidText)
{
    const std::string stat = znatest::readFile("/proc/" + pidText + "/stat");
    if (stat.empty()) return true;
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0;
}

TEST(ZnaAdminExecuteArgvTest, RunsTheProgramUnderTheRootWithoutAShell)
{
    const std::string program = stub("args", "printf '%s\\n' \"$0\" \"$@\"\n");
    const znatest::Outcome outcome = znatest::finish(start({program, "a b", "$HOME", "'*'"}).get());
    EXPECT_EQ(outcome.lines,
              (std::vector<std::string>{znatest::systemRoot() + program, "a b", "$HOME", "'*'"}));
    EXPECT_EQ(outcome.result, 0);
    EXPECT_FALSE(start({"relative/program"}));
    EXPECT_FALSE(start({"/usr/local/sbin/missing"}));
}

TEST(ZnaAdminExecuteArgvTest, AddsToTheEnvironment)
{
    const std::string program = stub("env", "echo \"$ZNA_ADDED|$PATH\"\n");
    EXPECT_EQ(znatest::finish(start({program}, 0, -1, -1, {"ZNA_ADDED=1", "PATH=/nowhere"}).get()).lines,
              std::vector<std::string>{"1|/nowhere"});
}

TEST(ZnaAdminExecuteArgvTest, InputIsDevNullOrAPipeClosedAfterWriting)
{
    const std::string program = stub("cat", "exec cat\n");
    const znatest::Outcome none = znatest::finish(start({program}).get());
    EXPECT_TRUE(none.lines.empty());
    EXPECT_EQ(none.result, 0);

    auto exec = start({program}, ZNA_ADMIN___EXECUTE_FLAG_INPUT_PIPE);
    ASSERT_TRUE(exec);
    EXPECT_TRUE(znaAdminExecuteInput(exec.get(), str("first").get(), PB_TRUE));
    EXPECT_TRUE(znaAdminExecuteInput(exec.get(), str("second").get(), PB_TRUE));
    znaAdmin___ExecuteInputClose(exec.get());
    EXPECT_FALSE(znaAdminExecuteInput(exec.get(), str("late").get(), PB_TRUE));
    const znatest::Outcome piped = znatest::finish(exec.get());
    EXPECT_EQ(piped.lines, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(piped.result, 0);
}

TEST(ZnaAdminExecuteArgvTest, TimeLimitKillsTheGroup)
{
    const std::string dir = znatest::tempDirectory("zna_time_limit");
    const std::string program =
        stub("slow", "sleep 60 & echo $! > " + dir + "/bg\necho $$ > " + dir + "/pid\nexec sleep 60\n");
    auto exec = start({program}, 0, 1000);
    ASSERT_TRUE(exec);
    const znatest::Outcome outcome = znatest::finish(exec.get());
    EXPECT_EQ(outcome.result, -1);
    EXPECT_TRUE(znaAdmin___ExecuteTimedOut(exec.get()));
    for (const char *name : {"pid", "bg"}) {
        std::string pid = znatest::readFile(dir + "/" + name);
        pid.erase(pid.find_last_not_of("\n") + 1);
        ASSERT_FALSE(pid.empty()) << name;
        EXPECT_TRUE(pbtest::waitFor([&] { return processGone(pid); }, std::string(name) + " gone"));
    }
    // A quick command under a limit ends as usual.
    const znatest::Outcome quick = znatest::finish(start({stub("quick", "exit 4\n")}, 0, 600000).get());
    EXPECT_EQ(quick.result, 4);
}

TEST(ZnaAdminExecuteArgvTest, OutputBeyondTheCapIsDropped)
{
    const std::string program = stub("much", "head -c 100000 /dev/zero | tr '\\000' a | fold -w 10\n");
    auto exec = start({program}, 0, -1, 1000);
    ASSERT_TRUE(exec);
    const znatest::Outcome outcome = znatest::finish(exec.get());
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(znaAdmin___ExecuteOutputTruncated(exec.get()));
    size_t bytes = 0;
    for (const std::string &line : outcome.lines) bytes += line.size() + 1;
    EXPECT_EQ(outcome.lines.size(), 91u);
    EXPECT_EQ(bytes, 1001u);  // 90 lines of 10 and their newlines, then 10 bytes without one
    auto whole = start({program});
    EXPECT_EQ(znatest::finish(whole.get()).lines.size(), 10000u);
    EXPECT_FALSE(znaAdmin___ExecuteOutputTruncated(whole.get()));
}

/* strace shows one execve per argument-vector command, of the program itself: no shell. */
TEST(ZnaAdminExecuteArgvTest, DISABLED_StartsUnderStrace)
{
    // A real program, so that exactly one execve follows the start.
    std::filesystem::create_directories(znatest::systemRoot() + "/usr/local/sbin");
    std::filesystem::create_symlink("/bin/true", znatest::systemRoot() + "/usr/local/sbin/noshell");
    const znatest::Outcome outcome = znatest::finish(start({"/usr/local/sbin/noshell"}).get());
    EXPECT_EQ(outcome.result, 0);
}

TEST(ZnaAdminExecuteArgvTest, NoShellUnderStrace)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << pbtest::missingDependency("strace") << "strace is not installed";
    const std::string dir = znatest::tempDirectory("zna_strace");
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-e", "trace=execve", "-o", dir + "/log"};
    for (const std::string &arg :
         pbtest::selfTestArgs("ZnaAdminExecuteArgvTest.DISABLED_StartsUnderStrace",
                              {"ZN_SOURCE_DIR=" + std::string(getenv("ZN_SOURCE_DIR") ? getenv("ZN_SOURCE_DIR") : ".")}))
        argv.push_back(arg);
    std::string out;
    const int rc = pbtest::runArgv(argv, &out);
    if (out.find("PTRACE_TRACEME") != std::string::npos || out.find("Operation not permitted") != std::string::npos)
        GTEST_SKIP() << "ptrace is denied here";
    ASSERT_EQ(rc, 0) << out;
    const std::string log = znatest::readFile(dir + "/log");
    EXPECT_NE(log.find("/usr/local/sbin/noshell\""), std::string::npos) << log;
    EXPECT_EQ(log.find("/bin/sh"), std::string::npos) << log;
}

}  // namespace
}  // namespace zna_admin_execute_argv_test
