/* Events per second traced into a trace file and into a ring that rolls over every 1 MiB, both on
   tmpfs (/dev/shm), so the disk does not set the pace: the ring's takeovers (a new file, header
   and replay under the trace system's lock) should cost the traced threads little beside the file. */
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_stream.h"
#include "trio/file/trio_file.h"
#include "trio/file/trio_file_private.h"
#include "trio/split/trio_split.h"

namespace {

/* A fresh directory on tmpfs, or "" when there is none. */
std::string tmpfsDirectory(const char *name)
{
    struct stat st;
    if (stat("/dev/shm", &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    const std::string dir = "/dev/shm/zentrelad-bench-" + std::to_string(getpid()) + "-" + name;
    mkdir(dir.c_str(), 0700);
    return dir;
}

void removeDirectory(const std::string &dir)
{
    for (const char *file : {"file.qjtrace", "00.qjtrace", "01.qjtrace", "02.qjtrace", "03.qjtrace"})
        unlink((dir + "/" + file).c_str());
    rmdir(dir.c_str());
}

pb::Ref<pbString> text(const std::string &utf8) { return pb::adopt(pbStringCreateFromCstr(utf8.c_str(), -1)); }

void traceMessages(benchmark::State &state)
{
    pb::Ref<trStream> trs = pb::adopt(trStreamCreateCstr("BENCH", -1));
    pb::Ref<pbString> message = text("a message of some forty characters here");
    for (auto _ : state) trStreamText(trs.get(), message.get());
    state.SetItemsProcessed(state.iterations());
}

void BM_MessageIntoFile(benchmark::State &state)
{
    const std::string dir = tmpfsDirectory("file");
    if (dir.empty()) return state.SkipWithError("no /dev/shm");
    auto options = pb::adopt(trioFileOptionsCreate());
    trioFileOptionsSetFilename(options.ptr(), text(dir + "/file.qjtrace").get());
    auto file = pb::adopt(trio___FileCreate(options.get(), PB_TRUE, nullptr));
    traceMessages(state);
    file.reset();
    usleep(200 * 1000);  // the backend writes its queue and closes
    removeDirectory(dir);
}

void BM_MessageIntoRing(benchmark::State &state)
{
    const std::string dir = tmpfsDirectory("ring");
    if (dir.empty()) return state.SkipWithError("no /dev/shm");
    auto options = pb::adopt(trioSplitOptionsCreate());
    trioSplitOptionsSetDirectoryName(options.ptr(), text(dir + "/").get());
    trioSplitOptionsSetCount(options.ptr(), 4);
    trioSplitOptionsSetSize(options.ptr(), 1 << 20);
    auto split = pb::adopt(trioSplitCreate(options.get(), nullptr));
    // The first file opens with the ring's first run.
    struct stat st;
    for (int i = 0; i < 500 && stat((dir + "/00.qjtrace").c_str(), &st) != 0; i++) usleep(1000);
    traceMessages(state);
    split.reset();
    usleep(200 * 1000);
    removeDirectory(dir);
}

BENCHMARK(BM_MessageIntoFile)->MinTime(2.0);
BENCHMARK(BM_MessageIntoRing)->MinTime(2.0);

}  // namespace
