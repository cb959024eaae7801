/* Commands started from many threads at once: none holds another's pipe (every descriptor is
   close-on-exec and a child keeps only 0-2), so each ends with its own process while a long one
   runs beside them; and a reader thread that signals interrupt over and over still reads every
   line and the status; and lines taken while the reader appends come each once, in order. */
#include <dirent.h>
#include <string.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/pb_test_support.h"
#include "support/pb_wait_test_support.h"
#include "zna_admin/execute/zna_admin_execute_line_queue_private.h"
#include "zna_admin/execute/zna_admin_execute_line_reader_private.h"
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

/* The taker moves what waits to its side in batches and gives finished blocks back while the
   reader appends: lines of bytes and of code points (every seventh has an é), some longer than a
   block, each come once and whole, in order. */
TEST(ZnaAdminExecuteConcurrencyTest, LinesTakenWhileTheReaderAppendsComeOnceInOrder)
{
    constexpr int kLines = 20000;
    const auto text = [](int i) {
        std::string line = std::to_string(i);
        if (i % 7 == 0) line += "\xc3\xa9";
        if (i % 1000 == 0) line += std::string(70000, 'x');
        return line;
    };
    auto queue = pb::adopt(znaAdmin___ExecuteLineQueueCreate());
    auto reader = pb::adopt(znaAdmin___ExecuteLineReaderCreate(PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF));
    std::atomic<bool> finished{false};
    std::thread appender([&] {
        for (int i = 0; i < kLines; i++) {
            const std::string bytes = text(i) + "\n";
            for (size_t at = 0; at < bytes.size();) {
                PB_INT room = 0;
                uint8_t *to = znaAdmin___ExecuteLineReaderRoom(reader.get(), queue.get(), &room);
                const size_t n = std::min(bytes.size() - at, (size_t)room);
                memcpy(to, bytes.data() + at, n);
                ASSERT_TRUE(znaAdmin___ExecuteLineReaderFeed(reader.get(), (PB_INT)n, queue.get()));
                at += n;
            }
        }
        znaAdmin___ExecuteLineReaderFinish(reader.get(), queue.get());
        finished = true;
    });
    int next = 0, wrong = 0;
    while (next < kLines) {
        const bool last = finished;  // read before the take: after it, nothing more arrives
        auto line = pb::adopt(znaAdmin___ExecuteLineQueueTake(queue.get()));
        if (!line) {
            if (last) break;
            std::this_thread::yield();
            continue;
        }
        wrong += pbtest::utf8(line.get()) != text(next);
        next++;
    }
    appender.join();
    EXPECT_EQ(next, kLines);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pb::adopt(znaAdmin___ExecuteLineQueueTake(queue.get())).get(), nullptr);
}

}  // namespace
}  // namespace zna_admin_execute_concurrency_test
