/* A command run through the administration spawner to its end, with its output taken as lines,
   beside the raw calls that do the least the same: posix_spawn with a pipe, read to the end,
   waitpid. /bin/true measures the start and reaping; 100 MB of 100-byte lines the reader thread
   and line splitting (goals: 0.75 and 0.5 of the raw pair at least). Wall time of both, as the
   work is spread over the spawner's reader thread and the child. */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench_peer.h"

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/execute/zna_admin_execute.h"
#include "zna_admin/execute/zna_admin_execute_private.h"

extern char **environ;

namespace {

constexpr long kBigBytes = 100L * 1000 * 1000;

pb::Ref<pbString> text(const std::string &s) { return pb::adopt(pbStringCreateFromCstr(s.c_str(), -1)); }

/* A file of kBigBytes in lines of 99 letters and LF, made once. */
const std::string &bigFile()
{
    static const std::string path = [] {
        const std::string p = "/tmp/zentrelad-bench-zna-lines";
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        const std::string line = std::string(99, 'x') + "\n";
        for (long n = 0; n < kBigBytes; n += (long)line.size()) out << line;
        return p;
    }();
    return path;
}

std::vector<std::string> argvOf(int which)
{
    if (which == 0) return {"/bin/true"};
    return {"/bin/cat", bigFile()};
}

/* Ours: the argument-vector form, waited for, every line taken; the lines counted. The taker
   sleeps until a line waits or the command ends, as a caller following the output does. */
long runOurs(const std::vector<std::string> &argv)
{
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(text(argv[0]).get()));
    auto vec = pb::adopt(pbVectorCreate());
    for (const std::string &a : argv) pbVectorAppendObj(vec.ptr(), pbStringObj(text(a).get()));
    auto exec = pb::adopt(znaAdmin___ExecuteArgvTryCreate(options.get(), vec.get(), nullptr, 0, -1, -1, nullptr));
    if (!exec) return -1;
    auto end = pb::adopt(pbSignalCreate());
    auto endSignalable = pb::adopt(pbSignalableCreateWithSignal(end.get()));
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto wake = pb::adopt(pbSignalableCreateWithBarrier(barrier.get()));
    auto alertable = pb::adopt(pbAlertableCreateWithBarrier(barrier.get()));
    znaAdminExecuteEndAddSignalable(exec.get(), endSignalable.get());
    znaAdminExecuteEndAddSignalable(exec.get(), wake.get());
    long lines = 0;
    // An alertable fires once: it is added again for every wait, with the barrier blocked
    // before the queue is emptied, so a line queued after the last take unblocks it. Every line
    // is queued before the end is asserted.
    for (;;) {
        pbBarrierBlock(barrier.get());
        znaAdminExecuteOutputAddAlertable(exec.get(), alertable.get());
        const bool ended = pbSignalAsserted(end.get());
        while (auto line = pb::adopt(znaAdminExecuteOutput(exec.get()))) lines++;
        if (!ended) pbBarrierPass(barrier.get());
        znaAdminExecuteOutputDelAlertable(exec.get(), alertable.get());
        if (ended) break;
    }
    znaAdminExecuteEndDelSignalable(exec.get(), wake.get());
    znaAdminExecuteEndDelSignalable(exec.get(), endSignalable.get());
    return znaAdminExecuteEndResult(exec.get()) == 0 ? lines : -1;
}

/* The raw pair: posix_spawn, read to the end in 64 KiB blocks, waitpid; the LFs counted. */
long runRaw(const std::vector<std::string> &argv)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    long lines = 0;
    static char buf[1 << 16];
    for (ssize_t n; started == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;)
        for (ssize_t i = 0; i < n; i++) lines += buf[i] == '\n';
    close(fds[0]);
    int status = 0;
    if (started == 0) waitpid(pid, &status, 0);
    return started == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? lines : -1;
}

template <long (*Run)(const std::vector<std::string> &)>
void runTimed(benchmark::State &state)
{
    const std::vector<std::string> argv = argvOf((int)state.range(0));
    const long want = state.range(0) == 0 ? 0 : kBigBytes / 100;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const long lines = Run(argv);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (lines != want) {
            state.SkipWithError("wrong line count");
            break;
        }
    }
}

void BM_ZnaExecute_Ours(benchmark::State &state) { runTimed<runOurs>(state); }
void BM_ZnaExecute_RawSpawnRead(benchmark::State &state) { runTimed<runRaw>(state); }

// Argument 0: /bin/true; 1: 100 MB of lines.
BENCHMARK(BM_ZnaExecute_Ours)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZnaExecute_RawSpawnRead)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
ZN_BENCH_PEER(BM_ZnaExecute_Ours, BM_ZnaExecute_RawSpawnRead);

}  // namespace
