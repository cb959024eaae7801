/* Module status observations over one IPC session on loopback TLS, 10^2, 10^3 and 4x10^3 of them:
   started (pipelined) until every start is answered and its first notify in, stopped outside the
   time; and, with all of them running, the observed status changed until each observation's
   notify of the change is in. The cost per start and per notify of a change should stay flat over
   the counts (goal: within 3x); process CPU time, as the work spreads over the server's and the
   client's threads.
     build/bench/bin/zentrelad-csipc-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true */
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "bench_ipc_tls.h"
#include "bench_loopback.h"

#include "cs/module/cs_module_backend.h"
#include "cs/status/cs_status_reporter.h"
#include "csipc/csipc_module.h"
#include "ipc/client/ipc_client.h"
#include "ipc/client/ipc_client_notify_receiver.h"
#include "ipc/client/ipc_client_options.h"
#include "ipc/client/ipc_client_request.h"
#include "ipc/client/ipc_client_session.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signalable.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"

namespace csipc_status_observe_bench {
namespace {

using ipcbench::processSeconds;

using ipcbench::eventCount;
using ipcbench::onEvent;
using ipcbench::waitAbove;

/* The observed status, while the object lives: csipc's own module, through a backend whose status
   a reporter holds. */
struct ObservedModule {
    pb::Ref<csStatusReporter> reporter = pb::adopt(csStatusReporterCreate(nullptr));
    pb::Ref<csModuleBackend> backend;
    ObservedModule()
    {
        csStatusReporterSetItemCstrInt(reporter.get(), "benchLevel", -1, 0);
        backend = pb::adopt(csModuleBackendCreate(csipcModule(), nullptr, nullptr, nullptr, status,
                                                  csStatusReporterObj(reporter.get())));
    }
    static csStatus *status(pbObj *closure) { return csStatusReporterStatus(csStatusReporterFrom(closure)); }
};

/* The receivers that may hold a notify, by index: each receiver's alertable puts its index here
   when its alert is set. An alert fires a registration once, so a receiver found empty is armed
   again before it is waited for. */
struct Ready {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<size_t> indices;
};

Ready &ready()
{
    static Ready made;
    return made;
}

void onReady(pbObj *index)
{
    Ready &r = ready();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.indices.push_back((size_t)pbBoxedIntValue(pbBoxedIntFrom(index)));
    }
    r.changed.notify_one();
}

/* The session failed (a receiver's queue overflowed, the connection went): its waiter wakes. */
constexpr size_t kFailed = SIZE_MAX;

void onFailed(pbObj *)
{
    Ready &r = ready();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.indices.push_back(kFailed);
    }
    r.changed.notify_one();
}

/* The indices put in since the last call, waiting for one when there are none. */
std::vector<size_t> takeReady()
{
    Ready &r = ready();
    std::unique_lock<std::mutex> guard(r.lock);
    r.changed.wait(guard, [&] { return !r.indices.empty(); });
    return std::exchange(r.indices, {});
}

/* A server, a client session pinned to it, and the observations it holds by identifier, each with
   its receiver. */
struct Session {
    ipcbench::Server server;
    pb::Ref<ipcClientSession> session;
    pb::Ref<pbSignalable> ended = pb::adopt(pbSignalableCreateWithSignalFunc(onEvent, nullptr));
    pb::Ref<pbSignalable> failed = pb::adopt(pbSignalableCreateWithSignalFunc(onFailed, nullptr));
    std::vector<pb::Ref<pbIdentifier>> identifiers;
    std::vector<pb::Ref<ipcClientNotifyReceiver>> receivers;
    std::vector<pb::Ref<pbAlertable>> arrived;

    Session()
    {
        session = ipcbench::clientSession(server.port);
        ipcClientSessionErrorAddSignalable(session.get(), failed.get());
    }
    ~Session()
    {
        ipcClientSessionErrorDelSignalable(session.get(), failed.get());
        for (size_t i = 0; i < receivers.size(); i++)
            ipcClientNotifyReceiverReceiveDelAlertable(receivers[i].get(), arrived[i].get());
    }

    /* Identifiers, receivers and their alertables for count observations, made once. */
    void prepare(size_t count)
    {
        while (identifiers.size() < count) {
            identifiers.push_back(pb::adopt(pbIdentifierCreate()));
            receivers.push_back(pb::adopt(ipcClientNotifyReceiverCreate(session.get(), identifiers.back().get(), nullptr)));
            auto index = pb::adopt(pbBoxedIntCreate((PB_INT)arrived.size()));
            arrived.push_back(pb::adopt(pbAlertableCreateWithSignalFunc(onReady, pbBoxedIntObj(index.get()))));
        }
    }

    pb::Ref<ipcClientRequest> request(const char *function, size_t i, bool withName)
    {
        auto payload = pb::adopt(pbEncoderCreate());
        pbEncoderEncodeBuffer(payload.get(), pb::adopt(pbIdentifierBuffer(identifiers[i].get())).get());
        if (withName) pbEncoderEncodeString(payload.get(), pb::adopt(pbStringCreateFromCstr("csipc", -1)).get());
        auto req = pb::adopt(ipcClientRequestCreateCstr(session.get(), function, -1,
                                                        pb::adopt(pbEncoderBuffer(payload.get())).get(), nullptr));
        ipcClientRequestEndAddSignalable(req.get(), ended.get());
        return req;
    }

    /* The requests for observations 0..count-1, kInFlight open at a time; false unless each
       answered success. */
    bool callAll(const char *function, size_t count, bool withName)
    {
        static constexpr size_t kInFlight = 128;
        std::deque<pb::Ref<ipcClientRequest>> open;
        size_t sent = 0;
        uint64_t seen = eventCount();
        for (; sent < kInFlight && sent < count; sent++) open.push_back(request(function, sent, withName));
        while (!open.empty()) {
            while (!open.empty() && ipcClientRequestEnd(open.front().get())) {
                if (ipcClientRequestError(open.front().get())) return false;
                open.pop_front();
                if (sent < count) open.push_back(request(function, sent++, withName));
            }
            if (!open.empty()) seen = waitAbove(seen);
        }
        return true;
    }

    /* One notify from each of the first count receivers (taken and dropped); false when the
       session failed first. */
    bool takeOneEach(size_t count)
    {
        std::vector<bool> taken(count, false);
        size_t missing = count;
        auto take = [&](size_t i) {
            if (i >= count || taken[i]) return;
            if (auto notify = pb::adopt(ipcClientNotifyReceiverReceive(receivers[i].get()))) {
                taken[i] = true;
                missing--;
            } else {
                ipcClientNotifyReceiverReceiveAddAlertable(receivers[i].get(), arrived[i].get());
            }
        };
        for (size_t i = 0; i < count; i++) take(i);
        while (missing) {
            if (ipcClientSessionError(session.get())) return false;
            for (size_t i : takeReady()) take(i);
        }
        return true;
    }
};

void BM_CsipcObserveStart(benchmark::State &state)
{
    ObservedModule module;
    Session s;
    const size_t count = (size_t)state.range(0);
    s.prepare(count);
    auto start = [&] { return s.callAll("csipcModuleStatusStartObserve", count, true) && s.takeOneEach(count); };
    auto stop = [&] { return s.callAll("csipcModuleStatusStopObserve", count, false) && s.takeOneEach(count); };
    // A first round outside the time: the first in the process pays for the pages the heap grows
    // into (at 4000 three times a later one's cost).
    if (!start() || !stop()) {
        state.SkipWithError("an observation did not start or stop");
        return;
    }
    for (auto _ : state) {
        const double begin = processSeconds();
        const bool started = start();
        state.SetIterationTime(processSeconds() - begin);
        if (!started || !stop()) {
            state.SkipWithError("an observation did not start or stop");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)count);
}

BENCHMARK(BM_CsipcObserveStart)->Arg(100)->Arg(1000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond);

/* One change of the observed status with count observations of it running: each sends a notify,
   the change is done when all are in. Every change sets a level not set before, so that no
   observation finds its items unchanged. */
void BM_CsipcObserveChange(benchmark::State &state)
{
    ObservedModule module;
    Session s;
    const size_t count = (size_t)state.range(0);
    s.prepare(count);
    if (!s.callAll("csipcModuleStatusStartObserve", count, true) || !s.takeOneEach(count)) {
        state.SkipWithError("an observation did not start");
        return;
    }
    PB_INT level = 0;
    for (auto _ : state) {
        const double start = processSeconds();
        csStatusReporterSetItemCstrInt(module.reporter.get(), "benchLevel", -1, ++level);
        const bool in = s.takeOneEach(count);
        state.SetIterationTime(processSeconds() - start);
        if (!in) {
            state.SkipWithError("the session failed");
            break;
        }
    }
    if (s.callAll("csipcModuleStatusStopObserve", count, false)) s.takeOneEach(count);
    state.SetItemsProcessed(state.iterations() * (int64_t)count);
}

BENCHMARK(BM_CsipcObserveChange)->Arg(100)->Arg(1000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace csipc_status_observe_bench
