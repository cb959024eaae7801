/* TCP channels on loopback beside blocking send and recv on the same kind of connection: the
   throughput of 1 GiB (16 iterations of 64 MiB) from one channel to another, each driven by its own
   thread that sleeps on the channel's alerts between calls, and the latency of a one-byte ping-pong.
   Both sides move the same 64 KiB chunks; ours is an outgoing channel and one over the descriptor
   the listener accepted. The throughput once more with both channels wrapped by a static map
   stack (host 192.0.2.10, only reported) gives the wrapper's cost.
   Request and answer: the benchmark's thread sends a request (1 byte, 64 KiB, 1 MiB) and waits for
   the one-byte answer a server thread gives once it has read the whole request; each side keeps
   its alertables, as a process does. Once more with 1000 idle channel pairs open on the poll threads.
   These compare wall-clock time (manual time), on one pinned core:
     taskset -c 7 build/bench/bin/zentrelad-in-bench --benchmark_filter='RequestAnswer|Accept'
       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_loopback.h"
#include "bench_peer.h"
#include "in/map/in_map_stack.h"
#include "in/map_static/in_map_static_stack.h"
#include "in/tcp/in_tcp_channel.h"
#include "in/tcp/in_tcp_channel_internal.h"
#include "in/tcp/in_tcp_channel_unix_private.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr size_t kChunk = 65536;
constexpr size_t kPerIteration = 64u << 20;

using znbench::loopbackStack;
using znbench::listenLoopback;

struct ChannelPair {
    pb::Ref<inStack> stack;
    pb::Ref<inTcpChannel> a, b;
};

ChannelPair channelPair(inMapStack *map = nullptr, inStack *stack = nullptr)
{
    ChannelPair pair;
    pair.stack = stack ? pb::retain(stack) : loopbackStack();
    PB_INT port = 0;
    const int listener = listenLoopback(&port);
    auto remote = pb::adopt(inTcpAddressCreate(
        pb::adopt(inAddressTryCreateFromCstr("127.0.0.1", -1)).get(), port));
    pair.a = pb::adopt(inTcpChannelTryCreate(pair.stack.get(), nullptr, map, nullptr, IN_TCP_PORT_INVALID,
                                             remote.get(), IN_TCP_FLAG_NO_DELAY, nullptr));
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    auto peer = pb::adopt(in___TcpChannelUnixTryCreate(pair.stack.get(), nullptr, IN_TCP_PORT_INVALID, nullptr, fd,
                                                       IN_TCP_FLAG_NO_DELAY, nullptr));
    pair.b = pb::adopt(in___TcpChannelTryCreateWithPeer(pair.stack.get(), nullptr, map, nullptr, peer.get(), nullptr));
    return pair;
}

/* Sleeps until the channel may take or give bytes again (or 10 ms passed). */
void awaitAlert(inTcpChannel *chan, bool sending)
{
    auto woken = pb::adopt(pbSignalCreate());
    auto alertable = pb::adopt(pbAlertableCreateWithSignal(woken.get()));
    if (sending) inTcpChannelSendAddAlertable(chan, alertable.get());
    else inTcpChannelReceiveAddAlertable(chan, alertable.get());
    pbSignalWaitTimed(woken.get(), 10);
    if (sending) inTcpChannelSendDelAlertable(chan, alertable.get());
    else inTcpChannelReceiveDelAlertable(chan, alertable.get());
}

void sendAll(inTcpChannel *chan, const char *bytes, size_t count)
{
    size_t done = 0;
    while (done < count && !inTcpChannelEnd(chan)) {
        const PB_INT n = inTcpChannelSendBytes(chan, bytes + done, (PB_INT)(count - done));
        if (n > 0) done += (size_t)n;
        else awaitAlert(chan, true);
    }
}

/* Receives count bytes, each call into the start of bytes (chunk of them). */
void receiveAll(inTcpChannel *chan, char *bytes, size_t count, size_t chunk)
{
    size_t done = 0;
    while (done < count && !inTcpChannelEnd(chan)) {
        const size_t want = count - done < chunk ? count - done : chunk;
        const PB_INT n = inTcpChannelReceiveBytes(chan, bytes, (PB_INT)want);
        if (n > 0) done += (size_t)n;
        else awaitAlert(chan, false);
    }
}

void channelThroughput(benchmark::State &state, const ChannelPair &pair)
{
    std::vector<char> out(kChunk, 'x'), in(kChunk);
    for (auto _ : state) {
        std::thread sender([&] {
            for (size_t sent = 0; sent < kPerIteration; sent += kChunk) sendAll(pair.a.get(), out.data(), kChunk);
        });
        receiveAll(pair.b.get(), in.data(), kPerIteration, kChunk);
        sender.join();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kPerIteration));
}

void BM_TcpChannelThroughput(benchmark::State &state) { channelThroughput(state, channelPair()); }
BENCHMARK(BM_TcpChannelThroughput)->Iterations(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpChannelThroughputMapStatic(benchmark::State &state)
{
    auto staticOptions = pb::adopt(inMapStaticOptionsCreate());
    inMapStaticOptionsSetHost(staticOptions.ptr(), pb::adopt(pbStringCreateFromCstr("192.0.2.10", -1)).get());
    auto staticStack = pb::adopt(inMapStaticStackCreate(staticOptions.get(), nullptr));
    auto options = pb::adopt(inMapOptionsCreate());
    inMapOptionsSetBackendStack(options.ptr(), inMapStaticStackObj(staticStack.get()));
    auto map = pb::adopt(inMapStackCreate(options.get(), nullptr));
    ChannelPair pair = channelPair(map.get());
    for (int i = 0; i < 1000 && pair.a && !inTcpChannelMapped(pair.a.get()); i++) usleep(1000);
    if (!pair.a || !pair.b || !inTcpChannelMapped(pair.a.get())) {
        state.SkipWithError("no mapped channel pair");
        return;
    }
    channelThroughput(state, pair);
}
BENCHMARK(BM_TcpChannelThroughputMapStatic)->Iterations(16)->Unit(benchmark::kMillisecond)->UseRealTime();

/* Blocking sockets of the same kind of connection. */
struct SocketPair {
    int a = -1, b = -1;
    SocketPair()
    {
        PB_INT port = 0;
        const int listener = listenLoopback(&port);
        a = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons((uint16_t)port);
        connect(a, (struct sockaddr *)&address, sizeof address);
        b = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener);
        int one = 1;
        setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~SocketPair()
    {
        close(a);
        close(b);
    }
};

void BM_BlockingSocketThroughput(benchmark::State &state)
{
    SocketPair pair;
    std::vector<char> out(kChunk, 'x'), in(kChunk);
    for (auto _ : state) {
        std::thread sender([&] {
            for (size_t sent = 0; sent < kPerIteration;) {
                const ssize_t n = send(pair.a, out.data(), kChunk, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += (size_t)n;
            }
        });
        for (size_t got = 0; got < kPerIteration;) {
            const ssize_t n = recv(pair.b, in.data(), kChunk, 0);
            if (n <= 0) break;
            got += (size_t)n;
        }
        sender.join();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kPerIteration));
}
BENCHMARK(BM_BlockingSocketThroughput)->Iterations(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpChannelPingPong(benchmark::State &state)
{
    ChannelPair pair = channelPair();
    char byte = 'p';
    for (auto _ : state) {
        sendAll(pair.a.get(), &byte, 1);
        receiveAll(pair.b.get(), &byte, 1, 1);
        sendAll(pair.b.get(), &byte, 1);
        receiveAll(pair.a.get(), &byte, 1, 1);
    }
}
BENCHMARK(BM_TcpChannelPingPong)->UseRealTime();

void BM_BlockingSocketPingPong(benchmark::State &state)
{
    SocketPair pair;
    char byte = 'p';
    for (auto _ : state) {
        send(pair.a, &byte, 1, MSG_NOSIGNAL);
        recv(pair.b, &byte, 1, 0);
        send(pair.b, &byte, 1, MSG_NOSIGNAL);
        recv(pair.a, &byte, 1, 0);
    }
}
BENCHMARK(BM_BlockingSocketPingPong)->UseRealTime();

/* A thread's wake-up for one channel direction, made once. An alert drops what it fired, so the
   alertable goes on after each call that gave nothing (at once fired when the alert is set). */
class Waiter {
public:
    Waiter(inTcpChannel *chan, bool sending) : chan_(chan), sending_(sending) {}
    void wait()
    {
        pbBarrierBlock(barrier_.get());
        if (sending_) inTcpChannelSendAddAlertable(chan_, alertable_.get());
        else inTcpChannelReceiveAddAlertable(chan_, alertable_.get());
        pbBarrierPassTimed(barrier_.get(), 10);
        if (sending_) inTcpChannelSendDelAlertable(chan_, alertable_.get());
        else inTcpChannelReceiveDelAlertable(chan_, alertable_.get());
    }

private:
    inTcpChannel *chan_;
    bool sending_;
    pb::Ref<pbBarrier> barrier_ = pb::adopt(pbBarrierCreate(PB_TRUE));
    pb::Ref<pbAlertable> alertable_ = pb::adopt(pbAlertableCreateWithBarrier(barrier_.get()));
};

/* One side of a request/answer exchange over a channel. */
struct ChannelEnd {
    inTcpChannel *chan;
    Waiter in, out;
    explicit ChannelEnd(inTcpChannel *c) : chan(c), in(c, false), out(c, true) {}
    bool send(const char *bytes, size_t count)
    {
        for (size_t done = 0; done < count;) {
            const PB_INT n = inTcpChannelSendBytes(chan, bytes + done, (PB_INT)(count - done));
            if (n > 0) done += (size_t)n;
            else if (inTcpChannelEnd(chan)) return false;
            else out.wait();
        }
        return true;
    }
    bool receive(char *bytes, size_t count)
    {
        for (size_t done = 0; done < count;) {
            const size_t want = count - done < kChunk ? count - done : kChunk;
            const PB_INT n = inTcpChannelReceiveBytes(chan, bytes, (PB_INT)want);
            if (n > 0) done += (size_t)n;
            else if (inTcpChannelEnd(chan)) return false;
            else in.wait();
        }
        return true;
    }
};

/* The same over a blocking socket. */
struct SocketEnd {
    int fd;
    bool send(const char *bytes, size_t count)
    {
        for (size_t done = 0; done < count;) {
            const ssize_t n = ::send(fd, bytes + done, count - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += (size_t)n;
        }
        return true;
    }
    bool receive(char *bytes, size_t count)
    {
        for (size_t done = 0; done < count;) {
            const ssize_t n = recv(fd, bytes, count - done < kChunk ? count - done : kChunk, 0);
            if (n <= 0) return false;
            done += (size_t)n;
        }
        return true;
    }
};

/* The server answers every request of size bytes with one byte until its connection ends; the
   benchmark's thread times each exchange. */
template <typename End>
void requestAnswer(benchmark::State &state, End &client, End &server, const std::function<void()> &close)
{
    const size_t size = (size_t)state.range(0);
    std::thread answering([&server, size] {
        std::vector<char> request(kChunk);
        char answer = 'a';
        while (server.receive(request.data(), size) && server.send(&answer, 1)) {
        }
    });
    std::vector<char> request(size, 'r');
    char answer = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!client.send(request.data(), size) || !client.receive(&answer, 1)) {
            state.SkipWithError("connection ended");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    close();
    answering.join();
    state.SetBytesProcessed((int64_t)(state.iterations() * size));
}

/* Idle channel pairs kept open (and polled) for the life of a benchmark. */
std::vector<ChannelPair> idlePairs(int count)
{
    std::vector<ChannelPair> pairs;
    auto stack = loopbackStack();
    for (int i = 0; i < count; i++) pairs.push_back(channelPair(nullptr, stack.get()));
    return pairs;
}

void BM_TcpChannelRequestAnswer(benchmark::State &state)
{
    const auto idle = idlePairs((int)state.range(1));
    for (const auto &p : idle)
        if (!p.a || !p.b) return state.SkipWithError("no idle channel pair");
    ChannelPair pair = channelPair();
    if (!pair.a || !pair.b) return state.SkipWithError("no channel pair");
    ChannelEnd client(pair.a.get()), server(pair.b.get());
    requestAnswer(state, client, server, [&] { inTcpChannelTerminate(pair.a.get()); });
}

void BM_BlockingSocketRequestAnswer(benchmark::State &state)
{
    SocketPair pair;
    SocketEnd client{pair.a}, server{pair.b};
    requestAnswer(state, client, server, [&] { shutdown(pair.a, SHUT_WR); });
}

// The second argument is the number of idle channel pairs; the blocking peer has none.
BENCHMARK(BM_TcpChannelRequestAnswer)
    ->Args({1, 0})
    ->Args({65536, 0})
    ->Args({1 << 20, 0})
    ->Args({1, 1000})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockingSocketRequestAnswer)
    ->Args({1, 0})
    ->Args({65536, 0})
    ->Args({1 << 20, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
ZN_BENCH_PEER(BM_TcpChannelRequestAnswer, BM_BlockingSocketRequestAnswer);

}  // namespace
