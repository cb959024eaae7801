/* IPC client sessions against the IPC server in the same process over loopback TLS, with pinned
   certificates both ways:
   - echo requests of 16 bytes with 1 and with 64 requests in flight (round trips/s), each next
     request made when an answer ends one; its peer is BM_IpcServerRawEcho, an OpenSSL client
     against a raw OpenSSL echo thread over the same certificates (what TLS and the connection
     alone cost);
   - 10^3 and 10^5 requests made at once and waited for: the cost of one request should not grow
     with how many are pending.
   The time is the CPU time of the whole process (manual time), client and server together, as in
   the server's benchmark; the benchmark's thread runs with the runtime's scheduling, as there. On
   one core:
     taskset -c 7 build/bench/bin/zentrelad-ipc-bench
       --benchmark_filter='IpcClient|IpcServerRawEcho' --benchmark_repetitions=5
       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true */
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "bench_ipc_tls.h"
#include "bench_loopback.h"
#include "bench_peer.h"
#include "ipc/client/ipc_client.h"
#include "ipc/client/ipc_client_options.h"
#include "ipc/client/ipc_client_request.h"
#include "ipc/client/ipc_client_session.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"

namespace ipc_client_bench {
namespace {

using ipcbench::kBatch;
using ipcbench::kFunction;
using ipcbench::kSmall;
using ipcbench::processSeconds;
using ipcbench::Server;
using ipcbench::waitAbove;

/* A server and a session of a client pinned to it; one signalable counts the requests' ends. */
struct Session {
    Server server;
    pb::Ref<ipcClientSession> session;
    pb::Ref<pbSignalable> ended = pb::adopt(pbSignalableCreateWithSignalFunc(ipcbench::onEvent, nullptr));
    pb::Ref<pbBuffer> payload;
    Session()
    {
        const std::string bytes(kSmall, 'e');
        payload = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
        session = ipcbench::clientSession(server.port);
    }

    pb::Ref<ipcClientRequest> call()
    {
        auto req = pb::adopt(ipcClientRequestCreateCstr(session.get(), kFunction, -1, payload.get(), nullptr));
        ipcClientRequestEndAddSignalable(req.get(), ended.get());
        return req;
    }
};

bool echoed(ipcClientRequest *req)
{
    return !ipcClientRequestError(req) && ipcClientRequestResponsePayloadLength(req) == (PB_INT)kSmall;
}

/* count round trips with inFlight requests open: each answer's end makes the next request. */
bool roundTrips(Session &s, int inFlight, int count)
{
    std::deque<pb::Ref<ipcClientRequest>> open;
    uint64_t seen = ipcbench::eventCount();
    int sent = 0, answered = 0;
    for (; sent < inFlight && sent < count; sent++) open.push_back(s.call());
    while (answered < count) {
        seen = waitAbove(seen);
        // The server answers in order; an answer seen out of it waits for the ones before.
        while (!open.empty() && ipcClientRequestEnd(open.front().get())) {
            if (!echoed(open.front().get())) return false;
            open.pop_front();
            answered++;
            if (sent < count) {
                open.push_back(s.call());
                sent++;
            }
        }
    }
    return true;
}

using Clock = std::chrono::steady_clock;

void BM_IpcClientEcho(benchmark::State &state)
{
    const ipcbench::RuntimeScheduling scheduling;
    Session s;
    const int inFlight = (int)state.range(0);
    // The handshake and the first runs of both ends stay out of the measure.
    if (!roundTrips(s, 1, 1)) return state.SkipWithError("no answer");
    double wall = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpu = processSeconds();
        if (!roundTrips(s, inFlight, kBatch)) return state.SkipWithError("a request failed");
        state.SetIterationTime(processSeconds() - cpu);
        wall += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["wall_rt/s"] = (double)(state.iterations() * kBatch) / wall;
}
BENCHMARK(BM_IpcClientEcho)->ArgName("inflight")->Arg(1)->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);
ZN_BENCH_PEER(BM_IpcClientEcho, BM_IpcServerRawEcho);

/* All requests made before any is waited for; the time per request counts making, sending,
   answering, matching, ending and releasing it. */
void BM_IpcClientPending(benchmark::State &state)
{
    Session s;
    const int64_t pending = state.range(0);
    if (!roundTrips(s, 1, 1)) return state.SkipWithError("no answer");
    std::vector<pb::Ref<ipcClientRequest>> made;
    made.reserve((size_t)pending);
    double total = 0;
    for (auto _ : state) {
        const uint64_t target = ipcbench::eventCount() + (uint64_t)pending;
        const double cpu = processSeconds();
        for (int64_t i = 0; i < pending; i++) made.push_back(s.call());
        for (uint64_t seen = ipcbench::eventCount(); seen < target;) seen = waitAbove(seen);
        for (const auto &req : made)
            if (!echoed(req.get())) return state.SkipWithError("a request failed");
        made.clear();
        const double seconds = processSeconds() - cpu;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.SetItemsProcessed(state.iterations() * pending);
    state.counters["us/req"] = total * 1e6 / (double)(state.iterations() * pending);
}
BENCHMARK(BM_IpcClientPending)
    ->ArgName("pending")
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ipc_client_bench
