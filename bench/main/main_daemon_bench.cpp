/* The daemon's start: `ldr --server main` from exec to its first answered "ipcTime" over TLS on
   loopback (the goal: a median of at most 150 ms over 20 starts), beside `openssl s_server` from
   exec to its first handshake, both with the same certificates and the same client; the resident
   set of each after 10 s idle (the goal is at most 20 MB); and the daemon's resident set 30 s
   after a storm of clients has left, against its own idle figure (the goal: within idle + 16 MB).
   Each iteration starts the program anew. */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_ipc_tls.h"
#include "bench_peer.h"
#include "cs/config/cs_config_store_internal.h"
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "pb/base/pb_store.h"
#include "pb/io/pb_path.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

pb::Ref<pbString> text(const char *cstr) { return pb::adopt(pbStringCreateFromCstr(cstr, -1)); }

void setObject(pbStore **objects, const char *name, const char *sort, pbStore *config)
{
    auto object = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(object.ptr(), "sort", -1, text(sort).get());
    pbStoreSetStoreCstr(object.ptr(), "config", -1, config);
    pbStoreSetStoreCstr(objects, name, -1, object.get());
}

/* The build tree's bin, where this program runs from. */
std::string binDir()
{
    char exe[PATH_MAX] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return ".";
    const std::string path = exe;
    return path.substr(0, path.rfind('/'));
}

/* The daemon's configuration on a fresh port: an IPC server over TLS on loopback with the server's
   identity, pinning the client's certificate, as the bench's raw client presents it. */
std::string writeConfig(int port)
{
    const ipcbench::Files &f = ipcbench::files();
    auto objects = pb::adopt(pbStoreCreate());
    auto in = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(in.ptr(), IN_FLAG_LOOPBACK_ONLY);
    setObject(objects.ptr(), "benchIp", "IN_STACK", pb::adopt(inOptionsStore(in.get(), PB_FALSE)).get());
    auto ident = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(
        ident.ptr(), pb::adopt(cryPkeyPrivateTryCreateFromPem(ipcbench::pemOf(f.serverKey).get())).get());
    cryX509IdentitySetCertificate(ident.ptr(), ipcbench::certificateOf(f.serverCert).get());
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trusted.ptr(), ipcbench::certificateOf(f.clientCert).get());
    auto x509 = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    cryX509StackOptionsSetIdentity(x509.ptr(), ident.get());
    cryX509StackOptionsSetTrustMode(x509.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    cryX509StackOptionsSetTrustedCertificates(x509.ptr(), trusted.get());
    setObject(objects.ptr(), "benchX509", "CRY_X509_STACK",
              pb::adopt(cryX509StackOptionsStore(x509.get(), PB_FALSE, PB_TRUE)).get());
    auto tls = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetCryX509StackName(tls.ptr(), text("benchX509").get());
    insStackOptionsSetCertificateFlags(tls.ptr(), INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS);
    setObject(objects.ptr(), "benchTls", "INS_STACK", pb::adopt(insStackOptionsStore(tls.get(), PB_FALSE)).get());
    auto server = pb::adopt(ipcServerOptionsCreate());
    ipcServerOptionsSetTransport(server.ptr(), IPC_TRANSPORT_TLS);
    ipcServerOptionsSetPort(server.ptr(), port);
    ipcServerOptionsSetInStackName(server.ptr(), text("benchIp").get());
    ipcServerOptionsSetInsStackName(server.ptr(), text("benchTls").get());
    setObject(objects.ptr(), "benchServer", "IPC_SERVER",
              pb::adopt(ipcServerOptionsStore(server.get(), PB_FALSE)).get());
    auto config = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
    const std::string file = f.dir + "/daemon-" + std::to_string(port) + ".qjconfig";
    auto path = pb::adopt(pbPathTryDecodeCstr(file.c_str(), -1));
    if (!cs___ConfigStoreSaveToFile(config.get(), path.get())) abort();
    return file;
}

pid_t spawnQuiet(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args, envp;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

/* One try at a TLS connection: the handshake done, or null. */
SSL *connectTlsOnce(SSL_CTX *ctx, int port, int *fd)
{
    *fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((uint16_t)port);
    if (connect(*fd, (sockaddr *)&address, sizeof address) == 0) {
        SSL *ssl = SSL_new(ctx);
        SSL_set_fd(ssl, *fd);
        if (SSL_connect(ssl) == 1) return ssl;
        SSL_free(ssl);
    }
    close(*fd);
    return nullptr;
}

/* One TLS connection once the port takes it: the handshake done, or null when the program
   ended first. */
SSL *connectTls(SSL_CTX *ctx, int port, pid_t pid, int *fd)
{
    for (;;) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return nullptr;
        if (SSL *ssl = connectTlsOnce(ctx, port, fd)) return ssl;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

/* The value codec's integer. */
std::string encInt(uint64_t v)
{
    std::string bytes;
    for (; v; v >>= 8) bytes.insert(bytes.begin(), (char)(v & 0xFF));
    return std::string(1, (char)bytes.size()) + bytes;
}

bool readExact(SSL *ssl, char *buffer, size_t count)
{
    for (size_t got = 0; got < count;) {
        const int n = SSL_read(ssl, buffer + got, (int)(count - got));
        if (n <= 0) return false;
        got += (size_t)n;
    }
    return true;
}

/* "ipcTime" as request 1 and its answer's frame read whole. */
bool ipcTime(SSL *ssl)
{
    const std::string function = "ipcTime";
    const std::string message = "\x01" + encInt(1) + encInt(function.size()) + function + encInt(0);
    const std::string frame = encInt(message.size()) + message;
    if (SSL_write(ssl, frame.data(), (int)frame.size()) != (int)frame.size()) return false;
    unsigned char head;
    unsigned char length[8];
    if (!readExact(ssl, (char *)&head, 1) || head > 8 || !readExact(ssl, (char *)length, head)) return false;
    size_t n = 0;
    for (unsigned i = 0; i < head; i++) n = n << 8 | length[i];
    std::string answer(n, '\0');
    return readExact(ssl, answer.data(), n);
}

/* A program serving on its port; started() measures the time to its first answer. */
struct Started {
    pid_t pid = -1;
    double seconds = 0;
    int port = 0;
};

Started startDaemon(const ipcbench::Contexts &contexts)
{
    const int port = ipcbench::freePort();
    const std::string config = writeConfig(port), dir = ipcbench::files().dir, bin = binDir();
    const std::vector<std::string> env = {"QJ_ZENTRELAD_BIN_PATH=" + bin + "/", "LD_LIBRARY_PATH=" + bin,
                                          "QJ_ZENTRELAD_DATA_PATH=" + dir + "/data",
                                          "QJ_ZENTRELAD_ABORT_PATH=" + dir + "/abort",
                                          "QJ_ZENTRELAD_TRACE_PATH=" + dir + "/trace"};
    const auto begin = Clock::now();
    Started s;
    s.port = port;
    s.pid = spawnQuiet({bin + "/ldr", "--server", "main", "--configuration-file", config}, env);
    int fd = -1;
    SSL *ssl = s.pid > 0 ? connectTls(contexts.client, port, s.pid, &fd) : nullptr;
    const bool answered = ssl && ipcTime(ssl);
    s.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    if (ssl) {
        SSL_free(ssl);
        close(fd);
    }
    if (!answered) s.seconds = -1;
    return s;
}

Started startSServer(const ipcbench::Contexts &contexts)
{
    const ipcbench::Files &f = ipcbench::files();
    const int port = ipcbench::freePort();
    const auto begin = Clock::now();
    Started s;
    s.pid = spawnQuiet({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                        f.serverCert, "-key", f.serverKey, "-quiet"},
                       {});
    int fd = -1;
    SSL *ssl = s.pid > 0 ? connectTls(contexts.client, port, s.pid, &fd) : nullptr;
    s.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    if (!ssl) s.seconds = -1;
    if (ssl) {
        SSL_free(ssl);
        close(fd);
    }
    return s;
}

/* The manual time is the mean; the counters give the median start and the slowest. */
template <Started (*Start)(const ipcbench::Contexts &)>
void firstAnswer(benchmark::State &state)
{
    const ipcbench::Contexts contexts;
    std::vector<double> starts;
    for (auto _ : state) {
        const Started s = Start(contexts);
        if (s.pid > 0) stop(s.pid);
        if (s.seconds < 0) {
            state.SkipWithError("no answer");
            break;
        }
        state.SetIterationTime(s.seconds);
        starts.push_back(s.seconds);
    }
    if (starts.empty()) return;
    std::sort(starts.begin(), starts.end());
    state.counters["median_ms"] = starts[starts.size() / 2] * 1e3;
    state.counters["max_ms"] = starts.back() * 1e3;
}

void BM_MainDaemonFirstIpcTime(benchmark::State &state) { firstAnswer<startDaemon>(state); }
void BM_OpensslSServerFirstHandshake(benchmark::State &state) { firstAnswer<startSServer>(state); }
BENCHMARK(BM_MainDaemonFirstIpcTime)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_OpensslSServerFirstHandshake)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
ZN_BENCH_PEER(BM_MainDaemonFirstIpcTime, BM_OpensslSServerFirstHandshake);

double rssMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

/* Both programs up and answered once, then 10 s idle: their resident sets as counters. */
void BM_IdleRssAfterTenSeconds(benchmark::State &state)
{
    const ipcbench::Contexts contexts;
    for (auto _ : state) {
        const Started daemon = startDaemon(contexts), peer = startSServer(contexts);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        state.counters["daemonRssMB"] = daemon.seconds < 0 ? -1 : rssMegabytes(daemon.pid);
        state.counters["sServerRssMB"] = peer.seconds < 0 ? -1 : rssMegabytes(peer.pid);
        for (pid_t pid : {daemon.pid, peer.pid})
            if (pid > 0) stop(pid);
    }
}
BENCHMARK(BM_IdleRssAfterTenSeconds)->Unit(benchmark::kSecond)->Iterations(1);

/* The daemon idle 10 s, then a storm: 512 clients connected at once, each with its session and an
   answered "ipcTime", then all gone; its resident set at the peak and 30 s after the last left. */
void BM_DaemonRssAfterStorm(benchmark::State &state)
{
    constexpr int kClients = 512;
    const ipcbench::Contexts contexts;
    for (auto _ : state) {
        const Started daemon = startDaemon(contexts);
        if (daemon.seconds < 0) {
            state.SkipWithError("no answer");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double idle = rssMegabytes(daemon.pid);
        std::vector<std::pair<SSL *, int>> clients;
                for (int i = 0; i < kClients; i++) {
            int fd = -1;
            SSL *ssl = connectTlsOnce(contexts.client, daemon.port, &fd);
            if (!ssl) break;  // the daemon's bound on what it holds, if it has one here
            clients.emplace_back(ssl, fd);
            if (!ipcTime(ssl)) break;
        }
        const double peak = rssMegabytes(daemon.pid);
        for (auto &[ssl, fd] : clients) {
            SSL_free(ssl);
            close(fd);
        }
        std::this_thread::sleep_for(std::chrono::seconds(30));
        const double after = rssMegabytes(daemon.pid);
        state.counters["clients"] = (double)clients.size();
        state.counters["idleMB"] = idle;
        state.counters["peakMB"] = peak;
        state.counters["afterMB"] = after;
        state.counters["afterOverIdleMB"] = after - idle;
        stop(daemon.pid);
    }
}
BENCHMARK(BM_DaemonRssAfterStorm)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
