/* An ar archive of one 64 MiB member read whole from its file, beside the least the same work
   takes: open, read() into one growing buffer to the end, close. The reader appends the data as
   the file byte source hands it over (goal: 0.5 of the raw loop at least). */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench_peer.h"

#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/misc/zna_admin_ar.h"

namespace {

constexpr long kMemberBytes = 64L * 1024 * 1024;

/* The archive, made once: the global header, one member header, the data. */
const std::string &archive()
{
    static const std::string path = [] {
        const std::string p = "/tmp/zentrelad-bench-zna-ar.a";
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        char header[61];
        snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10ld`\n", "data.tar.xz", "1700000000", "0", "0",
                 "100644", kMemberBytes);
        out << "!<arch>\n" << std::string(header, 60);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); i++) block[i] = (char)(i * 131);
        for (long n = 0; n < kMemberBytes; n += (long)block.size()) out << block;
        return p;
    }();
    return path;
}

void BM_ZnaAr_Ours(benchmark::State &state)
{
    auto path = pb::adopt(pbPathTryDecodeCstr(archive().c_str(), -1));
    for (auto _ : state) {
        auto source = pb::adopt(pbPathFileOpenByteSource(path.get()));
        auto ar = pb::adopt(znaAdminArTryCreateFromByteSource(source.get(), nullptr));
        auto file = ar ? pb::adopt(znaAdminArFileAt(ar.get(), 0)) : pb::Ref<znaAdminArFile>();
        if (!file || znaAdminArFileSize(file.get()) != kMemberBytes) {
            state.SkipWithError("member not read");
            break;
        }
        benchmark::DoNotOptimize(file.get());
    }
    state.SetBytesProcessed(state.iterations() * kMemberBytes);
}

/* The raw loop: every byte of the file into one buffer that grows as the reader's does. */
void BM_ZnaAr_RawReadLoop(benchmark::State &state)
{
    for (auto _ : state) {
        const int fd = open(archive().c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<char> data;
        char block[1 << 16];
        for (ssize_t n; fd >= 0 && (n = read(fd, block, sizeof block)) > 0;) data.insert(data.end(), block, block + n);
        if (fd >= 0) close(fd);
        if ((long)data.size() != kMemberBytes + 68) {
            state.SkipWithError("file not read");
            break;
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * kMemberBytes);
}

BENCHMARK(BM_ZnaAr_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZnaAr_RawReadLoop)->Unit(benchmark::kMillisecond);
ZN_BENCH_PEER(BM_ZnaAr_Ours, BM_ZnaAr_RawReadLoop);

}  // namespace
