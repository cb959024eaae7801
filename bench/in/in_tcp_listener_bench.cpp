/* Accepting connections on loopback: a listener's Listen and Accept (a proposal, then a channel
   over the descriptor) beside a blocking accept4 loop on a plain socket. Each iteration connects
   one client, takes its connection and closes both (the client with a reset, so no TIME_WAIT
   piles up); the client's connect is in both figures. 10^4 iterations each. */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr int kConnections = 10000;

pb::Ref<inStack> loopbackStack()
{
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(options.ptr(), IN_FLAG_LOOPBACK_ONLY);
    auto stack = pb::adopt(inStackCreate(options.get(), nullptr));
    for (int i = 0; i < 1000 && !inStackUp(stack.get()); i++) {
        auto fired = pb::adopt(pbSignalCreate());
        auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
        inStackUpdateAddSignalable(stack.get(), signalable.get());
        if (!inStackUp(stack.get())) pbSignalWaitTimed(fired.get(), 10);
        inStackUpdateDelSignalable(stack.get(), signalable.get());
    }
    return stack;
}

int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    if (connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void resetClose(int fd)
{
    const struct linger hard = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

void BM_ListenerAccept(benchmark::State &state)
{
    auto stack = loopbackStack();
    auto lsn = pb::adopt(inTcpChannelListenerTryCreate(stack.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
    if (!lsn) return state.SkipWithError("no listener");
    const int port = (int)inTcpAddressPort(pb::adopt(inTcpChannelListenerLocalAddress(lsn.get())).get());
    for (auto _ : state) {
        const int client = connectTo(port);
        if (client < 0) return state.SkipWithError("connect");
        pb::Ref<inTcpChannelProposal> prop;
        // The connection is queued when connect returns; accept4 may still meet EAGAIN once.
        while (!(prop = pb::adopt(inTcpChannelListenerListen(lsn.get())))) {
        }
        auto chan = pb::adopt(inTcpChannelProposalAccept(prop.get()));
        benchmark::DoNotOptimize(chan.get());
        resetClose(client);
    }
}
BENCHMARK(BM_ListenerAccept)->Iterations(kConnections)->Unit(benchmark::kMicrosecond);

void BM_BlockingAcceptLoop(benchmark::State &state)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    socklen_t length = sizeof sa;
    if (bind(fd, (struct sockaddr *)&sa, sizeof sa) != 0 || listen(fd, 256) != 0 ||
        getsockname(fd, (struct sockaddr *)&sa, &length) != 0)
        return state.SkipWithError("plain listener");
    const int port = ntohs(sa.sin_port);
    for (auto _ : state) {
        const int client = connectTo(port);
        if (client < 0) return state.SkipWithError("connect");
        const int accepted = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        benchmark::DoNotOptimize(accepted);
        close(accepted);
        resetClose(client);
    }
    close(fd);
}
BENCHMARK(BM_BlockingAcceptLoop)->Iterations(kConnections)->Unit(benchmark::kMicrosecond);

}  // namespace
