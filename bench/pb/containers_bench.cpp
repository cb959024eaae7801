/* Dictionaries beside std::map (build and look up 10^3 .. 10^5 keys, bulk builds and inclusions up
   to 10^6) and vector appends beside std::vector, in one run. Both sides hold the same pre-made
   objects and retain what they store. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_peer.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"

namespace {

/* n distinct keys "k0000000" .., as strings and as objects, in ascending or shuffled order. */
struct Keys {
    // Entry i of both vectors is the same key, so a std::string benchmark and an object benchmark
    // insert in the same order.
    std::vector<std::string> texts;
    std::vector<pbObj *> objs;
    explicit Keys(PB_INT n, bool shuffled)
    {
        for (PB_INT i = 0; i < n; i++) {
            char buf[32];
            // Zero padding makes text order equal number order up to 9999999, above the largest
            // size used here. Without it "k10" would sort before "k9" and the ascending case would
            // not be ascending.
            snprintf(buf, sizeof buf, "k%07lld", (long long)i);
            texts.push_back(buf);
        }
        // The fixed seed gives the same order for the same n on every run, and in every Keys of
        // that size. The objects are made after the shuffle, so they follow it too.
        if (shuffled) std::shuffle(texts.begin(), texts.end(), std::mt19937_64(42));
        for (const std::string &t : texts)
            objs.push_back(pbStringObj(pbStringCreateFromCstr(t.c_str(), (PB_INT)t.size())));
    }
    // Ends the one reference each object got at creation. Containers filled from objs hold
    // references of their own or must be gone by now, and a Keys is not to be copied, since both
    // copies would release the same objects.
    ~Keys()
    {
        for (pbObj *o : objs) pbObjRelease(o);
    }
};

// Gives std::map the strict ordering it requires: equal objects compare as not less in both
// directions. The default for pointers would order by address instead of by value.
struct PbObjLess {
    bool operator()(pbObj *a, pbObj *b) const { return pbObjCompare(a, b) < 0; }
};

// One item is one key or element, so rates can be compared across sizes.
void setItems(benchmark::State &state) { state.SetItemsProcessed((int64_t)state.iterations() * state.range(0)); }

void BM_DictBuild(benchmark::State &state, bool shuffled)
{
    Keys keys(state.range(0), shuffled);
    for (auto _ : state) {
        pbDict *d = pbDictCreate();
        // The dictionary is passed by address so that the call can put a changed pointer back into
        // d. Each key also serves as its own value.
        for (pbObj *k : keys.objs) pbDictSetObjKey(&d, k, k);
        benchmark::DoNotOptimize(d);
        // Freeing the dictionary is timed, as the peer's map is destroyed inside its loop as well.
        pbDictRelease(d);
    }
    setItems(state);
}

void BM_StdMapStringBuild(benchmark::State &state, bool shuffled)
{
    Keys keys(state.range(0), shuffled);
    for (auto _ : state) {
        std::map<std::string, std::string> m;
        // Copies the text twice, for key and value, where the dictionary only retains objects.
        for (const std::string &k : keys.texts) m.emplace(k, k);
        benchmark::DoNotOptimize(m);
    }
    setItems(state);
}

/* The same objects ordered by the object compare: the container cost without the key type. */
void BM_StdMapObjBuild(benchmark::State &state, bool shuffled)
{
    Keys keys(state.range(0), shuffled);
    for (auto _ : state) {
        std::map<pbObj *, pbObj *, PbObjLess> m;
        // A map of raw pointers holds no references, so one is taken for the key and one for the
        // value. The keys are distinct, so every emplace inserts and the releases below balance
        // exactly.
        for (pbObj *k : keys.objs) m.emplace(pbObjRetain(k), pbObjRetain(k));
        benchmark::DoNotOptimize(m);
        // Drops both references of each pair within the iteration; otherwise the counts would grow
        // with every pass. The objects survive, because keys still holds its own reference.
        for (auto &[k, v] : m) pbObjRelease(k), pbObjRelease(v);
    }
    setItems(state);
}

/* The same shuffled keys made a dictionary at once, from a key vector (the values are the keys). */
void BM_DictBulkBuild(benchmark::State &state)
{
    Keys keys(state.range(0), true);
    pbVector *vector = pbVectorCreate();
    for (pbObj *k : keys.objs) pbVectorAppendObj(&vector, k);
    for (auto _ : state) {
        // The same vector serves as keys and values, which gives the same pairs as BM_DictBuild
        // with shuffled keys.
        pbDict *d = pbDictCreateWithKeysAndValues(vector, vector);
        benchmark::DoNotOptimize(d);
        pbDictRelease(d);
    }
    pbVectorRelease(vector);
    setItems(state);
}

/* Half the keys included into a dictionary of the other half, interleaved: every pair of the
   source goes between two of the destination. */
void BM_DictInclude(benchmark::State &state)
{
    Keys keys(state.range(0), false);
    pbDict *evens = pbDictCreate(), *odds = pbDictCreate();
    // Keys are ascending, so index parity splits them evenly: of ten keys, 0, 2, 4, 6, 8 go to
    // evens and 1, 3, 5, 7, 9 to odds.
    for (size_t i = 0; i < keys.objs.size(); i++) pbDictSetObjKey(i % 2 ? &odds : &evens, keys.objs[i], keys.objs[i]);
    for (auto _ : state) {
        // Each pass starts from evens again, since a second include into the same dictionary would
        // find every key present. Making this starting dictionary is timed, as the map copy is in
        // the peer.
        pbDict *d = pbDictCreateFrom(evens);
        pbDictInclude(&d, odds, PB_TRUE);
        benchmark::DoNotOptimize(d);
        pbDictRelease(d);
    }
    pbDictRelease(evens);
    pbDictRelease(odds);
    // Counts all n keys, the half that d starts with and the half included into it.
    setItems(state);
}

void BM_StdMapStringInclude(benchmark::State &state)
{
    Keys keys(state.range(0), false);
    std::map<std::string, std::string> evens, odds;
    for (size_t i = 0; i < keys.texts.size(); i++) (i % 2 ? odds : evens).emplace(keys.texts[i], keys.texts[i]);
    for (auto _ : state) {
        std::map<std::string, std::string> m = evens;
        // A range insert leaves keys already present untouched; here the halves share none, so
        // every pair is added.
        m.insert(odds.begin(), odds.end());
        benchmark::DoNotOptimize(m);
    }
    setItems(state);
}

/* Lookups of every key: by the stored objects themselves, or by equal other objects, as a key made
   for the lookup is; typed, through the entry point a caller with a string in hand uses. */
void dictLookup(benchmark::State &state, bool otherObjects, bool typed = false)
{
    Keys keys(state.range(0), true);
    // The same size and seed produce equal texts in the same order, but as separate objects, so a
    // lookup cannot succeed by comparing pointers alone. When not needed, a size of 0 creates no
    // objects.
    Keys others(otherObjects ? state.range(0) : 0, true);
    // Bound by reference, so neither vector is copied. Both branches are lvalues of the same type,
    // and both owners outlive the loop.
    const std::vector<pbObj *> &probes = otherObjects ? others.objs : keys.objs;
    pbDict *d = pbDictCreate();
    for (pbObj *k : keys.objs) pbDictSetObjKey(&d, k, k);
    // Every probe is present, so only hits are measured. The cast to pbString in the typed case
    // holds because Keys makes nothing but strings.
    for (auto _ : state)
        for (pbObj *k : probes)
            benchmark::DoNotOptimize(typed ? pbDictHasStringKey(d, (pbString *)k) : pbDictIndexOfObjKey(d, k));
    pbDictRelease(d);
    setItems(state);
}

void BM_DictLookup(benchmark::State &state) { dictLookup(state, false); }
void BM_DictLookupEqualKeys(benchmark::State &state) { dictLookup(state, true); }
void BM_DictHasStringKey(benchmark::State &state) { dictLookup(state, true, true); }

void BM_StdMapStringLookup(benchmark::State &state)
{
    Keys keys(state.range(0), true);
    std::map<std::string, std::string> m;
    for (const std::string &k : keys.texts) m.emplace(k, k);
    // The map stores its own copies, so these probes are equal but separate strings, like those of
    // BM_DictLookupEqualKeys.
    for (auto _ : state)
        for (const std::string &k : keys.texts) benchmark::DoNotOptimize(m.find(k));
    setItems(state);
}

void BM_StdMapObjLookup(benchmark::State &state)
{
    Keys keys(state.range(0), true);
    std::map<pbObj *, pbObj *, PbObjLess> m;
    // No references are taken here, unlike in BM_StdMapObjBuild: keys is declared before m and so
    // outlives it.
    for (pbObj *k : keys.objs) m.emplace(k, k);
    for (auto _ : state)
        for (pbObj *k : keys.objs) benchmark::DoNotOptimize(m.find(k));
    setItems(state);
}

BENCHMARK_CAPTURE(BM_DictBuild, ascending, false)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK_CAPTURE(BM_StdMapStringBuild, ascending, false)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK_CAPTURE(BM_StdMapObjBuild, ascending, false)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK_CAPTURE(BM_DictBuild, shuffled, true)->RangeMultiplier(10)->Range(1000, 100000);
// Goes up to 10^6, unlike the other builds, because it is also the peer of BM_DictBulkBuild, which
// runs to that size.
BENCHMARK_CAPTURE(BM_StdMapStringBuild, shuffled, true)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK_CAPTURE(BM_StdMapObjBuild, shuffled, true)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_DictBulkBuild)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_DictInclude)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_StdMapStringInclude)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_DictLookup)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_DictLookupEqualKeys)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_DictHasStringKey)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_StdMapStringLookup)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_StdMapObjLookup)->RangeMultiplier(10)->Range(1000, 100000);
// Peers are given by registered name, including the capture suffix after the slash, so renaming a
// benchmark or capture means changing these lines too.
ZN_BENCH_PEER(BM_DictBuild/ascending, BM_StdMapStringBuild/ascending);
ZN_BENCH_PEER(BM_DictBuild/shuffled, BM_StdMapStringBuild/shuffled);
ZN_BENCH_PEER(BM_DictBulkBuild, BM_StdMapStringBuild/shuffled);
ZN_BENCH_PEER(BM_DictInclude, BM_StdMapStringInclude);
ZN_BENCH_PEER(BM_DictLookup, BM_StdMapStringLookup);
ZN_BENCH_PEER(BM_DictLookupEqualKeys, BM_StdMapStringLookup);
ZN_BENCH_PEER(BM_DictHasStringKey, BM_StdMapStringLookup);

/* Boxed integer keys beside std::map<int64_t>: the container without string compares. */
std::vector<PB_INT> shuffledInts(PB_INT n)
{
    std::vector<PB_INT> values;
    // Multiples of 7 are distinct and leave gaps: n = 1000 gives 0 to 6993.
    for (PB_INT i = 0; i < n; i++) values.push_back(i * 7);
    std::shuffle(values.begin(), values.end(), std::mt19937_64(7));
    return values;
}

void BM_DictIntKeyLookup(benchmark::State &state)
{
    std::vector<PB_INT> values = shuffledInts(state.range(0));
    std::vector<pbObj *> keys;
    pbDict *d = pbDictCreate();
    for (PB_INT v : values) {
        keys.push_back(pbBoxedIntObj(pbBoxedIntCreate(v)));
        pbDictSetObjKey(&d, keys.back(), keys.back());
    }
    std::vector<pbObj *> probes;  // distinct objects of equal value, as a caller would make them
    // Follows the same shuffled order as the insertions above, so probe i equals key i in value
    // but not in address.
    for (PB_INT v : values) probes.push_back(pbBoxedIntObj(pbBoxedIntCreate(v)));
    for (auto _ : state)
        for (pbObj *k : probes) benchmark::DoNotOptimize(pbDictIndexOfObjKey(d, k));
    // Cleanup comes after the loop and is not timed. The dictionary retained what it stores, so
    // the creation references can go before it does.
    for (pbObj *k : keys) pbObjRelease(k);
    for (pbObj *k : probes) pbObjRelease(k);
    pbDictRelease(d);
    setItems(state);
}

void BM_StdMapIntLookup(benchmark::State &state)
{
    std::vector<PB_INT> values = shuffledInts(state.range(0));
    std::map<PB_INT, PB_INT> m;
    for (PB_INT v : values) m.emplace(v, v);
    for (auto _ : state)
        for (PB_INT v : values) benchmark::DoNotOptimize(m.find(v));
    setItems(state);
}

BENCHMARK(BM_DictIntKeyLookup)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_StdMapIntLookup)->RangeMultiplier(10)->Range(1000, 100000);
ZN_BENCH_PEER(BM_DictIntKeyLookup, BM_StdMapIntLookup);

void BM_VectorAppendObj(benchmark::State &state)
{
    // One shared item is appended throughout, so the loop measures the container and its retains,
    // not object creation.
    pbObj *item = pbStringObj(pbStringCreateFromCstr("x", 1));
    for (auto _ : state) {
        pbVector *v = pbVectorCreate();
        for (PB_INT i = 0; i < state.range(0); i++) pbVectorAppendObj(&v, item);
        benchmark::DoNotOptimize(v);
        pbVectorRelease(v);
    }
    pbObjRelease(item);
    setItems(state);
}

void BM_StdVectorPushBack(benchmark::State &state)
{
    pbObj *item = pbStringObj(pbStringCreateFromCstr("x", 1));
    for (auto _ : state) {
        std::vector<pbObj *> v;
        for (PB_INT i = 0; i < state.range(0); i++) v.push_back(pbObjRetain(item));
        benchmark::DoNotOptimize(v.data());
        // Matches the releases that pbVectorRelease makes for the other side. The item itself
        // stays alive through the reference taken at its creation.
        for (pbObj *o : v) pbObjRelease(o);
    }
    pbObjRelease(item);
    setItems(state);
}

// Adds at the front instead of the end. It has no std::vector peer and stops at 10^5 elements,
// where appending goes on to 10^6.
void BM_VectorPrependObj(benchmark::State &state)
{
    pbObj *item = pbStringObj(pbStringCreateFromCstr("x", 1));
    for (auto _ : state) {
        pbVector *v = pbVectorCreate();
        for (PB_INT i = 0; i < state.range(0); i++) pbVectorPrependObj(&v, item);
        benchmark::DoNotOptimize(v);
        pbVectorRelease(v);
    }
    pbObjRelease(item);
    setItems(state);
}

BENCHMARK(BM_VectorAppendObj)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(BM_StdVectorPushBack)->RangeMultiplier(10)->Range(100, 1000000);
ZN_BENCH_PEER(BM_VectorAppendObj, BM_StdVectorPushBack);
BENCHMARK(BM_VectorPrependObj)->RangeMultiplier(10)->Range(100, 100000);

}  // namespace
