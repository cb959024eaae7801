/* Remote execution's output: 10^5 lines of 100 bytes that a function has queued and ended, read by
   the client from the IPC server on loopback TLS, against the same bytes written by a raw OpenSSL
   server thread to a raw OpenSSL client over the same certificates (goal: at least 0.25 of the raw
   pair's rate). Wall time from the client's creation to its last line; cpu_ms is the process's
   CPU time over the same span, per iteration, which a loaded machine does not stretch, and
   faults the page faults in it (first touches of memory, dear on a virtual machine).
     build/bench/bin/zentrelad-zna_admin-bench --benchmark_filter=Rexec */
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <sys/resource.h>
#include <time.h>

#include "bench_ipc_tls.h"

#include "pb/base/pb_alert.h"
#include "pb/base/pb_boxed_unique.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/rexec/zna_admin_rexec_client.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend.h"
#include "zna_admin/rexec/zna_admin_rexec_function_peer.h"
#include "zna_admin/rexec/zna_admin_rexec_options.h"

namespace zna_admin_rexec_bench {
namespace {

constexpr int kLines = 100000;
constexpr size_t kLineBytes = 100;

using Clock = std::chrono::steady_clock;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

double processFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_minflt + (double)usage.ru_majflt;
}

const std::string &lineText()
{
    static const std::string text(kLineBytes, 'x');
    return text;
}

/* A task of the function: its lines queued and its end asserted from the start. */
struct Task {
    pb::Ref<pbBoxedUnique> handle = pb::adopt(pbBoxedUniqueCreate());
    pb::Ref<pbSignal> end = pb::adopt(pbSignalCreate());
    pb::Ref<pbAlert> output = pb::adopt(pbAlertCreate());
    std::atomic<int> left{kLines};
    Task()
    {
        pbSignalAssert(end.get());
        pbAlertSet(output.get());
    }
};

/* The tasks by handle: a channel may still let go of a task's signal or alert after its client. */
std::mutex tasksLock;
std::map<pbObj *, std::unique_ptr<Task>> tasks;
Task *current = nullptr;

Task *taskOf(pbObj *handle)
{
    std::lock_guard<std::mutex> guard(tasksLock);
    return tasks.at(handle).get();
}

/* A function's output reaches its task through the handle alone, as a user's function holds its
   own: the last one a thread looked up is kept. Tasks are never dropped, so no handle's address
   is used again and a kept task stays valid. */
Task *outputTaskOf(pbObj *handle)
{
    thread_local pbObj *lastHandle = nullptr;
    thread_local Task *lastTask = nullptr;
    if (handle != lastHandle) {
        lastTask = taskOf(handle);
        lastHandle = handle;
    }
    return lastTask;
}

void taskAnchor(pbObj *, trAnchor *) {}
PB_BOOL taskEnd(pbObj *) { return PB_TRUE; }
PB_INT taskEndResult(pbObj *) { return 0; }
void taskEndAdd(pbObj *h, pbSignalable *sigb) { pbSignalAddSignalable(taskOf(h)->end.get(), sigb); }
void taskEndDel(pbObj *h, pbSignalable *sigb) { pbSignalDelSignalable(taskOf(h)->end.get(), sigb); }
pbString *taskOutput(pbObj *h)
{
    Task *task = outputTaskOf(h);
    const int left = task->left.fetch_sub(1);
    if (left <= 0) return nullptr;
    if (left == 1) pbAlertUnset(task->output.get());
    return pbStringCreateFromCstr(lineText().c_str(), (PB_INT)kLineBytes);
}
void taskOutputAdd(pbObj *h, pbAlertable *alb) { pbAlertAddAlertable(taskOf(h)->output.get(), alb); }
void taskOutputDel(pbObj *h, pbAlertable *alb) { pbAlertDelAlertable(taskOf(h)->output.get(), alb); }
PB_BOOL taskWrite(pbObj *, pbBuffer *) { return PB_FALSE; }
void taskAbort(pbObj *) {}

znaAdminRexecFunctionPeer *createPeer(pbObj *, pbStore *)
{
    return znaAdminRexecFunctionPeerCreate(pbBoxedUniqueObj(current->handle.get()), taskAnchor, taskEnd, taskEndResult,
                                           taskEndAdd, taskEndDel, taskOutput, taskOutputAdd, taskOutputDel, taskWrite,
                                           taskAbort);
}

void BM_RexecLinesToClient(benchmark::State &state)
{
    ipcbench::Server server;
    auto session = ipcbench::clientSession(server.port);
    auto backend = pb::adopt(znaAdminRexecFunctionBackendCreateCstr("benchLines", -1, createPeer, nullptr));
    auto options = pb::adopt(znaAdminRexecOptionsCreate(pb::adopt(pbStringCreateFromCstr("benchLines", -1)).get()));
    double cpu = 0, faults = 0;
    for (auto _ : state) {
        {
            auto made = std::make_unique<Task>();
            current = made.get();
            std::lock_guard<std::mutex> guard(tasksLock);
            tasks[pbBoxedUniqueObj(current->handle.get())] = std::move(made);
        }
        const auto start = Clock::now();
        const double cpuStart = processCpuSeconds(), faultsStart = processFaults();
        auto client = pb::adopt(znaAdminRexecClientCreate(session.get(), options.get(), nullptr));
        int lines = 0;
        while (auto line = pb::adopt(znaAdminRexecClientBlockReceive(client.get(), nullptr))) lines++;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        cpu += processCpuSeconds() - cpuStart;
        faults += processFaults() - faultsStart;
        const bool whole = lines == kLines && znaAdminRexecClientExitValue(client.get()) == 0;
        znaAdminRexecClientTerminate(client.get());
        client.reset();
        if (!whole) {
            state.SkipWithError("the lines did not all come");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kLines * (int64_t)kLineBytes);
    state.counters["cpu_ms"] = cpu * 1e3 / (double)state.iterations();
    state.counters["faults"] = faults / (double)state.iterations();
}

void BM_RexecLinesRawTlsPeer(benchmark::State &state)
{
    ipcbench::Contexts contexts;
    const size_t total = kLines * kLineBytes;
    const std::string bytes(total, 'x');
    double cpu = 0, faults = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpuStart = processCpuSeconds(), faultsStart = processFaults();
        ipcbench::RawServer raw(contexts.server, [&](SSL *ssl) {
            for (size_t at = 0; at < total;) {
                const int n = SSL_write(ssl, bytes.data() + at, (int)std::min<size_t>(16384, total - at));
                if (n <= 0) return;
                at += (size_t)n;
            }
            SSL_shutdown(ssl);
        });
        const int fd = ipcbench::connectLoopback(raw.port());
        SSL *ssl = SSL_new(contexts.client);
        SSL_set_fd(ssl, fd);
        size_t got = 0;
        if (SSL_connect(ssl) == 1) {
            char buf[16384];
            for (int n; got < total && (n = SSL_read(ssl, buf, sizeof buf)) > 0;) got += (size_t)n;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        cpu += processCpuSeconds() - cpuStart;
        faults += processFaults() - faultsStart;
        SSL_free(ssl);
        close(fd);
        if (got != total) {
            state.SkipWithError("the raw pair lost bytes");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)total);
    state.counters["cpu_ms"] = cpu * 1e3 / (double)state.iterations();
    state.counters["faults"] = faults / (double)state.iterations();
}

BENCHMARK(BM_RexecLinesToClient)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RexecLinesRawTlsPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace zna_admin_rexec_bench
