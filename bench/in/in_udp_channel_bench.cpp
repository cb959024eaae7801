/* 10^6 datagrams of 1200 bytes between two UDP channels on loopback, one sent and received per
   iteration, against the same through blocking sendto/recvfrom on two plain sockets. Loopback
   delivers within the sending call, so the non-blocking receive finds each datagram waiting. */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "in/udp/in_udp_channel.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"

namespace {

// With 8 bytes of UDP header and 20 of IPv4 each datagram is 1228 bytes on the wire, so it travels
// as one unfragmented IP packet.
constexpr PB_INT kBytes = 1200;
constexpr int kDatagrams = 1000000;

pb::Ref<inStack> loopbackStack()
{
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetAddress(options.ptr(), pb::adopt(inAddressTryCreateFromCstr("127.0.0.1", -1)).get());
    return pb::adopt(inStackCreate(options.get(), nullptr));
}

// Receives by copying into the caller's array, with the length and the sender's address as out
// parameters. The packet benchmark below sends the same way, so the gap between the two figures is
// the cost of the receive form.
void BM_UdpChannelSendReceiveBytes(benchmark::State &state)
{
    auto stack = loopbackStack();
    auto a = pb::adopt(inUdpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
    auto b = pb::adopt(inUdpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
    if (!a || !b) {
        state.SkipWithError("no channel on 127.0.0.1");
        return;
    }
    // No port is chosen in this benchmark, so the destination has to be read back from b once it
    // exists.
    auto to = pb::adopt(inUdpChannelLocalAddress(b.get()));
    uint8_t out[kBytes] = {1}, in[kBytes];
    for (auto _ : state) {
        inUdpChannelSendBytes(a.get(), to.get(), out, kBytes);
        // Declared inside the loop so that the address reference filled by each receive is
        // released in the same iteration and its cost is timed.
        pb::Ref<inUdpAddress> from;
        PB_INT n = 0;
        // Spins instead of sleeping. Nothing is sent again here, so the loop ends only because
        // every datagram is delivered.
        while (!inUdpChannelReceiveBytes(b.get(), from.ptr(), in, kBytes, &n)) {
        }
        benchmark::DoNotOptimize(n);
    }
    // Each datagram counts once, although it is both sent and received: 10^6 iterations give 1.2 *
    // 10^9 bytes.
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_UdpChannelSendReceiveBytes)->Iterations(kDatagrams);

void BM_UdpChannelSendReceivePacket(benchmark::State &state)
{
    auto stack = loopbackStack();
    auto a = pb::adopt(inUdpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
    auto b = pb::adopt(inUdpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
    if (!a || !b) {
        state.SkipWithError("no channel on 127.0.0.1");
        return;
    }
    auto to = pb::adopt(inUdpChannelLocalAddress(b.get()));
    uint8_t out[kBytes] = {1};
    for (auto _ : state) {
        inUdpChannelSendBytes(a.get(), to.get(), out, kBytes);
        pb::Ref<inUdpPacket> packet;
        // A null result makes the reference false and the loop tries again; a packet is owned by
        // the reference and released when the iteration ends.
        while (!(packet = pb::adopt(inUdpChannelReceive(b.get(), -1)))) {
        }
        benchmark::DoNotOptimize(packet.get());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_UdpChannelSendReceivePacket)->Iterations(kDatagrams);

/* The peer: the same exchange on two blocking sockets. */
void BM_UdpSocketSendtoRecvfrom(benchmark::State &state)
{
    // Only b is bound below. The kernel gives a its port at the first sendto.
    int a = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), b = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    // The port is still 0 at bind, so the kernel picks a free one; getsockname writes it back into
    // the same structure, which then serves as the destination of every sendto.
    if (bind(b, (struct sockaddr *)&at, sizeof at) != 0 || getsockname(b, (struct sockaddr *)&at, &length) != 0) {
        state.SkipWithError("no socket on 127.0.0.1");
        return;
    }
    uint8_t out[kBytes] = {1}, in[kBytes];
    for (auto _ : state) {
        sendto(a, out, kBytes, 0, (struct sockaddr *)&at, sizeof at);
        struct sockaddr_in from;
        // recvfrom overwrites the length with the size of the address it stored, so it is set anew
        // before each call.
        socklen_t fromLength = sizeof from;
        benchmark::DoNotOptimize(recvfrom(b, in, kBytes, 0, (struct sockaddr *)&from, &fromLength));
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    close(a);
    close(b);
}
BENCHMARK(BM_UdpSocketSendtoRecvfrom)->Iterations(kDatagrams);

}  // namespace
