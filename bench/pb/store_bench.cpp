/* Stores: 10^5 sets and lookups beside std::map<std::string, std::string>, 10^6 array appends,
   the standard text of a 10 MB store written and read, and the reader over 10^4 .. 10^6 members
   in written order and in random order (a hand-edited or hostile file). */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode_standard.h"
#include "pb/base/pb_store_decode_standard_private.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_store_encode_standard_private.h"
#include "pb/base/pb_string.h"

namespace {

/* n distinct addresses "m0000000" .., as texts and as strings, in address order or shuffled. */
struct Addresses {
    // The two lists run in step: strings[i] holds the same characters as texts[i]. The store and
    // std::map benchmarks therefore get the same keys in the same order, and their times can be
    // compared.
    std::vector<std::string> texts;
    // One reference per element is owned here and released by the destructor. An Addresses must
    // not be copied, because both copies would then release the same strings.
    std::vector<pbString *> strings;
    Addresses(PB_INT n, bool shuffled)
    {
        for (PB_INT i = 0; i < n; i++) {
            // Seven padded digits make text order equal to number order: 42 gives "m0000042",
            // which sorts before "m0000100". This holds up to 9,999,999, above the largest
            // argument of 1,000,000.
            char buf[32];
            snprintf(buf, sizeof buf, "m%07lld", (long long)i);
            texts.push_back(buf);
        }
        // The fixed seed gives the same permutation on each run with the same library, so timings
        // can be compared between runs. The shuffle has to come before the strings are created, or
        // the two lists would fall out of step.
        if (shuffled) std::shuffle(texts.begin(), texts.end(), std::mt19937_64(42));
        for (const std::string &t : texts) strings.push_back(pbStringCreateFromCstr(t.c_str(), (PB_INT)t.size()));
    }
    ~Addresses()
    {
        for (pbString *s : strings) pbStringRelease(s);
    }
};

// Call this after the timing loop, when the iteration count is final: 50 iterations over 100,000
// addresses count as 5,000,000 items.
void setItems(benchmark::State &state, int64_t perIteration)
{
    state.SetItemsProcessed((int64_t)state.iterations() * perIteration);
}

// Addresses and value are made before the loop, so a round times creating an empty store, filling
// it and releasing it.
void BM_StoreSetValue(benchmark::State &state, bool shuffled)
{
    Addresses addresses(state.range(0), shuffled);
    pbString *value = pbStringCreateFromCstr("value", -1);
    for (auto _ : state) {
        pbStore *s = pbStoreCreate();
        // The setter takes the address of s and can put another store there, so s has to be read
        // again after each call and not kept in a second variable.
        for (pbString *a : addresses.strings) pbStoreSetValue(&s, a, value);
        benchmark::DoNotOptimize(s);
        pbStoreRelease(s);
    }
    pbStringRelease(value);
    setItems(state, state.range(0));
}

void BM_StdMapSet(benchmark::State &state, bool shuffled)
{
    Addresses addresses(state.range(0), shuffled);
    const std::string value = "value";
    for (auto _ : state) {
        // The map is declared inside the loop so that its destruction is timed too, as
        // pbStoreRelease is on the other side.
        std::map<std::string, std::string> m;
        for (const std::string &a : addresses.texts) m[a] = value;
        benchmark::DoNotOptimize(m);
    }
    setItems(state, state.range(0));
}

void BM_StoreLookup(benchmark::State &state)
{
    Addresses addresses(state.range(0), true);
    pbString *value = pbStringCreateFromCstr("value", -1);
    pbStore *s = pbStoreCreate();
    // Filling happens before the timing loop. The addresses are inserted and later looked up in
    // the same shuffled order, and each lookup finds its member.
    for (pbString *a : addresses.strings) pbStoreSetValue(&s, a, value);
    for (auto _ : state) {
        for (pbString *a : addresses.strings) {
            pbString *v = pbStoreValue(s, a);
            benchmark::DoNotOptimize(v);
            // The lookup hands back a reference that must be released, so the reported time is
            // that of a lookup and a release together.
            pbStringRelease(v);
        }
    }
    pbStoreRelease(s);
    pbStringRelease(value);
    setItems(state, state.range(0));
}

void BM_StdMapLookup(benchmark::State &state)
{
    Addresses addresses(state.range(0), true);
    std::map<std::string, std::string> m;
    for (const std::string &a : addresses.texts) m[a] = "value";
    // The result of find is dereferenced without a test against end(), which is valid only because
    // each of these texts was inserted just before.
    for (auto _ : state)
        for (const std::string &a : addresses.texts) benchmark::DoNotOptimize(m.find(a)->second.data());
    setItems(state, state.range(0));
}

void BM_StoreAppendValueInt(benchmark::State &state)
{
    for (auto _ : state) {
        // Each round starts from an empty array, so the cost of growing it to the full length is
        // part of the time per append.
        pbStore *s = pbStoreCreateArray();
        for (PB_INT i = 0; i < state.range(0); i++) pbStoreAppendValueInt(&s, i);
        benchmark::DoNotOptimize(s);
        pbStoreRelease(s);
    }
    setItems(state, state.range(0));
}

/* About 10 MB of standard text: 3100 sub-stores of 40 members with texts, numbers and an array. */
pbStore *bigStore()
{
    // The caller owns the returned store and must release it.
    pbStore *top = pbStoreCreate();
    pbString *text = pbStringCreateFromCstr("a plain value with \"quotes\", a backslash \\ and some length to it", -1);
    for (int i = 0; i < 3100; i++) {
        pbStore *sub = pbStoreCreate();
        // These 36 texts with count, ratio, flag and list make the 40 members of a sub-store.
        for (int k = 0; k < 36; k++) pbStoreSetValueFormatCstr(&sub, "text%i", -1, text, (PB_INT)k);
        pbStoreSetValueIntCstr(&sub, "count", -1, i);
        // Dividing by 7.0 keeps the fraction: entry 10 gets 1.428571..., where integer division
        // would give 1. Most of these values need many digits in the text.
        pbStoreSetValueRealCstr(&sub, "ratio", -1, i / 7.0);
        pbStoreSetValueBoolCstr(&sub, "flag", -1, i % 2);
        pbStore *list = pbStoreCreateArray();
        for (int k = 0; k < 20; k++) pbStoreAppendValueInt(&list, k * 1000003);
        pbStoreSetStoreCstr(&sub, "list", -1, list);
        // The local reference is dropped once the list is set, since the sub-store holds it from
        // then on. The same applies to sub and top below.
        pbStoreRelease(list);
        pbStoreSetStoreFormatCstr(&top, "entry%i", -1, sub, (PB_INT)i);
        pbStoreRelease(sub);
    }
    pbStringRelease(text);
    return top;
}

void BM_StoreEncode10MB(benchmark::State &state)
{
    pbStore *s = bigStore();
    PB_INT bytes = 0;
    for (auto _ : state) {
        pbBuffer *b = pb___StoreEncodeStandardToBuffer(s);
        // The same store is encoded each round, so the last length stands for all of them and can
        // be multiplied by the iteration count afterwards.
        bytes = pbBufferLength(b);
        pbBufferRelease(b);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    state.counters["MB"] = (double)bytes / 1e6;
    pbStoreRelease(s);
}

void BM_StoreDecode10MB(benchmark::State &state)
{
    pbStore *s = bigStore();
    pbBuffer *b = pb___StoreEncodeStandardToBuffer(s);
    for (auto _ : state) {
        pbStoreDecodeResult *r = pb___StoreDecodeStandard(b, nullptr);
        // A failed decode is reported as an error and not as a time; the result is released either
        // way.
        if (!pbStoreDecodeResultIsSuccess(r)) state.SkipWithError("decode failed");
        pbStoreDecodeResultRelease(r);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * pbBufferLength(b));
    pbBufferRelease(b);
    pbStoreRelease(s);
}

/* n members one per line, in address order or shuffled. */
void BM_StoreDecodeMembers(benchmark::State &state, bool shuffled)
{
    Addresses addresses(state.range(0), shuffled);
    std::string text;
    // A line pairs the address with its position, not with its own number: in order the third line
    // is "m0000002 2", while shuffled it may be "m0004711 2".
    for (size_t i = 0; i < addresses.texts.size(); i++) text += addresses.texts[i] + " " + std::to_string(i) + "\n";
    for (auto _ : state) {
        pbStoreDecodeResult *r = pb___StoreDecodeStandardBytes(text.data(), (PB_INT)text.size(), nullptr);
        if (!pbStoreDecodeResultIsSuccess(r)) state.SkipWithError("decode failed");
        pbStoreDecodeResultRelease(r);
    }
    setItems(state, state.range(0));
}

}  // namespace

BENCHMARK_CAPTURE(BM_StoreSetValue, inOrder, false)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StdMapSet, inOrder, false)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreSetValue, randomOrder, true)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StdMapSet, randomOrder, true)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreLookup)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapLookup)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreAppendValueInt)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreEncode10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreDecode10MB)->Unit(benchmark::kMillisecond);
// The multiplier is set because the library's default is 8; with 10 the sizes are 10,000, 100,000
// and 1,000,000.
BENCHMARK_CAPTURE(BM_StoreDecodeMembers, writtenOrder, false)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreDecodeMembers, randomOrder, true)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
