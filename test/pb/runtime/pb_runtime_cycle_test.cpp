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

/* Whether fd reaches its end (every child holding its other end exited) within a minute. */
bool endWithin(int fd)
{
    char bytes[64];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        struct pollfd p = {fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, (int)left.count()) != 1) return false;
        const ssize_t n = read(fd, bytes, sizeof bytes);
        if (n == 0) return true;
        if (n < 0) return false;
    }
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
        int up[2], gate[2], ended[2];
        if (pipe2(up, O_CLOEXEC) != 0 || pipe2(gate, O_CLOEXEC) != 0 || pipe2(ended, O_CLOEXEC) != 0) return 2;
        std::vector<pid_t> children;
        for (int i = 0; i < n; i++) {
            const pid_t pid = fork();
            if (pid < 0) break;
            if (pid == 0) {
                close(up[0]);
                close(gate[1]);
                close(ended[0]);
                const bool started = start(flags, modules);
                if (write(up[1], started ? "1" : "0", 1) != 1) _exit(3);
                char byte;
                (void)!read(gate[0], &byte, 1);  // the end of the file: the gate is open
                pbRuntimeShutdown();
                exit(started ? 0 : 4);  // ended[1] closes with the process
            }
            children.push_back(pid);
        }
        close(up[1]);
        close(gate[0]);
        close(ended[1]);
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
        if (!endWithin(ended[0])) {
            fprintf(stderr, "the children did not all end within a minute of the gate\n");
            failures++;
            for (pid_t pid : children) kill(pid, SIGKILL);
        }
        for (pid_t pid : children) {
            int status = 0;
            if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                fprintf(stderr, "child %d of cycle %d ended with status 0x%x\n", (int)pid, done, status);
                failures++;
            }
        }
        close(up[0]);
        close(ended[0]);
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
