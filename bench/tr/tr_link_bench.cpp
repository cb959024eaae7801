/* Links of one stream by annotation: adding 10^3, 10^4 and 10^5 links with distinct annotations to
   one stream, and replacing one link by annotation among that many (which finds the old one first).
   The time per link should not grow with the count; the heap is kept warm (bench_heap.h). */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_heap.h"

#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_system_private.h"

namespace {

PB_INT startStream(const char *title)
{
    auto ident = pb::adopt(pbIdentifierCreate());
    auto text = pb::adopt(pbStringCreateFromCstr(title, -1));
    return tr___SystemStreamStart(ident.get(), text.get());
}

std::vector<pb::Ref<pbString>> annotations(int count)
{
    std::vector<pb::Ref<pbString>> out;
    out.reserve((size_t)count);
    for (int i = 0; i < count; i++) out.push_back(pb::adopt(pbStringCreateFromCstr(("link" + std::to_string(i)).c_str(), -1)));
    return out;
}

/* One iteration adds every link to a fresh source stream; ending it (untimed) frees them. */
void BM_TrLinkAdd(benchmark::State &state)
{
    znbench::keepHeapPages();
    const int count = (int)state.range(0);
    auto names = annotations(count);
    PB_INT dest = startStream("dest");
    for (auto _ : state) {
        PB_INT src = startStream("src");
        for (int i = 0; i < count; i++) tr___SystemStreamSetLink(src, names[(size_t)i].get(), dest, nullptr, TR_LINK_FLAG_FORWARD);
        state.PauseTiming();
        tr___SystemStreamEnd(src);
        state.ResumeTiming();
    }
    tr___SystemStreamEnd(dest);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TrLinkAdd)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/* One iteration sets the link of an annotation picked at random that is already there: the old
   link is found, freed and the new one added. */
void BM_TrLinkFindAndReplace(benchmark::State &state)
{
    znbench::keepHeapPages();
    const int count = (int)state.range(0);
    auto names = annotations(count);
    PB_INT dest = startStream("dest");
    PB_INT src = startStream("src");
    for (int i = 0; i < count; i++) tr___SystemStreamSetLink(src, names[(size_t)i].get(), dest, nullptr, TR_LINK_FLAG_FORWARD);
    unsigned pick = 12345;
    for (auto _ : state) {
        pick = pick * 1103515245u + 12345u;
        tr___SystemStreamSetLink(src, names[(pick >> 8) % (unsigned)count].get(), dest, nullptr, TR_LINK_FLAG_FORWARD);
    }
    tr___SystemStreamEnd(src);
    tr___SystemStreamEnd(dest);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrLinkFindAndReplace)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
