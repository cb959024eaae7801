/* TLS channels on loopback beside plain OpenSSL on blocking sockets, with the same context
   settings (TLS 1.3, ECDSA P-256 identity, the client verifying the server against its CA):
   - handshakes: a client and a server channel made, active and released, against two threads
     that SSL_connect and SSL_accept on a fresh connection each time;
   - 1 GiB in 16 KiB blocks from one channel to the other, each side in its own thread that sleeps
     on the channel's alerts, against SSL_write and SSL_read in two threads.
   Time is wall time (both sides work in threads of their own); the CPU column and the closing
   ratio are the benchmark thread's, for the transfer the sender's: its pump encrypts and hands
   each record to TCP, whose loopback delivery the sending thread pays as well. OPENSSL_CONF is
   pinned to the tests' configuration, so the machine's does not change the ciphers. Run:
     build/bench/bin/zentrelad-ins-bench --benchmark_filter=Tls --benchmark_repetitions=3
   Where the handshake time goes: the raw loop is OpenSSL's share; the channels without the
   validator (the client taking the server's certificate unchecked) give the validator's. */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "bench_peer.h"
#include "cry/base/cry_pem.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cry/x509stack/cry_x509_stack_identity_mode.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "ins/base/ins_mode.h"
#include "ins/stack/ins_stack.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_options.h"
#include "ins/tls/ins_tls_channel.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"

namespace {

/* The tests' configuration, found from the program's place in the tree (build/<tree>/bin). */
[[maybe_unused]] const bool kPinned = [] {
    char exe[PATH_MAX] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return false;
    const std::string path = exe;
    const std::string root = path.substr(0, path.rfind("/build/"));
    setenv("OPENSSL_CONF", (root + "/test/data/openssl/openssl.cnf").c_str(), 1);
    return true;
}();

constexpr size_t kBlock = 16384;
constexpr uint64_t kTotal = 1ull << 30;

struct Files {
    std::string dir, caCert, cert, key;
};

std::string readAll(const std::string &path)
{
    std::string out;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        fclose(f);
    }
    return out;
}

/* A CA and a server certificate it signed over ECDSA P-256 keys, made by the openssl command. */
const Files &files()
{
    static const Files made = [] {
        Files f;
        char dir[] = "/tmp/zentrelad-ins-bench-XXXXXX";
        f.dir = mkdtemp(dir);
        f.caCert = f.dir + "/ca.pem";
        f.cert = f.dir + "/cert.pem";
        f.key = f.dir + "/key.pem";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
        const std::string cmd =
            "cd " + f.dir + " && openssl req -x509 -subj /CN=bench-ca" + ec +
            " -keyout ca-key.pem -out ca.pem -days 2 -addext basicConstraints=critical,CA:TRUE 2>/dev/null"
            " && openssl req -subj /CN=localhost" +
            ec +
            " -keyout key.pem -out req.pem 2>/dev/null"
            " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext"
            " && openssl x509 -req -in req.pem -CA ca.pem -CAkey ca-key.pem -set_serial 2 -days 2"
            " -extfile ext -out cert.pem 2>/dev/null";
        if (system(cmd.c_str()) != 0) abort();
        return f;
    }();
    return made;
}

pb::Ref<cryPem> pemOf(const std::string &path)
{
    const std::string text = readAll(path);
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size()));
    return pb::adopt(cryPemTryDecode(buf.get()));
}

pb::Ref<insStack> tlsStack(PB_INT certificateFlags)
{
    const Files &f = files();
    auto ident = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(ident.ptr(), pb::adopt(cryPkeyPrivateTryCreateFromPem(pemOf(f.key).get())).get());
    cryX509IdentitySetCertificate(ident.ptr(),
                                  pb::adopt(cryX509CertificateTryCreateFromPem(pemOf(f.cert).get())).get());
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trusted.ptr(),
                                         pb::adopt(cryX509CertificateTryCreateFromPem(pemOf(f.caCert).get())).get());
    auto x509Options = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509Options.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    cryX509StackOptionsSetIdentity(x509Options.ptr(), ident.get());
    cryX509StackOptionsSetTrustedCertificates(x509Options.ptr(), trusted.get());
    auto x509Stack = pb::adopt(cryX509StackCreate(x509Options.get(), nullptr));
    auto options = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetCryX509Stack(options.ptr(), x509Stack.get());
    insStackOptionsSetCertificateFlags(options.ptr(), certificateFlags);
    return pb::adopt(insStackCreate(options.get(), nullptr));
}

pb::Ref<inStack> loopbackStack()
{
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(options.ptr(), IN_FLAG_LOOPBACK_ONLY);
    auto stack = pb::adopt(inStackCreate(options.get(), nullptr));
    for (int i = 0; i < 1000 && !inStackUp(stack.get()); i++) usleep(10000);
    return stack;
}

/* Sleeps until done() holds, woken by the channel's alerts and signals. */
template <class Done>
void waitFor(insTlsChannel *chan, pbBarrier *barrier, pbAlertable *alertable, pbSignalable *signalable, Done done)
{
    while (!done()) {
        pbBarrierBlock(barrier);
        insTlsChannelSendAddAlertable(chan, alertable);
        insTlsChannelReceiveAddAlertable(chan, alertable);
        insTlsChannelActiveAddSignalable(chan, signalable);
        insTlsChannelEndAddSignalable(chan, signalable);
        if (!done()) pbBarrierPassTimed(barrier, 50);
        insTlsChannelSendDelAlertable(chan, alertable);
        insTlsChannelReceiveDelAlertable(chan, alertable);
        insTlsChannelActiveDelSignalable(chan, signalable);
        insTlsChannelEndDelSignalable(chan, signalable);
    }
}

struct Waiter {
    pb::Ref<pbBarrier> barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    pb::Ref<pbAlertable> alertable = pb::adopt(pbAlertableCreateWithBarrier(barrier.get()));
    pb::Ref<pbSignalable> signalable = pb::adopt(pbSignalableCreateWithBarrier(barrier.get()));
    template <class Done>
    void until(insTlsChannel *chan, Done done)
    {
        waitFor(chan, barrier.get(), alertable.get(), signalable.get(), done);
    }
};

struct Loopback {
    pb::Ref<insStack> stack = tlsStack(INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT);
    /* The client takes the server's certificate without the validator: the validator's share. */
    pb::Ref<insStack> unvalidated =
        tlsStack(INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT | INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER);
    pb::Ref<inStack> ipStack = loopbackStack();
    pb::Ref<inTcpChannelListener> listener = pb::adopt(
        inTcpChannelListenerTryCreate(ipStack.get(), nullptr, nullptr, nullptr, -1, IN_TCP_FLAG_NO_DELAY, nullptr));
    pb::Ref<inTcpAddress> remote = pb::adopt(
        inTcpAddressCreate(pb::adopt(inAddressTryCreateFromCstr("127.0.0.1", -1)).get(),
                           inTcpAddressPort(pb::adopt(inTcpChannelListenerLocalAddress(listener.get())).get())));
};

struct ChannelPair {
    pb::Ref<insTlsChannel> client, server;
};

/* Each benchmark makes its own stacks: the module's shutdown waits for every object of it. */
ChannelPair channelPair(Loopback &lo, Waiter &waiter, bool validate = true)
{
    ChannelPair pair;
    pair.client = pb::adopt(insTlsChannelTryCreate(validate ? lo.stack.get() : lo.unvalidated.get(), nullptr,
                                                   lo.ipStack.get(), nullptr, nullptr, nullptr, -1, lo.remote.get(),
                                                   IN_TCP_FLAG_NO_DELAY, nullptr));
    pb::Ref<inTcpChannelProposal> prop;
    while (!(prop = pb::adopt(inTcpChannelListenerListen(lo.listener.get())))) usleep(20);
    auto tcp = pb::adopt(inTcpChannelProposalAccept(prop.get()));
    pair.server =
        pb::adopt(insTlsChannelTryCreateWithTcpChannel(lo.stack.get(), INS_MODE_SERVER, nullptr, tcp.get(), nullptr));
    for (insTlsChannel *chan : {pair.client.get(), pair.server.get()})
        waiter.until(chan, [&] { return insTlsChannelActive(chan) || insTlsChannelEnd(chan); });
    if (insTlsChannelError(pair.client.get()) || insTlsChannelError(pair.server.get())) abort();
    return pair;
}

void BM_TlsHandshake_Channels(benchmark::State &state)
{
    Loopback lo;
    Waiter waiter;
    for (auto _ : state) {
        ChannelPair pair = channelPair(lo, waiter);
        benchmark::DoNotOptimize(pair.client.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TlsHandshake_Channels)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_TlsHandshake_ChannelsUnvalidated(benchmark::State &state)
{
    Loopback lo;
    Waiter waiter;
    for (auto _ : state) {
        ChannelPair pair = channelPair(lo, waiter, false);
        benchmark::DoNotOptimize(pair.client.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TlsHandshake_ChannelsUnvalidated)->UseRealTime()->Unit(benchmark::kMicrosecond);

/* The raw peer's contexts: the same identity, trust, version and verification. */
struct RawContexts {
    SSL_CTX *server = SSL_CTX_new(TLS_server_method());
    SSL_CTX *client = SSL_CTX_new(TLS_client_method());
    RawContexts()
    {
        const Files &f = files();
        for (SSL_CTX *ctx : {server, client}) SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
        SSL_CTX_use_certificate_file(server, f.cert.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(server, f.key.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_load_verify_locations(client, f.caCert.c_str(), nullptr);
        SSL_CTX_set_verify(client, SSL_VERIFY_PEER, nullptr);
    }
};

RawContexts &raw()
{
    static RawContexts *made = new RawContexts;
    return *made;
}

int rawListener(int *port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, (struct sockaddr *)&address, length);
    listen(fd, 16);
    getsockname(fd, (struct sockaddr *)&address, &length);
    *port = ntohs(address.sin_port);
    return fd;
}

int rawConnect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((uint16_t)port);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, (struct sockaddr *)&address, sizeof address) != 0) abort();
    return fd;
}

struct RawPair {
    SSL *client = nullptr, *server = nullptr;
    int clientFd = -1, serverFd = -1;
    ~RawPair()
    {
        SSL_free(client);
        SSL_free(server);
        close(clientFd);
        close(serverFd);
    }
};

void rawHandshake(RawPair &pair, int listener, int port)
{
    pair.clientFd = rawConnect(port);
    std::thread acceptor([&] {
        pair.serverFd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        pair.server = SSL_new(raw().server);
        SSL_set_fd(pair.server, pair.serverFd);
        if (SSL_accept(pair.server) != 1) abort();
    });
    pair.client = SSL_new(raw().client);
    SSL_set_fd(pair.client, pair.clientFd);
    SSL_set_tlsext_host_name(pair.client, "localhost");
    if (SSL_connect(pair.client) != 1) abort();
    acceptor.join();
}

void BM_TlsHandshake_RawOpenssl(benchmark::State &state)
{
    int port = 0;
    const int listener = rawListener(&port);
    for (auto _ : state) {
        RawPair pair;
        rawHandshake(pair, listener, port);
    }
    close(listener);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TlsHandshake_RawOpenssl)->UseRealTime()->Unit(benchmark::kMicrosecond);
ZN_BENCH_PEER(BM_TlsHandshake_Channels, BM_TlsHandshake_RawOpenssl);

void BM_TlsTransfer_Channels(benchmark::State &state)
{
    Loopback lo;
    Waiter waiter;
    ChannelPair pair = channelPair(lo, waiter);
    auto block = pb::adopt(pbBufferCreate());
    std::vector<uint8_t> bytes(kBlock, 0x5a);
    pbBufferAppendBytes(block.ptr(), bytes.data(), (PB_INT)kBlock);
    for (auto _ : state) {
        std::thread reader([&] {
            Waiter readerWaiter;
            auto got = pb::adopt(pbBufferCreate());
            uint64_t received = 0;
            readerWaiter.until(pair.server.get(), [&] {
                for (;;) {
                    pbBufferClear(got.ptr());
                    const PB_INT n = insTlsChannelReceive(pair.server.get(), got.ptr(), -1);
                    if (n == 0) return received >= kTotal || insTlsChannelEnd(pair.server.get());
                    received += (uint64_t)n;
                }
            });
        });
        uint64_t sent = 0;
        PB_INT offset = 0;
        auto sendable = pb::adopt(pbAlertCreate());
        auto mirror = pb::adopt(pbAlertableCreateWithAlert(sendable.get()));
        waiter.until(pair.client.get(), [&] {
            while (sent < kTotal) {
                // Send while the send alert is set: unset, TCP is full.
                pbAlertUnset(sendable.get());
                insTlsChannelSendAddAlertable(pair.client.get(), mirror.get());
                if (!pbAlertIsSet(sendable.get())) return false;
                const PB_INT taken = insTlsChannelSend(pair.client.get(), block.get(), offset, (PB_INT)kBlock - offset);
                if (taken == 0) return insTlsChannelEnd(pair.client.get()) != 0;
                offset = (offset + taken) % (PB_INT)kBlock;
                sent += (uint64_t)taken;
            }
            return true;
        });
        insTlsChannelSendDelAlertable(pair.client.get(), mirror.get());
        reader.join();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kTotal));
}
BENCHMARK(BM_TlsTransfer_Channels)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TlsTransfer_RawOpenssl(benchmark::State &state)
{
    int port = 0;
    const int listener = rawListener(&port);
    RawPair pair;
    rawHandshake(pair, listener, port);
    std::vector<uint8_t> bytes(kBlock, 0x5a);
    for (auto _ : state) {
        std::thread reader([&] {
            std::vector<uint8_t> in(kBlock);
            for (uint64_t received = 0; received < kTotal;) {
                const int n = SSL_read(pair.server, in.data(), (int)kBlock);
                if (n <= 0) abort();
                received += (uint64_t)n;
            }
        });
        for (uint64_t sent = 0; sent < kTotal; sent += kBlock)
            if (SSL_write(pair.client, bytes.data(), (int)kBlock) != (int)kBlock) abort();
        reader.join();
    }
    close(listener);
    state.SetBytesProcessed((int64_t)(state.iterations() * kTotal));
}
BENCHMARK(BM_TlsTransfer_RawOpenssl)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
ZN_BENCH_PEER(BM_TlsTransfer_Channels, BM_TlsTransfer_RawOpenssl);

}  // namespace
