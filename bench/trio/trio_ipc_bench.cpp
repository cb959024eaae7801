/* Trace over IPC beside a trace file, both on tmpfs (/dev/shm): events per second from the traced
   thread until their bytes are in the file. Over IPC the path is "trioTrace"'s: an IPC server on
   loopback TLS with trio's channel, the trace client with the command's request timeout, its
   chunks written to a file, the client terminated after the last event and drained (goal: at
   least 0.7 of the file's rate). And the channel's sink alone: records copied into 1 MiB buffers
   that a reader keeping up takes (goal: at least 1 GB/s).
     build/bench/bin/zentrelad-trio-bench --benchmark_filter='Ipc|Sink|FileUntil' */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "bench_ipc_tls.h"

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_mark.h"
#include "tr/tr_stream.h"
#include "trio/file/trio_file.h"
#include "trio/file/trio_file_options.h"
#include "trio/file/trio_file_private.h"
#include "trio/ipc/trio_ipc_client.h"
#include "trio/ipc/trio_ipc_options.h"
#include "trio/ipc/trio_ipc_server_private.h"

namespace trio_ipc_bench {
namespace {

constexpr int kEvents = 1000000;
/* A held read is answered when a buffer is full or at this time-out: the command holds its reads
   30 s, which only delays the last partial buffer; here the tail comes within the same 50 ms that
   the tests use, and the events are many enough that it costs the rate little. */
constexpr PB_INT kRequestTimeout = 50;
constexpr const char *kEnd = "trio-ipc-bench-end";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string shmPath(const char *name) { return "/dev/shm/zentrelad-trio-bench-" + std::to_string(getpid()) + "-" + name; }

/* kEvents texts of about forty characters on a marked stream, then the end text. */
void traceMarked()
{
    auto trs = pb::adopt(trStreamCreateCstr("TRIO_IPC_BENCH", -1));
    auto mark = pb::adopt(trMarkCreate());
    trStreamSetExplicitMark(trs.get(), mark.get());
    auto text = pb::adopt(pbStringCreateFromCstr("a message of some forty characters here", -1));
    for (int i = 0; i < kEvents; i++) trStreamText(trs.get(), text.get());
    trStreamTextCstr(trs.get(), kEnd, -1);
    trStreamDelExplicitMark(trs.get(), mark.get());
}

/* Whether the file's last bytes hold the end text. */
bool fileEndsWithTheEnd(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string tail(4096, '\0');
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, size > 4096 ? size - 4096 : 0, SEEK_SET);
    tail.resize(fread(tail.data(), 1, tail.size(), f));
    fclose(f);
    return tail.find(kEnd) != std::string::npos;
}

void BM_TraceIntoFileUntilWritten(benchmark::State &state)
{
    const std::string path = shmPath("file.qjtrace");
    for (auto _ : state) {
        unlink(path.c_str());
        auto options = pb::adopt(trioFileOptionsCreate());
        trioFileOptionsSetFilename(options.ptr(), pb::adopt(pbStringCreateFromCstr(path.c_str(), -1)).get());
        trioFileOptionsSetFlags(options.ptr(), TRIO_FLAG_MARKED);
        // Registered before the first event, as the channel's backend is.
        auto file = pb::adopt(trio___FileCreate(options.get(), PB_TRUE, nullptr));
        const auto start = Clock::now();
        traceMarked();
        file.reset();
        while (!fileEndsWithTheEnd(path)) usleep(200);
        state.SetIterationTime(secondsSince(start));
    }
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_TraceOverIpcUntilWritten(benchmark::State &state)
{
    ipcbench::Server server;
    auto session = ipcbench::clientSession(server.port);
    const std::string path = shmPath("ipc.qjtrace");
    auto options = pb::adopt(trioIpcOptionsCreate());
    trioIpcOptionsSetFlags(options.ptr(), TRIO_FLAG_MARKED);
    trioIpcOptionsSetRequestTimeout(options.ptr(), kRequestTimeout);
    for (auto _ : state) {
        while (trio___IpcServerDbgChannels() != 0) usleep(1000);
        auto client = pb::adopt(trioIpcClientCreate(session.get(), options.get(), nullptr));
        // Trace before the channel's backend is registered is not the channel's.
        while (trio___IpcServerDbgChannels() != 1) usleep(1000);
        FILE *out = fopen(path.c_str(), "wb");
        if (!out) return state.SkipWithError("cannot write /dev/shm");
        const auto start = Clock::now();
        std::thread tracer(traceMarked);
        // The chunks as they come, until the end text is in the file; the stop drops what the
        // channel still holds, so it goes out only then.
        std::string tail;
        bool whole = false;
        while (!whole) {
            auto chunk = pb::adopt(trioIpcClientBlockReceive(client.get(), nullptr));
            if (!chunk) break;
            const char *bytes = (const char *)pbBufferBacking(chunk.get());
            const size_t length = (size_t)pbBufferLength(chunk.get());
            fwrite(bytes, 1, length, out);
            tail.append(bytes, length);
            whole = tail.find(kEnd) != std::string::npos;
            tail.erase(0, tail.size() > 64 ? tail.size() - 64 : 0);
        }
        tracer.join();
        trioIpcClientTerminate(client.get());
        while (auto chunk = pb::adopt(trioIpcClientBlockReceive(client.get(), nullptr)))
            fwrite(pbBufferBacking(chunk.get()), 1, (size_t)pbBufferLength(chunk.get()), out);
        fclose(out);
        state.SetIterationTime(secondsSince(start));
        if (!whole || !trioIpcClientEnd(client.get()) || trioIpcClientError(client.get())) {
            state.SkipWithError("the trace did not reach the file whole");
            break;
        }
    }
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_ChannelSinkWrite(benchmark::State &state)
{
    const PB_INT recordSize = state.range(0);
    const PB_INT records = (PB_INT(256) << 20) / recordSize;
    for (auto _ : state) {
        if (trio___IpcServerDbgSinkRun(recordSize, records) != records * recordSize) {
            state.SkipWithError("the sink refused bytes");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * records * recordSize);
}

BENCHMARK(BM_TraceIntoFileUntilWritten)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TraceOverIpcUntilWritten)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
// A message record's size, and a chunk of replay.
BENCHMARK(BM_ChannelSinkWrite)->Arg(96)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trio_ipc_bench
