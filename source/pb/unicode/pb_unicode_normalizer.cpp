/* The streaming Unicode normaliser. Three stages: decomposition into `decompose`, canonical
   ordering of everything before the last starter, and then for D and KD the output `reorder`, for
   C and KC canonical composition into `compose`. Code points in the first stages carry their
   combining class and whether they can compose with a starter before them, so no stage looks them
   up twice.

   Texts split into segments before every safe code point, one that nothing before it can reach
   and that the form leaves unchanged on its own. Whole texts normalise segment by segment and
   copy runs of safe code points as they are; the stream does the same inside a written chunk,
   between its first and its last safe code point, and takes the rest code point by code point. */
#include "pb/unicode/pb_unicode_normalizer.h"
#include "pb/unicode/pb_unicode_normalizer_private.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"
#include "pb/unicode/pb_unicode_db_private.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace {

constexpr PB_INT kPassOnBound = 4095;  // longest run held back without a usable starter
constexpr PB_INT kNoStarter = 255;

constexpr PB_CHAR kHangulFirst = 0xAC00, kHangulLast = 0xD7A3;
constexpr PB_CHAR kLeadFirst = 0x1100, kLeadLast = 0x1112;
constexpr PB_CHAR kVowelFirst = 0x1161, kVowelLast = 0x1175;
constexpr PB_CHAR kTrailBase = 0x11A7, kTrailFirst = 0x11A8, kTrailLast = 0x11C2;
constexpr PB_CHAR kVowelCount = 21, kTrailCount = 28;

/* Per code point: the combining class and these flags. */
constexpr uint16_t kInfoClass = 0xFF;
constexpr uint16_t kInfoCanonical = 1 << 8;  // has a canonical decomposition (Hangul syllables too)
constexpr uint16_t kInfoMapped = 1 << 9;     // has any decomposition
constexpr uint16_t kInfoSecond = 1 << 10;    // composes with a starter before it
constexpr uint16_t kInfoSafe[4] = {1 << 11, 1 << 12, 1 << 13, 1 << 14};  // C, KC, D, KD: see below
constexpr uint16_t kInfoSplitsC = 1 << 15;  // a segment of form C begins here: see below

/* A code point in the first stages: the class in the top byte, the second flag in bit 23. */
constexpr PB_CHAR kPackedSecond = 1u << 23;
inline PB_CHAR packed(PB_CHAR ch, uint16_t info)
{
    return ch | (PB_CHAR)(info & kInfoClass) << 24 | ((info & kInfoSecond) ? kPackedSecond : 0);
}
inline PB_CHAR charOf(PB_CHAR p) { return p & 0x1FFFFF; }
inline PB_INT classOf(PB_CHAR p) { return p >> 24; }

constexpr PB_CHAR kBlockShift = 7;
constexpr PB_CHAR kBlockSize = 1u << kBlockShift;
constexpr PB_CHAR kBlocks = (PB_CHAR_MAX + 1) >> kBlockShift;

/* No code point from here on has a decomposition, a combining class or a part in one (the tables
   are checked against this when the lookup table is built and by the tests), so all of them are
   plain starters that every form leaves as they are. */
constexpr PB_CHAR kScanEnd = 0x30000;
static_assert(kScanEnd % kBlockSize == 0);

/* The full decompositions of a code point, packed, canonical then compatibility, in `packedMaps`. */
struct Decomposition {
    uint32_t offset;
    uint16_t canonical;
    uint16_t compatible;
};

/* Full decompositions for every code point that has one (Hangul syllables aside), made once. */
struct Decompositions {
    std::vector<Decomposition> records{Decomposition{0, 0, 0}};  // record 0: none
    std::vector<PB_CHAR> packedMaps;
    PB_INT longest = 4;  // the longest full decomposition; at least 4, what the copy of starters writes at once
    // The primary composites (Hangul aside) by their two code points, open addressing; an empty
    // slot has first 0, which composes with nothing.
    struct Composite {
        PB_CHAR first, second, composite;
    };
    std::vector<Composite> composites;
    PB_CHAR compositeMask = 0;

    static PB_CHAR slot(PB_CHAR first, PB_CHAR second) { return (first * 0x9E3779B1u) ^ (second * 0x85EBCA6Bu); }
    PB_CHAR compose(PB_CHAR first, PB_CHAR second) const
    {
        for (PB_CHAR at = slot(first, second) & compositeMask;; at = (at + 1) & compositeMask) {
            const Composite &c = composites[at];
            if (c.first == first && c.second == second) return c.composite;
            if (c.first == 0) return 0;
        }
    }
    void addComposite(PB_CHAR first, PB_CHAR second, PB_CHAR composite)
    {
        PB_CHAR at = slot(first, second) & compositeMask;
        while (composites[at].first != 0) at = (at + 1) & compositeMask;
        composites[at] = Composite{first, second, composite};
    }
};

/* A run of code points: first .. first + count - 1, none when count is 0. */
struct SafeRun {
    PB_CHAR first, count;
};
constexpr int kBlockRuns = 3;

/* The safe runs a scan of a text last passed code points in, newest last: a text mostly
   stays within a few, so they are tried before the runs of a code point's block. */
struct RecentRuns {
    static constexpr int kCount = 6;
    SafeRun runs[kCount];
    int count = 0;
    void add(const SafeRun &r)
    {
        if (count == kCount) {
            for (int n = 1; n < kCount; n++) runs[n - 1] = runs[n];
            count--;
        }
        runs[count++] = r;
    }
};

/* Per code point its flags and, in the top 16 bits, its decomposition record, in two stages;
   equal blocks are kept once. One probe gives all the decomposition needs. */
struct InfoTable {
    uint16_t index[kBlocks];
    uint32_t *blocks;
    PB_CHAR safeBelow[4];  // every code point below is safe for the form
    PB_CHAR belowBits[4];  // the bits of a code point below the largest power of two under the bound
    // Per table block below kScanEnd, and one more for the code points from there on, and per form:
    // of the runs of safe code points, the kBlockRuns that cover most of the block, whole (they may
    // reach far beyond it), or empty ones. The letters of a script mostly lie in a few such runs, so
    // a scan passes a group of them with a few compares, though the block also holds marks.
    SafeRun blockRun[(kScanEnd >> kBlockShift) + 1][4][kBlockRuns];
    // Per form one bit per code point below kScanEnd, set when it is safe, and one more for all
    // those from there on: a scan tests any code point with one load, whatever its block holds.
    uint64_t *safeBits[4];
    const Decompositions *maps;

    uint32_t entry(PB_CHAR ch) const
    {
        return blocks[((PB_CHAR)index[ch >> kBlockShift] << kBlockShift) | (ch & (kBlockSize - 1))];
    }
    uint16_t at(PB_CHAR ch) const { return (uint16_t)entry(ch); }
    bool safe(PB_INT nf, PB_CHAR ch) const { return ch < safeBelow[nf] || (at(ch) & kInfoSafe[nf]); }
    // As safeChar() does, for any value.
    bool safeBit(PB_INT nf, PB_CHAR ch) const
    {
        const PB_CHAR n = ch < kScanEnd ? ch : kScanEnd;
        return ((safeBits[nf][n >> 6] >> (n & 63)) & 1) & (ch <= PB_CHAR_MAX);
    }
    const SafeRun *runsOf(PB_INT nf, PB_CHAR ch) const
    {
        return blockRun[(ch < kScanEnd ? ch : kScanEnd) >> kBlockShift][nf];
    }
};

/* Code points with a consumable front: reading takes from the front, writing adds at the back. */
struct Buffer {
    PB_CHAR *chars;
    PB_INT start;
    PB_INT end;
    PB_INT capacity;
    PB_INT slack = -1;  // growth: -1 doubles, else room for what is needed and this many more

    PB_INT length() const { return end - start; }
    PB_CHAR *data() const { return chars + start; }
    void clear() { start = end = 0; }
    void release()
    {
        pbMemFree(chars);
        chars = nullptr;
        start = end = capacity = 0;
    }

    void reserve(PB_INT more)
    {
        if (end + more <= capacity) return;
        // Consumed room at the front is reused before the block grows.
        if (start > 0) {
            pbMemMoveN(chars, chars + start, end - start, sizeof(PB_CHAR));
            end -= start;
            start = 0;
            if (end + more <= capacity) return;
        }
        PB_ASSERT(PB_INT_ADD_OK( end, more ));
        PB_INT wanted = capacity < 32 ? 32 : capacity;
        if (slack >= 0)
            wanted = PB_INT_ADD_OK( end + more, slack ) ? end + more + slack : end + more;
        while (wanted < end + more) wanted = PB_INT_ADD_OK( wanted, wanted ) ? wanted * 2 : end + more;
        chars = (PB_CHAR *)pbMemReallocN(chars, wanted, sizeof(PB_CHAR));
        capacity = wanted;
    }
    void push(PB_CHAR ch)
    {
        if (end == capacity) reserve(1);
        chars[end++] = ch;
    }
    void append(const PB_CHAR *src, PB_INT count)
    {
        reserve(count);
        if (count > 0) __builtin_memcpy(chars + end, src, (size_t)count * sizeof(PB_CHAR));
        end += count;
    }
    void consume(PB_INT count)
    {
        start += count;
        if (start == end) start = end = 0;
    }
};

const InfoTable &infoTable();

}  // namespace

struct pbUnicodeNormalizer {
    pbObj obj;
    PB_CHAR highSurrogate;
    PB_INT normalForm;
    Buffer decompose;  // decomposed, not yet ordered (packed)
    Buffer reorder;    // ordered output of D and KD (C and KC compose ordered code points at once)
    Buffer compose;    // composed output of C and KC
    PB_INT starterIndex;
    PB_CHAR starterChar;
    PB_INT lastClass;
    const InfoTable *info;
};

namespace {

void initState(pbUnicodeNormalizer *norm, PB_INT normalForm, const InfoTable *info)
{
    norm->highSurrogate = 0;
    norm->normalForm = normalForm;
    norm->decompose = Buffer{nullptr, 0, 0, 0};
    norm->reorder = Buffer{nullptr, 0, 0, 0};
    norm->compose = Buffer{nullptr, 0, 0, 0};
    norm->starterIndex = 0;
    norm->starterChar = 0;
    norm->lastClass = kNoStarter;
    norm->info = info;
}

void releaseBuffers(pbUnicodeNormalizer *norm)
{
    norm->decompose.release();
    norm->reorder.release();
    norm->compose.release();
}

void normalizerFree(pbObj *obj) { releaseBuffers(pbUnicodeNormalizerFrom(obj)); }

inline bool composes(const pbUnicodeNormalizer *norm)
{
    return norm->normalForm == PB_UNICODE_NORMAL_FORM_C || norm->normalForm == PB_UNICODE_NORMAL_FORM_KC;
}

inline bool compatibility(const pbUnicodeNormalizer *norm)
{
    return norm->normalForm == PB_UNICODE_NORMAL_FORM_KC || norm->normalForm == PB_UNICODE_NORMAL_FORM_KD;
}

/* Full decomposition of ch, appended to `decompose`. */
void decomposeChar(pbUnicodeNormalizer *norm, PB_CHAR ch)
{
    const uint32_t entry = norm->info->entry(ch);
    const uint16_t info = (uint16_t)entry;
    const bool compatible = compatibility(norm);
    if (!(info & (compatible ? kInfoMapped : kInfoCanonical))) {
        norm->decompose.push(packed(ch, info));
        return;
    }
    if (ch >= kHangulFirst && ch <= kHangulLast) {
        const PB_CHAR s = ch - kHangulFirst;
        const InfoTable &t = *norm->info;
        const PB_CHAR lead = kLeadFirst + s / (kVowelCount * kTrailCount);
        const PB_CHAR vowel = kVowelFirst + (s % (kVowelCount * kTrailCount)) / kTrailCount;
        norm->decompose.push(packed(lead, t.at(lead)));
        norm->decompose.push(packed(vowel, t.at(vowel)));
        if (s % kTrailCount) norm->decompose.push(packed(kTrailBase + s % kTrailCount, t.at(kTrailBase + s % kTrailCount)));
        return;
    }
    const Decomposition &d = norm->info->maps->records[entry >> 16];
    const PB_CHAR *full = norm->info->maps->packedMaps.data() + d.offset;
    if (compatible) norm->decompose.append(full + d.canonical, d.compatible);
    else norm->decompose.append(full, d.canonical);
}

/* Sorts a run of non-starters stably by class: short runs by insertion, long ones by counting
   their classes and placing each code point after those of lower classes, so a run costs time
   in proportion to its length. */
void sortRun(PB_CHAR *chars, PB_INT count)
{
    constexpr PB_INT kShortRun = 32;
    if (count <= kShortRun) {
        for (PB_INT i = 1; i < count; i++) {
            const PB_CHAR ch = chars[i];
            PB_INT j = i;
            for (; j > 0 && classOf(chars[j - 1]) > classOf(ch); j--) chars[j] = chars[j - 1];
            chars[j] = ch;
        }
        return;
    }
    PB_INT start[257] = {};
    bool sorted = true;
    for (PB_INT i = 0; i < count; i++) {
        start[classOf(chars[i]) + 1]++;
        if (i > 0 && classOf(chars[i]) < classOf(chars[i - 1])) sorted = false;
    }
    if (sorted) return;
    for (int c = 1; c <= 256; c++) start[c] += start[c - 1];
    PB_CHAR local[256];
    PB_CHAR *placed = count <= 256 ? local : (PB_CHAR *)pbMemAllocN(count, sizeof(PB_CHAR));
    for (PB_INT i = 0; i < count; i++) placed[start[classOf(chars[i])]++] = chars[i];
    pbMemCopyN(chars, placed, count, sizeof(PB_CHAR));
    if (placed != local) pbMemFree(placed);
}

/* Sorts code points stably by class without moving a starter. */
void sortByClass(PB_CHAR *chars, PB_INT count)
{
    PB_INT i = 0;
    while (i < count) {
        if (classOf(chars[i]) == 0) {
            i++;
            continue;
        }
        PB_INT end = i + 1;
        while (end < count && classOf(chars[end]) != 0) end++;
        sortRun(chars + i, end - i);
        i = end;
    }
}

void composeRun(pbUnicodeNormalizer *norm, const PB_CHAR *chars, PB_INT length);

/* Canonical ordering: passes the code points that can no longer move (all of them when final)
   from `decompose` on: to `reorder` for D and KD, straight into composition for C and KC.
   Everything before the last starter is passed on every time, so a starter older than the fresh
   code points can only stand at index 0; the search for the last one looks at the fresh ones. */
void orderChars(pbUnicodeNormalizer *norm, bool final, PB_INT fresh = 0)
{
    Buffer &dec = norm->decompose;
    PB_CHAR *chars = dec.data();
    const PB_INT length = dec.length();
    PB_INT count = length;
    if (!final) {
        const PB_INT older = length - fresh;
        count = length - 1;
        while (count >= older && classOf(chars[count]) != 0) count--;  // the last starter
        if (count < older) count = 0;
        if (count <= 0) {
            if (length <= kPassOnBound) return;
            count = length;
        }
    }
    sortByClass(chars, count);
    if (composes(norm)) {
        composeRun(norm, chars, count);
    } else {
        Buffer &out = norm->reorder;
        out.reserve(count);
        for (PB_INT i = 0; i < count; i++) out.chars[out.end + i] = charOf(chars[i]);
        out.end += count;
    }
    dec.consume(count);
}

/* The composite of a starter and a following code point that is not blocked from it, or 0. */
inline PB_CHAR composePair(const InfoTable &t, PB_CHAR starter, PB_INT lastClass, PB_CHAR ch)
{
    if (lastClass == 0 && starter >= kLeadFirst && starter <= kLeadLast && ch >= kVowelFirst && ch <= kVowelLast)
        return kHangulFirst + ((starter - kLeadFirst) * kVowelCount + (ch - kVowelFirst)) * kTrailCount;
    if (lastClass == 0 && starter >= kHangulFirst && starter <= kHangulLast &&
        (starter - kHangulFirst) % kTrailCount == 0 && ch >= kTrailFirst && ch <= kTrailLast)
        return starter + (ch - kTrailBase);
    return t.maps->compose(starter, ch);
}

inline bool unblocked(PB_INT lastClass, PB_INT cls) { return lastClass < cls || (lastClass == 0 && cls == 0); }

/* Canonical composition of ordered code points (packed) into `compose`. */
void composeRun(pbUnicodeNormalizer *norm, const PB_CHAR *chars, PB_INT length)
{
    Buffer &out = norm->compose;
    out.reserve(length);
    for (PB_INT i = 0; i < length; i++) {
        const PB_CHAR ch = charOf(chars[i]);
        const PB_INT cls = classOf(chars[i]);
        if ((chars[i] & kPackedSecond) && norm->starterIndex < out.length() && unblocked(norm->lastClass, cls)) {
            if (PB_CHAR composeTo = composePair(*norm->info, norm->starterChar, norm->lastClass, ch)) {
                out.data()[norm->starterIndex] = composeTo;
                norm->starterChar = composeTo;
                continue;
            }
        }
        out.push(ch);
        if (cls == 0) {
            norm->starterIndex = out.length() - 1;
            norm->starterChar = ch;
            norm->lastClass = 0;
        } else if (cls > norm->lastClass) {
            norm->lastClass = cls;
        }
    }
    // The stretch held back from the last starter on is bounded too.
    if (out.length() - norm->starterIndex > kPassOnBound) {
        norm->starterIndex = out.length();
        norm->lastClass = kNoStarter;
    }
}

void writeOne(pbUnicodeNormalizer *norm, PB_CHAR ch)
{
    if (ch >= 0xD800 && ch <= 0xDBFF) {
        norm->highSurrogate = ch;
        return;
    }
    if (ch >= 0xDC00 && ch <= 0xDFFF) {
        const PB_CHAR high = norm->highSurrogate;
        norm->highSurrogate = 0;
        if (!high) return;
        ch = 0x10000 + ((high - 0xD800) << 10) + (ch - 0xDC00);
    } else {
        norm->highSurrogate = 0;
        if (ch > PB_CHAR_MAX) return;
    }
    const PB_INT before = norm->decompose.length();
    decomposeChar(norm, ch);
    orderChars(norm, false, norm->decompose.length() - before);
}

void flush(pbUnicodeNormalizer *norm)
{
    norm->highSurrogate = 0;
    orderChars(norm, true);
    if (!composes(norm)) return;
    norm->starterIndex = norm->compose.length();
    norm->starterChar = 0;
    norm->lastClass = kNoStarter;
}

inline bool safeChar(const InfoTable &t, PB_INT nf, PB_CHAR ch) { return ch <= PB_CHAR_MAX && t.safe(nf, ch); }

/* Passes on everything buffered, as the next safe code point would. */
void passPending(pbUnicodeNormalizer *norm)
{
    norm->highSurrogate = 0;
    orderChars(norm, true);
}

/* Safe code points with nothing buffered before them: each one is its own normal form and, once
   the next one arrives, the last starter. */
void writeSafeRun(pbUnicodeNormalizer *norm, const PB_CHAR *run, PB_INT count)
{
    if (count == 0) return;
    if (!composes(norm)) {
        norm->reorder.append(run, count);
        return;
    }
    norm->compose.append(run, count);
    norm->starterIndex = norm->compose.length() - 1;
    norm->starterChar = run[count - 1];
    norm->lastClass = 0;
}

/* A segment with nothing buffered before it: decomposed whole and passed on. Within the bounds
   no 4,095 rule can fire, so the batches of writing it code point by code point change nothing;
   a longer segment goes code point by code point. */
void writeSegment(pbUnicodeNormalizer *norm, const PB_CHAR *chars, PB_INT count)
{
    PB_CHAR high = 0;
    for (PB_INT i = 0; i < count; i++) {
        PB_CHAR ch = chars[i];
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            high = ch;
            continue;
        }
        if (ch >= 0xDC00 && ch <= 0xDFFF) {
            if (!high) continue;
            ch = 0x10000 + ((high - 0xD800) << 10) + (ch - 0xDC00);
        }
        high = 0;
        if (ch <= PB_CHAR_MAX) decomposeChar(norm, ch);
    }
    if (norm->decompose.length() > kPassOnBound) {
        norm->decompose.clear();
        for (PB_INT i = 0; i < count; i++) writeOne(norm, chars[i]);
    }
    passPending(norm);
}

/* Writes a chunk with the same result as writing its code points one by one. */
void writeChunk(pbUnicodeNormalizer *norm, const PB_CHAR *chars, PB_INT length)
{
    const InfoTable &t = *norm->info;
    const PB_INT nf = norm->normalForm;
    PB_INT last = length - 1;
    while (last > 0 && !safeChar(t, nf, chars[last])) last--;
    PB_INT i = 0;
    while (i < last && !safeChar(t, nf, chars[i])) writeOne(norm, chars[i++]);
    if (i < last) {
        passPending(norm);
        while (i < last) {
            PB_INT j = i + 1;
            while (j < last && safeChar(t, nf, chars[j])) j++;
            if (j == last) {
                writeSafeRun(norm, chars + i, j - i);
                i = j;
                break;
            }
            // chars[j] is not safe: the segment from chars[j - 1] needs the algorithm.
            writeSafeRun(norm, chars + i, j - 1 - i);
            PB_INT k = j + 1;
            while (k < last && !safeChar(t, nf, chars[k])) k++;
            writeSegment(norm, chars + j - 1, k - j + 1);
            i = k;
        }
    }
    while (i < length) writeOne(norm, chars[i++]);
}

void checkRange(pbString *src, PB_INT offset, PB_INT count)
{
    PB_ASSERT(src);
    PB_ASSERT(offset >= 0);
    PB_ASSERT(count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( offset, count ));
    PB_ASSERT(offset + count <= pbStringLength( src ));
}

/* ---- whole texts ---------------------------------------------------------------------------- */

/* One segment, normalised as the stream would normalise it on its own: decomposition, ordering and
   composition in one pass each. A segment beyond the stream's bounds goes through the stream. */
void normalizeSegment(pbUnicodeNormalizer *scratch, const PB_CHAR *chars, PB_INT length, Buffer &out)
{
    Buffer &dec = scratch->decompose;
    dec.clear();
    PB_CHAR high = 0;
    for (PB_INT i = 0; i < length; i++) {
        PB_CHAR ch = chars[i];
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            high = ch;
            continue;
        }
        if (ch >= 0xDC00 && ch <= 0xDFFF) {
            if (!high) continue;
            ch = 0x10000 + ((high - 0xD800) << 10) + (ch - 0xDC00);
        }
        high = 0;
        decomposeChar(scratch, ch);
    }

    if (dec.length() > kPassOnBound) {
        releaseBuffers(scratch);
        initState(scratch, scratch->normalForm, scratch->info);
        for (PB_INT i = 0; i < length; i++) writeOne(scratch, chars[i]);
        flush(scratch);
        Buffer &result = composes(scratch) ? scratch->compose : scratch->reorder;
        out.append(result.data(), result.length());
        releaseBuffers(scratch);
        initState(scratch, scratch->normalForm, scratch->info);
        return;
    }

    PB_CHAR *seq = dec.data();
    const PB_INT count = dec.length();
    sortByClass(seq, count);
    out.reserve(count);
    PB_CHAR *text = out.chars + out.end;
    if (!composes(scratch)) {
        for (PB_INT i = 0; i < count; i++) text[i] = charOf(seq[i]);
        out.end += count;
        return;
    }
    PB_INT written = 0;
    PB_INT starterIndex = -1;
    PB_CHAR starter = 0;
    PB_INT lastClass = kNoStarter;
    for (PB_INT i = 0; i < count; i++) {
        const PB_CHAR ch = charOf(seq[i]);
        const PB_INT cls = classOf(seq[i]);
        if ((seq[i] & kPackedSecond) && starterIndex >= 0 && unblocked(lastClass, cls)) {
            if (PB_CHAR composeTo = composePair(*scratch->info, starter, lastClass, ch)) {
                text[starterIndex] = composeTo;
                starter = composeTo;
                continue;
            }
        }
        text[written] = ch;
        if (cls == 0) {
            starterIndex = written;
            starter = ch;
            lastClass = 0;
        } else if (cls > lastClass) {
            lastClass = cls;
        }
        written++;
    }
    out.end += written;
}

/* What keeps a code point from passing the quick check of a form (C, KC, D, KD): a decomposition,
   or for C and KC also composing with a starter before it. */
constexpr uint16_t kQuickNo[4] = {kInfoSecond | kInfoCanonical, kInfoSecond | kInfoMapped, kInfoCanonical, kInfoMapped};

/* For D and KD: whether chars[i], which is not safe, is a mark without a decomposition for the
   form and a safe code point follows it. A scan reaches it from a safe code point (or the start),
   so it stands alone between starters: nothing reorders it, the text there stays as it is, and
   the scan passes it (decomposed kana and accented letters put one after many a letter). */
inline bool loneMark(const InfoTable &t, PB_INT nf, const PB_CHAR *chars, PB_INT i, PB_INT length)
{
    if (nf != PB_UNICODE_NORMAL_FORM_D && nf != PB_UNICODE_NORMAL_FORM_KD) return false;
    if (i + 1 >= length || chars[i] > PB_CHAR_MAX) return false;
    const uint16_t info = t.at(chars[i]);
    return (info & kInfoClass) && !(info & kQuickNo[nf]) && t.safeBit(nf, chars[i + 1]);
}

/* The first of the code points of chars[i ..] in `rest` (a bit each) that a scan stops at: not
   safe and no lone mark; -1 when there is none. */
inline PB_INT firstStop(const InfoTable &t, PB_INT nf, const PB_CHAR *chars, PB_INT i, PB_INT length, unsigned rest)
{
    for (; rest; rest &= rest - 1) {
        const PB_INT k = i + __builtin_ctz(rest);
        if (!t.safeBit(nf, chars[k]) && !loneMark(t, nf, chars, k, length)) return k;
    }
    return -1;
}

/* Passes sixteen code points at a time: those below the form's bound or in one of the last safe
   runs used pass as they are; the others go by the safe runs of their blocks, each run that
   holds one of them tested against all sixteen at once, and from one outside them on by their
   bits; a few left over go by their bits at once. Returns the index of the first code point that
   is not safe (lone marks aside, as skipSafe), or where fewer than sixteen remain. */
PB_INT skipSafeBlocks(const InfoTable &t, PB_INT nf, const PB_CHAR *chars, PB_INT i, PB_INT length, RecentRuns &recent)
{
#if defined(__SSE2__)
    // Unsigned compares as signed ones with the top bit flipped.
    const __m128i flip = _mm_set1_epi32(INT32_MIN), zero = _mm_setzero_si128();
    const __m128i high = _mm_set1_epi32((int)~t.belowBits[nf]);
    const __m128i bound = _mm_set1_epi32((int)(t.safeBelow[nf] ^ 0x80000000u));
    // A run as two vectors: its first code point, and its count with the top bit flipped. The
    // code points come with the top bit flipped too (as adding it, so the difference has it).
    struct Run {
        __m128i first, count;
    };
    auto run = [&](const SafeRun &r) {
        return Run{_mm_set1_epi32((int)r.first), _mm_set1_epi32((int)(r.count ^ 0x80000000u))};
    };
    auto within = [&](__m128i flipped, const Run &r) {
        return _mm_cmplt_epi32(_mm_sub_epi32(flipped, r.first), r.count);
    };
    // One bit per code point.
    auto lanes = [](__m128i a, __m128i b, __m128i c, __m128i d) {
        return (unsigned)_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
    };
    Run runs[RecentRuns::kCount];
    for (int n = 0; n < recent.count; n++) runs[n] = run(recent.runs[n]);
    for (; i + 16 <= length; i += 16) {
        const __m128i *p = (const __m128i *)(chars + i);
        const __m128i v0 = _mm_loadu_si128(p), v1 = _mm_loadu_si128(p + 1);
        const __m128i v2 = _mm_loadu_si128(p + 2), v3 = _mm_loadu_si128(p + 3);
        // Most often all sixteen lie below a power of two under the bound: their bits ORed tell.
        const __m128i any = _mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, high), zero)) == 0xFFFF) continue;
        const __m128i f0 = _mm_xor_si128(v0, flip), f1 = _mm_xor_si128(v1, flip);
        const __m128i f2 = _mm_xor_si128(v2, flip), f3 = _mm_xor_si128(v3, flip);
        __m128i ok0 = _mm_cmplt_epi32(f0, bound), ok1 = _mm_cmplt_epi32(f1, bound);
        __m128i ok2 = _mm_cmplt_epi32(f2, bound), ok3 = _mm_cmplt_epi32(f3, bound);
        for (int n = 0; n < recent.count; n++) {
            ok0 = _mm_or_si128(ok0, within(f0, runs[n]));
            ok1 = _mm_or_si128(ok1, within(f1, runs[n]));
            ok2 = _mm_or_si128(ok2, within(f2, runs[n]));
            ok3 = _mm_or_si128(ok3, within(f3, runs[n]));
        }
        unsigned rest = ~lanes(ok0, ok1, ok2, ok3) & 0xFFFF;
        const unsigned two = rest & (rest - 1), three = two & (two - 1);
        if (!(three & (three - 1))) {  // up to three: by their bits
            if (const PB_INT stop = firstStop(t, nf, chars, i, length, rest); stop >= 0) return stop;
            continue;
        }
        while (rest) {
            const int k = __builtin_ctz(rest);
            const PB_CHAR ch = chars[i + k];
            const SafeRun *r = t.runsOf(nf, ch);
            unsigned in = 1u << kBlockRuns;
            for (int m = 0; m < kBlockRuns; m++) in |= (unsigned)(ch - r[m].first < r[m].count) << m;
            const int n = __builtin_ctz(in);
            if (n == kBlockRuns) {
                // Letters between marks or singletons (kana for D): the rest by their bits.
                if (const PB_INT stop = firstStop(t, nf, chars, i, length, rest); stop >= 0) return stop;
                break;
            }
            const Run next = run(r[n]);
            rest &= ~lanes(within(f0, next), within(f1, next), within(f2, next), within(f3, next));
            if (recent.count == RecentRuns::kCount)
                for (int m = 1; m < RecentRuns::kCount; m++) runs[m - 1] = runs[m];
            recent.add(r[n]);
            runs[recent.count - 1] = next;
        }
    }
#else
    (void)recent;
    const PB_CHAR below = t.safeBelow[nf];
    for (; i + 8 <= length; i += 8) {
        PB_CHAR high = 0;
        for (int k = 0; k < 8; k++) high = chars[i + k] > high ? chars[i + k] : high;
        if (high >= below) break;
    }
#endif
    return i;
}

/* The index of the first code point from i on that is not safe for the form (or length), lone
   marks passed for D and KD; chars[i] is safe or i is 0. Most runs
   between changes are short: sixteen code points are looked at one by one, most below the form's
   bound or with their bit set in the form's bitmap; a longer run goes on sixteen at a time,
   compared with the bound and the safe runs. */
PB_INT skipSafe(const InfoTable &t, PB_INT nf, const PB_CHAR *chars, PB_INT i, PB_INT length, RecentRuns &recent)
{
    const PB_CHAR below = t.safeBelow[nf];
    while (i < length) {
        const SafeRun last = recent.count ? recent.runs[recent.count - 1] : SafeRun{0, 0};
        for (const PB_INT stop = i + 16 < length ? i + 16 : length; i < stop; i++) {
            const PB_CHAR ch = chars[i];
            if (ch < below) continue;
            // Without a branch per test: the scripts mix within a text.
            if (!((unsigned)(ch - last.first < last.count) | (unsigned)t.safeBit(nf, ch)) &&
                !loneMark(t, nf, chars, i, length))
                return i;
        }
        i = skipSafeBlocks(t, nf, chars, i, length, recent);
    }
    return i;
}

inline bool plainChar(PB_CHAR ch) { return ch <= PB_CHAR_MAX && !(ch >= 0xD800 && ch <= 0xDFFF); }

/* For D and KD: the segment's code points replaced by their full decompositions, written straight
   to `out` when the classes come out in order, so nothing needs sorting. Returns false, with
   `out` as it was, otherwise (and for Hangul syllables, or surrogates, which need the algorithm). */
bool directDecomposition(const InfoTable &t, bool compatible, const PB_CHAR *chars, PB_INT count, Buffer &out)
{
    const PB_INT mark = out.end;
    const uint16_t mapped = compatible ? kInfoMapped : kInfoCanonical;
    PB_INT last = 0;
    auto put = [&](PB_CHAR ch, PB_INT cls) {
        if (cls && cls < last) return false;
        last = cls;
        out.push(ch);
        return true;
    };
    for (PB_INT k = 0; k < count; k++) {
        const PB_CHAR ch = chars[k];
        if (!plainChar(ch) || (ch >= kHangulFirst && ch <= kHangulLast)) return out.end = mark, false;
        const uint32_t entry = t.entry(ch);
        if (!(entry & mapped)) {
            if (!put(ch, entry & kInfoClass)) return out.end = mark, false;
            continue;
        }
        const Decomposition &d = t.maps->records[entry >> 16];
        const PB_CHAR *full = t.maps->packedMaps.data() + d.offset + (compatible ? d.canonical : 0);
        for (PB_INT n = compatible ? d.compatible : d.canonical; n > 0; n--, full++)
            if (!put(charOf(*full), classOf(*full))) return out.end = mark, false;
    }
    return true;
}

/* For C and KC: a safe starter and one code point, neither with a decomposition for the form:
   their composite, or the two as they are. Returns false, writing nothing, for any other segment. */
bool directPair(const InfoTable &t, bool compatible, const PB_CHAR *chars, PB_INT count, bool firstSafe, Buffer &out)
{
    if (count != 2 || !firstSafe || !plainChar(chars[1])) return false;
    const uint16_t mapped = compatible ? kInfoMapped : kInfoCanonical;
    if ((t.at(chars[0]) & mapped) || (t.at(chars[1]) & mapped)) return false;
    PB_CHAR composeTo = 0;
    if (t.at(chars[1]) & kInfoSecond) composeTo = composePair(t, chars[0], 0, chars[1]);
    if (composeTo) {
        out.push(composeTo);
    } else {
        out.push(chars[0]);
        out.push(chars[1]);
    }
    return true;
}

/* Whether a segment that begins with a safe code point is already in the form, as the quick check
   finds it: no code point after the first is kept from passing, and the combining classes do not
   fall within a run of non-starters. Such a segment passes through as it is. */
bool quickYes(const InfoTable &t, PB_INT nf, const PB_CHAR *chars, PB_INT start, PB_INT end, bool firstSafe)
{
    if (!firstSafe) return false;
    PB_INT last = 0;
    for (PB_INT k = start + 1; k < end; k++) {
        const PB_CHAR ch = chars[k];
        if (!plainChar(ch)) return false;
        const uint16_t info = t.at(ch);
        const PB_INT cls = info & kInfoClass;
        if ((info & kQuickNo[nf]) || (cls && cls < last)) return false;
        last = cls;
    }
    return true;
}

inline bool isLead(PB_CHAR ch) { return ch >= kLeadFirst && ch <= kLeadLast; }
inline bool isVowel(PB_CHAR ch) { return ch >= kVowelFirst && ch <= kVowelLast; }
inline bool isTrail(PB_CHAR ch) { return ch >= kTrailFirst && ch <= kTrailLast; }
inline bool isSyllable(PB_CHAR ch) { return ch >= kHangulFirst && ch <= kHangulLast; }

/* Hangul segments, done arithmetically: for C and KC a leading and a vowel jamo (and a trailing
   one) or a syllable without a trailing jamo and one, which compose to one syllable; for D and KD
   syllables, each of which decomposes into its jamo, after a first code point that may be safe
   instead. Returns false, writing nothing, for any other segment. */
bool hangulSegment(PB_INT nf, const PB_CHAR *chars, PB_INT count, bool firstSafe, Buffer &out)
{
    if (nf == PB_UNICODE_NORMAL_FORM_C || nf == PB_UNICODE_NORMAL_FORM_KC) {
        PB_CHAR syllable;
        if (count >= 2 && count <= 3 && isLead(chars[0]) && isVowel(chars[1]) && (count == 2 || isTrail(chars[2])))
            syllable = kHangulFirst + ((chars[0] - kLeadFirst) * kVowelCount + (chars[1] - kVowelFirst)) * kTrailCount +
                       (count == 3 ? chars[2] - kTrailBase : 0);
        else if (count == 2 && isSyllable(chars[0]) && (chars[0] - kHangulFirst) % kTrailCount == 0 && isTrail(chars[1]))
            syllable = chars[0] + (chars[1] - kTrailBase);
        else
            return false;
        out.push(syllable);
        return true;
    }
    for (PB_INT k = 0; k < count; k++)
        if (!isSyllable(chars[k]) && !(k == 0 && firstSafe)) return false;
    out.reserve(3 * count);
    PB_CHAR *text = out.chars + out.end;
    for (PB_INT k = 0; k < count; k++) {
        if (!isSyllable(chars[k])) {
            *text++ = chars[k];
            continue;
        }
        const PB_CHAR s = chars[k] - kHangulFirst;
        *text++ = kLeadFirst + s / (kVowelCount * kTrailCount);
        *text++ = kVowelFirst + (s % (kVowelCount * kTrailCount)) / kTrailCount;
        if (s % kTrailCount) *text++ = kTrailBase + s % kTrailCount;
    }
    out.end = text - out.chars;
    return true;
}

/* D and KD in one pass from the first code point that is not safe, as a reordering buffer does
   it: each code point's full decomposition is appended, and a non-starter moves back past those
   of a higher class before it, which is the stable sort canonical ordering asks for. Nothing is
   written until the text first changes, so a text already in the form costs a scan. Returns the
   result, or null when the text stays as it is; sets *other, returning null, for a text with
   surrogates or code points beyond the range, or with a long run of non-starters, where the
   stream's bound may cut the ordering: the segments take those. */
constexpr PB_INT kLongRun = 64;  // far below the stream's bound, and far above real texts' runs

PB_CHAR *decomposeText(const InfoTable &t, bool compatible, const PB_CHAR *chars, PB_INT first, PB_INT length,
                       PB_INT *resultLength, bool *other, RecentRuns &recent)
{
    const PB_INT nf = compatible ? PB_UNICODE_NORMAL_FORM_KD : PB_UNICODE_NORMAL_FORM_D;
    const uint16_t mapped = compatible ? kInfoMapped : kInfoCanonical;
    const PB_CHAR below = t.safeBelow[nf];
    PB_INT last = 0;  // the class of the last code point of the result so far
    PB_INT run = 0;   // non-starters since the last starter
    PB_INT i = first;

    // Until the text first changes: code points without a decomposition, classes not falling.
    for (;;) {
        if (i == length) return nullptr;
        const PB_CHAR ch = chars[i];
        if (!plainChar(ch)) return *other = true, nullptr;
        const uint32_t entry = t.entry(ch);  // Hangul syllables are marked as decomposing
        const PB_INT cls = entry & kInfoClass;
        if ((entry & mapped) || (cls && cls < last)) break;
        if (cls && ++run > kLongRun) return *other = true, nullptr;
        if (!cls) run = 0;
        last = cls;
        if (++i < length && (chars[i] < below || t.safeBit(nf, chars[i]))) {  // a safe starter
            i = skipSafe(t, nf, chars, i, length, recent);
            last = run = 0;
        }
    }

    // chars[0 .. i - 1] stand as they are. Each code point adds at most `longest` to the result, so
    // the room is checked once per code point.
    const PB_INT longest = t.maps->longest;
    static_assert(sizeof(PB_CHAR) == 4);
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi32(INT32_MIN), bound = _mm_set1_epi32((int)(below ^ 0x80000000u));
#endif
    Buffer out{nullptr, 0, 0, 0, (length - i) / 4 + 16};
    out.reserve(length + longest);
    __builtin_memcpy(out.chars, chars, (size_t)i * sizeof(PB_CHAR));
    PB_CHAR *o = out.chars + i;
    PB_CHAR *limit = out.chars + out.capacity - longest;
    auto put = [&](PB_CHAR ch, PB_INT cls) {
        if (cls == 0) {
            *o++ = ch;
            last = run = 0;
            return true;
        }
        if (++run > kLongRun) return false;
        if (cls >= last) {
            *o++ = ch;
            last = cls;
            return true;
        }
        PB_CHAR *at = o;
        while (at > out.chars && (t.at(at[-1]) & kInfoClass) > cls) at--;
        __builtin_memmove(at + 1, at, (size_t)(o - at) * sizeof(PB_CHAR));
        *at = ch;
        o++;
        return true;
    };
    auto putFull = [&](PB_CHAR ch) {
        const uint32_t entry = t.entry(ch);
        if (!(entry & mapped)) return put(ch, entry & kInfoClass);
        const Decomposition &d = t.maps->records[entry >> 16];
        const PB_CHAR *full = t.maps->packedMaps.data() + d.offset + (compatible ? d.canonical : 0);
        for (PB_INT n = compatible ? d.compatible : d.canonical; n > 0; n--, full++)
            if (!put(charOf(*full), classOf(*full))) return false;
        return true;
    };
    while (i < length) {
        if (o > limit) {
            // Room for the rest as it has grown so far: Hangul syllables triple, so a fixed
            // margin would move the block again and again.
            out.end = o - out.chars;
            out.slack = (PB_INT)((double)out.end / (double)i * (double)(length - i)) + 16;
            out.reserve(longest);
            o = out.chars + out.end;
            limit = out.chars + out.capacity - longest;
        }
        PB_CHAR ch = chars[i];
        if (ch < below) {  // starters that stay
#if defined(__SSE2__)
            // Four at a time while all four are below the bound (the room checked takes four).
            for (; i + 4 <= length && o <= limit; i += 4, o += 4) {
                const __m128i v = _mm_loadu_si128((const __m128i *)(chars + i));
                _mm_storeu_si128((__m128i *)o, v);
                const int stay = _mm_movemask_epi8(_mm_cmplt_epi32(_mm_xor_si128(v, flip), bound));
                if (stay != 0xFFFF) {
                    const int n = __builtin_ctz((unsigned)~stay) / 4;
                    i += n;
                    o += n;
                    break;
                }
            }
            last = run = 0;
            if (i == length || o > limit || chars[i] >= below) continue;
            ch = chars[i];
#endif
            do {
                *o++ = ch;
                if (++i == length) break;
                ch = chars[i];
            } while (ch < below && o <= limit);
            last = run = 0;
            continue;
        }
        i++;
        if (isSyllable(ch)) {
            const PB_CHAR syllable = ch - kHangulFirst;
            o[0] = kLeadFirst + syllable / (kVowelCount * kTrailCount);
            o[1] = kVowelFirst + (syllable % (kVowelCount * kTrailCount)) / kTrailCount;
            o[2] = kTrailBase + syllable % kTrailCount;
            o += syllable % kTrailCount ? 3 : 2;
            last = run = 0;
            continue;
        }
        if (!plainChar(ch) || !putFull(ch)) {
            out.release();
            return *other = true, nullptr;
        }
    }
    *resultLength = o - out.chars;
    return out.chars;
}

/* The first code point of the full decomposition. */
PB_CHAR firstOfDecomposition(PB_CHAR ch, bool compatible)
{
    for (;;) {
        if (ch >= kHangulFirst && ch <= kHangulLast) return kLeadFirst;
        PB_INT length, cdmt;
        const PB_CHAR *map = pb___UnicodeCdmDbLookup(ch, &length, &cdmt);
        if (!map || (cdmt != PB_UNICODE_CDMT_CANONICAL && !compatible)) return ch;
        ch = map[0];
    }
}

/* Two stages from one flat array of the code points below kScanEnd; the rest share one plain
   block. Equal blocks are stored once. */
InfoTable *compress(const uint32_t *flat, const Decompositions *maps)
{
    InfoTable *t = (InfoTable *)pbMemAlloc(sizeof(InfoTable));
    t->maps = maps;
    constexpr PB_CHAR words = kScanEnd / 64 + 1;
    t->safeBits[0] = (uint64_t *)pbMemAllocN(4 * words, sizeof(uint64_t));
    for (PB_INT nf = 0; nf < 4; nf++) {
        uint64_t *bits = t->safeBits[0] + nf * words;
        t->safeBits[nf] = bits;
        for (PB_CHAR w = 0; w < words; w++) bits[w] = 0;
        for (PB_CHAR ch = 0; ch < kScanEnd; ch++)
            if (flat[ch] & kInfoSafe[nf]) bits[ch >> 6] |= (uint64_t)1 << (ch & 63);
        bits[kScanEnd >> 6] = 1;  // the plain code points from kScanEnd on
    }
    std::map<std::u32string, uint16_t> unique;
    std::u32string all;
    const std::u32string plain(kBlockSize, (char32_t)(kInfoSafe[0] | kInfoSafe[1] | kInfoSafe[2] | kInfoSafe[3] | kInfoSplitsC));
    for (PB_CHAR b = 0; b < kBlocks; b++) {
        if (b > (kScanEnd >> kBlockShift)) {
            t->index[b] = t->index[b - 1];
            continue;
        }
        std::u32string block = b < (kScanEnd >> kBlockShift)
                                   ? std::u32string((const char32_t *)flat + ((size_t)b << kBlockShift), kBlockSize)
                                   : plain;
        auto found = unique.find(block);
        if (found == unique.end()) {
            found = unique.emplace(block, (uint16_t)unique.size()).first;
            all += block;
        }
        t->index[b] = found->second;
    }
    t->blocks = (uint32_t *)pbMemDupN(all.data(), (PB_INT)all.size(), sizeof(uint32_t));
    for (PB_INT nf = 0; nf < 4; nf++) {
        PB_CHAR ch = 0;
        while (ch < kScanEnd && (flat[ch] & kInfoSafe[nf])) ch++;
        t->safeBelow[nf] = ch < kScanEnd ? ch : PB_CHAR_MAX + 1;
        PB_CHAR pow2 = 1;
        while (pow2 <= t->safeBelow[nf] / 2) pow2 *= 2;
        t->belowBits[nf] = pow2 - 1;
        // Every maximal run, offered to each block it touches; the code points from kScanEnd on
        // are all safe.
        for (auto &block : t->blockRun)
            for (SafeRun &r : block[nf]) r = SafeRun{0, 0};
        auto covered = [](const SafeRun &r, PB_CHAR b) {
            const PB_CHAR from = b << kBlockShift, to = from + kBlockSize, end = r.first + r.count;
            return (end < to ? end : to) - (r.first > from ? r.first : from);
        };
        for (PB_CHAR first = 0; first < kScanEnd;) {
            PB_CHAR end = first;
            while (end < kScanEnd && (flat[end] & kInfoSafe[nf])) end++;
            if (end == first) {
                first++;
                continue;
            }
            const SafeRun run{first, (end < kScanEnd ? end : PB_CHAR_MAX + 1) - first};
            const PB_CHAR last = end < kScanEnd ? (end - 1) >> kBlockShift : kScanEnd >> kBlockShift;
            for (PB_CHAR b = first >> kBlockShift; b <= last; b++) {
                // Kept longest first.
                SafeRun *best = t->blockRun[b][nf];
                int n = kBlockRuns;
                while (n > 0 && (best[n - 1].count == 0 || covered(run, b) > covered(best[n - 1], b))) n--;
                if (n == kBlockRuns) continue;
                for (int m = kBlockRuns - 1; m > n; m--) best[m] = best[m - 1];
                best[n] = run;
            }
            first = end;
        }
        SafeRun &rest = t->blockRun[kScanEnd >> kBlockShift][nf][0];
        if (rest.count == 0) rest = SafeRun{kScanEnd, PB_CHAR_MAX + 1 - kScanEnd};
    }
    return t;
}

void freeTable(InfoTable *t)
{
    pbMemFree(t->blocks);
    pbMemFree(t->safeBits[0]);
    pbMemFree(t);
}

/* A code point is safe for a form when a segment begins at it (a starter whose decomposition
   begins with a starter that composes with nothing before it) and the form leaves it unchanged
   when it stands alone: a run of safe code points is its own normal form. */
/* The full decomposition of ch, canonical or any, packed with the flags found so far. */
void fullDecomposition(PB_CHAR ch, bool compatible, const uint32_t *flat, std::vector<PB_CHAR> &out)
{
    if (ch >= kHangulFirst && ch <= kHangulLast) {
        const PB_CHAR s = ch - kHangulFirst;
        const PB_CHAR parts[3] = {kLeadFirst + s / (kVowelCount * kTrailCount),
                                  kVowelFirst + (s % (kVowelCount * kTrailCount)) / kTrailCount,
                                  kTrailBase + s % kTrailCount};
        for (int i = 0; i < (s % kTrailCount ? 3 : 2); i++) out.push_back(packed(parts[i], (uint16_t)flat[parts[i]]));
        return;
    }
    PB_INT length, cdmt;
    const PB_CHAR *map = pb___UnicodeCdmDbLookup(ch, &length, &cdmt);
    if (!map || (cdmt != PB_UNICODE_CDMT_CANONICAL && !compatible)) {
        out.push_back(packed(ch, (uint16_t)flat[ch]));
        return;
    }
    for (PB_INT i = 0; i < length; i++) fullDecomposition(map[i], compatible, flat, out);
}

/* Records the full decompositions of every mapped code point, Hangul syllables aside, in the top
   bits of its entry. */
Decompositions *buildDecompositions(uint32_t *flat)
{
    auto *maps = new Decompositions;
    for (PB_CHAR ch = 0; ch < kScanEnd; ch++) {
        if (!(flat[ch] & kInfoMapped) || (ch >= kHangulFirst && ch <= kHangulLast)) continue;
        Decomposition d{(uint32_t)maps->packedMaps.size(), 0, 0};
        fullDecomposition(ch, false, flat, maps->packedMaps);
        d.canonical = (uint16_t)(maps->packedMaps.size() - d.offset);
        fullDecomposition(ch, true, flat, maps->packedMaps);
        d.compatible = (uint16_t)(maps->packedMaps.size() - d.offset - d.canonical);
        if (d.compatible > maps->longest) maps->longest = d.compatible;
        if (d.canonical > maps->longest) maps->longest = d.canonical;
        PB_ASSERT(maps->records.size() < 0x10000);
        flat[ch] |= (uint32_t)maps->records.size() << 16;
        maps->records.push_back(d);
    }
    return maps;
}

InfoTable *buildInfoTable()
{
    uint32_t *flat = (uint32_t *)pbMemAllocN(kScanEnd, sizeof(uint32_t));
    pbMemSetN(flat, 0, kScanEnd, sizeof(uint32_t));
    std::vector<Decompositions::Composite> composites;
    for (PB_CHAR ch = 0; ch < kScanEnd; ch++) {
        PB_INT length, cdmt;
        const bool hangul = ch >= kHangulFirst && ch <= kHangulLast;
        const PB_CHAR *map = pb___UnicodeCdmDbLookup(ch, &length, &cdmt);
        flat[ch] |= (uint32_t)pb___UnicodeCccvDbLookup(ch);
        if (map || hangul) flat[ch] |= kInfoMapped;
        if ((map && cdmt == PB_UNICODE_CDMT_CANONICAL) || hangul) flat[ch] |= kInfoCanonical;
        for (PB_INT i = 0; i < length; i++) PB_ASSERT(map[i] < kScanEnd);
        PB_CHAR composite;
        if (map && length == 2 && cdmt == PB_UNICODE_CDMT_CANONICAL &&
            pb___UnicodeCompDbLookup(map[0], map[1], &composite) && composite == ch) {
            flat[map[1]] |= kInfoSecond;
            PB_ASSERT(pbUnicodeHasCccvSpacing( ch ));
            PB_ASSERT(map[0] != 0);
            composites.push_back({map[0], map[1], ch});
        }
    }
    for (PB_CHAR ch = kVowelFirst; ch <= kVowelLast; ch++) flat[ch] |= kInfoSecond;
    for (PB_CHAR ch = kTrailFirst; ch <= kTrailLast; ch++) flat[ch] |= kInfoSecond;

    Decompositions *maps = buildDecompositions(flat);
    PB_CHAR slots = 16;
    while (slots < 2 * composites.size()) slots *= 2;  // at most half full
    maps->composites.assign(slots, Decompositions::Composite{0, 0, 0});
    maps->compositeMask = slots - 1;
    for (const auto &c : composites) maps->addComposite(c.first, c.second, c.composite);

    // The stability test runs the algorithm, which reads the table built so far.
    InfoTable *partial = compress(flat, maps);
    pbUnicodeNormalizer scratch;
    Buffer out{nullptr, 0, 0, 0};
    for (PB_CHAR ch = 0; ch < kScanEnd; ch++) {
        const auto info = (uint16_t)flat[ch];
        if (ch >= 0xD800 && ch <= 0xDFFF) continue;
        if ((info & kInfoClass) == 0 && !(info & kInfoCanonical)) flat[ch] |= kInfoSafe[PB_UNICODE_NORMAL_FORM_D];
        if ((info & kInfoClass) == 0 && !(info & kInfoMapped)) flat[ch] |= kInfoSafe[PB_UNICODE_NORMAL_FORM_KD];
        for (PB_INT nf : {PB_UNICODE_NORMAL_FORM_C, PB_UNICODE_NORMAL_FORM_KC}) {
            const bool compatible = nf == PB_UNICODE_NORMAL_FORM_KC;
            const uint16_t first = partial->at(firstOfDecomposition(ch, compatible));
            if ((first & kInfoClass) != 0 || (first & kInfoSecond)) continue;
            if (!compatible) flat[ch] |= kInfoSplitsC;
            if (info & (compatible ? kInfoMapped : kInfoCanonical)) {
                initState(&scratch, nf, partial);
                out.clear();
                normalizeSegment(&scratch, &ch, 1, out);
                releaseBuffers(&scratch);
                if (out.length() != 1 || out.data()[0] != ch) continue;
            }
            flat[ch] |= kInfoSafe[nf];
        }
    }
    out.release();
    freeTable(partial);
    for (PB_CHAR ch = 0; ch < PB___UNICODE_SPLITS_BELOW; ch++) PB_ASSERT(flat[ch] & kInfoSplitsC);
    for (PB_CHAR ch = kHangulFirst; ch <= kHangulLast; ch++)
        PB_ASSERT((flat[ch] & kInfoSafe[PB_UNICODE_NORMAL_FORM_C]) && (flat[ch] & kInfoSafe[PB_UNICODE_NORMAL_FORM_KC]));
    for (PB_CHAR ch = kLeadFirst; ch <= kLeadLast; ch++)
        PB_ASSERT((flat[ch] & kInfoSafe[PB_UNICODE_NORMAL_FORM_C]) && (flat[ch] & kInfoSafe[PB_UNICODE_NORMAL_FORM_KC]));
    InfoTable *table = compress(flat, maps);
    pbMemFree(flat);
    return table;
}

/* Built on first use and kept for the life of the process. */
const InfoTable &infoTable()
{
    static const InfoTable *table = buildInfoTable();
    return *table;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_UNICODE_NORMALIZER, pbUnicodeNormalizer, pbUnicodeNormalizer, normalizerFree, nullptr,
               nullptr);

extern "C" {

pbUnicodeNormalizer *pbUnicodeNormalizerCreate(PB_INT normalForm)
{
    PB_ASSERT(PB_UNICODE_NORMAL_FORM_OK( normalForm ));
    const InfoTable &info = infoTable();
    pbUnicodeNormalizer *norm =
        pbUnicodeNormalizerCreateObj();
    initState(norm, normalForm, &info);
    return norm;
}

void pbUnicodeNormalizerWriteChar(pbUnicodeNormalizer *norm, PB_CHAR ch)
{
    PB_ASSERT(norm);
    writeOne(norm, ch);
}

void pbUnicodeNormalizerWriteChars(pbUnicodeNormalizer *norm, const PB_CHAR *chars, PB_INT length)
{
    PB_ASSERT(norm);
    PB_ASSERT(length >= 0);
    PB_ASSERT(length == 0 || chars);
    writeChunk(norm, chars, length);
}

void pbUnicodeNormalizerWrite(pbUnicodeNormalizer *norm, pbString *src)
{
    PB_ASSERT(src);
    pbUnicodeNormalizerWriteChars(norm, pbStringBacking(src), pbStringLength(src));
}

void pbUnicodeNormalizerWriteInner(pbUnicodeNormalizer *norm, pbString *src, PB_INT offset, PB_INT count)
{
    PB_ASSERT(norm);
    checkRange(src, offset, count);
    pbUnicodeNormalizerWriteChars(norm, pbStringBacking(src) + offset, count);
}

void pbUnicodeNormalizerWriteLeading(pbUnicodeNormalizer *norm, pbString *src, PB_INT count)
{
    pbUnicodeNormalizerWriteInner(norm, src, 0, count);
}

void pbUnicodeNormalizerWriteTrailing(pbUnicodeNormalizer *norm, pbString *src, PB_INT count)
{
    PB_ASSERT(src);
    PB_ASSERT(PB_INT_SUB_OK( pbStringLength( src ), count ));
    pbUnicodeNormalizerWriteInner(norm, src, pbStringLength(src) - count, count);
}

void pbUnicodeNormalizerWriteOuter(pbUnicodeNormalizer *norm, pbString *src, PB_INT offset, PB_INT count)
{
    PB_ASSERT(norm);
    checkRange(src, offset, count);
    pbUnicodeNormalizerWriteChars(norm, pbStringBacking(src), offset);
    pbUnicodeNormalizerWriteChars(norm, pbStringBacking(src) + offset + count, pbStringLength(src) - offset - count);
}

void pbUnicodeNormalizerFlush(pbUnicodeNormalizer *norm)
{
    PB_ASSERT(norm);
    flush(norm);
}

PB_INT pbUnicodeNormalizerReadable(pbUnicodeNormalizer *norm)
{
    PB_ASSERT(norm);
    return composes(norm) ? norm->starterIndex : norm->reorder.length();
}

PB_INT pbUnicodeNormalizerRead(pbUnicodeNormalizer *norm, pbString **dest, PB_INT maxLen)
{
    PB_ASSERT(norm);
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(maxLen == -1 || maxLen >= 0);
    PB_INT count = pbUnicodeNormalizerReadable(norm);
    if (maxLen >= 0 && maxLen < count) count = maxLen;
    if (count == 0) return 0;
    Buffer &out = composes(norm) ? norm->compose : norm->reorder;
    pbStringAppendChars(dest, out.data(), count);
    out.consume(count);
    if (composes(norm)) norm->starterIndex -= count;
    return count;
}

PB_INT pbUnicodeNormalizerReadChars(pbUnicodeNormalizer *norm, PB_CHAR *chars, PB_INT destLen)
{
    PB_ASSERT(norm);
    PB_ASSERT(destLen >= 0);
    PB_ASSERT(destLen == 0 || chars);
    PB_INT count = pbUnicodeNormalizerReadable(norm);
    if (destLen < count) count = destLen;
    Buffer &out = composes(norm) ? norm->compose : norm->reorder;
    pbMemCopyN(chars, out.data(), count, sizeof(PB_CHAR));
    out.consume(count);
    if (composes(norm)) norm->starterIndex -= count;
    return count;
}

PB_BOOL pb___UnicodeNormalizerSplitsBefore(PB_CHAR ch)
{
    if (ch < PB___UNICODE_SPLITS_BELOW) return true;
    if (ch > PB_CHAR_MAX || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
    return (infoTable().at(ch) & kInfoSplitsC) != 0;
}

void pbUnicodeNormalizerClear(pbUnicodeNormalizer *norm)
{
    PB_ASSERT(norm);
    norm->highSurrogate = 0;
    norm->starterIndex = 0;
    norm->starterChar = 0;
    norm->lastClass = kNoStarter;
    norm->decompose.clear();
    norm->reorder.clear();
    norm->compose.clear();
}

PB_CHAR *pb___UnicodeNormalizeText(PB_INT nf, const PB_CHAR *chars, PB_INT length, PB_INT *resultLength)
{
    PB_ASSERT(PB_UNICODE_NORMAL_FORM_OK( nf ));
    PB_ASSERT(length >= 0);
    PB_ASSERT(length == 0 || chars);
    PB_ASSERT(resultLength);
    const InfoTable &table = infoTable();

    RecentRuns recent;
    PB_INT i = skipSafe(table, nf, chars, 0, length, recent);
    if (i == length) return nullptr;
    if (nf == PB_UNICODE_NORMAL_FORM_D || nf == PB_UNICODE_NORMAL_FORM_KD) {
        bool other = false;
        PB_CHAR *result =
            decomposeText(table, nf == PB_UNICODE_NORMAL_FORM_KD, chars, i, length, resultLength, &other, recent);
        if (!other) return result;
    }

    pbUnicodeNormalizer scratch;
    initState(&scratch, nf, &table);
    // The result is copied into a string, so the work block is sized tightly: the text's length,
    // and when the text grows, what is needed and a quarter of the input still to come.
    Buffer out{nullptr, 0, 0, 0, 0};
    bool changed = false;
    PB_INT done = 0;  // chars[0 .. done - 1] are in out
    const bool compose = nf == PB_UNICODE_NORMAL_FORM_C || nf == PB_UNICODE_NORMAL_FORM_KC;
    const bool compatible = nf == PB_UNICODE_NORMAL_FORM_KC || nf == PB_UNICODE_NORMAL_FORM_KD;
    const PB_CHAR below = table.safeBelow[nf];
    auto takeRun = [&](PB_INT upto) {  // chars[done .. upto - 1] stay as they are
        if (!out.chars) out.reserve(length);  // only once something may change
        const PB_INT n = upto - done;
        out.reserve(n);
        PB_CHAR *o = out.chars + out.end;
        if (n <= 8) {
            for (PB_INT k = 0; k < n; k++) o[k] = chars[done + k];
        } else {
            __builtin_memcpy(o, chars + done, (size_t)n * sizeof(PB_CHAR));
        }
        out.end += n;
        done = upto;
    };
    while (i < length) {
        // chars[i] needs the algorithm, together with the code point before it (when that one is
        // safe it starts the segment) and everything up to the next safe code point; unless the
        // segment passes the quick check, when it stays in the run copied as it is. Hangul, a
        // pair that composes and a decomposition that needs no sorting go straight to `out`.
        const PB_INT start = i > done ? i - 1 : i;
        const bool firstSafe = start < i;
        if (compose && firstSafe && isLead(chars[start]) && isVowel(chars[i])) {
            // Jamo syllables in a row compose in one pass, as long as a safe code point follows
            // each; the syllables are shorter than their jamo.
            takeRun(start);
            out.reserve(length - start);
            PB_CHAR *o = out.chars + out.end;
            PB_INT p = start;
            while (p + 1 < length) {
                const PB_CHAR ch = chars[p];
                if (ch < below) {  // spaces and punctuation between words, when a segment follows
                    if (chars[p + 1] >= below && !isLead(chars[p + 1])) break;
                    *o++ = ch;
                    p++;
                    continue;
                }
                if (!isLead(ch) || !isVowel(chars[p + 1])) break;
                PB_INT q = p + 2;
                PB_CHAR syllable = kHangulFirst + ((ch - kLeadFirst) * kVowelCount + (chars[p + 1] - kVowelFirst)) * kTrailCount;
                if (q < length && isTrail(chars[q])) syllable += chars[q++] - kTrailBase;
                // Leading jamo are safe for C and KC (checked when the table is built).
                if (q < length && chars[q] >= below && !isLead(chars[q]) && !safeChar(table, nf, chars[q])) break;
                *o++ = syllable;
                p = q;
            }
            out.end = o - out.chars;
            if (p > start) {
                changed = true;
                done = p;
                i = skipSafe(table, nf, chars, p, length, recent);
                continue;
            }
        }
        PB_INT end = i + 1;
        while (end < length && !table.safe(nf, chars[end])) end++;
        const PB_CHAR *segment = chars + start;
        const PB_INT count = end - start;
        if (!quickYes(table, nf, chars, start, end, firstSafe)) {
            takeRun(start);
            out.slack = (length - end) / 4 + 16;
            const PB_INT before = out.length();
            if (!hangulSegment(nf, segment, count, firstSafe, out) &&
                !(compose ? directPair(table, compatible, segment, count, firstSafe, out)
                          : directDecomposition(table, compatible, segment, count, out)))
                normalizeSegment(&scratch, segment, count, out);
            if (!changed && (out.length() - before != count ||
                             __builtin_memcmp(out.data() + before, segment, (size_t)count * sizeof(PB_CHAR)) != 0))
                changed = true;
            done = end;
        }
        // chars[end] is safe, when there is one.
        i = skipSafe(table, nf, chars, end < length ? end + 1 : end, length, recent);
    }
    if (!changed) {
        releaseBuffers(&scratch);
        out.release();
        return nullptr;
    }
    out.reserve(length - done);
    pbMemCopyN(out.chars + out.end, chars + done, length - done, sizeof(PB_CHAR));
    out.end += length - done;
    releaseBuffers(&scratch);
    *resultLength = out.length();
    return out.chars;
}

}  // extern "C"
