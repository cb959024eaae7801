/* A peer program of the ins tests with its output in a file. */
#include "ins/support/ins_child_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"

namespace instest {

namespace {

using Clock = std::chrono::steady_clock;

// Runs a program with its output going to a file, which the reading methods load afresh at each
// look, polling until a deadline. line() and rest() share taken_, the offset of the first byte not
// yet handed out, while output(), waitOutput() and port() leave it alone. pid_ holds the state: -1
// when the start failed, above 0 until the child is reaped, 0 afterwards with the result in
// status_. ended() makes that last step, and line(), wait(), rest() and stop() all go through it.
long msLeft(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

}  // namespace

Child::Child(const std::vector<std::string> &argv, const ChildIo &io) : outPath_(io.output)
{
    if (outPath_.empty()) {
        static std::mutex counterLock;
        static int counter = 0;
        // Keeps two children made at the same time from taking the same number and so the same
        // file.
        std::lock_guard<std::mutex> guard(counterLock);
        static const std::string dir = crytest::tempDir("ins-child");
        outPath_ = dir + "/out" + std::to_string(counter++);
    }
    const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in[2] = {-1, -1};
    // The pipe is close-on-exec at both ends: a child that inherited the write end would never see
    // the end of its own input. The dup2 actions below clear the flag on the child's descriptors 0
    // to 2 only.
    if (out < 0 || (io.input.empty() && pipe2(in, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "child input or output: " << outPath_;
        if (out >= 0) close(out);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (io.input.empty())
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, io.input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    if (io.errorsToo) posix_spawn_file_actions_adddup2(&actions, out, 2);
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    // Signals as a shell would give them: a test program started in the background of a script
    // ignores SIGINT, which the child would inherit (dumpcap then never stops on it).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Blocked signals pass through exec as ignored ones do, so the mask is emptied as well.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawnp returns an error number and may leave the pid unspecified, hence the reset to
    // -1.
    if (posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    if (in[0] >= 0) close(in[0]);
    // Still -1 when the input is a file, which makes closeInput() do nothing.
    input_ = in[1];
    EXPECT_GT(pid_, 0) << argv[0];
}

Child::~Child()
{
    closeInput();
    // A result of -1 here means that the child outlived the five seconds. SIGKILL cannot be caught
    // or ignored, so the wait after it needs no limit, and it leaves no zombie.
    if (pid_ > 0 && stop(SIGTERM, 5000) == -1) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void Child::write(const std::string &text)
{
    EXPECT_EQ(::write(input_, text.data(), text.size()), (ssize_t)text.size());
}

void Child::closeInput()
{
    if (input_ >= 0) close(input_);
    // Keeps a second call, such as the destructor's, from closing a descriptor that has been given
    // to something else since.
    input_ = -1;
}

// Reaps the child without blocking. The kernel hands out the status once, so it is kept for later
// wait() calls, and pid_ becomes 0 so that stop() cannot signal a process that got the same
// number. An exit with 3 gives 3, an end by SIGTERM (15) gives 143.
bool Child::ended()
{
    int status;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return pid_ <= 0;
}

std::string Child::output() const { return crytest::readFile(outPath_); }

bool Child::waitOutput(const std::string &part, int ms) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (output().find(part) == std::string::npos) {
        if (msLeft(deadline) <= 0) return false;
        usleep(10000);
    }
    return true;
}

PB_INT Child::port(int ms) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    do {
        const std::string text = output();
        for (const char *mark : {"ACCEPT ", "PORT "}) {
            const size_t at = text.find(mark);
            if (at == std::string::npos) continue;
            const size_t end = text.find('\n', at);
            // Without its newline the line may be half written: "PORT 50" could still become "PORT
            // 5000".
            if (end == std::string::npos) continue;
            const std::string line = text.substr(at, end - at);
            return atoi(line.substr(line.rfind(mark[0] == 'A' ? ':' : ' ') + 1).c_str());
        }
        usleep(10000);
    } while (msLeft(deadline) > 0);
    ADD_FAILURE() << "no port in: " << output();
    return 0;
}

std::string Child::line(int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Whether it ended is asked before reading, so that nothing it wrote last is missed.
        const bool over = ended();
        const std::string text = output();
        const size_t nl = text.find('\n', taken_);
        if (nl != std::string::npos || over) {
            // At its end: a last line without its newline (s_client -quiet writes bytes as they came).
            const size_t end = nl != std::string::npos ? nl : text.size();
            std::string line = text.size() > taken_ ? text.substr(taken_, end - taken_) : std::string();
            // With "ab\ncd" in the file the first call returns "ab" and moves taken_ to 3; once
            // the child ended the next returns "cd" and moves it to 5, and further calls return
            // "".
            taken_ = nl != std::string::npos ? nl + 1 : text.size();
            return line;
        }
        if (msLeft(deadline) <= 0) return "";
        usleep(5000);
    }
}

std::string Child::rest(int ms)
{
    // The result is not looked at: when the child still runs after ms, what it wrote so far is
    // returned and a later call gets the remainder.
    wait(ms);
    const std::string text = output();
    std::string rest = text.size() > taken_ ? text.substr(taken_) : std::string();
    taken_ = text.size();
    return rest;
}

int Child::wait(int ms)
{
    // Only a child that never started leaves here; for one already reaped the loop ends at once
    // and the kept status is returned again.
    if (pid_ < 0) return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!ended()) {
        if (msLeft(deadline) <= 0) return -1;
        usleep(5000);
    }
    return status_;
}

int Child::stop(int sig, int ms)
{
    if (pid_ > 0) kill(pid_, sig);
    return wait(ms);
}

}  // namespace instest
