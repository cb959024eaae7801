/* TLS channels on loopback beside plain OpenSSL on blocking sockets (TCP_NODELAY on both), with
   the same context settings (the client verifying the server against its CA):
   - handshakes, by key (P-256, RSA-2048) and version (TLS 1.3, 1.2): a client and a server
     channel made, active and released, against a client that SSL_connects and a server thread
     that accepts and SSL_accepts each connection;
   - resumed handshakes on the server: a raw client offering its session (the TLS 1.3 ticket or
     the TLS 1.2 session) to our server channel, made by a thread of its own, against the same
     client and the raw server thread;
   - 256 MiB in 16 KiB blocks from one channel to the other, each side in its own thread that
     sleeps on its direction's alert, against SSL_write and SSL_read in two threads.
   Handshakes are timed by the wall clock (manual time: the threads of both ends work on each), and
   the ratios compare that; the transfer's ratio is the sender's CPU time: its pump encrypts and
   hands each record to TCP, whose loopback delivery the sending thread pays as well. OPENSSL_CONF
   is pinned to the tests' configuration, so the machine's does not change the ciphers. Run on one
   core, ours and the peer's interleaved:
     taskset -c 7 build/bench/bin/zentrelad-ins-bench --benchmark_filter='TlsHandshake|TlsResumed'
       --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
       --benchmark_report_aggregates_only=true
   Where the handshake time goes: the raw loop is OpenSSL's share; the channels without the
   validator (the client taking the server's certificate unchecked) give the validator's. */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "bench_loopback.h"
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
constexpr uint64_t kTotal = 256ull << 20;

/* The keys of the identities: the first argument of the handshake benchmarks. */
enum KeyKind : int { kP256 = 0, kRsa2048 = 1 };
/* The protocol version: the second argument (13 or 12). */
constexpr int kTls13 = 13;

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

/* A CA and a server certificate it signed, over keys of the kind, made by the openssl command. */
Files makeFiles(int kind)
{
    Files f;
    char dir[] = "/tmp/zentrelad-ins-bench-XXXXXX";
    f.dir = mkdtemp(dir);
    f.caCert = f.dir + "/ca.pem";
    f.cert = f.dir + "/cert.pem";
    f.key = f.dir + "/key.pem";
    const std::string key =
        kind == kRsa2048 ? " -newkey rsa:2048 -nodes" : " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    const std::string cmd =
        "cd " + f.dir + " && openssl req -x509 -subj /CN=bench-ca" + key +
        " -keyout ca-key.pem -out ca.pem -days 2 -addext basicConstraints=critical,CA:TRUE 2>/dev/null"
        " && openssl req -subj /CN=localhost" +
        key +
        " -keyout key.pem -out req.pem 2>/dev/null"
        " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext"
        " && openssl x509 -req -in req.pem -CA ca.pem -CAkey ca-key.pem -set_serial 2 -days 2"
        " -extfile ext -out cert.pem 2>/dev/null";
    if (system(cmd.c_str()) != 0) abort();
    return f;
}

const Files &files(int kind = kP256)
{
    static const Files made[2] = {makeFiles(kP256), makeFiles(kRsa2048)};
    return made[kind == kRsa2048 ? 1 : 0];
}

pb::Ref<cryPem> pemOf(const std::string &path)
{
    const std::string text = readAll(path);
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size()));
    return pb::adopt(cryPemTryDecode(buf.get()));
}

pb::Ref<insStack> tlsStack(int kind, PB_INT certificateFlags, PB_INT flags = 0)
{
    const Files &f = files(kind);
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
    if (flags) insStackOptionsSetFlags(options.ptr(), flags);
    return pb::adopt(insStackCreate(options.get(), nullptr));
}

using znbench::loopbackStack;

/* What a wait wakes on besides the channel's end signal and, until it is asserted, its active
   signal. A wait never wakes on what holds already: a thread that waits to receive must not
   register with the send alert, which stays set while sending is possible; else it spins, and on
   one core takes the time of the thread it waits for. */
enum class WakeOn { kState, kSend, kReceive };

/* Sleeps until done() holds, woken by the channel's signals and the alert of the direction. */
template <class Done>
void waitFor(insTlsChannel *chan, WakeOn on, pbBarrier *barrier, pbAlertable *alertable, pbSignalable *signalable,
             Done done)
{
    while (!done()) {
        pbBarrierBlock(barrier);
        if (on == WakeOn::kSend) insTlsChannelSendAddAlertable(chan, alertable);
        if (on == WakeOn::kReceive) insTlsChannelReceiveAddAlertable(chan, alertable);
        // Once asserted, the active signal would pass the barrier at once, every time.
        if (!insTlsChannelActive(chan)) insTlsChannelActiveAddSignalable(chan, signalable);
        insTlsChannelEndAddSignalable(chan, signalable);
        if (!done()) pbBarrierPass(barrier);
        if (on == WakeOn::kSend) insTlsChannelSendDelAlertable(chan, alertable);
        if (on == WakeOn::kReceive) insTlsChannelReceiveDelAlertable(chan, alertable);
        insTlsChannelActiveDelSignalable(chan, signalable);
        insTlsChannelEndDelSignalable(chan, signalable);
    }
}

struct Waiter {
    pb::Ref<pbBarrier> barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    pb::Ref<pbAlertable> alertable = pb::adopt(pbAlertableCreateWithBarrier(barrier.get()));
    pb::Ref<pbSignalable> signalable = pb::adopt(pbSignalableCreateWithBarrier(barrier.get()));
    template <class Done>
    void until(insTlsChannel *chan, Done done, WakeOn on = WakeOn::kState)
    {
        waitFor(chan, on, barrier.get(), alertable.get(), signalable.get(), done);
    }
    /* The listener's next connection. */
    pb::Ref<inTcpChannelProposal> listen(inTcpChannelListener *listener)
    {
        for (;;) {
            if (auto prop = pb::adopt(inTcpChannelListenerListen(listener))) return prop;
            pbBarrierBlock(barrier.get());
            inTcpChannelListenerListenAddAlertable(listener, alertable.get());
            auto prop = pb::adopt(inTcpChannelListenerListen(listener));
            if (!prop) pbBarrierPass(barrier.get());
            inTcpChannelListenerListenDelAlertable(listener, alertable.get());
            if (prop) return prop;
        }
    }
};

struct Loopback {
    explicit Loopback(int kind = kP256, int version = kTls13)
        : stack(tlsStack(kind, INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT,
                         version == kTls13 ? 0 : INS_STACK_FLAG_DISABLE_TLS_V1_3)),
          unvalidated(tlsStack(kind,
                               INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT |
                                   INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER,
                               version == kTls13 ? 0 : INS_STACK_FLAG_DISABLE_TLS_V1_3))
    {
    }
    pb::Ref<insStack> stack;
    /* The client takes the server's certificate without the validator: the validator's share. */
    pb::Ref<insStack> unvalidated;
    pb::Ref<inStack> ipStack = loopbackStack();
    pb::Ref<inTcpChannelListener> listener = pb::adopt(
        inTcpChannelListenerTryCreate(ipStack.get(), nullptr, nullptr, nullptr, -1, IN_TCP_FLAG_NO_DELAY, nullptr));
    int port = (int)inTcpAddressPort(pb::adopt(inTcpChannelListenerLocalAddress(listener.get())).get());
    pb::Ref<inTcpAddress> remote =
        pb::adopt(inTcpAddressCreate(pb::adopt(inAddressTryCreateFromCstr("127.0.0.1", -1)).get(), port));
};

struct ChannelPair {
    pb::Ref<insTlsChannel> client, server;
};

/* A server channel on the listener's next connection, once active. */
pb::Ref<insTlsChannel> acceptServer(Loopback &lo, Waiter &waiter)
{
    auto tcp = pb::adopt(inTcpChannelProposalAccept(waiter.listen(lo.listener.get()).get()));
    auto server =
        pb::adopt(insTlsChannelTryCreateWithTcpChannel(lo.stack.get(), INS_MODE_SERVER, nullptr, tcp.get(), nullptr));
    return server;
}

/* Each benchmark makes its own stacks: the module's shutdown waits for every object of it. */
ChannelPair channelPair(Loopback &lo, Waiter &waiter, bool validate = true)
{
    ChannelPair pair;
    pair.client = pb::adopt(insTlsChannelTryCreate(validate ? lo.stack.get() : lo.unvalidated.get(), nullptr,
                                                   lo.ipStack.get(), nullptr, nullptr, nullptr, -1, lo.remote.get(),
                                                   IN_TCP_FLAG_NO_DELAY, nullptr));
    pair.server = acceptServer(lo, waiter);
    for (insTlsChannel *chan : {pair.client.get(), pair.server.get()})
        waiter.until(chan, [&] { return insTlsChannelActive(chan) || insTlsChannelEnd(chan); });
    if (insTlsChannelError(pair.client.get()) || insTlsChannelError(pair.server.get())) abort();
    return pair;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

/* Wall time of each pair made, active and released (the threads of both ends work on it). */
void handshakes(benchmark::State &state, bool validate)
{
    Loopback lo((int)state.range(0), (int)state.range(1));
    Waiter waiter;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            ChannelPair pair = channelPair(lo, waiter, validate);
            benchmark::DoNotOptimize(pair.client.get());
        }
        state.SetIterationTime(secondsSince(start));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TlsHandshake_Channels(benchmark::State &state) { handshakes(state, true); }
void BM_TlsHandshake_ChannelsUnvalidated(benchmark::State &state) { handshakes(state, false); }

/* The raw peer's contexts: the same identity, trust, version and verification. */
struct RawContexts {
    SSL_CTX *server = SSL_CTX_new(TLS_server_method());
    SSL_CTX *client = SSL_CTX_new(TLS_client_method());
    RawContexts(int kind, int version)
    {
        const Files &f = files(kind);
        for (SSL_CTX *ctx : {server, client}) {
            SSL_CTX_set_min_proto_version(ctx, version == kTls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
            SSL_CTX_set_max_proto_version(ctx, version == kTls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
        }
        SSL_CTX_use_certificate_file(server, f.cert.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(server, f.key.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_load_verify_locations(client, f.caCert.c_str(), nullptr);
        SSL_CTX_set_verify(client, SSL_VERIFY_PEER, nullptr);
    }
    ~RawContexts()
    {
        SSL_CTX_free(server);
        SSL_CTX_free(client);
    }
};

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

void noDelay(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

/* Without TCP_NODELAY each raw TLS 1.3 handshake waits for a delayed acknowledgement. */
int rawConnect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((uint16_t)port);
    noDelay(fd);
    if (connect(fd, (struct sockaddr *)&address, sizeof address) != 0) abort();
    return fd;
}

struct RawPair {
    SSL *client = nullptr, *server = nullptr;
    int clientFd = -1, serverFd = -1;
    ~RawPair()
    {
        // Each end sends its close_notify, as a released channel does (and a client freed without
        // one spoils its session for resumption); neither waits for the other's.
        for (SSL *ssl : {client, server})
            if (ssl) {
                ERR_clear_error();
                SSL_shutdown(ssl);
            }
        SSL_free(client);
        SSL_free(server);
        close(clientFd);
        close(serverFd);
    }
};

/* A thread that accepts each connection of its listener and runs SSL_accept on it, for the life
   of a benchmark, as a server's thread would; next() hands out each finished server side. */
class RawServer {
public:
    explicit RawServer(SSL_CTX *ctx) : ctx_(ctx), listener_(rawListener(&port_)), thread_([this] { run(); }) {}
    ~RawServer()
    {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
        for (auto &[ssl, fd] : done_) {
            SSL_free(ssl);
            close(fd);
        }
    }
    int port() const { return port_; }
    void next(RawPair &pair)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [&] { return !done_.empty(); });
        pair.server = done_.front().first;
        pair.serverFd = done_.front().second;
        done_.erase(done_.begin());
    }

private:
    void run()
    {
        for (;;) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            noDelay(fd);
            SSL *ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) abort();
            std::lock_guard<std::mutex> lock(mutex_);
            done_.emplace_back(ssl, fd);
            cond_.notify_one();
        }
    }
    SSL_CTX *ctx_;
    int port_ = 0;
    int listener_;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<std::pair<SSL *, int>> done_;
    std::thread thread_;
};

/* The client's side of a handshake: connect, SSL_connect with the session when one is given. */
void rawConnectTls(RawPair &pair, SSL_CTX *ctx, int port, SSL_SESSION *session = nullptr)
{
    pair.clientFd = rawConnect(port);
    pair.client = SSL_new(ctx);
    SSL_set_fd(pair.client, pair.clientFd);
    SSL_set_tlsext_host_name(pair.client, "localhost");
    if (session) SSL_set_session(pair.client, session);
    if (SSL_connect(pair.client) != 1) {
        ERR_print_errors_fp(stderr);
        abort();
    }
}

void BM_TlsHandshake_RawOpenssl(benchmark::State &state)
{
    RawContexts raw((int)state.range(0), (int)state.range(1));
    RawServer server(raw.server);
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            RawPair pair;
            rawConnectTls(pair, raw.client, server.port());
            server.next(pair);
        }
        state.SetIterationTime(secondsSince(start));
    }
    state.SetItemsProcessed(state.iterations());
}

// Arguments: the key (0 P-256, 1 RSA-2048) and the version (13, 12).
void handshakeArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"rsa", "tls"});
    for (int kind : {kP256, kRsa2048})
        for (int version : {13, 12}) b->Args({kind, version});
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_TlsHandshake_Channels)->Apply(handshakeArgs);
BENCHMARK(BM_TlsHandshake_ChannelsUnvalidated)->Apply(handshakeArgs);
BENCHMARK(BM_TlsHandshake_RawOpenssl)->Apply(handshakeArgs);
ZN_BENCH_PEER(BM_TlsHandshake_Channels, BM_TlsHandshake_RawOpenssl);

/* A session of the raw client's context from one full handshake with the server on port: under
   TLS 1.3 the ticket comes after the handshake, read once it is there. */
SSL_SESSION *rawSession(SSL_CTX *ctx, int port, const std::function<void()> &serve)
{
    RawPair pair;
    std::thread server(serve);
    rawConnectTls(pair, ctx, port);
    server.join();
    if (SSL_version(pair.client) == TLS1_3_VERSION) {
        fcntl(pair.clientFd, F_SETFL, O_NONBLOCK);
        char byte;
        for (int i = 0; i < 1000 && SSL_read(pair.client, &byte, 1) <= 0 && !SSL_SESSION_has_ticket(SSL_get0_session(pair.client)); i++) {
            struct pollfd in = {pair.clientFd, POLLIN, 0};
            poll(&in, 1, 10);
        }
    }
    SSL_SESSION *session = SSL_get1_session(pair.client);
    if (!session || !SSL_SESSION_is_resumable(session)) {
        fprintf(stderr, "no session to resume\n");
        abort();
    }
    return session;
}

/* Our server channels on the listener's connections, made by a thread of their own as a
   server's would be; next() waits for the next one to be active. */
class ChannelServer {
public:
    explicit ChannelServer(Loopback &lo) : lo_(lo), thread_([this] { run(); }) {}
    ~ChannelServer()
    {
        stop_ = true;
        // The listener's alert ends the wait: one last connection that nobody handshakes.
        close(rawConnect(lo_.port));
        thread_.join();
    }
    pb::Ref<insTlsChannel> next()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [&] { return !done_.empty(); });
        auto chan = done_.front();
        done_.erase(done_.begin());
        return chan;
    }

private:
    void run()
    {
        Waiter waiter;
        while (!stop_) {
            auto tcp = pb::adopt(inTcpChannelProposalAccept(waiter.listen(lo_.listener.get()).get()));
            if (stop_) return;
            auto chan = pb::adopt(
                insTlsChannelTryCreateWithTcpChannel(lo_.stack.get(), INS_MODE_SERVER, nullptr, tcp.get(), nullptr));
            waiter.until(chan.get(), [&] { return insTlsChannelActive(chan.get()) || insTlsChannelEnd(chan.get()); });
            if (insTlsChannelError(chan.get())) {
                fprintf(stderr, "server channel failed\n");
                abort();
            }
            std::lock_guard<std::mutex> lock(mutex_);
            done_.push_back(chan);
            cond_.notify_one();
        }
    }
    Loopback &lo_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<pb::Ref<insTlsChannel>> done_;
    std::thread thread_;
};

/* A raw client resuming its session against our server: wall time from its connect until both
   ends are done, released included. */
void BM_TlsResumed_ChannelServer(benchmark::State &state)
{
    const int version = (int)state.range(0);
    Loopback lo(kP256, version);
    RawContexts raw(kP256, version);
    ChannelServer server(lo);
    SSL_SESSION *session = rawSession(raw.client, lo.port, [&] { server.next(); });
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            RawPair pair;
            rawConnectTls(pair, raw.client, lo.port, session);
            auto chan = server.next();
            if (!SSL_session_reused(pair.client) || !insTlsChannelSessionReused(chan.get())) {
                state.SkipWithError("not resumed");
                break;
            }
        }
        state.SetIterationTime(secondsSince(start));
    }
    SSL_SESSION_free(session);
    state.SetItemsProcessed(state.iterations());
}

void BM_TlsResumed_RawOpenssl(benchmark::State &state)
{
    RawContexts raw(kP256, (int)state.range(0));
    RawServer server(raw.server);
    // The server side lives until the client read its ticket: an end without close_notify
    // would spoil the session.
    RawPair served;
    SSL_SESSION *session = rawSession(raw.client, server.port(), [&] { server.next(served); });
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            RawPair pair;
            rawConnectTls(pair, raw.client, server.port(), session);
            server.next(pair);
            if (!SSL_session_reused(pair.client)) {
                state.SkipWithError("not resumed");
                break;
            }
        }
        state.SetIterationTime(secondsSince(start));
    }
    SSL_SESSION_free(session);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TlsResumed_ChannelServer)->ArgName("tls")->Arg(13)->Arg(12)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TlsResumed_RawOpenssl)->ArgName("tls")->Arg(13)->Arg(12)->UseManualTime()->Unit(benchmark::kMicrosecond);
ZN_BENCH_PEER(BM_TlsResumed_ChannelServer, BM_TlsResumed_RawOpenssl);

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
            }, WakeOn::kReceive);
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
        }, WakeOn::kSend);
        insTlsChannelSendDelAlertable(pair.client.get(), mirror.get());
        reader.join();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kTotal));
}
BENCHMARK(BM_TlsTransfer_Channels)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TlsTransfer_RawOpenssl(benchmark::State &state)
{
    RawContexts raw(kP256, kTls13);
    RawServer server(raw.server);
    RawPair pair;
    rawConnectTls(pair, raw.client, server.port());
    server.next(pair);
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
    state.SetBytesProcessed((int64_t)(state.iterations() * kTotal));
}
BENCHMARK(BM_TlsTransfer_RawOpenssl)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
ZN_BENCH_PEER(BM_TlsTransfer_Channels, BM_TlsTransfer_RawOpenssl);

}  // namespace
