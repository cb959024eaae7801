/* The runtime started and stopped with every module of the product loaded, over and over, and in
   many processes that stop it and exit all at once: the stop ends every thread of the runtime with
   its thread-local clean-up, so no thread is still ending while the process exits. In each start,
   runtime threads whose objects go at once draw from libcrypto, whose per-thread state a key
   destructor frees as the thread ends. */
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/exec/pb_thread.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "support/pb_test_support.h"

namespace pb_runtime_cycle_test {

namespace {

constexpr int kWaitMs = 60000;

/* A tenth of the full counts (200 starts, 1,000 processes) by default, which take a quarter of an
   hour under the sanitizers on a busy machine; ZN_STRESS_FULL=1 runs them in full. */
bool full() { return pbtest::stressFull(); }
int cycleCount() { return full() ? 200 : 20; }
int togetherCount() { return full() ? 1000 : 100; }

using RandBytes = int (*)(unsigned char *, int);
RandBytes randBytes = nullptr;

void drawRandomBytes()
{
    unsigned char bytes[32];
    randBytes(bytes, sizeof bytes);
}

/* Starts the runtime with the modules and four threads that draw random bytes and whose objects
   go at once; false when a module does not load or libcrypto is not there. */
bool start(PB_INT flags, const char *modules)
{
    pbRuntimeStartup(flags, -1, nullptr, nullptr, nullptr, nullptr);
    if (!pbRuntimeTryLoadModulesCstr(modules, -1)) return false;
    void *crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
    randBytes = crypto ? (RandBytes)dlsym(crypto, "RAND_bytes") : nullptr;
    if (!randBytes) return false;
    for (int i = 0; i < 4; i++)
        pbThreadRelease(pbThreadTrySpawnCstr("TEST_RANDOM", PB_THREAD_PRIORITY_NORMAL, drawRandomBytes, nullptr));
    return true;
}

/* The processor time the processes used so far, in clock ticks. */
long long cpuTicks(const std::vector<pid_t> &pids)
{
    long long ticks = 0;
    for (pid_t pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t name = stat.rfind(')');
        if (name == std::string::npos) continue;
        std::istringstream fields(stat.substr(name + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 13 && fields >> field; i++) {
        }
        if (fields >> utime >> stime) ticks += utime + stime;
    }
    return ticks;
}

/* Reaps the children; the count of those that did not exit with 0. The wait fails once a minute
   passed in which none of them ended or used the processor: a hundred sanitized exits share two
   loaded cores for minutes and may all end together at the last, while a hung exit sleeps. */
int reapAsTheyEnd(std::vector<pid_t> left, int cycle)
{
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    const struct timespec second = {1, 0};
    auto lastProgress = std::chrono::steady_clock::now();
    long long ticks = cpuTicks(left);
    int failures = 0;
    while (!left.empty()) {
        // Looked for before each wait: a child that ended before the signal was blocked sent it to
        // nobody.
        const size_t before = left.size();
        for (auto it = left.begin(); it != left.end();) {
            int status = 0;
            const pid_t got = waitpid(*it, &status, WNOHANG);
            if (got == 0) {
                ++it;
                continue;
            }
            if (got != *it || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                fprintf(stderr, "child %d of cycle %d ended with status 0x%x\n", (int)*it, cycle, status);
                failures++;
            }
            it = left.erase(it);
        }
        if (left.empty()) break;
        const long long now = cpuTicks(left);
        if (left.size() < before || now != ticks) lastProgress = std::chrono::steady_clock::now();
        ticks = now;
        if (std::chrono::steady_clock::now() - lastProgress < std::chrono::milliseconds(kWaitMs)) {
            sigtimedwait(&chld, nullptr, &second);
            continue;
        }
        fprintf(stderr, "%zu children of cycle %d did not end, idle for a minute\n", left.size(), cycle);
        for (pid_t pid : left) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        failures += (int)left.size();
        left.clear();
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return failures;
}

/* Children of a program whose runtime is stopped, so each starts one of its own: count children
   start it with the modules, in batches of batch; the children of a batch wait until all of them
   are up, then stop the runtime and exit at once. 0 when every child exited with 0. Each module's
   state is made once per process (a stopped module leaves it unusable), hence a process per start. */
int cycles(int count, int batch, PB_INT flags, const char *modules)
{
    pbRuntimeShutdown();
    int failures = 0;
    for (int done = 0; done < count && !failures; done += batch) {
        const int n = batch < count - done ? batch : count - done;
        int up[2], gate[2];
        if (pipe2(up, O_CLOEXEC) != 0 || pipe2(gate, O_CLOEXEC) != 0) return 2;
        std::vector<pid_t> children;
        for (int i = 0; i < n; i++) {
            const pid_t pid = fork();
            if (pid < 0) break;
            if (pid == 0) {
                close(up[0]);
                close(gate[1]);
                const bool started = start(flags, modules);
                if (write(up[1], started ? "1" : "0", 1) != 1) _exit(3);
                char byte;
                (void)!read(gate[0], &byte, 1);  // the end of the file: the gate is open
                pbRuntimeShutdown();
                exit(started ? 0 : 4);
            }
            children.push_back(pid);
        }
        close(up[1]);
        close(gate[0]);
        if ((int)children.size() != n) {
            fprintf(stderr, "only %zu of %d children could be made\n", children.size(), n);
            failures++;
        }
        int upCount = 0;
        char bytes[64];
        struct pollfd p = {up[0], POLLIN, 0};
        while (upCount < (int)children.size() && poll(&p, 1, kWaitMs) == 1) {
            const ssize_t got = read(up[0], bytes, sizeof bytes);
            if (got <= 0) break;
            upCount += (int)got;
        }
        if (upCount < (int)children.size()) {
            fprintf(stderr, "only %d of %zu children came up within a minute\n", upCount, children.size());
            failures++;
        }
        close(gate[1]);
        failures += reapAsTheyEnd(children, done);
        close(up[0]);
    }
    return failures ? 1 : 0;
}

// With their dependencies, every module of the product.
constexpr char kEveryModule[] = "ins trio misc res iri";

TEST(RuntimeCycleTest, EveryModuleStartsAndStops)
{
    EXPECT_EXIT(_exit(cycles(2, 2, PB_RUNTIME_FLAG_SERVER, kEveryModule)), ::testing::ExitedWithCode(0), "");
}

TEST(RuntimeCycleStress, EveryModuleStartsAndStopsManyTimes)
{
    EXPECT_EXIT(_exit(cycles(cycleCount(), 4, PB_RUNTIME_FLAG_SERVER, kEveryModule)), ::testing::ExitedWithCode(0), "");
}

/* libcrypto's module alone: a thousand runtimes with every module are too many for the memory. */
TEST(RuntimeCycleStress, ProcessesStopAndExitTogether)
{
    EXPECT_EXIT(_exit(cycles(togetherCount(), togetherCount(), 0, "bn")), ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace pb_runtime_cycle_test
