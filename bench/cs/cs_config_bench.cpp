/* The system configuration with 10^3 to 10^5 configured objects (stubs, whose configuration is kept
   as given): a gather, and a set of the same store again (every object reconfigured). And the
   configuration file: a save (both files) and a load of about 10 MB, beside a peer that writes the
   same bytes through a synced temporary and a rename, and one that reads them back. */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_heap.h"

#include "cs/config/cs_config.h"
#include "cs/config/cs_config_store.h"
#include "cs/config/cs_config_store_private.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"

namespace {

using Store = pb::Ref<pbStore>;

/* n stubs named object-i, each with a small configuration of payload bytes. */
Store configWith(long n, size_t payload)
{
    auto value = pb::adopt(pbStringCreateFromCstr(std::string(payload, 'v').c_str(), -1));
    auto objects = pb::adopt(pbStoreCreate());
    for (long i = 0; i < n; i++) {
        auto config = pb::adopt(pbStoreCreate());
        pbStoreSetValueIntCstr(config.ptr(), "port", -1, 5060 + i % 100);
        pbStoreSetValueCstr(config.ptr(), "data", -1, value.get());
        auto entry = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(entry.ptr(), "sort", -1, pb::adopt(pbStringCreateFromCstr("CS_STUB", -1)).get());
        pbStoreSetStoreCstr(entry.ptr(), "config", -1, config.get());
        pbStoreSetStoreCstr(objects.ptr(), ("object-" + std::to_string(i)).c_str(), -1, entry.get());
    }
    Store config = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
    return config;
}

/* Applied once before the loop; emptied after it. */
struct Configured {
    explicit Configured(long n) : config(configWith(n, 8)) { csConfigSetConfig(config.get()); }
    ~Configured() { csConfigSetConfig(pb::adopt(pbStoreCreate()).get()); }
    Store config;
};

void sizes(benchmark::internal::Benchmark *b) { b->Arg(1000)->Arg(10000)->Arg(100000); }

void BM_ConfigGather(benchmark::State &state)
{
    znbench::keepHeapPages();
    Configured configured(state.range(0));
    csConfigGather();  // the heap's pages in, as at 10^5 one timed round may be all there is
    for (auto _ : state) benchmark::DoNotOptimize(csConfigGather());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConfigGather)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_ConfigSetAgain(benchmark::State &state)
{
    znbench::keepHeapPages();
    Configured configured(state.range(0));
    csConfigSetConfig(configured.config.get());
    for (auto _ : state) benchmark::DoNotOptimize(csConfigSetConfig(configured.config.get()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConfigSetAgain)->Apply(sizes)->Unit(benchmark::kMillisecond);

std::string benchDirectory()
{
    static std::string dir = [] {
        char tmpl[] = "/tmp/zn-bench-cs-config-XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
    }();
    return dir;
}

/* About 10 MB: 10^4 objects of 1 KB each. */
Store tenMegabytes()
{
    static Store config = configWith(10000, 1000);
    return config;
}

void BM_ConfigStoreSaveToFile10MB(benchmark::State &state)
{
    Store config = tenMegabytes();
    auto path = pb::adopt(pbPathTryDecodeCstr((benchDirectory() + "/cs.qjconfig").c_str(), -1));
    for (auto _ : state)
        if (!cs___ConfigStoreSaveToFile(config.get(), path.get())) state.SkipWithError("save failed");
    std::ifstream in(benchDirectory() + "/cs.qjconfig", std::ios::binary);
    in.seekg(0, std::ios::end);
    state.SetBytesProcessed(state.iterations() * (int64_t)in.tellg());
}
BENCHMARK(BM_ConfigStoreSaveToFile10MB)->Unit(benchmark::kMillisecond);

void BM_ConfigStoreLoadFromFile10MB(benchmark::State &state)
{
    Store config = tenMegabytes();
    auto path = pb::adopt(pbPathTryDecodeCstr((benchDirectory() + "/cs.qjconfig").c_str(), -1));
    cs___ConfigStoreSaveToFile(config.get(), path.get());
    for (auto _ : state) {
        pbStore *loaded = cs___ConfigStoreLoadFromFile(path.get());
        if (!loaded) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded);
        pbStoreRelease(loaded);
    }
}
BENCHMARK(BM_ConfigStoreLoadFromFile10MB)->Unit(benchmark::kMillisecond);

/* The peers: the same bytes written through a synced temporary renamed over the file, and read. */
std::string savedBytes()
{
    Store config = tenMegabytes();
    auto path = pb::adopt(pbPathTryDecodeCstr((benchDirectory() + "/peer.qjconfig").c_str(), -1));
    cs___ConfigStoreSaveToFile(config.get(), path.get());
    std::ifstream in(benchDirectory() + "/peer.qjconfig", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_PeerWriteSyncRename10MB(benchmark::State &state)
{
    const std::string bytes = savedBytes();
    const std::string file = benchDirectory() + "/peer.qjconfig", tmp = file + ".tmp";
    for (auto _ : state) {
        const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size() || fsync(fd) != 0)
            state.SkipWithError("write failed");
        close(fd);
        rename(tmp.c_str(), file.c_str());
        const int dir = open(benchDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fsync(dir);
        close(dir);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_PeerWriteSyncRename10MB)->Unit(benchmark::kMillisecond);

void BM_PeerRead10MB(benchmark::State &state)
{
    savedBytes();
    const std::string file = benchDirectory() + "/peer.qjconfig";
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PeerRead10MB)->Unit(benchmark::kMillisecond);

}  // namespace
