/* Transport channels on loopback TCP, one way, each side in a thread of its own that sleeps on the
   channel's alerts, as an owner does:
   - 16-byte messages (messages/s), the sender keeping at most 256 KiB of frames waiting to be sent;
   - 1 GiB (16 iterations of 64 MiB) in 64 KiB messages, beside the same bytes in the same 64 KiB
     chunks between two bare TCP channels (the peer): the framing, the queues and the channel's
     process against the connection alone.
   Times are wall clock (manual time): the channel's process works in threads of its own, which the
   benchmark thread's CPU time would leave out. On one pinned core, the repetitions interleaved so
   that load coming and going on a shared machine falls on both sides alike:
     taskset -c 7 build/bench/bin/zentrelad-ipc-bench --benchmark_repetitions=5
       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bench_loopback.h"
#include "bench_peer.h"
#include "in/base/in_address.h"
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_address.h"
#include "in/tcp/in_tcp_channel.h"
#include "in/tcp/in_tcp_channel_internal.h"
#include "in/tcp/in_tcp_channel_unix_internal.h"
#include "in/tcp/in_tcp_flags.h"
#include "ipc/transport/ipc_transport_channel.h"
#include "ipc/transport/ipc_transport_channel_private.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr size_t kChunk = 65536;
constexpr size_t kPerIteration = 64u << 20;
constexpr PB_INT kSmall = 16;
constexpr PB_INT kSmallPerIteration = 1 << 15;
/* The most frame bytes a sender leaves waiting to be sent before it sleeps. */
constexpr PB_INT kSendBacklog = 256 << 10;

using znbench::loopbackStack;
using znbench::listenLoopback;

/* An outgoing channel and one over the descriptor the listener accepted; the transport channel
   requires its connection to keep payloads out of the trace. */
struct TcpPair {
    pb::Ref<inStack> stack = loopbackStack();
    pb::Ref<inTcpChannel> a, b;
    TcpPair()
    {
        const PB_INT flags = IN_TCP_FLAG_NO_DELAY | IN_TCP_FLAG_SUPPRESS_TRACE;
        PB_INT port = 0;
        const int listener = listenLoopback(&port);
        auto remote =
            pb::adopt(inTcpAddressCreate(pb::adopt(inAddressTryCreateFromCstr("127.0.0.1", -1)).get(), port));
        a = pb::adopt(inTcpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, IN_TCP_PORT_INVALID, remote.get(),
                                            flags, nullptr));
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener);
        auto peer = pb::adopt(
            in___TcpChannelUnixTryCreate(stack.get(), nullptr, IN_TCP_PORT_INVALID, nullptr, fd, flags, nullptr));
        b = pb::adopt(in___TcpChannelTryCreateWithPeer(stack.get(), nullptr, nullptr, nullptr, peer.get(), nullptr));
    }
};

struct TransportPair {
    TcpPair tcp;
    pb::Ref<ipcTransportChannel> a, b;
    TransportPair()
    {
        if (!tcp.a || !tcp.b) return;
        a = pb::adopt(ipcTransportChannelCreateWithTcpChannel(tcp.a.get(), -1, nullptr));
        b = pb::adopt(ipcTransportChannelCreateWithTcpChannel(tcp.b.get(), -1, nullptr));
    }
};

/* A thread's wake-up, made once: add() registers it with the alert it waits for, then wait(). An
   alert drops what it fired, so it is registered again before each wait. */
struct Waiter {
    pb::Ref<pbBarrier> barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    pb::Ref<pbAlertable> alertable = pb::adopt(pbAlertableCreateWithBarrier(barrier.get()));
    void block() { pbBarrierBlock(barrier.get()); }
    void wait() { pbBarrierPassTimed(barrier.get(), 10); }
};

/* Queues count messages, sleeping while more than kSendBacklog frame bytes wait. */
void sendMessages(ipcTransportChannel *chan, pbBuffer *message, PB_INT count)
{
    Waiter waiter;
    for (PB_INT i = 0; i < count && !ipcTransportChannelEnd(chan); i++) {
        while (ipc___TransportChannelSendPending(chan) > kSendBacklog && !ipcTransportChannelEnd(chan)) {
            waiter.block();
            ipc___TransportChannelSendProgressAddAlertable(chan, waiter.alertable.get());
            if (ipc___TransportChannelSendPending(chan) > kSendBacklog) waiter.wait();
            ipc___TransportChannelSendProgressDelAlertable(chan, waiter.alertable.get());
        }
        ipcTransportChannelSend(chan, message, PB_FALSE);
    }
}

/* Takes payloads until bytes of them arrived; false when the channel ended first. */
bool receiveBytes(ipcTransportChannel *chan, Waiter &waiter, size_t bytes)
{
    size_t got = 0;
    while (got < bytes) {
        pbBuffer *payload = ipcTransportChannelReceive(chan);
        if (payload) {
            got += (size_t)pbBufferLength(payload);
            pbBufferRelease(payload);
            continue;
        }
        if (ipcTransportChannelEnd(chan)) return false;
        waiter.block();
        ipcTransportChannelReceiveAddAlertable(chan, waiter.alertable.get());
        waiter.wait();
        ipcTransportChannelReceiveDelAlertable(chan, waiter.alertable.get());
    }
    return true;
}

/* Runs send in a thread and receive in this one for each iteration, timing both. */
template <typename Send, typename Receive>
void timeTransfer(benchmark::State &state, Send send, Receive receive)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::thread sender(send);
        const bool ok = receive();
        sender.join();
        if (!ok) {
            state.SkipWithError("connection ended");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_IpcTransportSmallMessages(benchmark::State &state)
{
    TransportPair pair;
    if (!pair.a || !pair.b) return state.SkipWithError("no channel pair");
    const std::vector<char> bytes(kSmall, 'm');
    auto message = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), kSmall));
    Waiter waiter;
    timeTransfer(
        state, [&] { sendMessages(pair.a.get(), message.get(), kSmallPerIteration); },
        [&] { return receiveBytes(pair.b.get(), waiter, (size_t)(kSmall * kSmallPerIteration)); });
    state.SetItemsProcessed(state.iterations() * kSmallPerIteration);
}
BENCHMARK(BM_IpcTransportSmallMessages)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IpcTransportThroughput(benchmark::State &state)
{
    TransportPair pair;
    if (!pair.a || !pair.b) return state.SkipWithError("no channel pair");
    const std::vector<char> bytes(kChunk, 'x');
    auto message = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)kChunk));
    Waiter waiter;
    timeTransfer(
        state, [&] { sendMessages(pair.a.get(), message.get(), (PB_INT)(kPerIteration / kChunk)); },
        [&] { return receiveBytes(pair.b.get(), waiter, kPerIteration); });
    state.SetBytesProcessed((int64_t)(state.iterations() * kPerIteration));
}
BENCHMARK(BM_IpcTransportThroughput)->Iterations(16)->UseManualTime()->Unit(benchmark::kMillisecond);

/* The peer: the same chunks through the connections alone. */
void tcpWait(inTcpChannel *chan, Waiter &waiter, bool sending)
{
    waiter.block();
    if (sending) inTcpChannelSendAddAlertable(chan, waiter.alertable.get());
    else inTcpChannelReceiveAddAlertable(chan, waiter.alertable.get());
    waiter.wait();
    if (sending) inTcpChannelSendDelAlertable(chan, waiter.alertable.get());
    else inTcpChannelReceiveDelAlertable(chan, waiter.alertable.get());
}

void BM_IpcBareTcpThroughput(benchmark::State &state)
{
    TcpPair pair;
    if (!pair.a || !pair.b) return state.SkipWithError("no channel pair");
    const std::vector<char> out(kChunk, 'x');
    std::vector<char> in(kChunk);
    Waiter waiter;
    timeTransfer(
        state,
        [&] {
            Waiter sendWaiter;
            for (size_t sent = 0; sent < kPerIteration && !inTcpChannelEnd(pair.a.get());) {
                const PB_INT n = inTcpChannelSendBytes(pair.a.get(), out.data() + sent % kChunk,
                                                       (PB_INT)(kChunk - sent % kChunk));
                if (n > 0) sent += (size_t)n;
                else tcpWait(pair.a.get(), sendWaiter, true);
            }
        },
        [&] {
            size_t got = 0;
            while (got < kPerIteration) {
                const PB_INT n = inTcpChannelReceiveBytes(pair.b.get(), in.data(), (PB_INT)kChunk);
                if (n > 0) got += (size_t)n;
                else if (inTcpChannelEnd(pair.b.get())) return false;
                else tcpWait(pair.b.get(), waiter, false);
            }
            return true;
        });
    state.SetBytesProcessed((int64_t)(state.iterations() * kPerIteration));
}
BENCHMARK(BM_IpcBareTcpThroughput)->Iterations(16)->UseManualTime()->Unit(benchmark::kMillisecond);

ZN_BENCH_PEER(BM_IpcTransportThroughput, BM_IpcBareTcpThroughput);

}  // namespace
