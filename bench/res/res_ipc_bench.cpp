/* The IPC file functions through the IPC client over loopback TLS (the server pins the client's
   certificate, the client the server's):
   - a 64 MiB download by "resFileStreamRead" in 1 MiB reads, one in flight, beside a raw OpenSSL
     server thread that reads the same file in 1 MiB pieces and writes each back for a one byte
     request, to a raw OpenSSL client over the same certificates (the peer: what the file, TLS
     and the connection alone cost);
   - "resFileExists" round trips, one in flight.
   The time is the CPU time of the whole process (manual time), both ends together; wall_MiB/s
   and wall_rt/s give the rates by the wall clock. The heap keeps its pages: each 1 MiB answer
   passes through several fresh blocks, and refaulting them would be measured instead of the code. On one core:
     taskset -c 7 build/bench/bin/zentrelad-res-bench --benchmark_repetitions=5
       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "bench_heap.h"
#include "bench_ipc_tls.h"
#include "bench_peer.h"
#include "ipc/client/ipc_client.h"
#include "ipc/client/ipc_client_options.h"
#include "ipc/client/ipc_client_request.h"
#include "ipc/client/ipc_client_session.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "res/res_name_private.h"

namespace res_ipc_bench {
namespace {

constexpr size_t kPiece = 1 << 20;
constexpr size_t kFileSize = 64 * kPiece;
constexpr int kExistsBatch = 256;
constexpr const char *kName = "RES_ROOT_STORAGE/download.bin";

using Clock = std::chrono::steady_clock;

/* A storage root in a fresh directory holding the 64 MiB file; the root is set for the whole run,
   the directory removed at its end. */
const std::string &downloadFile()
{
    static const std::string made = [] {
        char dir[] = "/tmp/zentrelad-res-bench-XXXXXX";
        if (!mkdtemp(dir)) abort();
        const std::string file = std::string(dir) + "/download.bin";
        std::vector<uint8_t> bytes(kFileSize);
        uint64_t x = 0x9E3779B97F4A7C15u;
        for (uint8_t &b : bytes) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            b = (uint8_t)x;
        }
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size() || close(fd) != 0) abort();

        const std::string root = std::string(dir) + "/";
        auto path = pb::adopt(pbPathUnixTryDecode(pb::adopt(pbStringCreateFromCstr(root.c_str(), -1)).get()));
        pbPathSetFlags(path.ptr(), pbPathFlags(path.get()) | PB_PATH_FLAG_DIRECTORY);
        auto paths = pb::adopt(pbRuntimePathsCreate());
        pbRuntimePathsSetPath(paths.ptr(), PB_RUNTIME_PATH_DATA_STORAGE, path.get());
        res___NameSetRuntimePaths(paths.get());
        // The name stays in a plain array: the string is gone by the time exit handlers run.
        static char removed[sizeof dir];
        memcpy(removed, dir, sizeof dir);
        std::atexit([] {
            unlink((std::string(removed) + "/download.bin").c_str());
            rmdir(removed);
        });
        return file;
    }();
    return made;
}

/* ---- ours: the IPC client --------------------------------------------------------------------- */

/* A client session to the server, active. */
pb::Ref<ipcClientSession> activeSession(int port)
{
    auto options = pb::adopt(ipcClientOptionsCreate());
    ipcClientOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TLS);
    ipcClientOptionsSetPort(options.ptr(), port);
    ipcClientOptionsSetInStack(options.ptr(), znbench::loopbackStack().get());
    ipcClientOptionsSetInsStack(options.ptr(), ipcbench::clientTlsStack().get());
    ipcClientOptionsSetHost(options.ptr(), pb::adopt(pbStringCreateFromCstr("127.0.0.1", -1)).get());
    auto client = pb::adopt(ipcClientCreate(options.get(), nullptr));
    auto session = pb::adopt(ipcClientSessionCreate(client.get(), nullptr));
    for (int i = 0; i < 3000 && !ipcClientSessionActive(session.get()); i++) usleep(10000);
    return session;
}

/* The answer's payload after the request ended, null when it failed. Waits on the end signal,
   so the waiting costs no CPU time. */
pb::Ref<pbBuffer> call(ipcClientSession *session, const char *function, pbEncoder *request)
{
    auto payload = pb::adopt(pbEncoderBuffer(request));
    auto req = pb::adopt(ipcClientRequestCreateCstr(session, function, -1, payload.get(), nullptr));
    auto signal = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
    ipcClientRequestEndAddSignalable(req.get(), signalable.get());
    if (!ipcClientRequestEnd(req.get())) pbSignalWait(signal.get());
    ipcClientRequestEndDelSignalable(req.get(), signalable.get());
    return pb::adopt(ipcClientRequestResponsePayload(req.get()));
}

pb::Ref<pbEncoder> encoder() { return pb::adopt(pbEncoderCreate()); }

pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

/* One download of the file through a stream; the bytes received, 0 on a failure. */
size_t streamDownload(ipcClientSession *session)
{
    auto open = encoder();
    pbEncoderEncodeString(open.get(), str("bench").get());
    pbEncoderEncodeString(open.get(), str(kName).get());
    auto opened = call(session, "resFileStreamOpenRead", open.get());
    PB_BOOL flag = PB_FALSE;
    if (!opened || !pbDecoderTryDecodeBool(pb::adopt(pbDecoderCreate(opened.get())).get(), &flag) || !flag) return 0;
    size_t total = 0;
    for (PB_BOOL end = PB_FALSE; !end;) {
        auto read = encoder();
        pbEncoderEncodeString(read.get(), str("bench").get());
        pbEncoderEncodeInt(read.get(), (PB_INT)kPiece);
        auto answer = call(session, "resFileStreamRead", read.get());
        if (!answer) return 0;
        auto dec = pb::adopt(pbDecoderCreate(answer.get()));
        PB_BOOL error = PB_TRUE;
        pb::Ref<pbBuffer> bytes;
        if (!pbDecoderTryDecodeBool(dec.get(), &end) || !pbDecoderTryDecodeBool(dec.get(), &error) || error ||
            !pbDecoderTryDecodeBuffer(dec.get(), bytes.ptr()))
            return 0;
        total += (size_t)pbBufferLength(bytes.get());
    }
    auto close = encoder();
    pbEncoderEncodeString(close.get(), str("bench").get());
    return call(session, "resFileStreamClose", close.get()) ? total : 0;
}

void BM_ResIpcStreamRead64MiB(benchmark::State &state)
{
    znbench::keepHeapPages();
    downloadFile();
    ipcbench::Server server;
    auto session = activeSession(server.port);
    // The handshake and the first file read stay out of the measure.
    if (streamDownload(session.get()) != kFileSize) return state.SkipWithError("the download failed");
    double wall = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpu = ipcbench::processSeconds();
        if (streamDownload(session.get()) != kFileSize) return state.SkipWithError("the download failed");
        state.SetIterationTime(ipcbench::processSeconds() - cpu);
        wall += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kFileSize));
    state.counters["wall_MiB/s"] = (double)(state.iterations() * 64) / wall;
}

/* ---- the peer: raw OpenSSL on both ends --------------------------------------------------------- */

/* For each request byte the file's next 1 MiB (its length first, four bytes), from the start
   again after 'o'. */
void serveFile(SSL *ssl)
{
    const int file = open(downloadFile().c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> piece(4 + kPiece);
    char request;
    while (file >= 0 && SSL_read(ssl, &request, 1) == 1) {
        if (request == 'o') lseek(file, 0, SEEK_SET);
        const ssize_t n = read(file, piece.data() + 4, kPiece);
        if (n < 0) break;
        for (int i = 0; i < 4; i++) piece[i] = (uint8_t)((size_t)n >> (8 * (3 - i)));
        if (SSL_write(ssl, piece.data(), (int)(4 + n)) != (int)(4 + n)) break;
    }
    if (file >= 0) close(file);
}

bool readExactly(SSL *ssl, uint8_t *out, size_t count)
{
    for (int n; count; out += n, count -= (size_t)n)
        if ((n = SSL_read(ssl, out, (int)count)) <= 0) return false;
    return true;
}

/* One download in 1 MiB requests, to the first short piece; the bytes received. */
size_t rawDownload(SSL *ssl, std::vector<uint8_t> &piece)
{
    size_t total = 0;
    for (char request = 'o';; request = 'r') {
        uint8_t head[4];
        if (SSL_write(ssl, &request, 1) != 1 || !readExactly(ssl, head, 4)) return 0;
        const size_t n = (size_t)head[0] << 24 | (size_t)head[1] << 16 | (size_t)head[2] << 8 | head[3];
        if (n > piece.size() || !readExactly(ssl, piece.data(), n)) return 0;
        total += n;
        if (n < kPiece) return total;
    }
}

void BM_ResRawStreamRead64MiB(benchmark::State &state)
{
    znbench::keepHeapPages();
    downloadFile();
    ipcbench::Contexts contexts;
    ipcbench::RawServer raw(contexts.server, serveFile);
    const int fd = ipcbench::connectLoopback(raw.port());
    SSL *ssl = SSL_new(contexts.client);
    SSL_set_fd(ssl, fd);
    std::vector<uint8_t> piece(kPiece);
    if (SSL_connect(ssl) != 1 || rawDownload(ssl, piece) != kFileSize) {
        ERR_print_errors_fp(stderr);
        state.SkipWithError("the download failed");
    } else {
        double wall = 0;
        for (auto _ : state) {
            const auto start = Clock::now();
            const double cpu = ipcbench::processSeconds();
            if (rawDownload(ssl, piece) != kFileSize) {
                state.SkipWithError("the download failed");
                break;
            }
            state.SetIterationTime(ipcbench::processSeconds() - cpu);
            wall += std::chrono::duration<double>(Clock::now() - start).count();
        }
        state.SetBytesProcessed((int64_t)(state.iterations() * kFileSize));
        state.counters["wall_MiB/s"] = (double)(state.iterations() * 64) / wall;
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    close(fd);
}

BENCHMARK(BM_ResIpcStreamRead64MiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResRawStreamRead64MiB)->UseManualTime()->Unit(benchmark::kMillisecond);
ZN_BENCH_PEER(BM_ResIpcStreamRead64MiB, BM_ResRawStreamRead64MiB);

/* ---- resFileExists round trips ------------------------------------------------------------------ */

void BM_ResIpcFileExists(benchmark::State &state)
{
    znbench::keepHeapPages();
    downloadFile();
    ipcbench::Server server;
    auto session = activeSession(server.port);
    auto request = encoder();
    pbEncoderEncodeString(request.get(), str(kName).get());
    const auto exists = [&] {
        auto answer = call(session.get(), "resFileExists", request.get());
        PB_BOOL flag = PB_FALSE;
        return answer && pbDecoderTryDecodeBool(pb::adopt(pbDecoderCreate(answer.get())).get(), &flag) && flag;
    };
    if (!exists()) return state.SkipWithError("no answer");
    double wall = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpu = ipcbench::processSeconds();
        for (int i = 0; i < kExistsBatch; i++)
            if (!exists()) return state.SkipWithError("no answer");
        state.SetIterationTime(ipcbench::processSeconds() - cpu);
        wall += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * kExistsBatch);
    state.counters["wall_rt/s"] = (double)(state.iterations() * kExistsBatch) / wall;
}
BENCHMARK(BM_ResIpcFileExists)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace res_ipc_bench
