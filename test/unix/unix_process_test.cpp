/* Child processes with real programs by absolute path and argument vector: exit codes, pipes, the
   environment given, kills, unusable paths, many children ending at once, the descriptors a program
   inherits, SIGPIPE's action and mask in the program, and the two blocking forms. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_environment.h"
#include "pb/io/pb_path_flags.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "unix/process/unix_process_child.h"
#include "unix/process/unix_process_child_private.h"
#include "unix/socket/unix_socket_listener.h"
#include "unix_test_support.h"

namespace unix_process_test {
namespace {

const char *const kPython = "/usr/bin/python3";

pb::Ref<pbVector> strings(const std::vector<std::string> &items)
{
    auto vec = pb::adopt(pbVectorCreate());
    for (const auto &item : items) pbVectorAppendStringCstr(vec.ptr(), item.c_str(), -1);
    return vec;
}

pb::Ref<pbEnvironment> environment(const std::vector<std::pair<std::string, std::string>> &vars = {})
{
    auto env = pb::adopt(pbEnvironmentCreate());
    for (const auto &[name, value] : vars)
        pbEnvironmentSetVariableCstr(env.ptr(), name.c_str(), -1, pb::adopt(pbStringCreateFromCstr(value.c_str(), -1)).get());
    return env;
}

pb::Ref<unixProcessChild> start(const std::string &program, const std::vector<std::string> &args,
                                pbEnvironment *env = nullptr, PB_INT flags = 0)
{
    auto given = env ? pb::retain(env) : environment();
    return pb::adopt(unixProcessChildTryCreate(unixtest::path(program).get(), strings(args).get(), given.get(), flags));
}

bool ended(unixProcessChild *child)
{
    return unixtest::waitFor([&] { return unixProcessChildEnd(child); });
}

// The pid of this process's child whose command line holds the argument.
// A file of /proc whole, or "" once its process has gone (a read then fails with ESRCH, which
// std::ifstream would throw).
std::string procFile(const std::string &path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
    close(fd);
    return n < 0 ? std::string() : text;
}

pid_t childWithArgument(const std::string &argument)
{
    DIR *proc = opendir("/proc");
    pid_t found = -1;
    while (struct dirent *entry = readdir(proc)) {
        const pid_t pid = atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string text = procFile("/proc/" + std::string(entry->d_name) + "/stat");
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid != getpid()) continue;
        const std::string args = procFile("/proc/" + std::string(entry->d_name) + "/cmdline");
        if (args.find(argument) != std::string::npos) found = pid;
    }
    closedir(proc);
    return found;
}

TEST(UnixProcessFlags, NamesAndNormalize)
{
    EXPECT_EQ(unixProcessFlagsNormalize(0xFF), UNIX_PROCESS_FLAG_PATH);
    EXPECT_EQ(pbtest::textOf(unixProcessFlagsToString(3)), "UNIX_PROCESS_FLAG_PATH");
    EXPECT_EQ(unixProcessFlagsFromString(pb::adopt(pbStringCreateFromCstr("UNIX_PROCESS_FLAG_PATH|X", -1)).get()),
              UNIX_PROCESS_FLAG_PATH);
}

TEST(UnixProcessChild, ExitCodesOfRealPrograms)
{
    const struct {
        const char *program;
        std::vector<std::string> args;
        PB_INT flags;
        PB_INT exitCode;
    } kCases[] = {
        {"/bin/true", {}, 0, 0},
        {"/bin/false", {}, 0, 1},
        {kPython, {"-c", "import sys; sys.exit(3)"}, 0, 3},
        {"/nonexistent/program", {}, 0, 1},          // cannot run: the child ends with 1
        {"true", {}, UNIX_PROCESS_FLAG_PATH, 0},     // found along the search path
        {"true", {}, 0, 1},                          // relative to the current directory: missing
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.program);
        auto child = start(c.program, c.args, nullptr, c.flags);
        ASSERT_TRUE(child);
        EXPECT_EQ(unixProcessChildFlags(child.get()), c.flags);
        ASSERT_TRUE(ended(child.get()));
        EXPECT_EQ(unixProcessChildExitCode(child.get()), c.exitCode);
    }
}

TEST(UnixProcessChild, KeepsWhatItWasGiven)
{
    auto env = environment({{"A", "1"}});
    auto child = start("/bin/true", {"x", "y"}, env.get());
    ASSERT_TRUE(child);
    EXPECT_EQ(pbVectorLength(pb::adopt(unixProcessChildArguments(child.get())).get()), 2);
    EXPECT_EQ(pb::adopt(unixProcessChildEnvironment(child.get())).get(), env.get());
    ASSERT_TRUE(ended(child.get()));
}

TEST(UnixProcessChild, CatEchoesThroughItsPipes)
{
    auto child = start("/bin/cat", {});
    ASSERT_TRUE(child);
    auto in = pb::adopt(unix___ProcessChildUnlatchStdin(child.get()));
    auto out = pb::adopt(unix___ProcessChildUnlatchStdout(child.get()));
    ASSERT_TRUE(in && out);
    EXPECT_FALSE(unix___ProcessChildUnlatchStdout(child.get()));  // handed out once
    EXPECT_EQ(unixFileFlags(out.get()), UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_READ);
    EXPECT_EQ(unixFileFlags(in.get()), UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_WRITE);
    PB_INT written = 0;
    ASSERT_TRUE(unixFileWriteBytes(in.get(), "hello\n", 6, &written, nullptr));
    EXPECT_EQ(written, 6);
    ASSERT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(out.get()); }));
    std::string data;
    EXPECT_TRUE(unixtest::readFileUntil(out.get(), &data, [](const std::string &d) { return d == "hello\n"; }));
    in.reset();  // end of cat's input
    ASSERT_TRUE(ended(child.get()));
    EXPECT_EQ(unixProcessChildExitCode(child.get()), 0);
    EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollHup(out.get()); }));
}

TEST(UnixProcessChild, EnvPrintsTheEnvironmentGiven)
{
    auto child = start("/usr/bin/env", {}, environment({{"A", "1"}, {"B", "two words"}}).get());
    ASSERT_TRUE(child);
    auto out = pb::adopt(unix___ProcessChildUnlatchStdout(child.get()));
    std::string data;
    ASSERT_TRUE(ended(child.get()));
    EXPECT_TRUE(unixtest::readFileUntil(out.get(), &data, [](const std::string &d) { return d.size() >= 16; }));
    EXPECT_EQ(data, "A=1\nB=two words\n");
}

TEST(UnixProcessChild, KilledChildEndsWithOne)
{
    auto child = start("/bin/sleep", {"60.0417"});
    ASSERT_TRUE(child);
    pid_t pid = -1;
    ASSERT_TRUE(unixtest::waitFor([&] { return (pid = childWithArgument("60.0417")) > 0; }));
    // Until its end the code is 1 as well; a kill leaves it there.
    EXPECT_EQ(unixProcessChildExitCode(child.get()), 1);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(ended(child.get()));
    EXPECT_EQ(unixProcessChildExitCode(child.get()), 1);
}

TEST(UnixProcessChild, EndWakesASignalable)
{
    auto child = start("/bin/true", {});
    auto signal = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
    unixProcessChildEndAddSignalable(child.get(), signalable.get());
    EXPECT_TRUE(pbSignalWaitTimed(signal.get(), 5000));
    EXPECT_TRUE(unixProcessChildEnd(child.get()));
    unixProcessChildEndDelSignalable(child.get(), signalable.get());
}

TEST(UnixProcessChild, UnusablePathsAreRefused)
{
    for (const char *text : {"/bin/", "/usr/bin/"}) {
        SCOPED_TRACE(text);
        auto dir = unixtest::path(text);
        ASSERT_TRUE(pbPathFlags(dir.get()) & PB_PATH_FLAG_DIRECTORY);
        auto args = strings({});
        auto env = environment();
        EXPECT_FALSE(pb::adopt(unixProcessChildTryCreate(dir.get(), args.get(), env.get(), 0)));
        int error = -1;
        EXPECT_FALSE(unixProcessExec(dir.get(), args.get(), env.get(), 0, &error));
        EXPECT_EQ(error, 0);
        error = -1;
        PB_INT exitCode = -1;
        EXPECT_FALSE(unixProcessForkExecWait(dir.get(), args.get(), env.get(), 0, &error, &exitCode));
        EXPECT_EQ(error, 0);
        EXPECT_EQ(exitCode, 1);
    }
}

// Each cat waits for the end of its input; closing all inputs in one loop ends them together.
TEST(UnixProcessChild, ManyChildrenEndingAtOnceAllEnd)
{
    // 200 take about five seconds under the sanitizers (a fork of this process is slow there).
    constexpr int kChildren = 200;
    std::vector<pb::Ref<unixProcessChild>> children;
    std::vector<pb::Ref<unixFile>> inputs;
    for (int i = 0; i < kChildren; i++) {
        children.push_back(start("/bin/cat", {}));
        ASSERT_TRUE(children.back());
        inputs.push_back(pb::adopt(unix___ProcessChildUnlatchStdin(children.back().get())));
        pb::adopt(unix___ProcessChildUnlatchStdout(children.back().get()));
        pb::adopt(unix___ProcessChildUnlatchStderr(children.back().get()));
    }
    for (auto &child : children) EXPECT_FALSE(unixProcessChildEnd(child.get()));
    inputs.clear();
    for (auto &child : children) {
        ASSERT_TRUE(ended(child.get()));
        EXPECT_EQ(unixProcessChildExitCode(child.get()), 0);
    }
}

// Every descriptor of this process is close-on-exec or closed in the child before exec.
TEST(UnixProcessChild, ProgramSeesOnlyItsStandardDescriptors)
{
    auto socketPath = unixtest::path(::testing::TempDir() + "/fd-listener");
    auto listener = pb::adopt(unixSocketListenerTryCreate(socketPath.get(), nullptr));
    ASSERT_TRUE(listener);
    auto socket = pb::adopt(unixSocketTryCreate(socketPath.get(), nullptr));
    ASSERT_TRUE(socket);
    pb::Ref<unixSocketProposal> proposal;
    ASSERT_TRUE(unixtest::waitFor([&] { return (proposal = pb::adopt(unixSocketListenerListen(listener.get()))).get(); }));
    auto cat = start("/bin/cat", {});
    int plain[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, plain), 0);  // not close-on-exec: closed in the child

    const std::string script = "import os, sys; sys.exit(len(os.listdir('/proc/self/fd')))";
    int error = -1;
    PB_INT exitCode = -1;
    auto env = environment();
    ASSERT_TRUE(unixProcessForkExecWait(unixtest::path(kPython).get(), strings({"-c", script}).get(), env.get(), 0,
                                        &error, &exitCode));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(exitCode, 4);  // 0, 1, 2 and the listing's own
    close(plain[0]);
    close(plain[1]);
    cat.reset();  // its stdin closes with the child object
}

TEST(UnixProcessChild, DISABLED_StdinReadWithDescriptorZeroClosed)
{
    close(STDIN_FILENO);
    auto child = start("/bin/cat", {});
    ASSERT_TRUE(child);
    auto in = pb::adopt(unix___ProcessChildUnlatchStdin(child.get()));
    auto out = pb::adopt(unix___ProcessChildUnlatchStdout(child.get()));
    PB_INT written = 0;
    ASSERT_TRUE(unixFileWriteBytes(in.get(), "zero", 4, &written, nullptr));
    in.reset();
    std::string data;
    EXPECT_TRUE(unixtest::readFileUntil(out.get(), &data, [](const std::string &d) { return d == "zero"; }));
    ASSERT_TRUE(ended(child.get()));
    EXPECT_EQ(unixProcessChildExitCode(child.get()), 0);
}

TEST(UnixProcessChild, StdinPipeWorksWhileDescriptorZeroIsClosed)
{
    auto run = unixtest::startChild("UnixProcessChild.DISABLED_StdinReadWithDescriptorZeroClosed");
    std::string output;
    const int status = unixtest::finishChild(run, &output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}

TEST(UnixProcessChild, WriteToEndedChildFailsWithEpipe)
{
    auto child = start("/bin/true", {});
    auto in = pb::adopt(unix___ProcessChildUnlatchStdin(child.get()));
    ASSERT_TRUE(ended(child.get()));
    PB_INT written = -1;
    int error = 0;
    EXPECT_FALSE(unixFileWriteBytes(in.get(), "x", 1, &written, &error));
    EXPECT_EQ(error, EPIPE);
}

// The parent ignores SIGPIPE; the program gets the default action back and an empty mask.
TEST(UnixProcessChild, ProgramHasDefaultSigpipeAndNoMask)
{
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &old), 0);
    auto child = start("/bin/cat", {"/proc/self/status"});
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &old, nullptr), 0);
    auto out = pb::adopt(unix___ProcessChildUnlatchStdout(child.get()));
    std::string data;
    EXPECT_TRUE(unixtest::readFileUntil(out.get(), &data, [](const std::string &d) { return d.find("SigCgt") != std::string::npos; }));
    auto field = [&](const std::string &name) {
        const size_t at = data.find(name + ":\t");
        return at == std::string::npos ? 0ull : std::stoull(data.substr(at + name.size() + 2, 16), nullptr, 16);
    };
    EXPECT_EQ(field("SigIgn") & (1ull << (SIGPIPE - 1)), 0u);
    EXPECT_EQ(field("SigBlk"), 0u);
    ASSERT_TRUE(ended(child.get()));
}

TEST(UnixProcessForkExecWait, ExitCodes)
{
    const struct {
        std::vector<std::string> args;
        PB_INT exitCode;
    } kCases[] = {
        {{"-c", "import sys; sys.exit(0)"}, 0},
        {{"-c", "import sys; sys.exit(3)"}, 3},
        {{"-c", "import os, signal; os.kill(os.getpid(), signal.SIGKILL)"}, 1},  // killed
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.args[1]);
        int error = -1;
        PB_INT exitCode = -1;
        auto env = environment();
        EXPECT_TRUE(unixProcessForkExecWait(unixtest::path(kPython).get(), strings(c.args).get(), env.get(), 0, &error,
                                            &exitCode));
        EXPECT_EQ(error, 0);
        EXPECT_EQ(exitCode, c.exitCode);
    }
    int error = -1;
    PB_INT exitCode = -1;
    EXPECT_TRUE(unixProcessForkExecWait(unixtest::path("/nonexistent/program").get(), strings({}).get(),
                                        environment().get(), 0, &error, &exitCode));
    EXPECT_EQ(exitCode, 1);
}

TEST(UnixProcessExec, FailureGivesTheErrno)
{
    int error = 0;
    EXPECT_FALSE(unixProcessExec(unixtest::path("/nonexistent/program").get(), strings({}).get(), environment().get(),
                                 0, &error));
    EXPECT_EQ(error, ENOENT);
}

TEST(UnixProcessChildDeathTest, MisuseAborts)
{
    // Argument checks, each before a pipe or a process is made: a fork of this program serves them.
    const std::string kFile = "source/unix/process/unix_process_program";
    auto program = unixtest::path("/bin/true");
    auto args = strings({});
    auto env = environment();
    auto mixed = strings({"a"});
    pbVectorAppendObj(mixed.ptr(), pbPathObj(program.get()));
    const struct {
        std::function<void()> call;
        std::string expression;
    } kCases[] = {
        {[&] { unixProcessChildTryCreate(nullptr, args.get(), env.get(), 0); }, "executable"},
        {[&] { unixProcessChildTryCreate(program.get(), mixed.get(), env.get(), 0); },
         "pbVectorContainsOnly( arguments, pbStringSort() )"},
        {[&] { unixProcessForkExecWait(program.get(), args.get(), nullptr, 0, nullptr, nullptr); }, "environment"},
        {[&] { unixProcessExec(program.get(), nullptr, env.get(), 0, nullptr); }, "arguments"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_DEATH(c.call(), pbtest::abortReport(kFile, c.expression));
    }
}

}  // namespace
}  // namespace unix_process_test
