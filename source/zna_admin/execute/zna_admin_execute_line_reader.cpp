/* The line reader. A single-byte set decodes through a table of its 256 characters, made once
   by the set's own decoder; UTF-8, -16 and -32 go through the set's decoder, fed only up to a
   point where no character is cut (the decoder takes the end of what it was given for the end of
   the data). Lines are cut in place in one array of characters, which keeps only the line begun,
   and go to the queue in batches, one lock for many lines; the queue makes their strings. Where
   the set reads every ASCII byte as itself (most single-byte sets, UTF-8), output that is ASCII
   is cut on the bytes as read, with no decoding, and its lines go to the queue as bytes; the
   first byte that is not ASCII sends the rest through the decoder until a line ends there. While
   no decoded line is begun and the line begun is short, reads go straight into the queue's last
   block and the ASCII lines are handed over where they were read; otherwise the reader's own
   buffer takes them. */
#include "zna_admin/execute/zna_admin_execute_line_reader_private.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pb/base/pb_buffer.h"
#include "pb/io/pb_byte_source.h"
#include "pb/io/pb_byte_source_internal.h"
#include "pb/io/pb_char_source.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"
#include "pb/sys/pb_utf8_decoder.h"

namespace {

/* A pipe read returns at most what the pipe holds; the buffer takes several of those. */
constexpr PB_INT kReadSize = 256 * 1024;
constexpr PB_INT kBatch = 1024;  // a full pipe of short lines in one hand-over, one wake-up
constexpr PB_INT kPlacedRead = 16 * 1024;  // the least room for a read in the queue's block
constexpr PB_INT kPlacedHeld = 16 * 1024;  // a longer line begun goes to the own buffer
constexpr PB_CHAR kLf = 0x0A, kCr = 0x0D, kInvalid = 0xFFFD;

enum class Kind : uint8_t { Map, Utf8, Utf16, Utf32 };

/* What the decoder of a Unicode set reads: the bytes of one cut, then nothing. */
struct CutFeed {
    pbObj obj;
    const uint8_t *bytes;
    PB_INT length;
};

}  // namespace

struct znaAdmin___ExecuteLineReader {
    pbObj obj;
    Kind kind;
    pbCharsetFlags charsetFlags;
    pbNlfFlags nlfFlags;
    uint8_t *bytes;  // bytes[0, held) wait for the bytes that complete a character or a line
    PB_INT held;
    uint8_t *own;  // the buffer of kReadSize bytes; bytes is there or in the queue's room
    bool placed;   // bytes is in the queue's room
    PB_CHAR table[256];     // Map: each byte's character, U+FFFD for one the set does not define
    pbCharSource *source;   // the others: the set's own decoder, fed one cut at a time
    CutFeed *feed;
    PB_CHAR *chars;  // chars[0, charCount): the line begun and the characters after it
    PB_INT charCount;
    PB_INT charCapacity;
    PB_INT scanned;  // no newline before it, from the start of the line
    bool asciiSame;  // every byte below 0x80 decodes to itself
    bool primed;     // UTF-8: the decoder was told that characters went before
    PB_INT byteScanned;  // ASCII bytes before it begin no newline, from the start of the bytes
};

PB_SORT_DEFINE(zna_admin, ZNA_ADMIN___EXECUTE_CUT_FEED);
PB_OBJ_CREATE_DEFINE(cutFeedCreateObj, CutFeed, zna_admin___sort_ZNA_ADMIN___EXECUTE_CUT_FEED);

namespace {

void lineReaderFree(pbObj *obj)
{
    auto *reader = znaAdmin___ExecuteLineReaderFrom(obj);
    pb::replace(&reader->source, nullptr);
    if (reader->feed) pbObjRelease(&reader->feed->obj);
    pbMemFree(reader->own);
    pbMemFree(reader->chars);
}

PB_BOOL cutFeedRead(pbObj *closure, uint8_t *bytes, PB_INT count, PB_INT *bytesRead)
{
    auto *feed = (CutFeed *)closure;
    const PB_INT n = feed->length < count ? feed->length : count;
    memcpy(bytes, feed->bytes, (size_t)n);
    feed->bytes += n;
    feed->length -= n;
    *bytesRead = n;
    return PB_TRUE;
}

bool singleNewline(PB_CHAR ch, pbNlfFlags flags)
{
    switch (ch) {
    case 0x0A: return flags & PB_NLF_FLAG_LF;
    case 0x0D: return flags & PB_NLF_FLAG_CR;
    case 0x0B: return flags & PB_NLF_FLAG_VT;
    case 0x0C: return flags & PB_NLF_FLAG_FF;
    case 0x85: return flags & PB_NLF_FLAG_NEL;
    case 0x2028: return flags & PB_NLF_FLAG_LS;
    case 0x2029: return flags & PB_NLF_FLAG_PS;
    default: return false;
    }
}

/* How many of the held bytes can be decoded now without cutting a character (or an invalid
   stretch, which gives one U+FFFD) that the next read may complete. */
PB_INT safeCut(const znaAdmin___ExecuteLineReader *reader)
{
    const uint8_t *b = reader->bytes;
    const PB_INT n = reader->held;
    if (n == 0) return 0;
    PB_INT cut = n;
    switch (reader->kind) {
    case Kind::Map: break;
    case Kind::Utf8: {
        // After ASCII the decoder is between characters whatever follows, and so it is after a
        // whole well-formed sequence; before a byte that is no continuation it is too.
        PB_INT i = n - 1;
        while (i > 0 && pb::utf8::isContinuation(b[i])) i--;
        const pb::utf8::Lead lead = pb::utf8::lead(b[i]);
        if (b[i] < 0x80)
            cut = i + 1;
        else if (pb::utf8::isContinuation(b[i]))
            cut = 0;
        else if (lead.need > 0 && lead.need == n - 1 - i && b[i + 1] >= lead.lo && b[i + 1] <= lead.hi)
            cut = n;
        else
            cut = i;
        break;
    }
    case Kind::Utf16:
        // Whole units, and a high surrogate (in either byte order) waits for its partner.
        cut = n & ~(PB_INT)1;
        if (cut >= 2 && ((b[cut - 2] & 0xFC) == 0xD8 || (b[cut - 1] & 0xFC) == 0xD8)) cut -= 2;
        break;
    case Kind::Utf32: cut = n & ~(PB_INT)3; break;
    }
    // A buffer full of one unfinished stretch is decoded as it is.
    if (cut == 0 && n == kReadSize) cut = n;
    return cut;
}

PB_CHAR *charRoom(znaAdmin___ExecuteLineReader *reader, PB_INT count)
{
    if (reader->charCount + count > reader->charCapacity) {
        PB_INT capacity = reader->charCapacity < 4096 ? 4096 : reader->charCapacity;
        while (capacity < reader->charCount + count) capacity *= 2;
        reader->chars = (PB_CHAR *)pbMemReallocN(reader->chars, capacity, sizeof(PB_CHAR));
        reader->charCapacity = capacity;
    }
    return reader->chars + reader->charCount;
}

bool decodeMap(znaAdmin___ExecuteLineReader *reader, PB_INT count)
{
    PB_CHAR *out = charRoom(reader, count);
    const uint8_t *in = reader->bytes;
    const PB_CHAR *table = reader->table;
    const pbCharsetFlags flags = reader->charsetFlags;
    PB_INT stored = 0;
    bool ok = true;
    for (PB_INT i = 0; i < count; i++) {
        const PB_CHAR ch = table[in[i]];
        if (ch != kInvalid) {
            out[stored++] = ch;
        } else if (flags & PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER) {
            ok = false;
            break;
        } else if (!(flags & PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS)) {
            out[stored++] = kInvalid;
        }
    }
    reader->charCount += stored;
    return ok;
}

bool decodeSource(znaAdmin___ExecuteLineReader *reader, PB_INT count)
{
    reader->feed->bytes = reader->bytes;
    reader->feed->length = count;
    // No character takes less than a byte, and the end of the cut adds one U+FFFD at most (a
    // sequence cut short): the decoder stops short of the room once the cut is used up.
    const PB_INT room = count + 2;
    const PB_INT n = pbCharSourceReadChars(reader->source, charRoom(reader, room), room);
    PB_ASSERT(n < room);
    reader->charCount += n;
    return !pbCharSourceError(reader->source);
}

/* Decodes the first count held bytes. */
bool decode(znaAdmin___ExecuteLineReader *reader, PB_INT count)
{
    const bool ok = reader->kind == Kind::Map ? decodeMap(reader, count) : decodeSource(reader, count);
    memmove(reader->bytes, reader->bytes + count, (size_t)(reader->held - count));
    reader->held -= count;
    return ok;
}

/* The length of the newline at chars[i], 0 when there is none, -1 when a CR at the end of what
   is decoded may still begin a CRLF. */
PB_INT newlineAt(const znaAdmin___ExecuteLineReader *reader, PB_INT i, bool end)
{
    const PB_CHAR *chars = reader->chars;
    const pbNlfFlags flags = reader->nlfFlags;
    if (chars[i] == kCr && (flags & PB_NLF_FLAG_CRLF)) {
        if (i + 1 < reader->charCount) {
            if (chars[i + 1] == kLf) return 2;
        } else if (!end) {
            return -1;
        }
        return (flags & PB_NLF_FLAG_CR) ? 1 : 0;
    }
    return singleNewline(chars[i], flags) ? 1 : 0;
}

/* The first byte from i on that is not ASCII or is a control up to CR, where every newline
   form begins; n when there is none. With SSE2 sixteen bytes a step: as signed bytes, those at
   or above 0x80 are negative, so one compare below 0x0E finds both kinds. Then eight a step: a
   byte at or above 0x80 sets its top bit in x, one below 0x0E in x - 0x0E0E..; a borrow marks
   only bytes above such a byte, and the bytes of a marked word are looked at one by one. */
PB_INT nextSpecial(const uint8_t *b, PB_INT i, PB_INT n)
{
#if defined(__SSE2__)
    const __m128i bound = _mm_set1_epi8(kCr + 1);
    for (; i + 16 <= n; i += 16) {
        const int mask = _mm_movemask_epi8(_mm_cmplt_epi8(_mm_loadu_si128((const __m128i *)(b + i)), bound));
        if (mask) return i + __builtin_ctz((unsigned)mask);
    }
#endif
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        memcpy(&x, b + i, sizeof x);
        if (((x - kOnes * (kCr + 1)) | x) & kHigh) break;
    }
    while (i < n && b[i] > kCr && b[i] < 0x80) i++;
    return i;
}

/* A decoder that saw no character takes a leading U+FEFF for a byte order mark: once ASCII lines
   went past it, it is told that characters came. */
void primeDecoder(znaAdmin___ExecuteLineReader *reader)
{
    static const uint8_t kSome = 'a';
    PB_CHAR scratch[3];
    reader->feed->bytes = &kSome;
    reader->feed->length = 1;
    pbCharSourceReadChars(reader->source, scratch, 3);
    reader->primed = true;
}

/* The held bytes to the own buffer, before lines are appended otherwise. */
void leavePlace(znaAdmin___ExecuteLineReader *reader)
{
    if (!reader->placed) return;
    memcpy(reader->own, reader->bytes, (size_t)reader->held);
    reader->bytes = reader->own;
    reader->placed = false;
}

/* With no decoded line begun: queues the lines the held bytes complete up to the first byte that
   is not ASCII, cut on the bytes, and keeps the line begun as bytes. False when the rest must be
   decoded: a byte that is not ASCII follows, or one line fills the buffer. */
bool splitAscii(znaAdmin___ExecuteLineReader *reader, znaAdmin___ExecuteLineQueue *queue)
{
    const uint8_t *starts[kBatch];
    PB_INT lengths[kBatch], skips[kBatch];
    PB_INT batched = 0;
    const bool placed = reader->placed;
    const auto flush = [&] {
        if (placed)
            znaAdmin___ExecuteLineQueueAppendPlaced(queue, lengths, skips, batched);
        else
            znaAdmin___ExecuteLineQueueAppendLatin1(queue, starts, lengths, batched);
        batched = 0;
    };
    uint8_t *bytes = reader->bytes;
    const PB_INT n = reader->held;
    const pbNlfFlags flags = reader->nlfFlags;
    PB_INT start = 0, i = reader->byteScanned;
    bool ascii = true;
    for (;;) {
        i = nextSpecial(bytes, i, n);
        if (i == n) break;
        const uint8_t ch = bytes[i];
        if (ch >= 0x80) {
            ascii = false;
            break;
        }
        PB_INT length;
        if (ch == kCr && (flags & PB_NLF_FLAG_CRLF)) {
            if (i + 1 == n) break;  // may begin a CRLF
            length = bytes[i + 1] == kLf ? 2 : (flags & PB_NLF_FLAG_CR) ? 1 : 0;
        } else {
            length = singleNewline(ch, flags) ? 1 : 0;
        }
        if (length == 0) {
            i++;
            continue;
        }
        starts[batched] = bytes + start;
        lengths[batched] = i - start;
        skips[batched++] = length;
        if (batched == kBatch) flush();
        i += length;
        start = i;
    }
    flush();
    if (start > 0) {
        if (reader->kind == Kind::Utf8 && !reader->primed) primeDecoder(reader);
        // The room's start moved past the lines handed over; the own buffer keeps its start.
        if (placed)
            reader->bytes += start;
        else
            memmove(bytes, bytes + start, (size_t)(n - start));
        reader->held = n - start;
    }
    reader->byteScanned = i - start;
    if (placed && reader->held >= kPlacedHeld) leavePlace(reader);
    return ascii && reader->held < kReadSize;
}

/* Queues the lines the decoded characters complete (at the end, the last one too) and keeps
   the line begun. */
void split(znaAdmin___ExecuteLineReader *reader, bool end, znaAdmin___ExecuteLineQueue *queue)
{
    const PB_CHAR *starts[kBatch];
    PB_INT lengths[kBatch];
    PB_INT batched = 0;
    const PB_CHAR *chars = reader->chars;
    const PB_INT count = reader->charCount;
    PB_INT start = 0, i = reader->scanned;
    auto emit = [&](PB_INT from, PB_INT to) {
        starts[batched] = chars + from;
        lengths[batched++] = to - from;
        if (batched == kBatch) {
            znaAdmin___ExecuteLineQueueAppendChars(queue, starts, lengths, batched);
            batched = 0;
        }
    };
    while (i < count) {
        const PB_CHAR ch = chars[i];
        // Every newline form is one of these characters or begins with one.
        if (ch > kCr && ch != 0x85 && ch != 0x2028 && ch != 0x2029) {
            i++;
            continue;
        }
        const PB_INT length = newlineAt(reader, i, end);
        if (length < 0) break;
        if (length == 0) {
            i++;
            continue;
        }
        emit(start, i);
        i += length;
        start = i;
    }
    if (end && start < count) {
        emit(start, count);
        start = i = count;
    }
    znaAdmin___ExecuteLineQueueAppendChars(queue, starts, lengths, batched);
    if (start > 0) memmove(reader->chars, chars + start, (size_t)(count - start) * sizeof(PB_CHAR));
    reader->charCount = count - start;
    reader->scanned = i - start;
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___EXECUTE_LINE_READER, znaAdmin___ExecuteLineReader,
               znaAdmin___ExecuteLineReader, lineReaderFree, nullptr, nullptr);

extern "C" {

znaAdmin___ExecuteLineReader *znaAdmin___ExecuteLineReaderCreate(pbCharset charset, pbCharsetFlags charsetFlags,
                                                                 pbNlfFlags nlfFlags)
{
    PB_ASSERT(PB_CHARSET_OK( charset ));
    auto reader = pb::adopt(znaAdmin___ExecuteLineReaderCreateObj());
    reader->charsetFlags = pbCharsetFlagsNormalize(charsetFlags);
    reader->nlfFlags = pbNlfFlagsNormalize(nlfFlags);
    reader->own = reader->bytes = (uint8_t *)pbMemAllocN(kReadSize, 1);
    switch (charset) {
    case PB_CHARSET_UTF_8: reader->kind = Kind::Utf8; break;
    case PB_CHARSET_UTF_16:
    case PB_CHARSET_UTF_16_BE:
    case PB_CHARSET_UTF_16_LE: reader->kind = Kind::Utf16; break;
    case PB_CHARSET_UTF_32:
    case PB_CHARSET_UTF_32_BE:
    case PB_CHARSET_UTF_32_LE: reader->kind = Kind::Utf32; break;
    default: reader->kind = Kind::Map; break;
    }
    if (reader->kind == Kind::Map) {
        // Without flags every byte gives one character, U+FFFD where the set has none.
        uint8_t all[256];
        for (int b = 0; b < 256; b++) all[b] = (uint8_t)b;
        auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(all, sizeof all));
        auto text = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(charset, buffer.get(), 0));
        PB_ASSERT(text && pbStringLength(text.get()) == 256);
        for (int b = 0; b < 256; b++) reader->table[b] = pbStringCharAt(text.get(), b);
        reader->asciiSame = true;
        for (int b = 0; b < 0x80; b++) reader->asciiSame = reader->asciiSame && reader->table[b] == (PB_CHAR)b;
    } else {
        reader->asciiSame = reader->kind == Kind::Utf8;
        reader->feed = cutFeedCreateObj();
        auto byteSource = pb::adopt(pb___ByteSourceCreate(cutFeedRead, nullptr, &reader->feed->obj));
        reader->source = pbCharsetCreateCharSource(byteSource.get(), charset, reader->charsetFlags);
    }
    return reader.release();
}

uint8_t *znaAdmin___ExecuteLineReaderRoom(znaAdmin___ExecuteLineReader *reader, znaAdmin___ExecuteLineQueue *queue,
                                          PB_INT *size)
{
    PB_ASSERT(reader);
    PB_ASSERT(queue);
    PB_ASSERT(size);
    if (reader->asciiSame && reader->charCount == 0 && reader->held < kPlacedHeld) {
        const bool placed = reader->placed;
        PB_INT room = 0;
        uint8_t *at = znaAdmin___ExecuteLineQueuePlace(queue, placed ? reader->held : 0,
                                                      kPlacedRead + (placed ? 0 : reader->held), &room);
        if (!placed) memcpy(at, reader->own, (size_t)reader->held);
        reader->bytes = at;
        reader->placed = true;
        *size = (room < kReadSize ? room : kReadSize) - reader->held;
        return at + reader->held;
    }
    leavePlace(reader);
    *size = kReadSize - reader->held;
    return reader->bytes + reader->held;
}

PB_BOOL znaAdmin___ExecuteLineReaderFeed(znaAdmin___ExecuteLineReader *reader, PB_INT count,
                                        znaAdmin___ExecuteLineQueue *queue)
{
    PB_ASSERT(reader);
    PB_ASSERT(queue);
    PB_ASSERT(count >= 0 && count <= kReadSize - reader->held);
    reader->held += count;
    if (reader->asciiSame && reader->charCount == 0 && splitAscii(reader, queue)) return PB_TRUE;
    leavePlace(reader);
    reader->byteScanned = 0;
    const PB_INT cut = safeCut(reader);
    const bool ok = cut == 0 || decode(reader, cut);
    split(reader, !ok, queue);
    return PB_BOOL_FROM(ok);
}

void znaAdmin___ExecuteLineReaderFinish(znaAdmin___ExecuteLineReader *reader, znaAdmin___ExecuteLineQueue *queue)
{
    PB_ASSERT(reader);
    PB_ASSERT(queue);
    // The decoder takes the end of these bytes for the end of the data: a sequence cut short
    // there becomes its U+FFFD.
    leavePlace(reader);
    decode(reader, reader->held);
    split(reader, true, queue);
}

}  // extern "C"
