/* The trace backend's cost on the traced thread and the encoder's rate. A message traced with a
   backend whose callbacks return at once, then with a trio backend beside it (the difference is
   the trio callback), each counting the allocations and page faults the tracing thread has per
   event, from one thread and from several at once; and message records encoded and written to
   /dev/null. */
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_backend.h"
#include "tr/tr_stream.h"
#include "trio/backend/trio_backend.h"
#include "trio/base/trio_backend_encode_private.h"

extern "C" void *__libc_malloc(size_t size);

namespace {

/* Allocations of the thread that set counting, through malloc (pbMemAlloc's way in). */
thread_local bool counting = false;
thread_local long allocations = 0;

}  // namespace

extern "C" void *malloc(size_t size)
{
    if (counting) allocations++;
    return __libc_malloc(size);
}

namespace {

PB_INT nullStart(pbObj *, pbIdentifier *) { return 0; }
void nullEnd(pbObj *) {}
void nullTimeSync(pbObj *, PB_INT, pbTime *, PB_INT) {}
void nullStreamStart(pbObj *, PB_INT, PB_INT, pbIdentifier *, pbString *) {}
void nullStreamEnd(pbObj *, PB_INT, PB_INT) {}
void nullSetProperty(pbObj *, PB_INT, PB_INT, pbString *, trPropertyValue *) {}
void nullDelProperty(pbObj *, PB_INT, PB_INT, pbString *) {}
void nullMessage(pbObj *, PB_INT, PB_INT, PB_BOOL, pbBuffer *, pbString *) {}
void nullSetLink(pbObj *, PB_INT, PB_INT, pbString *, PB_INT, pbString *, PB_INT) {}
void nullDelLink(pbObj *, PB_INT, PB_INT, pbString *) {}
void nullToolSpecificData(pbObj *, pbString *, pbString *, pbBuffer *) {}

pb::Ref<trBackend> nullBackend()
{
    return pb::adopt(trBackendCreate(nullStart, nullEnd, nullTimeSync, nullStreamStart, nullStreamEnd, nullSetProperty,
                                     nullDelProperty, nullMessage, nullSetLink, nullDelLink, nullToolSpecificData,
                                     nullptr, nullptr));
}

/* What a trace file writes through: the product's buffered file sink, here on /dev/null. */
pb::Ref<pbByteSink> devNullSink()
{
    pb::Ref<pbPath> path = pb::adopt(pbPathTryDecodeCstr("/dev/null", -1));
    return pb::adopt(pbPathFileOpenByteSink(path.get()));
}

long minorFaults()
{
    struct rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

/* Traces one message per iteration; the counters give the tracing thread's allocations and page
   faults per event (averaged over the threads). */
void traceMessages(benchmark::State &state)
{
    pb::Ref<trStream> trs = pb::adopt(trStreamCreateCstr("BENCH", -1));
    pb::Ref<pbString> text = pb::adopt(pbStringCreateFromCstr("a message of some forty characters here", -1));
    allocations = 0;
    const long faults = minorFaults();
    counting = true;
    for (auto _ : state) trStreamText(trs.get(), text.get());
    counting = false;
    const double events = (double)state.iterations();
    state.SetItemsProcessed(state.iterations());
    state.counters["allocationsPerEvent"] =
        benchmark::Counter((double)allocations / events, benchmark::Counter::kAvgThreads);
    state.counters["faultsPerEvent"] =
        benchmark::Counter((double)(minorFaults() - faults) / events, benchmark::Counter::kAvgThreads);
}

void BM_MessageNullBackend(benchmark::State &state)
{
    pb::Ref<trBackend> backend = nullBackend();
    traceMessages(state);
}
BENCHMARK(BM_MessageNullBackend)->Iterations(1000000);

void BM_MessageNullAndTrioBackend(benchmark::State &state)
{
    pb::Ref<trBackend> backend = nullBackend();
    pb::Ref<trioBackend> trio = pb::adopt(trioBackendCreate(devNullSink().get(), TRIO_VERSION_20191112, 0, nullptr));
    traceMessages(state);
}
BENCHMARK(BM_MessageNullAndTrioBackend)->Iterations(1000000);

/* The same once the trio backend's watermark was reached: the owner is yet to replace it. */
void BM_MessageNullAndTrioBackendPastWatermark(benchmark::State &state)
{
    pb::Ref<trBackend> backend = nullBackend();
    pb::Ref<trioBackend> trio = pb::adopt(trioBackendCreate(devNullSink().get(), TRIO_VERSION_20191112, 0, nullptr));
    trioBackendSetWatermark(trio.get(), 0);
    traceMessages(state);
}
BENCHMARK(BM_MessageNullAndTrioBackendPastWatermark)->Iterations(1000000);

/* Four threads trace at once through one pair of backends: the first thread registers them before
   the timed loops start together and removes them after they ended together. */
pb::Ref<trBackend> sharedNull;
pb::Ref<trioBackend> sharedTrio;

void BM_MessageNullBackendThreads(benchmark::State &state)
{
    if (state.thread_index() == 0) sharedNull = nullBackend();
    traceMessages(state);
    if (state.thread_index() == 0) sharedNull.reset();
}
BENCHMARK(BM_MessageNullBackendThreads)->Iterations(250000)->Threads(4);

void BM_MessageNullAndTrioBackendThreads(benchmark::State &state)
{
    if (state.thread_index() == 0) {
        sharedNull = nullBackend();
        sharedTrio = pb::adopt(trioBackendCreate(devNullSink().get(), TRIO_VERSION_20191112, 0, nullptr));
    }
    traceMessages(state);
    if (state.thread_index() == 0) {
        sharedTrio.reset();
        sharedNull.reset();
    }
}
BENCHMARK(BM_MessageNullAndTrioBackendThreads)->Iterations(250000)->Threads(4);

void BM_EncodeMessageToDevNull(benchmark::State &state)
{
    pb::Ref<pbByteSink> sink = devNullSink();
    pb::Ref<pbString> text = pb::adopt(pbStringCreateFromCstr("a message of some forty characters here", -1));
    PB_INT timestamp = 1000;
    for (auto _ : state) {
        pb::Ref<pbBuffer> record = pb::adopt(trio___BackendEncode20191112StreamMessage(timestamp++, 17, nullptr, text.get()));
        pbByteSinkWrite(sink.get(), record.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeMessageToDevNull);

}  // namespace
