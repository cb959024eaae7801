/* Commands started from many threads at once: none holds another's pipe (every descriptor is
   close-on-exec and a child keeps only 0-2), so each ends with its own process while a long one
   runs beside them; and a reader thread that signals interrupt over and over still reads every
   line and the status. */
#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/pb_test_support.h"
#include "support/pb_wait_test_support.h"
#include "zna_admin/execute/zna_admin_execute.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_execute_concurrency_test {
namespace {

using znatest::str;

pb::Ref<znaAdminExecute> startShell(const std::string &command)
{
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(str(command).get()));
    return pb::adopt(znaAdminExecuteTryCreate(options.get(), nullptr));
}

/* The long command waits on its input rather than a clock: every short one must end while it
   still runs, which orders the two without a deadline; the test then lets it go. */
TEST(ZnaAdminExecuteConcurrencyTest, FiftyCommandsFromEightThreadsEndBesideALongOne)
{
    auto sleeper = startShell("read line; echo woke $line");
    ASSERT_TRUE(sleeper);
    constexpr int kThreads = 8, kCommands = 50;
    std::atomic<int> next{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            for (int i; (i = next++) < kCommands;) {
                auto exec = startShell("ls /proc/self/fd; exit " + std::to_string(i % 7));
                if (!exec) {
                    failures++;
                    continue;
                }
                const znatest::Outcome outcome = znatest::finish(exec.get());
                // ls lists 0-2 and the directory it reads, nothing else of this process.
                if (outcome.result != i % 7 || outcome.lines != std::vector<std::string>{"0", "1", "2", "3"})
                    failures++;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(znaAdminExecuteEnd(sleeper.get()));
    EXPECT_TRUE(znaAdminExecuteInput(sleeper.get(), str("now").get(), PB_TRUE));
    const znatest::Outcome woke = znatest::finish(sleeper.get());
    EXPECT_EQ(woke.lines, std::vector<std::string>{"woke now"});
    EXPECT_EQ(woke.result, 0);
}

std::atomic<int> interruptions{0};

void countInterruption(int) { interruptions++; }

/* The reader threads of this process, by their name. */
std::vector<pid_t> readerThreads()
{
    std::vector<pid_t> tids;
    DIR *dir = opendir("/proc/self/task");
    if (!dir) return tids;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string comm = znatest::readFile(std::string("/proc/self/task/") + entry->d_name + "/comm");
        if (comm.rfind("ZNA_ADMIN_EXEC", 0) == 0) tids.push_back((pid_t)std::stoi(entry->d_name));
    }
    closedir(dir);
    return tids;
}

TEST(ZnaAdminExecuteStressTest, SignalsAtTheReaderThreadLoseNothing)
{
    struct sigaction action = {}, previous = {};
    action.sa_handler = countInterruption;  // no SA_RESTART: reads and waits see EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
    auto exec = startShell("i=0; while [ $i -lt 40 ]; do echo line$i; sleep 0.02; i=$((i+1)); done; exit 5");
    ASSERT_TRUE(exec);
    int sent = 0;
    while (sent < 1000 && !znaAdminExecuteEnd(exec.get())) {
        for (pid_t tid : readerThreads())
            if (syscall(SYS_tgkill, getpid(), tid, SIGUSR2) == 0) sent++;
        usleep(500);
    }
    const znatest::Outcome outcome = znatest::finish(exec.get());
    // A signal still pending at a thread that blocks it would meet the default action (the end of
    // the process) once the old action is back: ignoring the signal first discards it.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGUSR2, &ignore, nullptr);
    sigaction(SIGUSR2, &previous, nullptr);
    EXPECT_GT(sent, 0);
    ASSERT_EQ(outcome.lines.size(), 40u);
    for (size_t i = 0; i < outcome.lines.size(); i++) EXPECT_EQ(outcome.lines[i], "line" + std::to_string(i));
    EXPECT_EQ(outcome.result, 5);
}

}  // namespace
}  // namespace zna_admin_execute_concurrency_test
