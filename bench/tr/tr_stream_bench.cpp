/* Streams, links and marks: a text with no backend (one flag read) and with a counting backend, links
   set and deleted, marking the head of a chain of 10^4 linked streams. */
#include <benchmark/benchmark.h>

#include <vector>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_anchor.h"
#include "tr/tr_backend.h"
#include "tr/tr_mark.h"
#include "tr/tr_stream.h"

namespace {

/* Counts events; called under the trace system's lock, so a plain counter does. */
long events = 0;
PB_INT startFlags = 0;

PB_INT countStart(pbObj *, pbIdentifier *) { return startFlags; }
void countEnd(pbObj *) {}
void countTimeSync(pbObj *, PB_INT, pbTime *, PB_INT) { events++; }
void countStreamStart(pbObj *, PB_INT, PB_INT, pbIdentifier *, pbString *) { events++; }
void countStreamEnd(pbObj *, PB_INT, PB_INT) { events++; }
void countSetProperty(pbObj *, PB_INT, PB_INT, pbString *, trPropertyValue *) { events++; }
void countDelProperty(pbObj *, PB_INT, PB_INT, pbString *) { events++; }
void countMessage(pbObj *, PB_INT, PB_INT, PB_BOOL, pbBuffer *, pbString *) { events++; }
void countSetLink(pbObj *, PB_INT, PB_INT, pbString *, PB_INT, pbString *, PB_INT) { events++; }
void countDelLink(pbObj *, PB_INT, PB_INT, pbString *) { events++; }
void countToolSpecificData(pbObj *, pbString *, pbString *, pbBuffer *) {}

pb::Ref<trBackend> countingBackend(PB_INT flags)
{
    startFlags = flags;
    return pb::adopt(trBackendCreate(countStart, countEnd, countTimeSync, countStreamStart, countStreamEnd,
                                     countSetProperty, countDelProperty, countMessage, countSetLink, countDelLink,
                                     countToolSpecificData, nullptr, nullptr));
}

void BM_TextCstrNoBackend(benchmark::State &state)
{
    pb::Ref<trStream> trs = pb::adopt(trStreamCreateCstr("BENCH", -1));
    for (auto _ : state) trStreamTextCstr(trs.get(), "a message of some forty characters here", -1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextCstrNoBackend);

void BM_TextCstrCountingBackend(benchmark::State &state)
{
    pb::Ref<trBackend> backend = countingBackend(0);
    pb::Ref<trStream> trs = pb::adopt(trStreamCreateCstr("BENCH", -1));
    events = 0;
    for (auto _ : state) trStreamTextCstr(trs.get(), "a message of some forty characters here", -1);
    state.SetItemsProcessed(state.iterations());
    state.counters["events"] = (double)events;
}
BENCHMARK(BM_TextCstrCountingBackend);

/* One iteration sets a link through an annotated anchor and deletes it by releasing another
   uncompleted anchor of the same annotation. */
void BM_LinkSetAndDelete(benchmark::State &state)
{
    pb::Ref<trBackend> backend = countingBackend(0);
    pb::Ref<trStream> a = pb::adopt(trStreamCreateCstr("A", -1));
    pb::Ref<trStream> b = pb::adopt(trStreamCreateCstr("B", -1));
    pb::Ref<pbString> peer = pb::adopt(pbStringCreateFromCstr("peer", -1));
    for (auto _ : state) {
        pb::Ref<trAnchor> anchor = pb::adopt(trAnchorCreateWithAnnotation(a.get(), 9, peer.get()));
        trAnchorComplete(anchor.get(), b.get());
        trAnchorRelease(trAnchorCreateWithAnnotation(a.get(), 9, peer.get()));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_LinkSetAndDelete);

/* One iteration marks the head of a chain of 10^4 streams (flag 1 links), which relays the mark
   down the whole chain to a marked-only backend, and removes it again, which clears every copy. */
void BM_MarkChainHead(benchmark::State &state)
{
    const int length = (int)state.range(0);
    pb::Ref<trBackend> backend = countingBackend(TR_BACKEND_FLAG_MARKED);
    std::vector<pb::Ref<trStream>> chain;
    for (int k = 0; k < length; k++) {
        chain.push_back(pb::adopt(trStreamCreateCstr("CHAIN", -1)));
        if (k > 0) {
            pb::Ref<trAnchor> anchor = pb::adopt(trAnchorCreate(chain[k - 1].get(), 9));
            trAnchorComplete(anchor.get(), chain[k].get());
        }
    }
    pb::Ref<trMark> mark = pb::adopt(trMarkCreate());
    for (auto _ : state) {
        trStreamSetExplicitMark(chain[0].get(), mark.get());
        trStreamDelExplicitMark(chain[0].get(), mark.get());
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_MarkChainHead)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
