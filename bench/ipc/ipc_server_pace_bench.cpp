/* Requests at the pace of raw TLS: the IPC server answering ipcTime against a raw libssl pair that
   answers the same frames with answers of the same size, in the same iteration, over one RSA-4096
   identity (server, client and peer: TLS 1.3, the client pinned). The client writes each batch of
   pipelined requests in one write and reads their answers, as an administrator's client does; every
   benchmark thread keeps the default scheduling. Per iteration and side: kBatch requests, at 1 in
   flight and 16 pipelined. Counters: requests/s by the wall clock (ours_rps, raw_rps, their ratio
   wall_x, goal >= 0.5), the server's CPU per request (the process's CPU less the client thread's:
   ours_cpu_us, raw_cpu_us, cpu_x = ours/raw, goal <= 2 at 1 in flight, <= 4 pipelined), and the
   server's context switches per request (ours_csw, raw_csw). On two cores:
     taskset -c 6,7 build/bench/bin/zentrelad-ipc-bench --benchmark_filter=IpcServerPace
       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true */
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "bench_ipc_tls.h"

namespace ipc_server_pace_bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kTime = "ipcTime";

/* One self-signed RSA-4096 identity for every side. */
struct Identity {
    std::string dir, cert, key;
};

const Identity &identity()
{
    static const Identity made = [] {
        Identity id;
        char dir[] = "/tmp/zentrelad-ipc-pace-XXXXXX";
        id.dir = mkdtemp(dir);
        id.cert = id.dir + "/cert.pem";
        id.key = id.dir + "/key.pem";
        const std::string cmd = "openssl req -x509 -subj /CN=ipc-pace -newkey rsa:4096 -nodes -keyout " + id.key +
                                " -out " + id.cert + " -days 2 2>/dev/null";
        if (system(cmd.c_str()) != 0) abort();
        return id;
    }();
    return made;
}

/* An ipcTime request; numbers 1..127 keep every request the same size. */
std::string timeRequest(uint64_t number) { return ipcbench::requestFrame(number % 127 + 1, kTime, ""); }

using ipcbench::FrameReader;

/* ---- the two sides ------------------------------------------------------------------------- */

SSL_CTX *context(bool server)
{
    const Identity &id = identity();
    SSL_CTX *ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_use_certificate_file(ctx, id.cert.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, id.key.c_str(), SSL_FILETYPE_PEM);
    if (server) {
        SSL_CTX_load_verify_locations(ctx, id.cert.c_str(), nullptr);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    return ctx;
}

/* The raw peer: answers every whole request frame it read with a response frame of answerBytes
   message bytes, all the answers of one read in one write. */
class RawPeer : public ipcbench::RawServer {
public:
    RawPeer(SSL_CTX *ctx, const std::atomic<size_t> &answerBytes)
        : RawServer(ctx, [&answerBytes](SSL *ssl) { serve(ssl, answerBytes); })
    {
    }

private:
    static void serve(SSL *ssl, const std::atomic<size_t> &answerBytes)
    {
        FrameReader reader(ssl);
        std::string request, answers;
        while (reader.next(&request)) {
            answers.clear();
            do {
                if (request.empty() || request[0] != 1) return;
                std::string message(answerBytes.load(), 'a');
                message[0] = 2;
                answers += ipcbench::frame(message);
            } while (reader.buffered() && reader.next(&request));
            if (SSL_write(ssl, answers.data(), (int)answers.size()) != (int)answers.size()) return;
        }
    }
};

/* A client connection. */
class Client : ipcbench::TlsClientConnection {
public:
    Client(SSL_CTX *ctx, int port) : TlsClientConnection(ctx, port), reader_(ssl_) {}

    bool tls13() const { return SSL_version(ssl_) == TLS1_3_VERSION; }

    /* kBatch requests in batches of inFlight, each batch in one write, its answers read before
       the next; the size of the last answer's message into *answerBytes. */
    bool run(int inFlight, size_t *answerBytes = nullptr)
    {
        std::string batch, message;
        for (int done = 0; done < ipcbench::kBatch; done += inFlight) {
            batch.clear();
            for (int i = 0; i < inFlight; i++) batch += timeRequest(number_++);
            if (SSL_write(ssl_, batch.data(), (int)batch.size()) != (int)batch.size()) return false;
            for (int i = 0; i < inFlight; i++)
                if (!reader_.next(&message) || message.empty() || message[0] != 2) return false;
        }
        if (answerBytes) *answerBytes = message.size();
        return true;
    }

private:
    FrameReader reader_;
    uint64_t number_ = 0;
};

/* The whole process's CPU seconds and context switches, less those of the calling thread. */
struct Usage {
    double seconds = 0;
    long switches = 0;

    static Usage others()
    {
        struct rusage self, thread;
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_THREAD, &thread);
        auto secs = [](const struct rusage &u) {
            return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        return {secs(self) - secs(thread),
                self.ru_nvcsw + self.ru_nivcsw - thread.ru_nvcsw - thread.ru_nivcsw};
    }
};

struct Side {
    double wall = 0, cpu = 0;
    long switches = 0;

    bool measure(Client &client, int inFlight)
    {
        const Usage before = Usage::others();
        const auto start = Clock::now();
        if (!client.run(inFlight)) return false;
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        const Usage after = Usage::others();
        cpu += after.seconds - before.seconds;
        switches += after.switches - before.switches;
        return true;
    }
};

void BM_IpcServerPace(benchmark::State &state)
{
    const int inFlight = (int)state.range(0);
    const Identity &id = identity();
    ipcbench::Server server(ipcbench::pinnedTlsStack(id.cert, id.key, id.cert));
    SSL_CTX *clientCtx = context(false), *serverCtx = context(true);
    std::atomic<size_t> answerBytes{0};
    {
        Client ours(clientCtx, server.port);
        size_t bytes = 0;
        // The handshakes and the first runs stay out of the measure; the server's answer gives the
        // peer's answer size.
        if (!ours.tls13() || !ours.run(1, &bytes)) {
            state.SkipWithError("no TLS 1.3 answer from the server");
        } else {
            answerBytes = bytes;
            RawPeer peer(serverCtx, answerBytes);
            Client raw(clientCtx, peer.port());
            if (!raw.tls13() || !raw.run(1)) {
                state.SkipWithError("no answer from the peer");
            } else {
                Side oursSide, rawSide;
                for (auto _ : state) {
                    if (!oursSide.measure(ours, inFlight) || !rawSide.measure(raw, inFlight)) {
                        state.SkipWithError("a connection ended");
                        break;
                    }
                }
                const double n = (double)state.iterations() * ipcbench::kBatch;
                state.counters["ours_rps"] = n / oursSide.wall;
                state.counters["raw_rps"] = n / rawSide.wall;
                state.counters["wall_x"] = rawSide.wall / oursSide.wall;
                state.counters["ours_cpu_us"] = oursSide.cpu / n * 1e6;
                state.counters["raw_cpu_us"] = rawSide.cpu / n * 1e6;
                state.counters["cpu_x"] = oursSide.cpu / rawSide.cpu;
                state.counters["ours_csw"] = (double)oursSide.switches / n;
                state.counters["raw_csw"] = (double)rawSide.switches / n;
                state.counters["answer_bytes"] = (double)bytes;
            }
        }
    }
    SSL_CTX_free(clientCtx);
    SSL_CTX_free(serverCtx);
}

BENCHMARK(BM_IpcServerPace)->ArgName("inflight")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ipc_server_pace_bench
