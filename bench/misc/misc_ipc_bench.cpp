/* The time-zone list over IPC: one "miscTimezonesListEx" request and its whole answer on a plain
   TCP connection to a server the configuration makes on loopback; the goal is at most 50 ms. And
   one TLS probe to an `openssl s_server` on loopback beside `openssl s_client -connect` to the same
   server, each to the server's certificate: wall time of both (a child process's own for the
   peer), as the probe's client waits for it. */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_peer.h"

#include "cs/config/cs_config.h"
#include "cs/object/cs_object_table.h"
#include "in/base/in_address.h"
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/transport/ipc_transport.h"
#include "misc/probe_tls/misc_probe_tls.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"

// Measures two kinds of loopback round trip, with the servers started on demand. Each port
// function keeps its result in a function-local static, so the first benchmark that asks starts
// the server and later calls get the same number. The IPC half configures a server inside this
// process and speaks its framing by hand: request() builds the bytes and readFrame() consumes the
// answer. The TLS half spawns openssl and lets both TLS benchmarks connect to that one server. A
// failed setup arrives as port 0 or descriptor -1, which the benchmarks report as skipped.
extern char **environ;

namespace {

pb::Ref<pbString> text(const char *cstr) { return pb::adopt(pbStringCreateFromCstr(cstr, -1)); }

// Builds a store with the object's sort and its config, then puts it under name in objects. The
// setters take a pbStore **, so ptr() gives them the Ref's own slot to update.
void setObject(pbStore **objects, const char *name, const char *sort, pbStore *config)
{
    auto object = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(object.ptr(), "sort", -1, text(sort).get());
    pbStoreSetStoreCstr(object.ptr(), "config", -1, config);
    pbStoreSetStoreCstr(objects, name, -1, object.get());
}

PB_INT freePort()
{
    PB_INT port = 0;
    close(znbench::listenLoopback(&port));
    return port;
}

/* A server over plain TCP on loopback, made once; its port. */
PB_INT ipcServerPort()
{
    static const PB_INT port = [] {
        const PB_INT p = freePort();
        auto objects = pb::adopt(pbStoreCreate());
        auto in = pb::adopt(inOptionsCreate());
        inOptionsSetFlags(in.ptr(), IN_FLAG_LOOPBACK_ONLY);
        setObject(objects.ptr(), "benchIp", "IN_STACK", pb::adopt(inOptionsStore(in.get(), PB_FALSE)).get());
        auto server = pb::adopt(ipcServerOptionsCreate());
        ipcServerOptionsSetTransport(server.ptr(), IPC_TRANSPORT_TCP);
        ipcServerOptionsSetPort(server.ptr(), p);
        // The server refers to its stack by name, so this must match the name given to setObject
        // for the IN_STACK object.
        ipcServerOptionsSetInStackName(server.ptr(), text("benchIp").get());
        setObject(objects.ptr(), "benchServer", "IPC_SERVER",
                  pb::adopt(ipcServerOptionsStore(server.get(), PB_FALSE)).get());
        auto config = pb::adopt(pbStoreCreate());
        pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
        csConfigSetConfig(config.get());
        // Polls until the configured server is up: 3000 tries 10 ms apart, about 30 seconds at
        // most. The lookup result is tested before ipcServerUp. When time runs out the port is
        // returned all the same, and the caller's connect decides.
        for (int i = 0; i < 3000; i++) {
            auto object = pb::adopt(csObjectTableLookupObjectByName(text("benchServer").get()));
            if (object && ipcServerUp(ipcServerFrom(object.get()))) break;
            usleep(10000);
        }
        return p;
    }();
    return port;
}

// Returns a connected descriptor that the caller must close, or -1; when connect fails, the comma
// expression closes the socket first.
int connectLoopback(PB_INT port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((uint16_t)port);
    return connect(fd, (sockaddr *)&address, sizeof address) == 0 ? fd : (close(fd), -1);
}

/* The value codec's integer and a text of ASCII characters. */
std::string encInt(uint64_t v)
{
    // A count byte, then the value's bytes, highest first and without leading zeros: 300 is 0x12C
    // and becomes 02 01 2C. Zero skips the loop and becomes the single byte 00.
    std::string bytes;
    for (; v; v >>= 8) bytes.insert(bytes.begin(), (char)(v & 0xFF));
    return std::string(1, (char)bytes.size()) + bytes;
}

// For the 19 characters of miscTimezonesListEx the message is 01, then 01 01, then 01 13, the name
// and 00, together 25 bytes; with the length prefix 01 19 the request is 27 bytes.
std::string request(const std::string &function)
{
    const std::string message = "\x01" + encInt(1) + encInt(function.size()) + function + encInt(0);
    std::string length = encInt(message.size());
    return length + message;
}

// A stream read may return fewer bytes than asked for, so this goes on until count is reached. End
// of stream and errors both give false; a count of 0 succeeds without reading.
bool readExact(int fd, char *buffer, size_t count)
{
    for (size_t got = 0; got < count;) {
        const ssize_t n = read(fd, buffer + got, count - got);
        if (n <= 0) return false;
        got += (size_t)n;
    }
    return true;
}

/* One frame's payload length, the payload read and dropped; -1 when the connection ended. */
long readFrame(int fd, std::vector<char> *buffer)
{
    unsigned char head;
    // The first byte says how many length bytes follow; more than 8 would overrun the length
    // array, so such a frame is refused.
    if (!readExact(fd, (char *)&head, 1) || head > 8) return -1;
    unsigned char length[8];
    if (!readExact(fd, (char *)length, head)) return -1;
    size_t n = 0;
    // Undoes encInt: 01 2C gives 1 << 8 | 0x2C, which is 300. With head 0 the length stays 0 and
    // the frame is empty.
    for (unsigned i = 0; i < head; i++) n = n << 8 | length[i];
    buffer->resize(n);
    return readExact(fd, buffer->data(), n) ? (long)n : -1;
}

void BM_MiscTimezonesListExRoundTrip(benchmark::State &state)
{
    // Connecting before the loop keeps the server's start and the TCP handshake out of the timing.
    const int fd = connectLoopback(ipcServerPort());
    if (fd < 0) {
        state.SkipWithError("no IPC server");
        return;
    }
    const std::string req = request("miscTimezonesListEx");
    std::vector<char> buffer;
    long bytes = 0;
    for (auto _ : state) {
        if (write(fd, req.data(), req.size()) != (ssize_t)req.size() || (bytes = readFrame(fd, &buffer)) < 0) {
            state.SkipWithError("the request failed");
            break;
        }
    }
    close(fd);
    state.counters["answerBytes"] = (double)bytes;
}
// Real time, because the thread is blocked in read while the answer is made, which its CPU time
// would not show.
BENCHMARK(BM_MiscTimezonesListExRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs a program to its end and returns its exit code, or -1 if it could not be spawned or was
// ended by a signal. argv[0] must be a path, as posix_spawn does not search PATH.
int runQuiet(const std::vector<std::string> &argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With stdin at end of file, s_client finishes after the handshake instead of waiting for
    // input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* An s_server on loopback with a fresh P-256 certificate, for the whole run; its port. */
PB_INT tlsServerPort()
{
    // Port 0 reports that the directory or the certificate could not be made. The static keeps
    // that outcome too, so a failed setup is not tried again.
    static const PB_INT port = [] {
        char dir[] = "/tmp/misc_probe_bench_XXXXXX";
        if (!mkdtemp(dir)) return (PB_INT)0;
        const std::string key = std::string(dir) + "/key.pem", cert = std::string(dir) + "/cert.pem";
        if (runQuiet({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                      "-nodes", "-keyout", key, "-out", cert, "-subj", "/CN=bench", "-days", "2"}) != 0)
            return (PB_INT)0;
        const PB_INT p = freePort();
        std::vector<std::string> argv = {"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(p),
                                         "-cert", cert, "-key", key, "-quiet"};
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Ended with the benchmark program.
        static pid_t server = pid;
        // atexit takes a plain function pointer, so the lambda cannot capture and reads the
        // process id from a static.
        atexit([] { kill(server, SIGTERM); });
        // Waits up to about 5 seconds, 500 tries 10 ms apart, for s_server to accept; the trial
        // connection is closed at once.
        for (int i = 0; i < 500; i++) {
            const int fd = connectLoopback(p);
            if (fd >= 0) {
                close(fd);
                break;
            }
            usleep(10000);
        }
        return p;
    }();
    return port;
}

void BM_MiscProbeTls(benchmark::State &state)
{
    const PB_INT port = tlsServerPort();
    if (!port) {
        state.SkipWithError("no s_server");
        return;
    }
    auto options = pb::adopt(miscProbeTlsOptionsCreate());
    auto in = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(in.ptr(), IN_FLAG_LOOPBACK_ONLY);
    miscProbeTlsOptionsSetInOptions(options.ptr(), in.get());
    miscProbeTlsOptionsSetRemoteInAddress(options.ptr(), pb::adopt(inAddressTryCreateFromString(text("127.0.0.1").get())).get());
    miscProbeTlsOptionsSetRemotePort(options.ptr(), port);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto probe = pb::adopt(miscProbeTlsCreate(options.get(), nullptr));
        auto ended = pb::adopt(pbSignalCreate());
        auto signalable = pb::adopt(pbSignalableCreateWithSignal(ended.get()));
        miscProbeTlsEndAddSignalable(probe.get(), signalable.get());
        // Blocks until the end of the probe sets the signal. The signal is made anew for each
        // probe, so an earlier one cannot satisfy this wait.
        pbSignalWait(ended.get());
        miscProbeTlsEndDelSignalable(probe.get(), signalable.get());
        auto result = pb::adopt(miscProbeTlsResult(probe.get()));
        // Taken before the certificate check and before the Refs let go of the probe at the end of
        // the body, so neither is counted.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!result || !miscProbeTlsResultHasPeerCertificate(result.get())) {
            state.SkipWithError("no certificate");
            break;
        }
    }
}
BENCHMARK(BM_MiscProbeTls)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_OpensslSClient(benchmark::State &state)
{
    const PB_INT port = tlsServerPort();
    if (!port) {
        state.SkipWithError("no s_server");
        return;
    }
    const std::vector<std::string> argv = {"/usr/bin/openssl", "s_client", "-connect",
                                           "127.0.0.1:" + std::to_string(port)};
    for (auto _ : state) {
        // The interval spans process creation, the program's startup and its exit besides the
        // handshake, since runQuiet returns after waitpid.
        const auto start = std::chrono::steady_clock::now();
        const int rc = runQuiet(argv);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (rc != 0) {
            state.SkipWithError("s_client failed");
            break;
        }
    }
}
BENCHMARK(BM_OpensslSClient)->Unit(benchmark::kMillisecond)->UseManualTime();
ZN_BENCH_PEER(BM_MiscProbeTls, BM_OpensslSClient);

}  // namespace
