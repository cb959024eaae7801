/* DTLS handshakes per second: a client channel of one io session to a server session on another
   (cookie exchange, handshake, validation, both ends active; a thread moves the datagrams), beside
   two raw SSL objects of the same contexts over memory BIOs driven in one loop (no cookie
   exchange, no validation). Both use generated identities and skip certificate validation, so
   the comparison is the association's own cost:
     build/bench/bin/zentrelad-ins-bench --benchmark_filter=Dtls */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <openssl/ssl.h>

#include "in/base/in_address.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "in/udp/in_udp_address.h"
#include "in/udp/in_udp_packet.h"
#include "ins/dtls/ins_dtls_channel.h"
#include "ins/dtls/ins_dtls_io_private.h"
#include "ins/dtls/ins_dtls_session.h"
#include "ins/stack/ins_dtls_openssl_ctx_private.h"
#include "ins/stack/ins_stack.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_cry_x509_stack_fallback_mode.h"
#include "ins/stack/ins_stack_options.h"
#include "ins/stack/ins_stack_private.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace {

// The identity setup is the same for both roles; the certificate flags alone tell a server's stack
// from a client's.
pb::Ref<insStack> generatedStack(PB_INT certificateFlags)
{
    auto options = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetCryX509StackFallbackMode(options.ptr(), INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP);
    insStackOptionsSetCertificateFlags(options.ptr(), certificateFlags);
    return pb::adopt(insStackCreate(options.get(), nullptr));
}

pb::Ref<inUdpAddress> loopback(PB_INT port)
{
    auto address = pb::adopt(inAddressTryCreateFromString(pb::adopt(pbStringCreateFromCstr("127.0.0.1", -1)).get()));
    return pb::adopt(inUdpAddressCreate(address.get(), port));
}

const PB_INT kServerCertificateFlags = INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT;
const PB_INT kClientCertificateFlags = INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER;

/* Datagrams from a to port p arrive at b from port p + 1000, and back. */
void pump(insDtlsIo *a, insDtlsIo *b, std::atomic<bool> *stop)
{
    // The index d is the direction: 0 takes what a sent and gives it to b, 1 the reverse. Each
    // sweep drains one side before turning to the other, and the stop flag is read only between
    // sweeps.
    insDtlsIo *io[2] = {a, b};
    while (!*stop) {
        bool moved = false;
        for (int d = 0; d < 2; d++)
            while (auto packet = pb::adopt(insDtlsIoSendRead(io[d]))) {
                moved = true;
                auto source = pb::adopt(inUdpPacketRemoteAddress(packet.get()));
                // In a packet read for sending, the remote address is its destination; the
                // receiver needs a source there. A client datagram to port 10000 reaches the
                // server as coming from 11000. The server answers to 11000, and the client sees
                // the answer come from 10000, the remote its channel was made for.
                inUdpAddressSetPort(source.ptr(), inUdpAddressPort(source.get()) + (d == 0 ? 1000 : -1000));
                auto payload = pb::adopt(inUdpPacketPayload(packet.get()));
                insDtlsIoReceiveWrite(io[1 - d], pb::adopt(inUdpPacketCreateWithPayload(source.get(), payload.get())).get());
            }
        if (!moved) std::this_thread::yield();
    }
}

// The stacks, sessions and the pump's thread are made once, outside the timing. Each iteration
// makes a client channel, takes the matching channel from the server session, waits until both are
// active and releases both.
void BM_DtlsSessionHandshake(benchmark::State &state)
{
    auto serverStack = generatedStack(kServerCertificateFlags);
    auto clientStack = generatedStack(kClientCertificateFlags);
    auto ipOptions = pb::adopt(inOptionsCreate());
    // Only the IP address is taken from this value, so the port 1 has no effect.
    inOptionsSetAddress(ipOptions.ptr(), pb::adopt(inUdpAddressAddress(loopback(1).get())).get());
    auto ip = pb::adopt(inStackCreate(ipOptions.get(), nullptr));
    auto serverIo = pb::adopt(insDtlsIoCreate());
    auto clientIo = pb::adopt(insDtlsIoCreate());
    auto server = pb::adopt(
        insDtlsSessionTryCreateWithIo(serverStack.get(), INS_DTLS_FLAG_SERVER, ip.get(), serverIo.get(), nullptr, nullptr));
    auto client = pb::adopt(insDtlsSessionTryCreateWithIo(clientStack.get(), 0, ip.get(), clientIo.get(), nullptr, nullptr));
    if (!server || !client) {
        state.SkipWithError("no DTLS context");
        return;
    }
    std::atomic<bool> stop{false};
    // The thread borrows both io objects and the flag through plain pointers, so it must be joined
    // before any of them goes out of scope.
    std::thread wire(pump, clientIo.get(), serverIo.get(), &stop);
    PB_INT port = 10000;
    for (auto _ : state) {
        auto remote = loopback(port);
        // Each handshake gets a new remote port, so that it is a new association on both sides.
        // Ports 10000 to 60000 repeat after 50001 handshakes, and the shifted ones end at 61000,
        // within the 16-bit range.
        port = port == 60000 ? 10000 : port + 1;
        auto channel = pb::adopt(insDtlsChannelTryCreate(client.get(), nullptr, remote.get(), nullptr));
        pb::Ref<insDtlsChannel> accepted;
        while (!(accepted = pb::adopt(insDtlsSessionListen(server.get())))) std::this_thread::yield();
        while (!insDtlsChannelActive(channel.get()) || !insDtlsChannelActive(accepted.get())) std::this_thread::yield();
        if (insDtlsChannelError(channel.get()) || insDtlsChannelError(accepted.get())) {
            // Leaves by break, not return: the thread must still be stopped and joined below,
            // since destroying a joinable std::thread ends the program.
            state.SkipWithError("handshake failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    stop = true;
    wire.join();
}
// Real time, because part of each handshake runs in the pump's thread, which this thread's CPU
// time would leave out.
BENCHMARK(BM_DtlsSessionHandshake)->Unit(benchmark::kMillisecond)->UseRealTime();

/* Moves what one memory BIO holds into the other. */
void carry(BIO *from, BIO *to)
{
    // A memory BIO keeps no datagram boundaries, so one read may take several records together. An
    // empty BIO returns zero or less, which ends the loop.
    char buffer[16384];
    int n;
    while ((n = BIO_read(from, buffer, sizeof buffer)) > 0) BIO_write(to, buffer, n);
}

// The SSL object owns both BIOs after SSL_set_bio, and SSL_free releases them; the pointers handed
// back are only borrowed. SSL_new holds its own reference to the context, so the local one may go
// at return.
SSL *rawSsl(insStack *stack, BIO **in, BIO **out)
{
    auto ctx = pb::adopt(ins___StackDtlsOpensslCtx(stack));
    SSL *ssl = SSL_new(ins___DtlsOpensslCtxPeekOpensslSslCtx(ctx.get()));
    *in = BIO_new(BIO_s_mem());
    *out = BIO_new(BIO_s_mem());
    // An empty input then reads as "try again" and not as end of file, so a handshake step that
    // lacks data stops and can be resumed.
    BIO_set_mem_eof_return(*in, -1);
    SSL_set_bio(ssl, *in, *out);
    // Options are copied from the context by SSL_new, so this changes the one object and leaves
    // the stack's context as it was.
    SSL_clear_options(ssl, SSL_OP_COOKIE_EXCHANGE);
    SSL_set_options(ssl, SSL_OP_NO_QUERY_MTU);
    // A memory BIO has no path MTU to ask for, so the query is turned off and the size for
    // splitting handshake messages is given here.
    DTLS_set_link_mtu(ssl, 1500);
    return ssl;
}

void BM_DtlsRawSslHandshake(benchmark::State &state)
{
    auto serverStack = generatedStack(kServerCertificateFlags);
    auto clientStack = generatedStack(kClientCertificateFlags);
    for (auto _ : state) {
        BIO *serverIn, *serverOut, *clientIn, *clientOut;
        SSL *server = rawSsl(serverStack.get(), &serverIn, &serverOut);
        SSL *client = rawSsl(clientStack.get(), &clientIn, &clientOut);
        SSL_set_verify(server, SSL_VERIFY_NONE, nullptr);
        SSL_set_verify(client, SSL_VERIFY_NONE, nullptr);
        int done = 0;
        // Each round steps the client, then the server, carrying the output across after each
        // step. In a full DTLS 1.2 handshake the server finishes in round 2 (done is 1) and the
        // client in round 3, where SSL_accept returns 1 again and done becomes 2. The limit of 20
        // ends a handshake that makes no progress.
        for (int round = 0; round < 20 && done != 2; round++) {
            done = (SSL_connect(client) == 1) + 0;
            carry(clientOut, serverIn);
            done += SSL_accept(server) == 1;
            carry(serverOut, clientIn);
        }
        // SkipWithError does not leave the loop body, so both objects are freed on failure too.
        if (done != 2) state.SkipWithError("raw handshake failed");
        SSL_free(server);
        SSL_free(client);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DtlsRawSslHandshake)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
