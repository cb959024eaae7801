/* The streaming Unicode normaliser. Three stages: decomposition into `decompose`, canonical
   ordering of everything before the last starter into `reorder`, and for the composed forms
   canonical composition into `compose`. Code points in the first two stages carry their combining
   class in their top byte, so no stage looks it up twice. */
#include "pb/unicode/pb_unicode_normalizer.h"

#include "pb/base/pb_string.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"
#include "pb/unicode/pb_unicode_db.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace {

constexpr PB_INT kPassOnBound = 4095;  // longest run held back without a usable starter
constexpr PB_INT kNoStarter = 255;

constexpr PB_CHAR kHangulFirst = 0xAC00, kHangulLast = 0xD7A3;
constexpr PB_CHAR kLeadFirst = 0x1100, kLeadLast = 0x1112;
constexpr PB_CHAR kVowelFirst = 0x1161, kVowelLast = 0x1175;
constexpr PB_CHAR kTrailBase = 0x11A7, kTrailFirst = 0x11A8, kTrailLast = 0x11C2;
constexpr PB_CHAR kVowelCount = 21, kTrailCount = 28;

inline PB_CHAR packed(PB_CHAR ch, PB_INT cccv) { return ch | (PB_CHAR)cccv << 24; }
inline PB_CHAR charOf(PB_CHAR p) { return p & 0xFFFFFF; }
inline PB_INT classOf(PB_CHAR p) { return p >> 24; }

/* Code points with a consumable front: reading takes from the front, writing adds at the back. */
struct Buffer {
    PB_CHAR *chars;
    PB_INT start;
    PB_INT end;
    PB_INT capacity;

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
        while (wanted < end + more) wanted = PB_INT_ADD_OK( wanted, wanted ) ? wanted * 2 : end + more;
        chars = (PB_CHAR *)pbMemReallocN(chars, wanted, sizeof(PB_CHAR));
        capacity = wanted;
    }
    void push(PB_CHAR ch)
    {
        if (end == capacity) reserve(1);
        chars[end++] = ch;
    }
    void consume(PB_INT count)
    {
        start += count;
        if (start == end) start = end = 0;
    }
};

}  // namespace

struct pbUnicodeNormalizer {
    pbObj obj;
    PB_CHAR highSurrogate;
    PB_INT normalForm;
    Buffer decompose;  // decomposed, not yet ordered (packed with the class)
    Buffer reorder;    // ordered: packed for C and KC, plain as the output of D and KD
    Buffer compose;    // composed output of C and KC
    PB_INT starterIndex;
    PB_CHAR starterChar;
    PB_INT lastClass;
};

namespace {

void normalizerFree(pbObj *obj)
{
    pbUnicodeNormalizer *norm = pbUnicodeNormalizerFrom(obj);
    norm->decompose.release();
    norm->reorder.release();
    norm->compose.release();
}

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
    if (ch >= kHangulFirst && ch <= kHangulLast) {
        const PB_CHAR s = ch - kHangulFirst;
        norm->decompose.push(kLeadFirst + s / (kVowelCount * kTrailCount));
        norm->decompose.push(kVowelFirst + (s % (kVowelCount * kTrailCount)) / kTrailCount);
        if (s % kTrailCount) norm->decompose.push(kTrailBase + s % kTrailCount);
        return;
    }
    PB_INT mapLength, cdmt;
    const PB_CHAR *map = pb___UnicodeCdmDbLookup(ch, &mapLength, &cdmt);
    if (!map || (cdmt != PB_UNICODE_CDMT_CANONICAL && !compatibility(norm))) {
        norm->decompose.push(packed(ch, pb___UnicodeCccvDbLookup(ch)));
        return;
    }
    for (PB_INT i = 0; i < mapLength; i++) decomposeChar(norm, map[i]);
}

/* Canonical ordering: passes the code points that can no longer move (all of them when final)
   from `decompose` to `reorder`, sorted stably by class without moving a starter. */
void orderChars(pbUnicodeNormalizer *norm, bool final)
{
    Buffer &dec = norm->decompose;
    PB_CHAR *chars = dec.data();
    const PB_INT length = dec.length();
    PB_INT count = length;
    if (!final) {
        count = length - 1;
        while (count >= 0 && classOf(chars[count]) != 0) count--;  // the last starter
        if (count <= 0) {
            if (length <= kPassOnBound) return;
            count = length;
        }
    }
    for (PB_INT i = 1; i < count; i++) {
        for (PB_INT j = i; j > 0; j--) {
            const PB_INT cls = classOf(chars[j]);
            if (cls == 0 || cls >= classOf(chars[j - 1])) break;
            const PB_CHAR swap = chars[j];
            chars[j] = chars[j - 1];
            chars[j - 1] = swap;
        }
    }
    // Composition needs the classes; the output of D and KD is plain code points.
    Buffer &out = norm->reorder;
    out.reserve(count);
    if (composes(norm)) {
        pbMemCopyN(out.chars + out.end, chars, count, sizeof(PB_CHAR));
    } else {
        for (PB_INT i = 0; i < count; i++) out.chars[out.end + i] = charOf(chars[i]);
    }
    out.end += count;
    dec.consume(count);
}

/* Canonical composition of `reorder` into `compose`. */
void composeChars(pbUnicodeNormalizer *norm)
{
    Buffer &out = norm->compose;
    const PB_CHAR *chars = norm->reorder.data();
    const PB_INT length = norm->reorder.length();
    out.reserve(length);
    for (PB_INT i = 0; i < length; i++) {
        const PB_CHAR ch = charOf(chars[i]);
        const PB_INT cls = classOf(chars[i]);
        if (norm->starterIndex < out.length() && (norm->lastClass < cls || (norm->lastClass == 0 && cls == 0))) {
            const PB_CHAR starter = norm->starterChar;
            PB_CHAR composeTo = 0;
            if (norm->lastClass == 0 && starter >= kLeadFirst && starter <= kLeadLast && ch >= kVowelFirst &&
                ch <= kVowelLast) {
                composeTo = kHangulFirst + ((starter - kLeadFirst) * kVowelCount + (ch - kVowelFirst)) * kTrailCount;
            } else if (norm->lastClass == 0 && starter >= kHangulFirst && starter <= kHangulLast &&
                       (starter - kHangulFirst) % kTrailCount == 0 && ch >= kTrailFirst && ch <= kTrailLast) {
                composeTo = starter + (ch - kTrailBase);
            } else if (pb___UnicodeCompDbLookup(starter, ch, &composeTo)) {
                PB_ASSERT(pbUnicodeHasCccvSpacing( composeTo ));
            }
            if (composeTo) {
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
    norm->reorder.clear();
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
    decomposeChar(norm, ch);
    orderChars(norm, false);
    if (composes(norm)) composeChars(norm);
}

void checkRange(pbString *src, PB_INT offset, PB_INT count)
{
    PB_ASSERT(src);
    PB_ASSERT(offset >= 0);
    PB_ASSERT(count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( offset, count ));
    PB_ASSERT(offset + count <= pbStringLength( src ));
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_UNICODE_NORMALIZER, pbUnicodeNormalizer, pbUnicodeNormalizer, normalizerFree, nullptr,
               nullptr)

extern "C" {

pbUnicodeNormalizer *pbUnicodeNormalizerCreate(PB_INT normalForm)
{
    PB_ASSERT(PB_UNICODE_NORMAL_FORM_OK( normalForm ));
    pbUnicodeNormalizer *norm =
        (pbUnicodeNormalizer *)pb___ObjCreate(sizeof(pbUnicodeNormalizer), &pb___sort_PB_UNICODE_NORMALIZER);
    norm->highSurrogate = 0;
    norm->normalForm = normalForm;
    norm->decompose = Buffer{nullptr, 0, 0, 0};
    norm->reorder = Buffer{nullptr, 0, 0, 0};
    norm->compose = Buffer{nullptr, 0, 0, 0};
    norm->starterIndex = 0;
    norm->starterChar = 0;
    norm->lastClass = kNoStarter;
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
    for (PB_INT i = 0; i < length; i++) writeOne(norm, chars[i]);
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
    norm->highSurrogate = 0;
    orderChars(norm, true);
    if (!composes(norm)) return;
    composeChars(norm);
    norm->starterIndex = norm->compose.length();
    norm->starterChar = 0;
    norm->lastClass = kNoStarter;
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

}  // extern "C"
