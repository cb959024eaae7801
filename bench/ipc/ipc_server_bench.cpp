/* The IPC server on loopback TLS (a pinned client certificate, as configured for administration)
   against an OpenSSL client on a blocking socket that speaks frames:
   - echo requests of 16 bytes with 1 and with 64 requests in flight (round trips/s), and with 64
     whose requests leave in runs (Batched), beside the same client against a raw OpenSSL server
     thread that writes back what it reads, over the same certificates and the same loopback
     (the peer: what TLS and the connection alone cost);
   - a 40 MB echo in a fresh process: what it adds to the peak resident set (peak_rss_x: times
     the payload), and its CPU time.
   The time is the CPU time of the whole process (manual time), both ends together: the server
   works in the threads of its processes, and a shared machine's load stays out of it; wall_rt/s
   gives the round trips by the wall clock, which waits on the connection show in. The client and
   the raw echo thread run with the runtime's scheduling (RuntimeScheduling), as the server's
   threads do. On one core:
     taskset -c 7 build/bench/bin/zentrelad-ipc-bench --benchmark_filter=IpcServer
       --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
       --benchmark_report_aggregates_only=true */
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "bench_ipc_tls.h"
#include "bench_loopback.h"
#include "bench_peer.h"

namespace ipc_server_bench {
namespace {

using ipcbench::Contexts;
using ipcbench::kBatch;
using ipcbench::kFunction;
using ipcbench::kSmall;
using ipcbench::processSeconds;
using ipcbench::Server;
using ipcbench::TlsClientConnection;

/* The largest echo payload whose request frame stays within the default maximum frame size. */
constexpr size_t kLarge = 40000000 - 1024;

/* A request frame for the echo function. */
std::string requestFrame(uint64_t number, const std::string &payload)
{
    return ipcbench::requestFrame(number, kFunction, payload);
}

/* ---- the client ---------------------------------------------------------------------------- */

/* One TLS connection that writes request frames and reads whole frames back. */
class Client : TlsClientConnection {
public:
    Client(SSL_CTX *ctx, int port) : TlsClientConnection(ctx, port), reader_(ssl_) {}

    bool write(const std::string &bytes) { return writeAll(bytes.data(), bytes.size()); }
    bool writeAll(const char *data, size_t size)
    {
        for (size_t done = 0; done < size;) {
            const int chunk = (int)std::min(size - done, (size_t)INT_MAX);
            const int n = SSL_write(ssl_, data + done, chunk);
            if (n <= 0) return false;
            done += (size_t)n;
        }
        return true;
    }
    /* The next whole frame's message into *message (its capacity kept); false at the end. */
    bool readFrame(std::string *message) { return reader_.next(message); }
    /* Whether a whole frame waits in what was read ahead, so that readFrame does not block. */
    bool frameBuffered() const { return reader_.buffered(); }

private:
    ipcbench::FrameReader reader_;
};

/* The raw peer: a thread that accepts one connection and writes back whatever it reads. */
class RawEchoServer : public ipcbench::RawServer {
public:
    explicit RawEchoServer(SSL_CTX *ctx) : RawServer(ctx, echoAll) {}

private:
    static void echoAll(SSL *ssl)
    {
        const ipcbench::RuntimeScheduling scheduling;
        std::vector<char> buf(65536);
        for (int n; (n = SSL_read(ssl, buf.data(), (int)buf.size())) > 0;)
            if (SSL_write(ssl, buf.data(), n) != n) break;
    }
};

/* kBatch round trips with inFlight requests outstanding: after each answer the next request goes
   out, in a write of its own, or, batched, with the requests of the other answers read ahead,
   written before a read that would wait. wantType is the first byte of every answer: 2 from the
   server, 1 from the raw echo. */
bool roundTrips(Client &client, int inFlight, uint8_t wantType, const std::string &payload, uint64_t *number,
                bool batched = false)
{
    std::string pending, message;
    int sent = 0, answered = 0;
    for (; sent < inFlight && sent < kBatch; sent++) pending += requestFrame((*number)++ & 0x7F, payload);
    while (answered < kBatch) {
        if (!pending.empty() && !(batched && client.frameBuffered())) {
            if (!client.write(pending)) return false;
            pending.clear();
        }
        if (!client.readFrame(&message) || message.empty() || (uint8_t)message[0] != wantType) return false;
        answered++;
        if (sent < kBatch) {
            sent++;
            pending += requestFrame((*number)++ & 0x7F, payload);
        }
    }
    return true;
}

using Clock = std::chrono::steady_clock;


template <class Connect>
void echoLoop(benchmark::State &state, uint8_t wantType, Connect connect, bool batched = false)
{
    const ipcbench::RuntimeScheduling scheduling;
    Contexts contexts;
    const int inFlight = (int)state.range(0);
    const std::string payload(kSmall, 'e');
    uint64_t number = 0;
    connect(contexts, [&](Client &client) {
        // The handshake and the server's first session run stay out of the measure.
        if (!roundTrips(client, 1, wantType, payload, &number)) return state.SkipWithError("no answer");
        double wall = 0;
        for (auto _ : state) {
            const auto start = Clock::now();
            const double cpu = processSeconds();
            if (!roundTrips(client, inFlight, wantType, payload, &number, batched))
                return state.SkipWithError("the connection ended");
            state.SetIterationTime(processSeconds() - cpu);
            wall += std::chrono::duration<double>(Clock::now() - start).count();
        }
        state.SetItemsProcessed(state.iterations() * kBatch);
        state.counters["wall_rt/s"] = (double)(state.iterations() * kBatch) / wall;
    });
}

void serverEcho(benchmark::State &state, bool batched)
{
    Server server;
    echoLoop(
        state, 2,
        [&](Contexts &contexts, auto body) {
            Client client(contexts.client, server.port);
            body(client);
        },
        batched);
}

void rawEcho(benchmark::State &state, bool batched)
{
    echoLoop(
        state, 1,
        [&](Contexts &contexts, auto body) {
            RawEchoServer raw(contexts.server);
            Client client(contexts.client, raw.port());
            body(client);
        },
        batched);
}

void BM_IpcServerEcho(benchmark::State &state) { serverEcho(state, false); }
void BM_IpcServerRawEcho(benchmark::State &state) { rawEcho(state, false); }
/* The client writes the requests of every answer it read ahead together: the server gets them in
   runs, not one segment at a time. */
void BM_IpcServerEchoBatched(benchmark::State &state) { serverEcho(state, true); }
void BM_IpcServerRawEchoBatched(benchmark::State &state) { rawEcho(state, true); }

BENCHMARK(BM_IpcServerEcho)->ArgName("inflight")->Arg(1)->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IpcServerRawEcho)->ArgName("inflight")->Arg(1)->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);
ZN_BENCH_PEER(BM_IpcServerEcho, BM_IpcServerRawEcho);
BENCHMARK(BM_IpcServerEchoBatched)->ArgName("inflight")->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IpcServerRawEchoBatched)->ArgName("inflight")->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);
ZN_BENCH_PEER(BM_IpcServerEchoBatched, BM_IpcServerRawEchoBatched);

/* ---- a 40 MB echo in a fresh process ---------------------------------------------------------- */

long statusKiB(const char *field)
{
    FILE *status = fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    const size_t length = strlen(field);
    while (fgets(line, sizeof line, status))
        if (strncmp(line, field, length) == 0 && line[length] == ':') kib = atol(line + length + 1);
    fclose(status);
    return kib;
}

/* In the fresh process: a server and a client that both did a small echo, the client's request
   and answer buffers made and touched; then the peak resident set is set back to the current one
   (clear_refs 5) and the large echo runs. Writes its CPU seconds, the peak resident set before
   and after it (KiB) and its wall seconds. */
int largeEchoChild(int, char **)
{
    Server server;
    Contexts contexts;
    Client client(contexts.client, server.port);
    std::string message;
    uint64_t number = 1;
    if (!roundTrips(client, 1, 2, std::string(kSmall, 'e'), &number)) return 3;
    const std::string request = requestFrame(1, std::string(kLarge, 'L'));
    message.assign(kLarge + 64, '\0');
    FILE *clear = fopen("/proc/self/clear_refs", "w");
    if (!clear || fputs("5", clear) < 0 || fclose(clear) != 0) return 4;
    const long before = statusKiB("VmHWM");
    const auto start = Clock::now();
    const double cpu = processSeconds();
    if (!client.write(request) || !client.readFrame(&message)) return 5;
    const double seconds = processSeconds() - cpu;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const long after = statusKiB("VmHWM");
    if (message.size() < kLarge || message[0] != 2 || message[message.size() - 1] != 'L') return 6;
    printf("%.9f %ld %ld %.9f\n", seconds, before, after, wall);
    return 0;
}
[[maybe_unused]] const int largeEchoRegistered = znbench::childProgram("ipc-server-large-echo", largeEchoChild);

/* Each iteration starts this program afresh for one 40 MB echo: its CPU time (wall_ms beside it),
   and peak_rss_x, what the echo added to the peak resident set in times the payload. */
void BM_IpcServerEcho40MB(benchmark::State &state)
{
    double added = 0, walls = 0;
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) return state.SkipWithError("pipe");
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl("/proc/self/exe", "bench", "--zn-child", "ipc-server-large-echo", (char *)nullptr);
            _exit(127);
        }
        close(out[1]);
        char line[128] = {};
        FILE *from = fdopen(out[0], "r");
        const bool read = from && fgets(line, sizeof line, from);
        if (from) fclose(from);
        int status = 0;
        waitpid(pid, &status, 0);
        double seconds = 0, wall = 0;
        long before = 0, after = 0;
        if (!read || sscanf(line, "%lf %ld %ld %lf", &seconds, &before, &after, &wall) != 4 || status != 0)
            return state.SkipWithError("the child failed");
        state.SetIterationTime(seconds);
        walls += wall;
        added += (double)(after - before) * 1024;
    }
    state.counters["peak_rss_x"] = added / (double)state.iterations() / (double)kLarge;
    state.counters["wall_ms"] = walls * 1000 / (double)state.iterations();
    state.SetBytesProcessed((int64_t)(state.iterations() * kLarge));
}
BENCHMARK(BM_IpcServerEcho40MB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ipc_server_bench
