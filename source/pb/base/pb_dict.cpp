/* Dictionaries: the sorted pair array, bisecting lookup, copy on write, compaction and the set
   operations. A heap array of string keys (or of integer keys) keeps an order-keeping prefix of
   each key beside it, so a lookup by such a key bisects the prefixes and visits a key object only
   where they cannot decide. */
#include "pb/base/pb_dict.h"
#include "pb/base/pb_dict_private.h"
#include "pb/runtime/pb_obj_private.h"

#include <string.h>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <utility>
#include <vector>

#include "pb/base/pb_boxed_bool.h"
#include "pb/base/pb_boxed_bool_private.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_boxed_int_private.h"
#include "pb/base/pb_boxed_null.h"
#include "pb/base/pb_boxed_null_private.h"
#include "pb/base/pb_boxed_real.h"
#include "pb/base/pb_boxed_real_private.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"

PB_TYPE_CREATE_DECLARE(pbDict, pbDict);

namespace {

constexpr PB_INT kInlinePairs = 32;
constexpr PB_INT kPairSize = (PB_INT)sizeof(pb___DictPair);

/* A key's prefix: a string's first eight UTF-8 bytes and, when they hold all of it, its length
   (at most eight code points); an integer's value with the sign bit flipped, and 0. */
struct KeyPrefix {
    uint64_t bytes;
    uint8_t length;
};
constexpr uint8_t kLongKey = 0xFF;  // the length of a string that goes on past its bytes

pbDict *pb___DictEmpty = nullptr;

bool isInline(const pbDict *d) { return d->items == d->inlineItems; }

using pb::isShared;

void reportSize(pbDict *d) { pb___ObjDbgSetAllocationSizeN(&d->obj, isInline(d) ? 0 : d->alloc, kPairSize); }

/* The sort of an object whose keys get prefixes, else null. */
pbSort *prefixSortOf(pbObj *o)
{
    if (o->type != PB___OBJ_TYPE_OBJECT) return nullptr;
    return o->sort == &pb___sort_PB_STRING || o->sort == &pb___sort_PB_BOXED_INT ? o->sort : nullptr;
}

/* The first eight bytes of the key in UTF-8, big-endian, zero-padded. UTF-8's byte order is the
   code-point order, so keys whose bytes differ are ordered by them as the string compare orders
   them. Beyond Unicode the rest is 0xFF, above every UTF-8 byte. Where the bytes hold the whole
   key the length is kept too, and of keys with equal bytes it decides: such a key is a proper
   beginning of every longer one (the rest of their bytes being U+0000s or the eight used up). */
KeyPrefix stringPrefix(pbString *key)
{
    const PB_CHAR *chars = key->chars + key->fspace;
    const PB_INT length = key->length;
    if (length >= 8) {  // the usual key: eight ASCII code points, tested and packed at once
        const uint8_t kept = length == 8 ? 8 : kLongKey;
#if defined(__SSE2__) && defined(__x86_64__)
        const __m128i a = _mm_loadu_si128((const __m128i *)chars), b = _mm_loadu_si128((const __m128i *)(chars + 4));
        const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi32(~0x7F));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) == 0xFFFF) {
            const __m128i halves = _mm_packs_epi32(a, b);  // below 0x80: no saturation
            return {__builtin_bswap64((uint64_t)_mm_cvtsi128_si64(_mm_packus_epi16(halves, halves))), kept};
        }
#else
        PB_CHAR high = 0;
        for (int i = 0; i < 8; i++) high |= chars[i];
        if (high < 0x80) {
            uint64_t v = 0;
            for (int i = 0; i < 8; i++) v = v << 8 | chars[i];
            return {v, kept};
        }
#endif
    } else {
        PB_CHAR high = 0;
        for (PB_INT i = 0; i < length; i++) high |= chars[i];
        if (high < 0x80) {
            uint64_t v = 0;
            for (PB_INT i = 0; i < length; i++) v |= (uint64_t)chars[i] << (56 - 8 * i);
            return {v, (uint8_t)length};
        }
    }
    uint64_t v = 0;
    int n = 0;
    bool whole = true;
    auto put = [&](unsigned byte) {
        if (n < 8) v |= (uint64_t)byte << (56 - 8 * n++);
        else whole = false;
    };
    PB_INT i = 0;
    for (; i < length && whole; i++) {
        const PB_CHAR c = chars[i];
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | c >> 6), put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | c >> 12), put(0x80 | (c >> 6 & 0x3F)), put(0x80 | (c & 0x3F));
        } else if (c <= PB_CHAR_MAX) {
            put(0xF0 | c >> 18), put(0x80 | (c >> 12 & 0x3F)), put(0x80 | (c >> 6 & 0x3F)), put(0x80 | (c & 0x3F));
        } else {
            while (n < 8) put(0xFF);
            whole = false;
        }
    }
    return {v, whole && i == length ? (uint8_t)length : kLongKey};
}

/* The prefix of a key of a sort prefixSortOf gives. */
KeyPrefix prefixOf(pbObj *key)
{
    if (key->sort == &pb___sort_PB_STRING) return stringPrefix((pbString *)key);
    return {(uint64_t)((pbBoxedInt *)key)->value ^ (uint64_t)1 << 63, 0};
}

void dropPrefixes(pbDict *d)
{
    pbMemFree(d->prefixes);
    pbMemFree(d->prefixLengths);
    d->prefixes = nullptr;
    d->prefixLengths = nullptr;
}

void resizePrefixes(pbDict *d, PB_INT alloc)
{
    d->prefixes = (uint64_t *)pbMemReallocN(d->prefixes, alloc, sizeof(uint64_t));
    d->prefixLengths = (uint8_t *)pbMemReallocN(d->prefixLengths, alloc, 1);
}

void movePrefixes(pbDict *d, PB_INT to, PB_INT from, PB_INT count)
{
    if (count <= 0) return;
    memmove(d->prefixes + to, d->prefixes + from, (size_t)count * sizeof(uint64_t));
    memmove(d->prefixLengths + to, d->prefixLengths + from, (size_t)count);
}

void putPrefix(pbDict *d, PB_INT idx)
{
    const KeyPrefix p = prefixOf(d->items[idx].key);
    d->prefixes[idx] = p.bytes;
    d->prefixLengths[idx] = p.length;
}

/* The sort of keyAt(0 .. n - 1) when they are all strings or all integers, else null. */
template <class KeyAt>
pbSort *sharedPrefixSort(PB_INT n, KeyAt keyAt)
{
    if (n == 0) return nullptr;
    pbSort *sort = prefixSortOf(keyAt(0));
    if (!sort) return nullptr;
    for (PB_INT i = 1; i < n; i++)
        if (keyAt(i)->type != PB___OBJ_TYPE_OBJECT || keyAt(i)->sort != sort) return nullptr;
    return sort;
}

/* Gives a heap array whose keys are all strings or all integers its prefixes (anew, for alloc
   slots). */
void buildPrefixes(pbDict *d)
{
    if (d->prefixes) dropPrefixes(d);
    if (isInline(d)) return;
    pbSort *sort = sharedPrefixSort(d->length, [d](PB_INT i) { return d->items[i].key; });
    if (!sort) return;
    resizePrefixes(d, d->alloc);
    d->prefixSort = sort;
    for (PB_INT i = 0; i < d->length; i++) putPrefix(d, i);
}

/* Keeps the prefix of pair idx after its key was set; a key of another sort ends them. */
void setPrefix(pbDict *d, PB_INT idx)
{
    if (!d->prefixes) return;
    pbObj *key = d->items[idx].key;
    if (key->type == PB___OBJ_TYPE_OBJECT && key->sort == d->prefixSort) putPrefix(d, idx);
    else dropPrefixes(d);
}

void movePairs(pb___DictPair *dest, const pb___DictPair *src, PB_INT count)
{
    if (count > 0 && dest != src) memmove(dest, src, (size_t)count * sizeof(pb___DictPair));
}

pbDict *dictFresh()
{
    pbDict *d = pbDictCreateObj();
    d->alloc = kInlinePairs;
    d->items = d->inlineItems;
    return d;
}

/* Makes alloc at least `needed` slots: needed + 32 (without the 32 near the top of the range), or
   half as many again as there were when that is more, so that setting pairs one by one copies the
   array a logarithmic number of times. */
void reserve(pbDict *d, PB_INT needed)
{
    if (needed <= d->alloc) return;
    PB_INT alloc = PB_INT_ADD_OK( needed, 32 ) ? needed + 32 : needed;
    if (d->alloc / 2 <= PB_INT_MAX - d->alloc) alloc = std::max(alloc, d->alloc + d->alloc / 2);
    if (isInline(d)) {
        auto *array = (pb___DictPair *)pbMemAllocN(alloc, kPairSize);
        memcpy(array, d->items, (size_t)d->length * sizeof(pb___DictPair));
        d->items = array;
        d->alloc = alloc;
        buildPrefixes(d);
    } else {
        d->items = (pb___DictPair *)pbMemReallocN(d->items, alloc, kPairSize);
        if (d->prefixes) resizePrefixes(d, alloc);
        d->alloc = alloc;
    }
    reportSize(d);
}

/* Opens count pair slots at atIndex of a private dictionary; the caller fills them. */
pb___DictPair *pb___DictMakeRoom(pbDict *d, PB_INT atIndex, PB_INT count)
{
    PB_ASSERT(atIndex >= 0 && atIndex <= d->length);
    PB_ASSERT(count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( d->length, count ));
    reserve(d, d->length + count);
    movePairs(d->items + atIndex + count, d->items + atIndex, d->length - atIndex);
    if (d->prefixes) movePrefixes(d, atIndex + count, atIndex, d->length - atIndex);
    d->length += count;
    return d->items + atIndex;
}

/* Gives memory back once more than 64 pair slots are free. */
void pb___DictCompact(pbDict *d)
{
    if (isInline(d) || d->alloc - d->length <= 64) return;
    if (d->length <= kInlinePairs) {
        memcpy(d->inlineItems, d->items, (size_t)d->length * sizeof(pb___DictPair));
        pbMemFree(d->items);
        d->items = d->inlineItems;
        d->alloc = kInlinePairs;
        if (d->prefixes) dropPrefixes(d);
    } else {
        d->items = (pb___DictPair *)pbMemReallocN(d->items, d->length, kPairSize);
        if (d->prefixes) resizePrefixes(d, d->length);
        d->alloc = d->length;
    }
    reportSize(d);
}

pbDict *dictCopyOf(pbDict *src)
{
    pbDict *d = dictFresh();
    if (src->length > kInlinePairs) reserve(d, src->length);
    for (PB_INT i = 0; i < src->length; i++) {
        d->items[i].key = pbObjRetain(src->items[i].key);
        d->items[i].val = pbObjRetain(src->items[i].val);
    }
    d->length = src->length;
    buildPrefixes(d);
    return d;
}

void makePrivate(pbDict **dict) { pb::makePrivate(dict, dictCopyOf); }

void setEmpty(pbDict **dict)
{
    pb::replace(dict, pbDictCreate());
}

/* The object compare of a stored key and the probe. Keys of the probe's own sort go straight to
   the sort's compare function, which is what the object compare would call; strings to theirs
   without the indirect call. */
struct KeyCompare {
    pbObj *probe;
    pb___ObjCompareFunc sameSort;

    explicit KeyCompare(pbObj *key)
        : probe(key), sameSort(key->type == PB___OBJ_TYPE_OBJECT ? key->sort->compareFunc : nullptr)
    {
    }
    PB_INT operator()(pbObj *stored) const
    {
        if (stored == probe) return 0;
        if (sameSort && stored->type == PB___OBJ_TYPE_OBJECT && stored->sort == probe->sort)
            return sameSort == pb___StringCompareFunc ? pb___StringCompareFunc(stored, probe) : sameSort(stored, probe);
        return pbObjCompare(stored, probe);
    }
};

struct IndexCompare {
    const pbDict *d;
    KeyCompare full;

    PB_INT operator()(PB_INT idx) const { return full(d->items[idx].key); }
};

/* Bisecting search; the stored key is always the first operand of the compare. Returns the
   index when found, otherwise -(insertion point) - 1. */
template <class Compare>
PB_INT bisect(PB_INT n, const Compare &compare)
{
    if (n == 0) return -1;
    PB_INT c = compare(0);
    if (c == 0) return 0;
    if (c > 0) return -1;
    if (n == 1) return -2;
    c = compare(n - 1);
    if (c == 0) return n - 1;
    if (c < 0) return -n - 1;
    PB_INT lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const PB_INT mid = lo + (hi - lo) / 2;
        c = compare(mid);
        if (c == 0) return mid;
        if (c < 0) lo = mid;
        else hi = mid;
    }
    return -hi - 1;
}

/* The first index whose prefix is not below p (n when none). The halving selects without a
   branch: at a thousand keys mispredicted branches, not loads, were most of a lookup's time. */
PB_INT prefixLowerBound(const uint64_t *prefixes, PB_INT n, uint64_t p)
{
    if (n == 0) return 0;
    const uint64_t *base = prefixes;
    while (n > 1) {
        const PB_INT half = n / 2;
        base = base[half] < p ? base + half : base;
        n -= half;
    }
    return base - prefixes + (*base < p);
}

/* A probe of the keys' sort: the prefixes find the keys that share the probe's, their lengths
   order those where one of the two is held whole, and only the rest are compared in full. */
PB_INT searchPrefixed(const pbDict *d, pbObj *key)
{
    const KeyPrefix p = prefixOf(key);
    const uint64_t *prefixes = d->prefixes;
    const PB_INT n = d->length;
    const PB_INT lo = prefixLowerBound(prefixes, n, p.bytes);
    if (lo == n || prefixes[lo] != p.bytes) return -lo - 1;
    PB_INT hi = lo + 1;
    if (hi < n && prefixes[hi] == p.bytes)
        hi = p.bytes == UINT64_MAX ? n : hi + prefixLowerBound(prefixes + hi, n - hi, p.bytes + 1);
    const KeyCompare full(key);
    const PB_INT at = bisect(hi - lo, [&](PB_INT i) -> PB_INT {
        const uint8_t length = d->prefixLengths[lo + i];
        if (length != p.length) return length < p.length ? -1 : 1;
        if (length != kLongKey) return 0;
        return full(d->items[lo + i].key);
    });
    return at >= 0 ? lo + at : at - lo;
}

PB_INT search(pbDict *d, pbObj *key)
{
    if (d->prefixes && key->type == PB___OBJ_TYPE_OBJECT && key->sort == d->prefixSort) return searchPrefixed(d, key);
    return bisect(d->length, IndexCompare{d, KeyCompare(key)});
}

/* Puts a pair of adopted references in place of pair idx of a private dictionary, whose key is
   equal. */
void replacePair(pbDict *d, PB_INT idx, pbObj *key, pbObj *value)
{
    pb___DictPair old = d->items[idx];
    d->items[idx] = {key, value};
    setPrefix(d, idx);
    pbObjRelease(old.key);
    pbObjRelease(old.val);
}

/* A key of a bulk build: its prefix when all the keys have one (otherwise that of a long key,
   which leaves the order to the full compare), then the prefix's length above the key's position
   among those given, so that of keys with equal bytes and length the first given sorts first.
   Sixteen bytes, not 24 with a separate length: a third less for the sort to move. */
struct BulkKey {
    uint64_t bytes;
    uint64_t rank;

    static constexpr int kPositionBits = 56;
    uint8_t length() const { return (uint8_t)(rank >> kPositionBits); }
    PB_INT position() const { return (PB_INT)(rank & (((uint64_t)1 << kPositionBits) - 1)); }
};

constexpr size_t kSmallPart = 2048;  // of keys: a part the radix sort moves through tmp

/* Sorts a small part by the bytes below shift: a byte per pass from the lowest, through tmp (n
   slots), each pass a run of independent stores. Stable, so only keys of equal bytes remain for
   `before`. */
template <class Before>
void smallRadixSort(BulkKey *keys, BulkKey *tmp, size_t n, int shift, const Before &before)
{
    const int digits = shift / 8 + 1;
    size_t counts[8][256] = {};
    for (size_t i = 0; i < n; i++)
        for (int d = 0; d < digits; d++) counts[d][(keys[i].bytes >> (8 * d)) & 0xFF]++;
    BulkKey *src = keys, *dst = tmp;
    for (int d = 0; d < digits; d++) {
        size_t *at = counts[d];
        if (at[(src[0].bytes >> (8 * d)) & 0xFF] == n) continue;
        size_t sum = 0;
        for (int b = 0; b < 256; b++) sum += std::exchange(at[b], sum);
        for (size_t i = 0; i < n; i++) dst[at[(src[i].bytes >> (8 * d)) & 0xFF]++] = src[i];
        std::swap(src, dst);
    }
    if (src != keys) std::copy(src, src + n, keys);
    for (size_t lo = 0, hi; lo < n; lo = hi) {
        for (hi = lo + 1; hi < n && keys[hi].bytes == keys[lo].bytes;) hi++;
        if (hi - lo > 1) std::sort(keys + lo, keys + hi, before);
    }
}

/* Sorts keys[0 .. n - 1] by `before` in place: a radix sort, a byte of the prefixes at a time from
   the highest, which moves each key a few times where a compare sort visits it log n times in
   mispredicted branches; bytes all keys of a part share take no moves. Large parts are split in
   place (no memory beside the keys), small ones go through tmp, those of a few keys or of equal
   bytes to the compare. */
template <class Before>
void radixSort(BulkKey *keys, BulkKey *tmp, size_t n, int shift, const Before &before)
{
    for (; n > 32 && shift >= 0; shift -= 8) {
        if (n <= kSmallPart) {
            smallRadixSort(keys, tmp, n, shift, before);
            return;
        }
        auto digit = [shift](const BulkKey &k) { return (unsigned)(k.bytes >> shift) & 0xFF; };
        size_t next[256] = {}, end[256];
        for (size_t i = 0; i < n; i++) next[digit(keys[i])]++;
        if (next[digit(keys[0])] == n) continue;
        size_t sum = 0;
        for (int b = 0; b < 256; b++) end[b] = sum += std::exchange(next[b], sum);
        // Each key swapped straight into the next free slot of its digit's part.
        for (unsigned b = 0; b < 256; b++) {
            while (next[b] < end[b]) {
                BulkKey k = keys[next[b]];
                for (unsigned d = digit(k); d != b; d = digit(k)) std::swap(k, keys[next[d]++]);
                keys[next[b]++] = k;
            }
        }
        for (size_t b = 0, lo = 0; b < 256; lo = end[b++])
            if (end[b] - lo > 1) radixSort(keys + lo, tmp, end[b] - lo, shift - 8, before);
        return;
    }
    std::sort(keys, keys + n, before);
}

/* Sorts keys[0 .. n - 1] in place by prefixes, then the object compare for keys the prefixes
   leave equal, and keeps of equal keys the first given; returns how many are kept. */
PB_INT distinctAscending(pbObj *const *objs, BulkKey *keys, PB_INT n)
{
    auto compare = [objs](const BulkKey &a, const BulkKey &b) -> PB_INT {
        if (a.bytes != b.bytes) return a.bytes < b.bytes ? -1 : 1;
        if (a.length() != b.length()) return a.length() < b.length() ? -1 : 1;
        return a.length() == kLongKey ? KeyCompare(objs[b.position()])(objs[a.position()]) : 0;
    };
    // Of equal keys the first given first: the positions make every key distinct.
    auto before = [&](const BulkKey &a, const BulkKey &b) {
        const PB_INT c = compare(a, b);
        return c ? c < 0 : a.rank < b.rank;
    };
    if (!std::is_sorted(keys, keys + n, before)) {
        // The radix sort starts at the highest byte where the keys differ (string keys mostly
        // begin alike).
        uint64_t differ = 0;
        for (PB_INT i = 1; i < n; i++) differ |= keys[i].bytes ^ keys[0].bytes;
        std::vector<BulkKey> tmp(std::min((size_t)n, kSmallPart));
        radixSort(keys, tmp.data(), (size_t)n, differ ? (63 - __builtin_clzll(differ)) & ~7 : -1, before);
    }
    PB_INT kept = 0;
    for (PB_INT i = 0; i < n; i++)
        if (kept == 0 || compare(keys[kept - 1], keys[i]) != 0) keys[kept++] = keys[i];
    return kept;
}

/* Sets a pair whose key and value references the caller has already taken. */
void setAdopted(pbDict **dict, pbObj *key, pbObj *value)
{
    makePrivate(dict);
    pbDict *d = *dict;
    const PB_INT at = search(d, key);
    if (at >= 0) {
        replacePair(d, at, key, value);
        return;
    }
    pb___DictPair *slot = pb___DictMakeRoom(d, -at - 1, 1);
    *slot = {key, value};
    setPrefix(d, -at - 1);
}

/* Removes pair idx of a private dictionary without compacting. */
void removeAt(pbDict *d, PB_INT idx)
{
    pb___DictPair old = d->items[idx];
    movePairs(d->items + idx, d->items + idx + 1, d->length - idx - 1);
    if (d->prefixes) movePrefixes(d, idx, idx + 1, d->length - idx - 1);
    d->length--;
    pbObjRelease(old.key);
    pbObjRelease(old.val);
}

void delAt(pbDict **dict, PB_INT idx)
{
    if ((*dict)->length == 1) {
        setEmpty(dict);
        return;
    }
    makePrivate(dict);
    removeAt(*dict, idx);
    pb___DictCompact(*dict);
}

pbVector *pairsVector(pbDict *d, bool keys)
{
    pbVector *result = pbVectorCreate();
    if (d->length == 0) return result;
    std::vector<pbObj *> objs((size_t)d->length);
    for (PB_INT i = 0; i < d->length; i++)
        objs[(size_t)i] = pbObjRetain(keys ? d->items[i].key : d->items[i].val);
    pb___VectorPushNoRetain(&result, objs.data(), d->length);
    return result;
}

void dictFree(pbObj *obj)
{
    pbDict *d = (pbDict *)obj;
    for (PB_INT i = 0; i < d->length; i++) {
        // In key order the objects lie at random: fetch ahead, as a locked decrement waits for its
        // miss before the next can start.
        if (i + 8 < d->length) {
            __builtin_prefetch(d->items[i + 8].key, 1);
            __builtin_prefetch(d->items[i + 8].val, 1);
        }
        pbObjRelease(d->items[i].key);
        pbObjRelease(d->items[i].val);
    }
    if (d->prefixes) dropPrefixes(d);
    if (!isInline(d)) {
        pbMemFree(d->items);
        d->items = d->inlineItems;
        pb___ObjDbgSetAllocationSize(&d->obj, 0);
    }
}

PB_INT dictCompare(pbObj *objA, pbObj *objB)
{
    pbDict *a = (pbDict *)objA, *b = (pbDict *)objB;
    const PB_INT n = pbIntMin(a->length, b->length);
    for (PB_INT i = 0; i < n; i++) {
        PB_INT r = pbObjCompare(a->items[i].key, b->items[i].key);
        if (r) return r;
        r = pbObjCompare(a->items[i].val, b->items[i].val);
        if (r) return r;
    }
    return a->length < b->length ? -1 : a->length > b->length ? 1 : 0;
}

pbString *dictToString(pbObj *obj)
{
    pbDict *d = (pbDict *)obj;
    auto result = pb::adopt(pbStringCreateFromCstr("{", 1));
    for (PB_INT i = 0; i < d->length; i++) {
        if (i) pbStringAppendCstr(result.ptr(), ", ", 2);
        auto key = pb::adopt(pbObjToString(d->items[i].key));
        auto val = pb::adopt(pbObjToString(d->items[i].val));
        pbStringAppend(result.ptr(), key.get());
        pbStringAppendCstr(result.ptr(), "=", 1);
        pbStringAppend(result.ptr(), val.get());
    }
    pbStringAppendCstr(result.ptr(), "}", 1);
    return result.release();
}

pb::Ref<pbObj> boxNull() { return pb::adopt(&pbBoxedNullCreate()->obj); }
pb::Ref<pbObj> boxBool(PB_BOOL value) { return pb::adopt(&pbBoxedBoolCreate(value)->obj); }
pb::Ref<pbObj> boxInt(PB_INT value) { return pb::adopt(&pbBoxedIntCreate(value)->obj); }
pb::Ref<pbObj> boxReal(PB_REAL value) { return pb::adopt(&pbBoxedRealCreate(value)->obj); }

/* A key the caller passes is held by the caller for the call: it is used as it is, without a
   reference of its own (a retain and release cost as much as a lookup of a thousand keys). */
template <class Key>
pbObj *borrowedKey(Key *key)
{
    PB_ASSERT(key);
    return (pbObj *)key;
}

pb::Ref<pbObj> stringKeyCstr(const char *key, PB_INT keyLength)
{
    return pb::adopt(&pbStringCreateFromCstr(key, keyLength)->obj);
}

pb::Ref<pbObj> stringKeyWcstr(const PB_CHAR *key, PB_INT keyLength)
{
    return pb::adopt(&pbStringCreateFromWcstr(key, keyLength)->obj);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_DICT, pbDict, pbDict, dictFree, dictCompare, dictToString);

extern "C" {

void pb___DictStartup(void) { pb___DictEmpty = dictFresh(); }

void pb___DictShutdown(void)
{
    PB_ASSERT(pb___DictEmpty);
    pbObjRelease(&pb___DictEmpty->obj);
    pb___DictEmpty = nullptr;
}

pbDict *pbDictCreate(void)
{
    if (!pb___DictEmpty) return nullptr;
    return (pbDict *)pbObjRetain(&pb___DictEmpty->obj);
}

pbDict *pbDictCreateFrom(pbDict *src)
{
    PB_ASSERT(src);
    return dictCopyOf(src);
}

pbDict *pbDictCreateWithKeysAndValues(pbVector *keysVector, pbVector *valuesVector)
{
    PB_ASSERT(keysVector);
    PB_ASSERT(valuesVector);
    PB_ASSERT(pbVectorLength( keysVector ) == pbVectorLength( valuesVector ));
    const PB_INT n = pbVectorLength(keysVector);
    if (n == 0) return pbDictCreate();
    pbObj **keys = pbVectorBacking(keysVector);
    pbObj **values = pbVectorBacking(valuesVector);
    PB_ASSERT((uint64_t)n < (uint64_t)1 << BulkKey::kPositionBits);
    static_assert(sizeof(BulkKey) == sizeof(pb___DictPair) && alignof(BulkKey) <= alignof(pb___DictPair));
    // Sorted once, not inserted one by one (which moves half the table each time), whatever the
    // order of the keys. Of equal keys the first stays, with its value. One pass over the objects,
    // in the order given, the order they were made in and mostly lie in memory: in key order, at a
    // million keys, those visits cost more than the sort. It takes every reference and gives back
    // those of the keys dropped. The sort runs in the pair array itself (a sort key has a pair's
    // size): no memory beyond the dictionary's own, whose first touch is much of the time.
    pbDict *d = dictFresh();
    reserve(d, n);
    auto *order = reinterpret_cast<BulkKey *>(d->items);
    pbSort *sort = prefixSortOf(keys[0]);
    for (PB_INT i = 0; i < n; i++) {
        pbObj *key = keys[i];
        pbObjRetain(key);
        pbObjRetain(values[i]);
        if (sort && (key->type != PB___OBJ_TYPE_OBJECT || key->sort != sort)) {
            sort = nullptr;  // mixed sorts: no prefixes, the full compare orders them all
            for (PB_INT j = 0; j < i; j++) order[j] = {0, (uint64_t)kLongKey << BulkKey::kPositionBits | (uint64_t)j};
        }
        const KeyPrefix p = sort ? prefixOf(key) : KeyPrefix{0, kLongKey};
        order[i] = {p.bytes, (uint64_t)p.length << BulkKey::kPositionBits | (uint64_t)i};
    }
    const PB_INT count = distinctAscending(keys, order, n);
    if (count < n) {
        std::vector<bool> kept((size_t)n);
        for (PB_INT i = 0; i < count; i++) kept[(size_t)order[i].position()] = true;
        for (PB_INT i = 0; i < n; i++) {
            if (kept[(size_t)i]) continue;
            pbObjRelease(keys[i]);
            pbObjRelease(values[i]);
        }
    }
    if (sort && !isInline(d)) {  // the prefixes are those the sort used
        resizePrefixes(d, d->alloc);
        d->prefixSort = sort;
    }
    // Each sort key becomes its pair in place (copied through bytes: the slot changes type).
    for (PB_INT i = 0; i < count; i++) {
        const BulkKey k = order[i];
        if (i + 16 < count) {  // the two arrays are read at random: fetch ahead
            __builtin_prefetch(keys + order[i + 16].position());
            __builtin_prefetch(values + order[i + 16].position());
        }
        const pb___DictPair pair = {keys[k.position()], values[k.position()]};
        memcpy(d->items + i, &pair, sizeof pair);
        if (d->prefixes) {
            d->prefixes[i] = k.bytes;
            d->prefixLengths[i] = k.length();
        }
    }
    d->length = count;
    pb___DictCompact(d);
    return d;
}

pbDict *pb___DictCreateSortedUse(const pb___DictPair *pairs, PB_INT count)
{
    PB_ASSERT(count >= 0);
    if (count == 0) return pbDictCreate();
    PB_ASSERT(pairs);
    pbDict *d = dictFresh();
    if (count > kInlinePairs) {  // exactly the size: a decoded dictionary seldom grows
        d->items = (pb___DictPair *)pbMemAllocN(count, kPairSize);
        d->alloc = count;
    }
    memcpy(d->items, pairs, (size_t)count * sizeof(pb___DictPair));
    d->length = count;
    buildPrefixes(d);
    reportSize(d);
    return d;
}

void pbDictClear(pbDict **dict)
{
    PB_ASSERT(dict);
    PB_ASSERT(*dict);
    setEmpty(dict);
}

void pb___DictClear(pbDict **dict)
{
    PB_ASSERT(dict);
    PB_ASSERT(*dict);
    if (isShared(*dict)) {
        setEmpty(dict);
        return;
    }
    pbDict *d = *dict;
    const PB_INT n = d->length;
    d->length = 0;
    for (PB_INT i = 0; i < n; i++) {
        pbObjRelease(d->items[i].key);
        pbObjRelease(d->items[i].val);
    }
}

PB_INT pbDictLength(pbDict *dict)
{
    PB_ASSERT(dict);
    return dict->length;
}

pbVector *pbDictKeysVector(pbDict *dict)
{
    PB_ASSERT(dict);
    return pairsVector(dict, true);
}

pbVector *pbDictValuesVector(pbDict *dict)
{
    PB_ASSERT(dict);
    return pairsVector(dict, false);
}

pbObj *pbDictKeyAt(pbDict *dict, PB_INT idx)
{
    PB_ASSERT(dict);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx < dict->length);
    return pbObjRetain(dict->items[idx].key);
}

pbObj *pbDictValueAt(pbDict *dict, PB_INT idx)
{
    PB_ASSERT(dict);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx < dict->length);
    return pbObjRetain(dict->items[idx].val);
}

void pbDictSetValueAt(pbDict **dict, PB_INT idx, pbObj *value)
{
    PB_ASSERT(dict);
    PB_ASSERT(*dict);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx < (*dict)->length);
    PB_ASSERT(value);
    pbObjRetain(value);
    makePrivate(dict);
    pb___DictPair *pair = (*dict)->items + idx;
    pb::replace(&pair->val, value);
}

void pbDictDelAt(pbDict **dict, PB_INT idx)
{
    PB_ASSERT(dict);
    PB_ASSERT(*dict);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx < (*dict)->length);
    delAt(dict, idx);
}

void pbDictDelValue(pbDict **dict, pbObj *value, PB_BOOL byCompare)
{
    PB_ASSERT(dict);
    PB_ASSERT(*dict);
    PB_ASSERT(value);
    // The value may be held only by this dictionary; it has to outlive the scan.
    auto hold = pb::retain(value);
    bool removed = false;
    for (PB_INT i = 0; i < (*dict)->length;) {
        pbObj *stored = (*dict)->items[i].val;
        if (stored != value && !(byCompare && pbObjCompare(stored, value) == 0)) {
            i++;
            continue;
        }
        if ((*dict)->length == 1) {
            setEmpty(dict);
            return;
        }
        makePrivate(dict);
        removeAt(*dict, i);
        removed = true;
    }
    if (removed) pb___DictCompact(*dict);
}

void pbDictSetObjKey(pbDict **dict, pbObj *key, pbObj *value)
{
    PB_ASSERT(dict);
    PB_ASSERT(*dict);
    PB_ASSERT(key);
    PB_ASSERT(value);
    setAdopted(dict, pbObjRetain(key), pbObjRetain(value));
}

pbObj *pbDictObjKey(pbDict *dict, pbObj *key)
{
    PB_ASSERT(dict);
    PB_ASSERT(key);
    const PB_INT at = search(dict, key);
    return at >= 0 ? pbObjRetain(dict->items[at].val) : nullptr;
}

PB_BOOL pbDictHasObjKey(pbDict *dict, pbObj *key)
{
    PB_ASSERT(dict);
    PB_ASSERT(key);
    return search(dict, key) >= 0;
}

PB_INT pbDictIndexOfObjKey(pbDict *dict, pbObj *key)
{
    PB_ASSERT(dict);
    PB_ASSERT(key);
    const PB_INT at = search(dict, key);
    return at >= 0 ? at : -1;
}

void pbDictDelObjKey(pbDict **dict, pbObj *key)
{
    PB_ASSERT(dict);
    PB_ASSERT(*dict);
    PB_ASSERT(key);
    const PB_INT at = search(*dict, key);
    if (at >= 0) delAt(dict, at);
}

void pbDictInclude(pbDict **dest, pbDict *src, PB_BOOL overwrite)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(src);
    if (src->length == 0) return;
    // src stays readable and unchanged even when it is the dictionary being changed.
    auto hold = pb::retain(src);
    // Where src's keys are or go in dest, ascending as src's keys are; the new pairs then go in
    // in one pass from the end, which moves each pair of dest at most once (set one by one, each
    // new pair would move all those after it).
    const PB_INT n = src->length;
    std::vector<PB_INT> at((size_t)n);
    PB_INT added = 0;
    for (PB_INT i = 0; i < n; i++) {
        at[(size_t)i] = search(*dest, src->items[i].key);
        if (at[(size_t)i] < 0) added++;
    }
    if (added == 0 && !overwrite) return;
    makePrivate(dest);
    pbDict *d = *dest;
    for (PB_INT i = 0; i < n && overwrite; i++) {
        const PB_INT found = at[(size_t)i];
        if (found >= 0) replacePair(d, found, pbObjRetain(src->items[i].key), pbObjRetain(src->items[i].val));
    }
    if (added == 0) return;
    PB_ASSERT(PB_INT_ADD_OK( d->length, added ));
    reserve(d, d->length + added);
    PB_INT from = d->length, to = d->length + added;  // the pairs from `from` on are now from `to` on
    for (PB_INT i = n - 1; i >= 0; i--) {
        if (at[(size_t)i] >= 0) continue;
        const PB_INT gap = -at[(size_t)i] - 1;
        to -= from - gap;
        movePairs(d->items + to, d->items + gap, from - gap);
        if (d->prefixes) movePrefixes(d, to, gap, from - gap);
        from = gap;
        d->items[--to] = {pbObjRetain(src->items[i].key), pbObjRetain(src->items[i].val)};
        setPrefix(d, to);
    }
    PB_ASSERT(from == to);
    d->length += added;
}

void pbDictExclude(pbDict **dest, pbDict *src)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(src);
    if ((*dest)->length == 0 || src->length == 0) return;
    if (src == *dest) {
        setEmpty(dest);
        return;
    }
    auto hold = pb::retain(src);  // src may live only inside dest
    for (PB_INT i = 0; i < src->length && (*dest)->length > 0; i++) pbDictDelObjKey(dest, src->items[i].key);
}

void pbDictIntersect(pbDict **dest, pbDict *src, PB_BOOL takeSrcValues)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(src);
    if (src == *dest || (*dest)->length == 0) return;
    if (src->length == 0) {
        setEmpty(dest);
        return;
    }
    pbDict *d = *dest;
    auto result = pb::adopt(pbDictCreate());
    for (PB_INT i = 0; i < d->length; i++) {
        auto srcValue = pb::adopt(pbDictObjKey(src, d->items[i].key));
        if (!srcValue) continue;
        pbObj *value = takeSrcValues ? srcValue.release() : pbObjRetain(d->items[i].val);
        setAdopted(result.ptr(), pbObjRetain(d->items[i].key), value);
    }
    pb::replace(dest, result.release());
}

PB_BOOL pbDictDisjoint(pbDict *dictA, pbDict *dictB)
{
    PB_ASSERT(dictA);
    PB_ASSERT(dictB);
    if (dictA->length == 0 || dictB->length == 0) return PB_TRUE;
    pbDict *small = dictA->length <= dictB->length ? dictA : dictB;
    pbDict *large = small == dictA ? dictB : dictA;
    for (PB_INT i = 0; i < small->length; i++)
        if (search(large, small->items[i].key) >= 0) return PB_FALSE;
    return PB_TRUE;
}

pbObj *pbDictNullKey(pbDict *dict) { return pbDictObjKey(dict, boxNull().obj()); }
PB_BOOL pbDictHasNullKey(pbDict *dict) { return pbDictHasObjKey(dict, boxNull().obj()); }
void pbDictSetNullKey(pbDict **dict, pbObj *value) { pbDictSetObjKey(dict, boxNull().obj(), value); }
void pbDictDelNullKey(pbDict **dict) { pbDictDelObjKey(dict, boxNull().obj()); }
PB_INT pbDictIndexOfNullKey(pbDict *dict) { return pbDictIndexOfObjKey(dict, boxNull().obj()); }

pbObj *pbDictBoolKey(pbDict *dict, PB_BOOL key) { return pbDictObjKey(dict, boxBool(key).obj()); }
PB_BOOL pbDictHasBoolKey(pbDict *dict, PB_BOOL key) { return pbDictHasObjKey(dict, boxBool(key).obj()); }
void pbDictSetBoolKey(pbDict **dict, PB_BOOL key, pbObj *value)
{
    pbDictSetObjKey(dict, boxBool(key).obj(), value);
}
void pbDictDelBoolKey(pbDict **dict, PB_BOOL key) { pbDictDelObjKey(dict, boxBool(key).obj()); }
PB_INT pbDictIndexOfBoolKey(pbDict *dict, PB_BOOL key)
{
    return pbDictIndexOfObjKey(dict, boxBool(key).obj());
}

pbObj *pbDictIntKey(pbDict *dict, PB_INT key) { return pbDictObjKey(dict, boxInt(key).obj()); }
PB_BOOL pbDictHasIntKey(pbDict *dict, PB_INT key) { return pbDictHasObjKey(dict, boxInt(key).obj()); }
void pbDictSetIntKey(pbDict **dict, PB_INT key, pbObj *value)
{
    pbDictSetObjKey(dict, boxInt(key).obj(), value);
}
void pbDictDelIntKey(pbDict **dict, PB_INT key) { pbDictDelObjKey(dict, boxInt(key).obj()); }
PB_INT pbDictIndexOfIntKey(pbDict *dict, PB_INT key) { return pbDictIndexOfObjKey(dict, boxInt(key).obj()); }

pbObj *pbDictRealKey(pbDict *dict, PB_REAL key) { return pbDictObjKey(dict, boxReal(key).obj()); }
PB_BOOL pbDictHasRealKey(pbDict *dict, PB_REAL key) { return pbDictHasObjKey(dict, boxReal(key).obj()); }
void pbDictSetRealKey(pbDict **dict, PB_REAL key, pbObj *value)
{
    pbDictSetObjKey(dict, boxReal(key).obj(), value);
}
void pbDictDelRealKey(pbDict **dict, PB_REAL key) { pbDictDelObjKey(dict, boxReal(key).obj()); }
PB_INT pbDictIndexOfRealKey(pbDict *dict, PB_REAL key)
{
    return pbDictIndexOfObjKey(dict, boxReal(key).obj());
}

pbObj *pbDictSortKey(pbDict *dict, pbSort *key) { return pbDictObjKey(dict, borrowedKey(key)); }
PB_BOOL pbDictHasSortKey(pbDict *dict, pbSort *key) { return pbDictHasObjKey(dict, borrowedKey(key)); }
void pbDictSetSortKey(pbDict **dict, pbSort *key, pbObj *value)
{
    pbDictSetObjKey(dict, borrowedKey(key), value);
}
void pbDictDelSortKey(pbDict **dict, pbSort *key) { pbDictDelObjKey(dict, borrowedKey(key)); }
PB_INT pbDictIndexOfSortKey(pbDict *dict, pbSort *key)
{
    return pbDictIndexOfObjKey(dict, borrowedKey(key));
}

pbObj *pbDictIdentifierKey(pbDict *dict, pbIdentifier *key)
{
    return pbDictObjKey(dict, borrowedKey(key));
}
PB_BOOL pbDictHasIdentifierKey(pbDict *dict, pbIdentifier *key)
{
    return pbDictHasObjKey(dict, borrowedKey(key));
}
void pbDictSetIdentifierKey(pbDict **dict, pbIdentifier *key, pbObj *value)
{
    pbDictSetObjKey(dict, borrowedKey(key), value);
}
void pbDictDelIdentifierKey(pbDict **dict, pbIdentifier *key)
{
    pbDictDelObjKey(dict, borrowedKey(key));
}
PB_INT pbDictIndexOfIdentifierKey(pbDict *dict, pbIdentifier *key)
{
    return pbDictIndexOfObjKey(dict, borrowedKey(key));
}

pbObj *pbDictStringKey(pbDict *dict, pbString *key) { return pbDictObjKey(dict, borrowedKey(key)); }
PB_BOOL pbDictHasStringKey(pbDict *dict, pbString *key)
{
    return pbDictHasObjKey(dict, borrowedKey(key));
}
void pbDictSetStringKey(pbDict **dict, pbString *key, pbObj *value)
{
    pbDictSetObjKey(dict, borrowedKey(key), value);
}
void pbDictDelStringKey(pbDict **dict, pbString *key) { pbDictDelObjKey(dict, borrowedKey(key)); }
PB_INT pbDictIndexOfStringKey(pbDict *dict, pbString *key)
{
    return pbDictIndexOfObjKey(dict, borrowedKey(key));
}

pbObj *pbDictStringKeyCstr(pbDict *dict, const char *key, PB_INT keyLength)
{
    return pbDictObjKey(dict, stringKeyCstr(key, keyLength).obj());
}
PB_BOOL pbDictHasStringKeyCstr(pbDict *dict, const char *key, PB_INT keyLength)
{
    return pbDictHasObjKey(dict, stringKeyCstr(key, keyLength).obj());
}
void pbDictSetStringKeyCstr(pbDict **dict, const char *key, PB_INT keyLength, pbObj *value)
{
    pbDictSetObjKey(dict, stringKeyCstr(key, keyLength).obj(), value);
}
void pbDictDelStringKeyCstr(pbDict **dict, const char *key, PB_INT keyLength)
{
    pbDictDelObjKey(dict, stringKeyCstr(key, keyLength).obj());
}
PB_INT pbDictIndexOfStringKeyCstr(pbDict *dict, const char *key, PB_INT keyLength)
{
    return pbDictIndexOfObjKey(dict, stringKeyCstr(key, keyLength).obj());
}

pbObj *pbDictStringKeyWcstr(pbDict *dict, const PB_CHAR *key, PB_INT keyLength)
{
    return pbDictObjKey(dict, stringKeyWcstr(key, keyLength).obj());
}
PB_BOOL pbDictHasStringKeyWcstr(pbDict *dict, const PB_CHAR *key, PB_INT keyLength)
{
    return pbDictHasObjKey(dict, stringKeyWcstr(key, keyLength).obj());
}
void pbDictSetStringKeyWcstr(pbDict **dict, const PB_CHAR *key, PB_INT keyLength, pbObj *value)
{
    pbDictSetObjKey(dict, stringKeyWcstr(key, keyLength).obj(), value);
}
void pbDictDelStringKeyWcstr(pbDict **dict, const PB_CHAR *key, PB_INT keyLength)
{
    pbDictDelObjKey(dict, stringKeyWcstr(key, keyLength).obj());
}
PB_INT pbDictIndexOfStringKeyWcstr(pbDict *dict, const PB_CHAR *key, PB_INT keyLength)
{
    return pbDictIndexOfObjKey(dict, stringKeyWcstr(key, keyLength).obj());
}

}  // extern "C"
