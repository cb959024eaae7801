/* A 200 MB package's signature checked (RSA 3072, SHA-256) beside `openssl dgst -sha256 -verify`
   on the same file (goal: 0.8 of openssl's time at least; the child's own CPU time against the
   checking thread's). A second benchmark uploads the package in 64 KiB pieces through the facade
   and waits for its end; the counter peak_rss_rise_MB is what that raised the process's peak
   resident set by (goal: below 8). Its signature is one of other bytes, so the check reads the
   whole file and the installation ends there; the module's system root is an empty directory
   besides, so no command of the host could run. */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_peer.h"

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/sys/pb_mem.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/function/zna_admin_function_package_install.h"
#include "zna_admin/function/zna_admin_function_package_install_private.h"

extern char **environ;

namespace {

constexpr long kPackageBytes = 200L * 1000 * 1000;
const std::string kDir = "/tmp/zentrelad-bench-zna-package";

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/* The program's exit status (-1: not run or killed), its output dropped. */
int spawnWait(const std::vector<std::string> &argv, struct rusage *usage)
{
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    struct rusage ignored;
    if (wait4(pid, &status, 0, usage ? usage : &ignored) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* The package, a key made by openssl, the package's signature (binary and Base64), another
   signature (of the key file) and an empty system root; made once. */
struct Package {
    std::string path = kDir + "/package_1.0_all.deb";
    std::string keyChars;
    std::string signature;
    std::string otherSignature;
    bool ok = false;
};

const Package &package()
{
    static const Package made = [] {
        Package p;
        std::filesystem::create_directories(kDir + "/root");
        {
            std::ofstream out(p.path, std::ios::binary | std::ios::trunc);
            std::string block(1 << 20, '\0');
            for (size_t i = 0; i < block.size(); i++) block[i] = (char)(i * 131 + (i >> 12));
            for (long n = 0; n < kPackageBytes; n += (long)block.size())
                out.write(block.data(), (std::streamsize)std::min<long>((long)block.size(), kPackageBytes - n));
        }
        const std::string script = "set -e; cd " + kDir +
                                   "; openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -out key.pem "
                                   "2>/dev/null; openssl pkey -in key.pem -pubout -out pub.pem; "
                                   "openssl dgst -sha256 -sign key.pem -out package.sig " + p.path +
                                   "; base64 -w0 package.sig > package.b64; "
                                   "openssl dgst -sha256 -sign key.pem -out other.sig pub.pem; "
                                   "base64 -w0 other.sig > other.b64";
        if (spawnWait({"/bin/sh", "-c", script}, nullptr) != 0) return p;
        std::istringstream pem(readAll(kDir + "/pub.pem"));
        for (std::string line; std::getline(pem, line);) p.keyChars += line + "|";
        p.signature = readAll(kDir + "/package.b64");
        p.otherSignature = readAll(kDir + "/other.b64");
        // Uploads go below the runtime's temporary data directory, which nothing made yet.
        auto paths = pb::adopt(pbRuntimePaths());
        auto temp = pb::adopt(pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA_TEMP));
        auto tempText = temp ? pb::adopt(pbPathPlatformTryEncode(temp.get())) : pb::Ref<pbString>();
        if (!tempText) return p;
        char *tempBytes = pbStringConvertToUtf8(tempText.get(), PB_TRUE, nullptr);
        std::error_code error;
        std::filesystem::create_directories(tempBytes, error);
        pbMemFree(tempBytes);
        znaAdmin___FunctionPackageInstallSetPublicKeyChars(p.keyChars.c_str());
        znaAdmin___SystemSetRootCstr((kDir + "/root").c_str());
        p.ok = !p.signature.empty() && !p.otherSignature.empty();
        return p;
    }();
    return made;
}

pb::Ref<pbString> text(const std::string &s) { return pb::adopt(pbStringCreateFromCstr(s.c_str(), (PB_INT)s.size())); }

double threadSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void BM_ZnaPackageSignature_Ours(benchmark::State &state)
{
    const Package &p = package();
    if (!p.ok) {
        state.SkipWithError("package not made");
        return;
    }
    auto path = pb::adopt(pbPathTryDecodeCstr(p.path.c_str(), -1));
    auto signature = text(p.signature);
    for (auto _ : state) {
        const double start = threadSeconds();
        const bool verified = znaAdmin___FunctionPackageInstallImpSignaturesCheck(path.get(), signature.get(), nullptr);
        state.SetIterationTime(threadSeconds() - start);
        if (!verified) {
            state.SkipWithError("signature not verified");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
}

void BM_ZnaPackageSignature_OpensslDgst(benchmark::State &state)
{
    const Package &p = package();
    if (!p.ok) {
        state.SkipWithError("package not made");
        return;
    }
    const std::vector<std::string> argv = {"/usr/bin/openssl", "dgst",      "-sha256",
                                           "-verify",          kDir + "/pub.pem", "-signature",
                                           kDir + "/package.sig", p.path};
    for (auto _ : state) {
        struct rusage usage;
        const int status = spawnWait(argv, &usage);
        state.SetIterationTime((double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6 +
                               (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec * 1e-6);
        if (status != 0) {
            state.SkipWithError("openssl did not verify");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
}

long statusKib(const char *field)
{
    std::istringstream in(readAll("/proc/self/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return atol(line.c_str() + strlen(field));
    return -1;
}

/* The upload through the facade to the end of its check; the rise of the peak resident set over
   the resident set before it (the peak reset through the process's own clear_refs). */
void BM_ZnaPackageUpload(benchmark::State &state)
{
    const Package &p = package();
    if (!p.ok) {
        state.SkipWithError("package not made");
        return;
    }
    auto client = pb::adopt(pbPathTryDecodeCstr("/client/package_1.0_all.deb", -1));
    auto signature = text(p.otherSignature);
    std::vector<char> piece(1 << 16);
    long rise = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKib("VmRSS:");
        std::ifstream in(p.path, std::ios::binary);
        state.ResumeTiming();
        auto pi = pb::adopt(znaAdminFunctionPackageInstallCreate(client.get(), nullptr, kPackageBytes, signature.get(),
                                                                 nullptr, nullptr, nullptr));
        bool written = true;
        while (written && in.read(piece.data(), (std::streamsize)piece.size()).gcount() > 0) {
            auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(piece.data(), (PB_INT)in.gcount()));
            written = znaAdminFunctionPackageInstallWrite(pi.get(), buffer.get());
        }
        auto end = pb::adopt(pbSignalCreate());
        auto signalable = pb::adopt(pbSignalableCreateWithSignal(end.get()));
        znaAdminFunctionPackageInstallEndAddSignalable(pi.get(), signalable.get());
        pbSignalWait(end.get());
        znaAdminFunctionPackageInstallEndDelSignalable(pi.get(), signalable.get());
        const PB_INT result = znaAdminFunctionPackageInstallEndResult(pi.get());
        rise = std::max(rise, statusKib("VmHWM:") - before);
        if (!written || result != ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL_RESULT_SIGNATURE) {
            state.SkipWithError("upload not refused by its signature");
            break;
        }
    }
    state.counters["peak_rss_rise_MB"] = (double)rise / 1024.0;
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
}

BENCHMARK(BM_ZnaPackageSignature_Ours)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZnaPackageSignature_OpensslDgst)->UseManualTime()->Unit(benchmark::kMillisecond);
ZN_BENCH_PEER(BM_ZnaPackageSignature_Ours, BM_ZnaPackageSignature_OpensslDgst);
BENCHMARK(BM_ZnaPackageUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
