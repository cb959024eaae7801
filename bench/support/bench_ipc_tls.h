/* What the benchmarks over the IPC server on loopback TLS share: the tests' OpenSSL configuration,
   self-signed certificates of a server and of the client it pins, TLS stacks over them, an IPC
   server on loopback with an echo function, and the raw OpenSSL contexts and server thread of the
   peers over the same certificates. Programs that include it link libssl. */
#pragma once

#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "bench_loopback.h"
#include "cry/base/cry_pem.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cry/x509stack/cry_x509_stack_identity_mode.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cry/x509stack/cry_x509_stack_trust_mode.h"
#include "ins/stack/ins_stack.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_options.h"
#include "ipc/client/ipc_client.h"
#include "ipc/client/ipc_client_options.h"
#include "ipc/client/ipc_client_session.h"
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/server/ipc_server_request.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_buffer.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/runtime/pb_ref.h"

namespace ipcbench {

/* The tests' OpenSSL configuration, found from the program's place in the tree (build/<tree>/bin),
   so that the machine's does not change the ciphers. */
[[maybe_unused]] inline const bool kPinned = [] {
    char exe[PATH_MAX] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return false;
    const std::string path = exe;
    setenv("OPENSSL_CONF", (path.substr(0, path.rfind("/build/")) + "/test/data/openssl/openssl.cnf").c_str(), 1);
    return true;
}();

inline constexpr const char *kFunction = "ipc___BenchEcho";

/* ---- frames as a client writes them by hand ---------------------------------------------- */

/* An integer of the frame layout: a byte that counts its big-endian bytes, then those bytes. */
inline void appendInt(std::string &out, uint64_t value)
{
    std::string bytes;
    for (; value; value >>= 8) bytes.insert(bytes.begin(), (char)(value & 0xFF));
    out += (char)bytes.size();
    out += bytes;
}

inline std::string frame(const std::string &message)
{
    std::string out;
    appendInt(out, message.size());
    return out + message;
}

/* A request frame: type 1, the number, the function name, the payload. */
inline std::string requestFrame(uint64_t number, const std::string &function, const std::string &payload)
{
    std::string message(1, '\x01');
    appendInt(message, number);
    appendInt(message, function.size());
    message += function;
    appendInt(message, payload.size());
    return frame(message + payload);
}

/* The echo payload of the round trips, and how many make an iteration (the same for every
   benchmark a peer is compared with). */
inline constexpr size_t kSmall = 16;
inline constexpr int kBatch = 512;

struct Files {
    std::string dir, serverCert, serverKey, clientCert, clientKey;
};

inline std::string readAll(const std::string &path)
{
    std::string out;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        fclose(f);
    }
    return out;
}

/* Self-signed P-256 certificates of the server and of the client it pins. */
inline const Files &files()
{
    static const Files made = [] {
        Files f;
        char dir[] = "/tmp/zentrelad-ipc-bench-XXXXXX";
        f.dir = mkdtemp(dir);
        for (const char *who : {"server", "client"}) {
            const std::string cmd = "cd " + f.dir + " && openssl req -x509 -subj /CN=ipc-" + who +
                                    " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + who +
                                    "-key.pem -out " + who + "-cert.pem -days 2 2>/dev/null";
            if (system(cmd.c_str()) != 0) abort();
        }
        f.serverCert = f.dir + "/server-cert.pem";
        f.serverKey = f.dir + "/server-key.pem";
        f.clientCert = f.dir + "/client-cert.pem";
        f.clientKey = f.dir + "/client-key.pem";
        return f;
    }();
    return made;
}

inline pb::Ref<cryPem> pemOf(const std::string &path)
{
    const std::string text = readAll(path);
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size()));
    return pb::adopt(cryPemTryDecode(buf.get()));
}

inline pb::Ref<cryX509Certificate> certificateOf(const std::string &path)
{
    return pb::adopt(cryX509CertificateTryCreateFromPem(pemOf(path).get()));
}

/* A TLS stack with the identity of cert and key that trusts only the trusted certificate; the
   certificates name no host, so subjects are not checked. */
inline pb::Ref<insStack> pinnedTlsStack(const std::string &cert, const std::string &key, const std::string &trusted)
{
    auto ident = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(ident.ptr(), pb::adopt(cryPkeyPrivateTryCreateFromPem(pemOf(key).get())).get());
    cryX509IdentitySetCertificate(ident.ptr(), certificateOf(cert).get());
    auto trustedList = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trustedList.ptr(), certificateOf(trusted).get());
    auto x509Options = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509Options.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    cryX509StackOptionsSetIdentity(x509Options.ptr(), ident.get());
    cryX509StackOptionsSetTrustMode(x509Options.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    cryX509StackOptionsSetTrustedCertificates(x509Options.ptr(), trustedList.get());
    auto x509Stack = pb::adopt(cryX509StackCreate(x509Options.get(), nullptr));
    auto options = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetCryX509Stack(options.ptr(), x509Stack.get());
    insStackOptionsSetCertificateFlags(options.ptr(), INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS);
    return pb::adopt(insStackCreate(options.get(), nullptr));
}

/* The server's TLS stack: its identity, the client's certificate as the only one trusted. */
inline pb::Ref<insStack> serverTlsStack()
{
    const Files &f = files();
    return pinnedTlsStack(f.serverCert, f.serverKey, f.clientCert);
}

/* The client's TLS stack: its identity, the server's certificate as the only one trusted. */
inline pb::Ref<insStack> clientTlsStack()
{
    const Files &f = files();
    return pinnedTlsStack(f.clientCert, f.clientKey, f.serverCert);
}

inline void echo(pbObj *, ipcServerRequest *req)
{
    ipcServerRequestRespond(req, PB_TRUE, pb::adopt(ipcServerRequestPayload(req)).get());
}

/* How many times something a benchmark thread waits for has happened (requests ended, notifies
   arrived): onEvent, a signal function, counts one; waitAbove blocks until the count passes what
   the caller last saw. */
struct Events {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t count = 0;
};

inline Events &events()
{
    static Events made;
    return made;
}

inline void onEvent(pbObj *)
{
    Events &e = events();
    {
        std::lock_guard<std::mutex> guard(e.lock);
        e.count++;
    }
    e.changed.notify_one();
}

inline uint64_t eventCount()
{
    std::lock_guard<std::mutex> guard(events().lock);
    return events().count;
}

/* The count once it is above seen. */
inline uint64_t waitAbove(uint64_t seen)
{
    Events &e = events();
    std::unique_lock<std::mutex> guard(e.lock);
    e.changed.wait(guard, [&] { return e.count > seen; });
    return e.count;
}

/* A port nobody listens on at the moment. */
inline int freePort()
{
    PB_INT port = 0;
    close(znbench::listenLoopback(&port));
    return (int)port;
}

/* An IPC server on loopback with the echo function, up. Each benchmark makes its own: the module's
   shutdown waits for every object of it. */
struct Server {
    pb::Ref<inStack> ipStack = znbench::loopbackStack();
    pb::Ref<insStack> tlsStack;
    pb::Ref<ipcFunction> function = pb::adopt(ipcFunctionCreateCstr(kFunction, -1, echo, nullptr));
    int port = freePort();
    pb::Ref<ipcServer> server;
    Server() : Server(serverTlsStack()) {}
    /* With the TLS stack given: its identity, and the certificate it pins. */
    explicit Server(pb::Ref<insStack> stack) : tlsStack(std::move(stack))
    {
        auto options = pb::adopt(ipcServerOptionsCreate());
        ipcServerOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TLS);
        ipcServerOptionsSetPort(options.ptr(), port);
        ipcServerOptionsSetInStack(options.ptr(), ipStack.get());
        ipcServerOptionsSetInsStack(options.ptr(), tlsStack.get());
        server = pb::adopt(ipcServerCreate(options.get(), nullptr));
        for (int i = 0; i < 3000 && !ipcServerUp(server.get()); i++) usleep(10000);
        if (!ipcServerUp(server.get())) {
            fprintf(stderr, "the IPC server did not come up\n");
            abort();
        }
    }
};

/* A session of a client pinned to the server at the port on loopback. */
inline pb::Ref<ipcClientSession> clientSession(int port)
{
    auto options = pb::adopt(ipcClientOptionsCreate());
    ipcClientOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TLS);
    ipcClientOptionsSetPort(options.ptr(), port);
    ipcClientOptionsSetInStack(options.ptr(), znbench::loopbackStack().get());
    ipcClientOptionsSetInsStack(options.ptr(), clientTlsStack().get());
    ipcClientOptionsSetHost(options.ptr(), pb::adopt(pbStringCreateFromCstr("127.0.0.1", -1)).get());
    auto client = pb::adopt(ipcClientCreate(options.get(), nullptr));
    return pb::adopt(ipcClientSessionCreate(client.get(), nullptr));
}

inline int connectLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((uint16_t)port);
    if (connect(fd, (struct sockaddr *)&address, sizeof address) != 0) abort();
    return fd;
}

/* Reads whole frames off an SSL connection through a read-ahead; a large frame's payload goes
   straight to its place. */
class FrameReader {
public:
    explicit FrameReader(SSL *ssl) : ssl_(ssl) {}

    /* The next whole frame's message into *message (its capacity kept); false at the end. */
    bool next(std::string *message)
    {
        uint8_t head;
        if (!fill(&head, 1) || head > 8) return false;
        uint8_t length[8];
        if (!fill(length, head)) return false;
        size_t size = 0;
        for (int i = 0; i < head; i++) size = size << 8 | length[i];
        message->resize(size);
        return fill((uint8_t *)message->data(), size);
    }
    /* Whether a whole frame waits in what was read ahead, so that next() does not block. */
    bool buffered() const
    {
        const size_t have = have_ - at_;
        if (have < 1 || ahead_[at_] > 8 || have < 1 + (size_t)ahead_[at_]) return false;
        size_t size = 0;
        for (int i = 0; i < ahead_[at_]; i++) size = size << 8 | ahead_[at_ + 1 + i];
        return size <= have - 1 - ahead_[at_];
    }

private:
    /* Exactly count bytes, from what was read ahead first. */
    bool fill(uint8_t *out, size_t count)
    {
        while (count) {
            if (at_ == have_) {
                // Large frames go straight to their place; small ones through the read-ahead.
                if (count >= sizeof ahead_) {
                    const int n = SSL_read(ssl_, out, (int)std::min(count, (size_t)INT_MAX));
                    if (n <= 0) return false;
                    out += n;
                    count -= (size_t)n;
                    continue;
                }
                const int n = SSL_read(ssl_, ahead_, sizeof ahead_);
                if (n <= 0) return false;
                at_ = 0;
                have_ = (size_t)n;
            }
            const size_t take = std::min(count, have_ - at_);
            memcpy(out, ahead_ + at_, take);
            at_ += take;
            out += take;
            count -= take;
        }
        return true;
    }

    SSL *ssl_;
    uint8_t ahead_[16384];
    size_t at_ = 0, have_ = 0;
};

/* A TLS client connection on loopback, handshaken when made: what a raw client writes and reads
   its frames over. */
class TlsClientConnection {
public:
    TlsClientConnection(SSL_CTX *ctx, int port) : fd_(connectLoopback(port)), ssl_(SSL_new(ctx))
    {
        SSL_set_fd(ssl_, fd_);
        if (SSL_connect(ssl_) != 1) {
            ERR_print_errors_fp(stderr);
            abort();
        }
    }
    ~TlsClientConnection()
    {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
        close(fd_);
    }
    TlsClientConnection(const TlsClientConnection &) = delete;
    TlsClientConnection &operator=(const TlsClientConnection &) = delete;

protected:
    int fd_;
    SSL *ssl_;
};

/* A raw client's and a raw server's contexts: the certificates the IPC server has and pins. The
   client does not check the server, as the tests' client does not. */
struct Contexts {
    SSL_CTX *client = SSL_CTX_new(TLS_client_method());
    SSL_CTX *server = SSL_CTX_new(TLS_server_method());
    Contexts()
    {
        const Files &f = files();
        SSL_CTX_use_certificate_file(client, f.clientCert.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(client, f.clientKey.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_certificate_file(server, f.serverCert.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(server, f.serverKey.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_load_verify_locations(server, f.clientCert.c_str(), nullptr);
        SSL_CTX_set_verify(server, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    ~Contexts()
    {
        SSL_CTX_free(client);
        SSL_CTX_free(server);
    }
    Contexts(const Contexts &) = delete;
    Contexts &operator=(const Contexts &) = delete;
};

/* The scheduling of the runtime's own threads, for a thread of the benchmark while it lives:
   round-robin real time at the normal priority where permitted, as the runtime spawns its threads.
   A client below them is preempted at every wake-up of the server's threads, which turns requests
   in flight into lock-step (three switches a round trip); with the same scheduling on every thread
   of both ends, ours and the peers', the figures compare the code, not the scheduling classes. */
class RuntimeScheduling {
public:
    RuntimeScheduling()
    {
        pthread_getschedparam(pthread_self(), &policy_, &param_);
        const int min = sched_get_priority_min(SCHED_RR), max = sched_get_priority_max(SCHED_RR);
        struct sched_param param = {};
        param.sched_priority = min + (int)(PB_THREAD_PRIORITY_NORMAL * (max - min) / 6);
        changed_ = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
    }
    ~RuntimeScheduling()
    {
        if (changed_) pthread_setschedparam(pthread_self(), policy_, &param_);
    }
    RuntimeScheduling(const RuntimeScheduling &) = delete;
    RuntimeScheduling &operator=(const RuntimeScheduling &) = delete;

private:
    int policy_ = SCHED_OTHER;
    struct sched_param param_ = {};
    bool changed_ = false;
};

/* A raw OpenSSL server thread: accepts one connection on loopback, completes the handshake and
   hands the connection to serve; joined when it goes. */
class RawServer {
public:
    RawServer(SSL_CTX *ctx, std::function<void(SSL *)> serve)
        : ctx_(ctx), serve_(std::move(serve)), listener_(znbench::listenLoopback(&port_))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~RawServer()
    {
        thread_.join();
        close(listener_);
    }
    RawServer(const RawServer &) = delete;
    RawServer &operator=(const RawServer &) = delete;
    int port() const { return (int)port_; }

private:
    void run()
    {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        SSL *ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) serve_(ssl);
        SSL_free(ssl);
        close(fd);
    }
    SSL_CTX *ctx_;
    std::function<void(SSL *)> serve_;
    PB_INT port_ = 0;
    int listener_;
    std::thread thread_;
};

/* The CPU time of the whole process: both ends of a connection, whichever threads they run in. */
inline double processSeconds()
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

}  // namespace ipcbench
