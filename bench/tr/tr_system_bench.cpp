/* The trace system: events per second through a backend that only counts, from 1, 2, 4 and 8
   threads (each thread writes to a stream of its own; all meet at the one system lock), and the
   registration of a backend while 10^4 streams of 10 properties each are alive (start, the replay of
   every stream and property, trLive, and its release). */
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_backend.h"
#include "tr/tr_property_value.h"
#include "tr/tr_system.h"
#include "tr/tr_system_private.h"

namespace {

std::atomic<long> received{0};

void count() { received.fetch_add(1, std::memory_order_relaxed); }
PB_INT onStart(pbObj *, pbIdentifier *) { return count(), 0; }
void onEnd(pbObj *) { count(); }
void onTimeSync(pbObj *, PB_INT, pbTime *, PB_INT) { count(); }
void onStreamStart(pbObj *, PB_INT, PB_INT, pbIdentifier *, pbString *) { count(); }
void onStreamEnd(pbObj *, PB_INT, PB_INT) { count(); }
void onSetProperty(pbObj *, PB_INT, PB_INT, pbString *, trPropertyValue *) { count(); }
void onDelProperty(pbObj *, PB_INT, PB_INT, pbString *) { count(); }
void onMessage(pbObj *, PB_INT, PB_INT, PB_BOOL, pbBuffer *, pbString *) { count(); }
void onSetLink(pbObj *, PB_INT, PB_INT, pbString *, PB_INT, pbString *, PB_INT) { count(); }
void onDelLink(pbObj *, PB_INT, PB_INT, pbString *) { count(); }
void onToolData(pbObj *, pbString *, pbString *, pbBuffer *) { count(); }

trBackend *countingBackendCreate()
{
    return trBackendCreate(onStart, onEnd, onTimeSync, onStreamStart, onStreamEnd, onSetProperty, onDelProperty,
                           onMessage, onSetLink, onDelLink, onToolData, nullptr, nullptr);
}

pb::Ref<pbString> str(const char *s) { return pb::adopt(pbStringCreateFromCstr(s, -1)); }

PB_INT streamStart(const char *title)
{
    auto ident = pb::adopt(pbIdentifierCreate());
    return tr___SystemStreamStart(ident.get(), str(title).get());
}

pb::Ref<trBackend> shared;

void BM_TrMessagesThroughCountingBackend(benchmark::State &state)
{
    if (state.thread_index() == 0) shared = pb::adopt(countingBackendCreate());
    PB_INT idx = streamStart("bench");
    auto text = str("a message of ordinary length, as components write them");
    for (auto _ : state) tr___SystemStreamMessage(idx, PB_FALSE, nullptr, text.get());
    tr___SystemStreamEnd(idx);
    if (state.thread_index() == 0) shared = nullptr;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrMessagesThroughCountingBackend)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

/* Property changes are events too: each sets a new value, so none is dropped as equal. */
void BM_TrPropertySetsThroughCountingBackend(benchmark::State &state)
{
    if (state.thread_index() == 0) shared = pb::adopt(countingBackendCreate());
    PB_INT idx = streamStart("bench");
    auto name = str("counter");
    PB_INT n = 0;
    for (auto _ : state) {
        auto value = pb::adopt(trPropertyValueCreateInt(n++));
        tr___SystemStreamSetProperty(idx, name.get(), value.get());
    }
    tr___SystemStreamEnd(idx);
    if (state.thread_index() == 0) shared = nullptr;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrPropertySetsThroughCountingBackend)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

/* One registration (with its replay) and release per iteration; the counters show the calls one
   registration makes. */
void BM_TrRegisterWith10kStreamsOf10Properties(benchmark::State &state)
{
    const int kStreams = 10000, kProperties = 10;
    std::vector<PB_INT> streams;
    std::vector<pb::Ref<pbString>> names;
    for (int p = 0; p < kProperties; ++p) names.push_back(str(("property" + std::to_string(p)).c_str()));
    for (int s = 0; s < kStreams; ++s) {
        PB_INT idx = streamStart("stream");
        for (int p = 0; p < kProperties; ++p) {
            auto value = pb::adopt(trPropertyValueCreateInt(s * kProperties + p));
            tr___SystemStreamSetProperty(idx, names[(size_t)p].get(), value.get());
        }
        streams.push_back(idx);
    }
    long before = received.load();
    for (auto _ : state) {
        auto backend = pb::adopt(countingBackendCreate());
        benchmark::DoNotOptimize(backend.get());
    }
    state.counters["calls/registration"] = (double)(received.load() - before) / (double)state.iterations();
    for (PB_INT idx : streams) tr___SystemStreamEnd(idx);
}
BENCHMARK(BM_TrRegisterWith10kStreamsOf10Properties)->Unit(benchmark::kMillisecond);

}  // namespace
