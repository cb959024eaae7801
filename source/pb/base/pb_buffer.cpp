/* Buffers: storage with fixed slack at both ends, copy on write, borrowed and adopted memory, and
   the bit-level routines that both the byte and the bit family are built on. */
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_buffer_private.h"
#include "pb/runtime/pb_obj_private.h"

#include <string.h>

#include "pb/base/pb_format.h"
#include "pb/base/pb_string.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"

/* Assertion texts below name these macros, so they keep their names. */
#define BIT_AT_BOUND(bits) (((PB___INT_UNSIGNED)(bits) & 7u) == 0)
// The product wraps for counts above UINT64_MAX / 8, so a byte count from a caller passes
// BYTES_TO_BITS_OK, usually through CHECK_BYTES, before it is turned into bits.
#define BYTES_TO_BITS(bytes) ((PB___INT_UNSIGNED)(bytes) * 8u)
#define BYTES_TO_BITS_OK(bytes) ((PB___INT_UNSIGNED)(bytes) <= UINT64_MAX / 8u)

/* An assertion whose report text is given, for checks made on behalf of a named argument. */
#define BUF_CHECK(cond, text)                                                                      \
    do {                                                                                           \
        if (__builtin_expect(!(cond), 0)) pb___Abort(NULL, PB___SOURCE_FILE, __LINE__, (text));    \
    } while (0)
// Public arguments are signed while the work is done in unsigned bits. A negative count cast
// straight to unsigned would become a huge number, so the conversion is checked first, and the
// report text names the caller's argument.
#define CHECK_COUNT(name)                                                                          \
    BUF_CHECK(PB___INT_UNSIGNED_FROM_PB_INT_CONV_OK(name), "PB___INT_UNSIGNED_FROM_PB_INT_CONV_OK( " #name " )")
// The sign is tested before the size, because BYTES_TO_BITS_OK casts to unsigned itself. The
// largest byte count that passes is 2305843009213693951; one more would wrap when multiplied by
// eight.
#define CHECK_BYTES(name)                                                                          \
    do {                                                                                           \
        CHECK_COUNT(name);                                                                         \
        BUF_CHECK(BYTES_TO_BITS_OK(name), "BYTES_TO_BITS_OK( " #name " )");                       \
    } while (0)

// Makes pbBufferCreateObj known to newEmpty below, ahead of PB_TYPE_DEFINE, which has to come
// after the free, compare and text functions it names.
PB_TYPE_CREATE_DECLARE(pbBuffer, pbBuffer);

namespace {

using u64 = PB___INT_UNSIGNED;

// Front slack in bits. It has to be a multiple of eight, because content() drops any remainder and
// pb___BufferMakeRoom asserts that the front slack ends on a byte boundary.
constexpr u64 kFspace = PB_BUFFER_FSPACE;
constexpr u64 kSmallLimit = 8388607;  // longest bit length that gets the small back slack
// In bits, like every size here: 1280 bits are 160 bytes, and the large slack of 1048576 bits is
// 128 KiB. The switch comes at 8388608 bits, which is 1 MiB of content.
constexpr u64 kBspaceSmall = 1280;
constexpr u64 kBspaceLarge = 1048576;

// One reference is held here between startup and shutdown, and pbBufferCreate hands out more.
// Whoever changes such a buffer finds it shared and gets a private copy, so the common empty one
// stays empty.
pbBuffer *emptyBuffer = nullptr;

u64 standardBspace(u64 bitLength) { return bitLength <= kSmallLimit ? kBspaceSmall : kBspaceLarge; }

// Divides first and then adds one for a remainder, since the shorter (bits + 7) / 8 would wrap
// close to UINT64_MAX. 12 bits give 1 + 1 = 2 bytes, 16 bits give 2 + 0 = 2.
u64 bitsToBytesCeil(u64 bits) { return bits / 8 + (bits % 8 != 0); }

/* The back slack storage grown for an append gets. Past the small limit it is half the new
   length, so that appending costs amortized constant time per byte rather than a copy of the
   whole content every 128 KiB; the standard slack where that half would pass the largest
   storage. Compaction still trims it to the standard amounts. */
u64 appendBspace(u64 usedBits, u64 newLength)
{
    const u64 standard = standardBspace(newLength);
    // Rounded down to whole bytes. For a new length of 16777216 bits (2 MiB) this is 8388608 bits,
    // so the storage gets 1 MiB of slack instead of 128 KiB and the next appends find room.
    const u64 half = newLength / 2 & ~(u64)7;
    if (newLength <= kSmallLimit || half <= standard) return standard;
    // The sum below must not wrap, and the byte size made from it must still fit a PB_INT. When
    // either fails, the smaller slack is tried rather than giving up on the append.
    if (!PB___INT_UNSIGNED_ADD_OK(usedBits, half)) return standard;
    return PB___INT_UNSIGNED_TO_PB_INT_CONV_OK(bitsToBytesCeil(usedBits + half)) ? half : standard;
}

// Valid for a buffer with storage. Because the front slack is whole bytes, bit 0 of the content is
// the top bit of the byte returned, and only the end of the content can lie inside a byte.
uint8_t *content(pbBuffer *b) { return b->storage + b->bitFspace / 8; }
// Front slack, content and back slack together cover the storage. Changes that move a bound take
// from one of the three what they give to another, so the sum keeps matching the block.
u64 storageBytes(pbBuffer *b) { return (b->bitFspace + b->bitLength + b->bitBspace) / 8; }
using pb::isShared;

void reportSize(pbBuffer *b, u64 bytes) { pb___ObjDbgSetAllocationSize(&b->obj, (PB_INT)bytes); }

// The block may move, so a pointer taken from content() earlier is stale afterwards. The bytes
// keep their offsets in the block; the caller moves them and then sets the slack counts to match
// the new size.
void resizeStorage(pbBuffer *b, u64 bytes)
{
    PB_ASSERT(PB___INT_UNSIGNED_TO_PB_INT_CONV_OK( bytes ));
    b->storage = (uint8_t *)pbMemRealloc(b->storage, (PB_INT)bytes);
    reportSize(b, bytes);
}

/* ---- Bit-level copies on raw bytes; bit i is bit 7 - i % 8 of byte i / 8. ---- */

inline u64 getBits(const uint8_t *c, u64 pos, unsigned count)
{
    u64 value = 0;
    const uint8_t *p = c + pos / 8;
    unsigned off = (unsigned)(pos % 8);
    // The field lies inside one byte: shift it down to the low end and mask off what stands before
    // it. Position 2 with count 3 shifts by 8 - 2 - 3 = 3 and keeps three bits.
    if (off + count <= 8) return (u64)(*p >> (8 - off - count)) & ((1u << count) - 1);
    while (count) {
        unsigned take = 8 - off < count ? 8 - off : count;
        // Collects from the most significant end. Position 6 with count 5 takes the two low bits
        // of the first byte, then shifts them up by three and adds the three top bits of the next
        // byte.
        value = (value << take) | ((u64)(*p++ >> (8 - off - take)) & ((1u << take) - 1));
        count -= take;
        off = 0;
    }
    return value;
}

// Stores the low count bits of value, highest first, and leaves the neighbouring bits of the
// touched bytes alone. Higher bits of value are ignored, so callers may pass a pattern of all ones
// or a negative number.
inline void putBits(uint8_t *c, u64 pos, u64 value, unsigned count)
{
    uint8_t *p = c + pos / 8;
    unsigned off = (unsigned)(pos % 8);
    if (off + count <= 8) {
        // The common short field inside one byte.
        unsigned shift = 8 - off - count;
        // A count of 8 is possible here when the position is on a byte boundary; the mask is then
        // 0xFF, and the shift by 8 is harmless in an unsigned int.
        unsigned mask = (unsigned)((1u << count) - 1) << shift;
        *p = (uint8_t)((*p & ~mask) | (((unsigned)value << shift) & mask));
        return;
    }
    while (count) {
        unsigned take = 8 - off < count ? 8 - off : count;
        unsigned shift = 8 - off - take;
        unsigned mask = ((1u << take) - 1) << shift;
        // Takes the part of value that belongs into this byte. With 12 bits at offset 4, the first
        // round writes value >> 8 into the low half of the byte and the second writes the low 8
        // bits into the next one.
        unsigned bits = (unsigned)(value >> (count - take)) & ((1u << take) - 1);
        *p = (uint8_t)((*p & ~mask) | (bits << shift));
        p++;
        count -= take;
        off = 0;
    }
}

/* Copies count bits between two ranges that do not overlap. */
void copyBits(uint8_t *dst, u64 dpos, const uint8_t *src, u64 spos, u64 count)
{
    // Bits up to the target's next byte boundary first.
    unsigned head = (unsigned)((8 - dpos % 8) % 8);
    // A short copy can end before that boundary: a target position of 5 leaves 3 bits in the byte,
    // but a count of 2 must not touch the third.
    if (head > count) head = (unsigned)count;
    if (head) {
        putBits(dst, dpos, getBits(src, spos, head), head);
        dpos += head, spos += head, count -= head;
    }
    u64 whole = count / 8;
    uint8_t *d = dst + dpos / 8;
    const uint8_t *s = src + spos / 8;
    // The target is now on a byte boundary, so only the source can be off the grid. With a shift
    // of 3, a target byte is made of the low 5 bits of one source byte and the top 3 of the next.
    unsigned shift = (unsigned)(spos % 8);
    if (shift == 0) {
        memcpy(d, s, whole);
    } else {
        // Each target byte straddles two source bytes, both inside the source range.
        for (u64 i = 0; i < whole; i++) d[i] = (uint8_t)((s[i] << shift) | (s[i + 1] >> (8 - shift)));
    }
    dpos += whole * 8, spos += whole * 8, count -= whole * 8;
    // At most 7 bits are left. They go through putBits, which keeps the rest of the last target
    // byte; a plain byte store would overwrite bits that follow the range.
    if (count) putBits(dst, dpos, getBits(src, spos, (unsigned)count), (unsigned)count);
}

// Same three steps as copyBits: bits up to a byte boundary, whole bytes with memset, remaining
// bits. The bits before and after the range in the two edge bytes keep their values.
void fillBits(uint8_t *dst, u64 pos, u64 count, bool one)
{
    unsigned head = (unsigned)((8 - pos % 8) % 8);
    if (head > count) head = (unsigned)count;
    // Any prefix of this pattern is right for putBits, as it takes the low bits of the value and
    // they are all equal.
    u64 pattern = one ? UINT64_MAX : 0;
    if (head) {
        putBits(dst, pos, pattern, head);
        pos += head, count -= head;
    }
    memset(dst + pos / 8, one ? 0xFF : 0x00, count / 8);
    pos += count / 8 * 8, count %= 8;
    if (count) putBits(dst, pos, pattern, (unsigned)count);
}

/* ---- Objects and layout. ---- */

pbBuffer *newEmpty()
{
    // No field is set here, so the code relies on the object coming with zero lengths, null
    // storage and no owner. Storage is added by pb___BufferMakeRoom on the first insertion, or set
    // directly for adopted and borrowed memory.
    return pbBufferCreateObj();
}

/* Gives a buffer without storage room for bitCount bits in the standard layout. */
void layOutAnew(pbBuffer *b, u64 bitCount)
{
    u64 bspace = standardBspace(bitCount);
    // Checked before the sum is formed, because a wrapped sum would allocate a small block for a
    // large content.
    BUF_CHECK(PB___INT_UNSIGNED_ADD_OK(kFspace + bspace, bitCount),
              "PB___INT_UNSIGNED_ADD_OK( PB_BUFFER_FSPACE + bspace, bitCount )");
    u64 size = bitsToBytesCeil(kFspace + bspace + bitCount);
    PB_ASSERT(PB___INT_UNSIGNED_TO_PB_INT_CONV_OK( size ));
    b->storage = (uint8_t *)pbMemAlloc((PB_INT)size);
    reportSize(b, size);
    b->bitFspace = kFspace;
    // Bits gained by rounding up to whole bytes go to the back slack. For 12 bits the content and
    // the standard 1280 bits need 1292 bits, rounded to 1296, so the back slack becomes 1284.
    b->bitBspace = 8 * size - kFspace - bitCount;
    b->bitLength = bitCount;
}

// Gives an owned buffer in the standard layout whatever the source looked like: borrowed memory is
// copied and its owner is not carried over, and large slack is not repeated. An empty source gives
// a buffer without storage.
pbBuffer *copyOf(pbBuffer *src)
{
    pbBuffer *b = newEmpty();
    if (src->bitLength) {
        layOutAnew(b, src->bitLength);
        // Whole bytes are copied, so the last byte may bring along bits past the length. They
        // count as slack, and readers such as the compare and text functions mask them out.
        memcpy(content(b), content(src), bitsToBytesCeil(src->bitLength));
    }
    return b;
}


// Swaps in the shared empty buffer instead of clearing fields, so it works the same for shared,
// borrowed and private buffers. The caller's pointer may therefore change.
void replaceByEmpty(pbBuffer **buf) { pb::replace(buf, pbBufferCreate()); }

/* Copy on write: borrowed memory is never written, a shared buffer never changes. */
inline void makePrivate(pbBuffer **buf)
{
    // Every routine that writes content bytes has to pass here, or through a rebuild, before it
    // calls content() on the target, as *buf may point to another object and other storage
    // afterwards.
    if (__builtin_expect((*buf)->ref || isShared(*buf), 0)) pb::replace(buf, copyOf(*buf));
}

/* For changes that only move the content's bounds: borrowed memory may stay. */
void unshare(pbBuffer **buf) { pb::makePrivate(buf, copyOf); }

/* Puts a new, fully written buffer in place of the caller's: in the same object when it is private,
   so that the caller's pointer stays valid. */
void takeContents(pbBuffer **buf, pbBuffer *fresh)
{
    // A shared object is still seen by its other holders, so it must keep its content; the
    // caller's pointer moves to the new buffer, which takes over the reference.
    if (isShared(*buf)) {
        pb::replace(buf, fresh);
    } else {
        // After the swap, fresh holds the old storage or the old owner reference, and releasing it
        // disposes of them.
        pb___BufferSwapContents(*buf, fresh);
        pbBufferRelease(fresh);
    }
}

/* Keeps src's bits readable while *buf changes when the two are one buffer. */
struct SelfGuard {
    // Null when source and target are different buffers, in which case the guard does nothing.
    pbBuffer *held;
    // The extra reference makes the buffer count as shared. The copy on write that follows then
    // gives *buf a new object, and src keeps its old bits. The guard therefore has to be built
    // before makePrivate or pb___BufferMakeRoom runs.
    SelfGuard(pbBuffer **buf, pbBuffer *src) : held(*buf == src ? pbBufferRetain(src) : nullptr) {}
    ~SelfGuard()
    {
        if (held) pbBufferRelease(held);
    }
    SelfGuard(const SelfGuard &) = delete;
    SelfGuard &operator=(const SelfGuard &) = delete;
};

/* ---- Sort functions. ---- */

void bufferFree(pbObj *obj)
{
    pbBuffer *b = (pbBuffer *)obj;
    // With an owner set, the storage is borrowed and belongs to that owner, so the reference is
    // dropped and the memory is left alone. Otherwise the block is freed here, including one
    // adopted from a caller.
    if (b->ref) {
        pbObjRelease(b->ref);
    } else if (b->storage) {
        pbMemFree(b->storage);
        reportSize(b, 0);
    }
    b->storage = nullptr;
    b->ref = nullptr;
}

// Orders by content first and by length last, so a buffer that is a prefix of another sorts before
// it. The result is -1, 0 or 1, whatever size memcmp returns.
PB_INT bufferCompare(pbObj *objA, pbObj *objB)
{
    pbBuffer *a = (pbBuffer *)objA, *b = (pbBuffer *)objB;
    u64 common = a->bitLength < b->bitLength ? a->bitLength : b->bitLength;
    if (common) {
        const uint8_t *ca = content(a), *cb = content(b);
        int r = memcmp(ca, cb, common / 8);
        if (r) return r < 0 ? -1 : 1;
        unsigned rest = (unsigned)(common % 8);
        if (rest) {
            // Shifts out the bits behind the common length, which may be slack or later content.
            // With 3 common bits left, both bytes are shifted by 5 and just their top three bits
            // are compared.
            unsigned x = ca[common / 8] >> (8 - rest), y = cb[common / 8] >> (8 - rest);
            if (x != y) return x < y ? -1 : 1;
        }
    }
    return a->bitLength < b->bitLength ? -1 : a->bitLength > b->bitLength ? 1 : 0;
}

/* Two lower-case hexadecimal digits of a byte, as the formatter writes them. */
void appendHex(pbString **dest, unsigned byte)
{
    auto digits = pb::adopt(pbFormatEncodeInt(byte, 16, 2, PB_FORMAT_FLAG_ZEROPAD));
    pbStringAppend(dest, digits.get());
}

// Writes whole bytes as hexadecimal pairs with spaces between them. Left-over bits follow as one
// more byte with a slash and their number, so 11 bits can read as [ab e0/3]; an empty buffer gives
// [].
pbString *bufferToString(pbObj *obj)
{
    pbBuffer *b = (pbBuffer *)obj;
    u64 whole = b->bitLength / 8;
    unsigned rest = (unsigned)(b->bitLength % 8);
    auto text = pb::adopt(pbStringCreateFromCstr("[", 1));
    const uint8_t *c = b->bitLength ? content(b) : nullptr;
    for (u64 i = 0; i < whole; i++) {
        if (i) pbStringAppendChar(text.ptr(), ' ');
        appendHex(text.ptr(), c[i]);
    }
    if (rest) {
        if (whole) pbStringAppendChar(text.ptr(), ' ');
        // Clears the bits past the length so that slack does not show. For 3 left-over bits,
        // 0xFF00 >> 3 is 0x1FE0, which leaves the top three bits of the byte.
        appendHex(text.ptr(), c[whole] & (0xFF00u >> rest));
        pbStringAppendChar(text.ptr(), '/');
        pbStringAppendChar(text.ptr(), '0' + rest);
    }
    pbStringAppendChar(text.ptr(), ']');
    return text.release();
}

/* ---- Sources of the changing operations, shared by both families. ---- */

enum class Op { Write, Insert };

// Both operations copy the same source range; they differ in whether room is made first. The range
// checks and the case of a buffer used as its own source are handled in the two routines called.
void srcInner(pbBuffer **buf, Op op, u64 at, pbBuffer *src, u64 bitOffset, u64 bitCount)
{
    if (op == Op::Insert)
        pb___BufferBitInsertInner(buf, at, src, bitOffset, bitCount);
    else
        pb___BufferBitWriteInner(buf, at, src, bitOffset, bitCount);
}

void srcAll(pbBuffer **buf, Op op, u64 at, pbBuffer *src)
{
    PB_ASSERT(src);
    srcInner(buf, op, at, src, 0, src->bitLength);
}

// The count is checked before the subtraction, which would otherwise wrap to a huge offset.
void srcTrailing(pbBuffer **buf, Op op, u64 at, pbBuffer *src, u64 bitCount)
{
    PB_ASSERT(src);
    PB_ASSERT(bitCount <= src->bitLength);
    srcInner(buf, op, at, src, src->bitLength - bitCount, bitCount);
}

// Uses the source without the given range: what stands before bitOffset and what stands after
// bitOffset + bitCount, joined together.
void srcOuter(pbBuffer **buf, Op op, u64 at, pbBuffer *src, u64 bitOffset, u64 bitCount)
{
    PB_ASSERT(src);
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitOffset, bitCount ));
    PB_ASSERT(bitOffset + bitCount <= src->bitLength);
    // Held over both steps. Once room has been made, *buf no longer is src, so the guard inside
    // pb___BufferBitWriteOuter would come too late to keep the source bits.
    SelfGuard guard(buf, src);
    if (op == Op::Insert) pb___BufferMakeRoom(buf, at, src->bitLength - bitCount);
    pb___BufferBitWriteOuter(buf, at, src, bitOffset, bitCount);
}

// Takes the low bitCount bits of value. The limit of one PB_INT is checked before room is made, so
// a bad count does not leave the buffer already lengthened.
void srcBits(pbBuffer **buf, Op op, u64 at, u64 value, u64 bitCount)
{
    PB_ASSERT(bitCount <= PB_INT_BITS);
    if (op == Op::Insert) pb___BufferMakeRoom(buf, at, bitCount);
    pb___BufferBitWriteBits(buf, at, value, bitCount);
}

void srcByteRun(pbBuffer **buf, Op op, u64 at, uint8_t byte, u64 byteCount)
{
    if (op == Op::Insert) pb___BufferMakeRoom(buf, at, BYTES_TO_BITS(byteCount));
    pb___BufferBitWriteByteRun(buf, at, byte, byteCount);
}

// Handles raw memory that may point into the very buffer being changed, for example an address
// obtained from pbBufferBacking.
void srcBytes(pbBuffer **buf, Op op, u64 at, const void *bytes, u64 byteCount)
{
    PB_ASSERT(bytes || byteCount == 0);
    // Bytes taken from the buffer's own storage would move or vanish while room is made.
    pbBuffer *b = *buf;
    const uint8_t *p = (const uint8_t *)bytes;
    void *copy = nullptr;
    uintptr_t first = (uintptr_t)b->storage, last = first + storageBytes(b);
    // Tests two half-open address ranges for overlap, over the whole storage including slack.
    // Addresses are compared as integers, because the caller's memory is usually an unrelated
    // block.
    if (byteCount && b->storage && (uintptr_t)p < last && first < (uintptr_t)p + byteCount) {
        copy = pbMemDup(bytes, (PB_INT)byteCount);
        bytes = copy;
    }
    if (op == Op::Insert) pb___BufferMakeRoom(buf, at, BYTES_TO_BITS(byteCount));
    pb___BufferBitWriteBytes(buf, at, bytes, byteCount);
    pbMemFree(copy);
}

// Room made by an insertion holds whatever bytes were there, so a run of zeros has to be written
// just as a run of ones does.
void srcFill(pbBuffer **buf, Op op, u64 at, u64 bitCount, bool one)
{
    if (op == Op::Insert) pb___BufferMakeRoom(buf, at, bitCount);
    if (one)
        pb___BufferBitWriteOne(buf, at, bitCount);
    else
        pb___BufferBitWriteZero(buf, at, bitCount);
}

/* Keeps bits bitOffset .. bitOffset + bitCount - 1 in a new buffer laid out anew. */
pbBuffer *extract(pbBuffer *src, u64 bitOffset, u64 bitCount)
{
    // The range check happens in the insert routine. The result starts on a byte boundary even
    // when bitOffset does not, which is why the deleting code uses this for shifts off the byte
    // grid. A count of 0 gives a buffer without storage.
    pbBuffer *result = newEmpty();
    pb___BufferBitInsertInner(&result, 0, src, bitOffset, bitCount);
    return result;
}

// Copies whole bytes to the caller's memory from any bit position. The range is checked before the
// early return, so reading nothing from behind the end is still refused.
void readBytes(pbBuffer *buf, u64 bitIdx, void *bytes, u64 byteCount)
{
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitIdx, BYTES_TO_BITS( byteCount ) ));
    PB_ASSERT(bitIdx + BYTES_TO_BITS( byteCount ) <= buf->bitLength);
    if (!byteCount) return;
    const uint8_t *s = content(buf) + bitIdx / 8;
    uint8_t *out = (uint8_t *)bytes;
    unsigned shift = (unsigned)(bitIdx % 8);
    if (!shift) {
        memcpy(out, s, byteCount);
        return;
    }
    // The byte at s[byteCount] is read in the last round. It lies within the content, since a
    // range that starts inside a byte also ends inside one.
    for (u64 i = 0; i < byteCount; i++) out[i] = (uint8_t)((s[i] << shift) | (s[i + 1] >> (8 - shift)));
}

// Pads the total length to whole bytes; the position only says where the zeros go. A buffer of 13
// bits gets (8 - 5) % 8 = 3 zeros at atBit and becomes 16 bits long, whatever atBit is.
void insertAlignment(pbBuffer **buf, u64 atBit)
{
    PB_ASSERT(atBit <= (*buf)->bitLength);
    unsigned k = (unsigned)((8 - (*buf)->bitLength % 8) % 8);
    // Already on a byte boundary: the buffer is left as it is, without a copy even when it is
    // shared.
    if (!k) return;
    pb___BufferMakeRoom(buf, atBit, k);
    pb___BufferBitWriteZero(buf, atBit, k);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_BUFFER, pbBuffer, pbBuffer, bufferFree, bufferCompare, bufferToString);

extern "C" {

// Has to run before pbBufferCreate, which returns null while there is no empty buffer. Clearing
// and deleting everything depend on it too, as they put that buffer in place of the old one.
void pb___BufferStartup(void) { emptyBuffer = newEmpty(); }

void pb___BufferShutdown(void)
{
    if (emptyBuffer) pbBufferRelease(emptyBuffer);
    emptyBuffer = nullptr;
}

/* ---- Creation. ---- */

pbBuffer *pbBufferCreate(void) { return emptyBuffer ? pbBufferRetain(emptyBuffer) : nullptr; }

// A real copy and not another reference, so the result is private from the start and no longer
// depends on the owner of borrowed memory.
pbBuffer *pbBufferCreateFrom(pbBuffer *src)
{
    PB_ASSERT(src);
    return copyOf(src);
}

// The low bitCount bits of value become the content, highest first: value 5 with a count of 3
// gives the bits 1, 0, 1. A count of 0 gives an empty buffer.
pbBuffer *pbBufferCreateFromBits(PB_INT value, PB_INT bitCount)
{
    CHECK_COUNT(bitCount);
    pbBuffer *result = newEmpty();
    srcBits(&result, Op::Insert, 0, (u64)value, (u64)bitCount);
    return result;
}

// Only the low 8 bits count, so -1 and 255 give the same buffer.
pbBuffer *pbBufferCreateFromByte(PB_INT byte)
{
    pbBuffer *result = newEmpty();
    srcBits(&result, Op::Insert, 0, (u64)byte & 0xFF, 8);
    return result;
}

pbBuffer *pbBufferCreateFromBytesCopy(const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(bytes || !byteCount);
    CHECK_BYTES(byteCount);
    pbBuffer *result = newEmpty();
    srcBytes(&result, Op::Insert, 0, bytes, (u64)byteCount);
    return result;
}

// Takes ownership of the block. It is later resized with pbMemRealloc and released with pbMemFree,
// so it has to come from the same allocator, and the caller must not free it.
pbBuffer *pbBufferCreateFromBytesUse(void *bytes, PB_INT byteCount)
{
    PB_ASSERT(bytes || !byteCount);
    CHECK_BYTES(byteCount);
    PB_ASSERT(PB___INT_UNSIGNED_TO_PB_INT_CONV_OK( BYTES_TO_BITS( byteCount ) ));
    pbBuffer *result = newEmpty();
    if (!byteCount) {
        // Nothing to hold: the block is the buffer's, so it goes now.
        pbMemFree(bytes);
        return result;
    }
    // The block has no slack at either end, so both counts stay 0 and the first append or prepend
    // has to enlarge the storage.
    result->storage = (uint8_t *)bytes;
    result->bitLength = BYTES_TO_BITS(byteCount);
    reportSize(result, (u64)byteCount);
    return result;
}

// Borrows the memory without copying. The bytes must stay in place and unchanged as long as ref
// lives, since the buffer reads them directly until a write gives it storage of its own.
pbBuffer *pbBufferCreateFromBytesUseWithRef(const void *bytes, PB_INT byteCount, pbObj *ref)
{
    PB_ASSERT(bytes || !byteCount);
    PB_ASSERT(ref);
    CHECK_BYTES(byteCount);
    PB_ASSERT(PB___INT_UNSIGNED_TO_PB_INT_CONV_OK( BYTES_TO_BITS( byteCount ) ));
    pbBuffer *result = newEmpty();
    // Without bytes there is nothing to borrow, but the owner is still kept as asked.
    result->storage = byteCount ? (uint8_t *)bytes : nullptr;
    result->bitLength = BYTES_TO_BITS(byteCount);
    // A reference is taken for the buffer itself, so the caller keeps its own. It also marks the
    // storage as borrowed for makePrivate and bufferFree.
    result->ref = pbObjRetain(ref);
    return result;
}

/* ---- Queries. ---- */

PB_INT pbBufferLength(pbBuffer *buf)
{
    PB_ASSERT(buf);
    // Counts complete bytes: a buffer of 13 bits has length 1, and its last 5 bits are reached
    // through the bit functions.
    return (PB_INT)(buf->bitLength / 8);
}

PB_INT pbBufferSpace(pbBuffer *buf)
{
    PB_ASSERT(buf);
    PB_ASSERT(PB___INT_UNSIGNED_TO_PB_INT_CONV_OK( buf->bitLength ));
    // The limit is that the length in bits must still fit a PB_INT, so this is the number of whole
    // bytes that can be added before it would not. It says nothing about memory.
    return (PB_INT)(((u64)PB_INT_MAX - buf->bitLength) / 8);
}

const uint8_t *pbBufferBacking(pbBuffer *buf)
{
    PB_ASSERT(buf);
    // Null for a buffer without storage. The address goes straight into the storage, so any change
    // to the buffer can move it or make it stale.
    return buf->storage ? content(buf) : nullptr;
}

void pbBufferClear(pbBuffer **buf)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    // Drops the storage along with the content; a buffer that is to be filled again starts with a
    // new allocation.
    replaceByEmpty(buf);
}

PB_INT pbBufferBitLength(pbBuffer *buf)
{
    PB_ASSERT(buf);
    PB_ASSERT(PB___INT_UNSIGNED_TO_PB_INT_CONV_OK( buf->bitLength ));
    return (PB_INT)buf->bitLength;
}

PB_INT pbBufferBitSpace(pbBuffer *buf)
{
    PB_ASSERT(buf);
    PB_ASSERT(PB___INT_UNSIGNED_TO_PB_INT_CONV_OK( buf->bitLength ));
    return PB_INT_MAX - (PB_INT)buf->bitLength;
}

const uint8_t *pbBufferBitBacking(pbBuffer *buf) { return pbBufferBacking(buf); }

PB_BOOL pbBufferBitIsAligned(pbBuffer *buf)
{
    PB_ASSERT(buf);
    // Looks at the length, not at where the content starts, which is on a byte boundary in any
    // case.
    return BIT_AT_BOUND(buf->bitLength);
}

/* ---- Reading. ---- */

pbBuffer *pbBufferRead(pbBuffer *buf, PB_INT byteIdx, PB_INT byteCount)
{
    PB_ASSERT(buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteCount);
    return extract(buf, BYTES_TO_BITS(byteIdx), BYTES_TO_BITS(byteCount));
}

// The position is in bytes but the count in bits, at most 64. Shorter fields come back
// zero-extended; a full 64-bit field with its top bit set comes back negative.
PB_INT pbBufferReadBits(pbBuffer *buf, PB_INT byteIdx, PB_INT bitCount)
{
    PB_ASSERT(buf);
    CHECK_BYTES(byteIdx);
    CHECK_COUNT(bitCount);
    return (PB_INT)pb___BufferBitReadBits(buf, BYTES_TO_BITS(byteIdx), (u64)bitCount);
}

// Asks for 8 bits, so a last byte that is only partly filled is out of range here, matching
// pbBufferLength.
PB_INT pbBufferReadByte(pbBuffer *buf, PB_INT byteIdx)
{
    PB_ASSERT(buf);
    CHECK_BYTES(byteIdx);
    return (PB_INT)pb___BufferBitReadBits(buf, BYTES_TO_BITS(byteIdx), 8);
}

void pbBufferReadBytes(pbBuffer *buf, PB_INT byteIdx, void *bytes, PB_INT byteCount)
{
    PB_ASSERT(buf);
    CHECK_BYTES(byteIdx);
    PB_ASSERT(bytes || !byteCount);
    CHECK_BYTES(byteCount);
    readBytes(buf, BYTES_TO_BITS(byteIdx), bytes, (u64)byteCount);
}

// Returns a new buffer and leaves buf untouched. The bits asked for are moved up to start at bit 0
// of the result.
pbBuffer *pbBufferBitRead(pbBuffer *buf, PB_INT bitIdx, PB_INT bitCount)
{
    PB_ASSERT(buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitCount);
    return extract(buf, (u64)bitIdx, (u64)bitCount);
}

PB_INT pbBufferBitReadBits(pbBuffer *buf, PB_INT bitIdx, PB_INT bitCount)
{
    PB_ASSERT(buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitCount);
    return (PB_INT)pb___BufferBitReadBits(buf, (u64)bitIdx, (u64)bitCount);
}

PB_INT pbBufferBitReadByte(pbBuffer *buf, PB_INT bitIdx)
{
    PB_ASSERT(buf);
    CHECK_COUNT(bitIdx);
    return (PB_INT)pb___BufferBitReadBits(buf, (u64)bitIdx, 8);
}

void pbBufferBitReadBytes(pbBuffer *buf, PB_INT bitIdx, void *bytes, PB_INT byteCount)
{
    PB_ASSERT(buf);
    CHECK_COUNT(bitIdx);
    PB_ASSERT(bytes || !byteCount);
    CHECK_BYTES(byteCount);
    readBytes(buf, (u64)bitIdx, bytes, (u64)byteCount);
}

/* ---- Internal routines. ---- */

void pb___BufferSwapContents(pbBuffer *a, pbBuffer *b)
{
    PB_ASSERT(a);
    PB_ASSERT(b);
    // Copies the whole struct, but only the layout fields are taken back out of it. The object
    // header with its retain count has to stay with its own object, as other holders refer to the
    // object and not to the content.
    pbBuffer t = *a;
    a->bitLength = b->bitLength, a->bitFspace = b->bitFspace, a->bitBspace = b->bitBspace;
    a->storage = b->storage, a->ref = b->ref;
    b->bitLength = t.bitLength, b->bitFspace = t.bitFspace, b->bitBspace = t.bitBspace;
    b->storage = t.storage, b->ref = t.ref;
    // The recorded allocation size describes the storage, so it changes sides together with it.
    PB_INT sizeA = pb___ObjDbgAllocationSize(&a->obj), sizeB = pb___ObjDbgAllocationSize(&b->obj);
    pb___ObjDbgSetAllocationSize(&a->obj, sizeB);
    pb___ObjDbgSetAllocationSize(&b->obj, sizeA);
}

// Lengthens the content by bitCount bits at atBit. The new bits are not cleared and hold
// leftovers, so the caller has to write all of them. Depending on position and slack it moves a
// bound, shifts bytes inside the block, enlarges the block or builds a new one.
void pb___BufferMakeRoom(pbBuffer **buf, PB___INT_UNSIGNED atBit, PB___INT_UNSIGNED bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    PB_ASSERT(BIT_AT_BOUND( (*buf)->bitFspace ));
    PB_ASSERT(atBit <= (*buf)->bitLength);
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( (*buf)->bitLength, bitCount ));
    if (!bitCount) return;

    // Appending into the back slack of a private buffer: the usual case, kept short.
    pbBuffer *b = *buf;
    // Off-grid lengths are fine here, because nothing stands behind the insertion point that would
    // have to shift. Borrowed storage is excluded since its slack belongs to someone else, and a
    // shared buffer since its length must not change for others.
    if (atBit == b->bitLength && b->bitBspace >= bitCount && b->storage && !b->ref && !isShared(b) && atBit) {
        b->bitBspace -= bitCount;
        b->bitLength += bitCount;
        return;
    }

    const u64 n = bitCount;
    const u64 length = (*buf)->bitLength;
    const u64 newLength = length + n;
    const u64 bspace = standardBspace(newLength);

    // Rebuilds: a position or count off the byte grid shifts every later bit.
    if ((*buf)->storage && (atBit == 0 ? !BIT_AT_BOUND(n) : atBit < length && !(BIT_AT_BOUND(atBit) && BIT_AT_BOUND(n)))) {
        // The source bits are read from the old storage until both parts are copied, which is why
        // the exchange comes last. Borrowed memory needs no private copy first, as it is only
        // read.
        pbBuffer *fresh = newEmpty();
        layOutAnew(fresh, newLength);
        const uint8_t *old = content(*buf);
        copyBits(content(fresh), 0, old, 0, atBit);
        // The gap from atBit to atBit + n is left unwritten. Inserting 3 bits at bit 4 of a 20-bit
        // buffer copies 4 bits to position 0 and 16 bits to position 7, for a length of 23.
        copyBits(content(fresh), atBit + n, old, atBit, length - atBit);
        takeContents(buf, fresh);
        return;
    }

    // From here on bytes are moved inside the storage, so it must be owned and unshared. The copy
    // comes with standard slack, which is often enough for the steps below.
    makePrivate(buf);
    b = *buf;
    // Without storage the content is empty, so atBit was 0 and the new bits are the whole content.
    if (!b->storage) {
        layOutAnew(b, n);
        return;
    }
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( PB_BUFFER_FSPACE + bspace, newLength ));
    const u64 usedBytes = bitsToBytesCeil(length);
    // References into the object: the branches below adjust the slack counts through them, while
    // the length is set once at the end. content(b) changes its result as soon as front does.
    u64 &front = b->bitFspace;
    u64 &back = b->bitBspace;

    if (atBit == 0) {
        if (front >= n) {
            // The content now starts n bits earlier and no byte moves. This relies on n being a
            // multiple of eight, which the rebuild above has ensured for insertions at the start.
            front -= n;
        } else if (front + back >= n) {
            // Front slack alone is too small, but both together suffice: the content slides back
            // and the front slack is used up. With front 16, length 8, back 40 and n = 24, the
            // byte moves from offset 2 to 3 and 32 bits stay at the back.
            memmove(b->storage + n / 8, b->storage + front / 8, usedBytes);
            back = back + front - n;
            front = 0;
        } else {
            // Neither slack helps, so the block grows to the standard layout. The content is still
            // at its old offset after the resize and is then moved behind the front slack and the
            // gap, in one move that may overlap.
            u64 size = bitsToBytesCeil(kFspace + newLength + bspace);
            resizeStorage(b, size);
            memmove(b->storage + (kFspace + n) / 8, b->storage + front / 8, usedBytes);
            front = kFspace;
            back = 8 * size - kFspace - newLength;
        }
    } else if (atBit == length) {
        if (back >= n) {
            back -= n;
        } else {
            // The content stays where it is and the front slack is kept, so growing for an append
            // needs no move beyond what the reallocation does itself.
            u64 size = bitsToBytesCeil(front + newLength + appendBspace(front + newLength, newLength));
            resizeStorage(b, size);
            back = 8 * size - front - newLength;
        }
    } else {
        const u64 atByte = atBit / 8;
        // Opens the gap by moving just the tail towards the back. Position and count are both on
        // byte boundaries in this branch, though the total length need not be.
        if (back >= n) {
            uint8_t *c = content(b);
            memmove(c + atByte + n / 8, c + atByte, usedBytes - atByte);
            back -= n;
        } else if (front + back >= n) {
            uint8_t *c = content(b);
            // Shares the gap between both ends. With back 10, front 32 and n = 24, the back gives
            // 8 bits and the front 16, leaving 2 and 16. Rounding the back share down keeps both
            // moves in whole bytes.
            u64 toBack = back & ~(u64)7;
            u64 toFront = n - toBack;
            // The head moves towards the front and the tail towards the back, away from each
            // other, so neither move overwrites bytes the other still needs. c is the content's
            // old start in both.
            memmove(c - toFront / 8, c, atByte);
            memmove(c + atByte + toBack / 8, c + atByte, usedBytes - atByte);
            front -= toFront;
            back -= toBack;
        } else {
            u64 size = bitsToBytesCeil(kFspace + newLength + bspace);
            resizeStorage(b, size);
            // First the whole content goes to its new start, then the tail moves on by n. The
            // second move reads from the new position, so the order matters.
            memmove(b->storage + kFspace / 8, b->storage + front / 8, usedBytes);
            memmove(b->storage + (kFspace + atBit + n) / 8, b->storage + (kFspace + atBit) / 8, usedBytes - atByte);
            front = kFspace;
            back = 8 * size - kFspace - newLength;
        }
    }
    // Set last, since the steps above work with the old length.
    b->bitLength = newLength;
}

// Overwrites existing content and does not lengthen it, so the target range has to lie inside the
// buffer. Insertions call this after making room.
void pb___BufferBitWriteInner(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, pbBuffer *src, PB___INT_UNSIGNED bitOffset,
                              PB___INT_UNSIGNED bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    PB_ASSERT(src);
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitOffset, bitCount ));
    PB_ASSERT(bitOffset + bitCount <= src->bitLength);
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitIdx, bitCount ));
    PB_ASSERT(bitIdx + bitCount <= (*buf)->bitLength);
    if (!bitCount) return;
    SelfGuard guard(buf, src);
    // When source and target are one buffer, the guard's reference forces a copy here, so copyBits
    // works on two separate blocks as it requires.
    makePrivate(buf);
    copyBits(content(*buf), bitIdx, content(src), bitOffset, bitCount);
}

// The number of bits written is the source length less bitCount, and it is that number which must
// fit behind bitIdx.
void pb___BufferBitWriteOuter(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, pbBuffer *src, PB___INT_UNSIGNED bitOffset,
                              PB___INT_UNSIGNED bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    PB_ASSERT(src);
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitOffset, bitCount ));
    PB_ASSERT(bitOffset + bitCount <= src->bitLength);
    const u64 outerCount = src->bitLength - bitCount;
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitIdx, outerCount ));
    PB_ASSERT(bitIdx + outerCount <= (*buf)->bitLength);
    if (!outerCount) return;
    SelfGuard guard(buf, src);
    makePrivate(buf);
    const uint8_t *s = content(src);
    copyBits(content(*buf), bitIdx, s, 0, bitOffset);
    // The second part follows directly on the first. For a source of 24 bits with offset 8 and
    // count 8, bits 0 to 7 are written first, then 16 - 8 = 8 bits from bit 16 on.
    copyBits(content(*buf), bitIdx + bitOffset, s, bitOffset + bitCount, outerCount - bitOffset);
}

// Returns early for a count of 0, so that a shared buffer is not copied for nothing and putBits is
// not given an empty field.
void pb___BufferBitWriteBits(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, PB___INT_UNSIGNED value,
                             PB___INT_UNSIGNED bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    PB_ASSERT(bitCount <= PB_INT_BITS);
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitIdx, bitCount ));
    PB_ASSERT(bitIdx + bitCount <= (*buf)->bitLength);
    if (!bitCount) return;
    makePrivate(buf);
    putBits(content(*buf), bitIdx, value, (unsigned)bitCount);
}

// The zero case has to come before content(), because an empty buffer may have no storage to point
// into.
PB___INT_UNSIGNED pb___BufferBitReadBits(pbBuffer *buf, PB___INT_UNSIGNED bitIdx, PB___INT_UNSIGNED bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(bitCount <= PB_INT_BITS);
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitIdx, bitCount ));
    PB_ASSERT(bitIdx + bitCount <= buf->bitLength);
    if (!bitCount) return 0;
    return getBits(content(buf), bitIdx, (unsigned)bitCount);
}

void pb___BufferBitWriteByteRun(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, uint8_t byte, PB___INT_UNSIGNED byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    PB_ASSERT(BYTES_TO_BITS_OK( byteCount ));
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitIdx, BYTES_TO_BITS( byteCount ) ));
    PB_ASSERT(bitIdx + BYTES_TO_BITS( byteCount ) <= (*buf)->bitLength);
    if (!byteCount) return;
    makePrivate(buf);
    uint8_t *c = content(*buf);
    // On a byte boundary the run is a plain memset. Anywhere else, each byte is split over two
    // storage bytes and goes through putBits, which keeps the bits around the run.
    if (BIT_AT_BOUND(bitIdx)) {
        memset(c + bitIdx / 8, byte, byteCount);
        return;
    }
    for (u64 i = byteCount; i-- > 0;) putBits(c, bitIdx + 8 * i, byte, 8);
}

void pb___BufferBitWriteBytes(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, const void *bytes,
                              PB___INT_UNSIGNED byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    PB_ASSERT(bytes || byteCount == 0);
    PB_ASSERT(BYTES_TO_BITS_OK( byteCount ));
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitIdx, BYTES_TO_BITS( byteCount ) ));
    PB_ASSERT(bitIdx + BYTES_TO_BITS( byteCount ) <= (*buf)->bitLength);
    if (!byteCount) return;
    makePrivate(buf);
    uint8_t *c = content(*buf);
    const uint8_t *in = (const uint8_t *)bytes;
    if (BIT_AT_BOUND(bitIdx)) {
        // A memmove, so the source may overlap the target range on this path.
        memmove(c + bitIdx / 8, in, byteCount);
        return;
    }
    for (u64 i = byteCount; i-- > 0;) putBits(c, bitIdx + 8 * i, in[i], 8);
}

void pb___BufferBitWriteZero(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, PB___INT_UNSIGNED bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitIdx, bitCount ));
    PB_ASSERT(bitIdx + bitCount <= (*buf)->bitLength);
    if (!bitCount) return;
    makePrivate(buf);
    fillBits(content(*buf), bitIdx, bitCount, false);
}

void pb___BufferBitWriteOne(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, PB___INT_UNSIGNED bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitIdx, bitCount ));
    PB_ASSERT(bitIdx + bitCount <= (*buf)->bitLength);
    if (!bitCount) return;
    makePrivate(buf);
    fillBits(content(*buf), bitIdx, bitCount, true);
}

// Makes room and then fills it from src. The range is checked against the source length before
// anything changes, while the position is checked by pb___BufferMakeRoom.
void pb___BufferBitInsertInner(pbBuffer **buf, PB___INT_UNSIGNED atBit, pbBuffer *src, PB___INT_UNSIGNED bitOffset,
                               PB___INT_UNSIGNED bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    PB_ASSERT(src);
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitOffset, bitCount ));
    PB_ASSERT(bitOffset + bitCount <= src->bitLength);
    // Taken before room is made: inserting a buffer into itself must read the old bits, which
    // pb___BufferMakeRoom would otherwise have shifted. The second call then sees two different
    // buffers.
    SelfGuard guard(buf, src);
    pb___BufferMakeRoom(buf, atBit, bitCount);
    pb___BufferBitWriteInner(buf, atBit, src, bitOffset, bitCount);
}

// Called after deletions, which turn content into slack and would otherwise keep a large block
// alive for a small remainder.
void pb___BufferCompact(pbBuffer **buf)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    pbBuffer *b = *buf;
    // The layout is changed in place, so the caller must have made the buffer private first; the
    // deleting routines do so through unshare or makePrivate.
    PB_ASSERT(PB___RETAIN_COUNT_VALUE( b->obj.retainCount ) == 1);
    // Borrowed memory cannot be resized or rearranged, so its slack simply stays.
    if (b->ref || !b->storage) return;
    const bool small = b->bitLength <= kSmallLimit;
    // Slack up to twice the standard amount is tolerated, so that alternating small additions and
    // deletions do not resize the block each time. A small buffer keeps a back slack of 2560 bits,
    // while 2568 bits are cut back to 1280.
    if (b->bitFspace <= 2 * kFspace && b->bitBspace <= 2 * (small ? kBspaceSmall : kBspaceLarge)) return;
    // No content means no storage at all, the same state that newEmpty gives.
    if (!b->bitLength) {
        pbMemFree(b->storage);
        reportSize(b, 0);
        b->storage = nullptr;
        b->bitFspace = b->bitBspace = 0;
        return;
    }
    const u64 usedBytes = bitsToBytesCeil(b->bitLength);
    // Moved before the resize, because a shorter block would lose the bytes at its end while the
    // content still stood there.
    memmove(b->storage + kFspace / 8, content(b), usedBytes);
    const u64 size = usedBytes + kFspace / 8 + (small ? kBspaceSmall : kBspaceLarge) / 8;
    resizeStorage(b, size);
    b->bitFspace = kFspace;
    b->bitBspace = 8 * size - kFspace - b->bitLength;
}

// Picks the cheapest way to close the gap: widening the slack at either end, moving the tail by
// whole bytes, or building a new buffer when bits have to shift within their bytes.
void pb___BufferBitDelInner(pbBuffer **buf, PB___INT_UNSIGNED bitOffset, PB___INT_UNSIGNED bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitOffset, bitCount ));
    PB_ASSERT(bitOffset + bitCount <= (*buf)->bitLength);
    const u64 o = bitOffset, n = bitCount, length = (*buf)->bitLength;
    // Comes before any copy on write, so deleting nothing leaves a shared buffer shared.
    if (!n) return;
    if (n == length) {
        replaceByEmpty(buf);
        return;
    }
    if (o == 0 && BIT_AT_BOUND(n)) {
        // The removed bytes become front slack. This needs a whole number of bytes, as content()
        // cannot start inside one, and it works on borrowed memory because nothing is written
        // there.
        unshare(buf);
        (*buf)->bitLength -= n;
        (*buf)->bitFspace += n;
        pb___BufferCompact(buf);
    } else if (o + n == length) {
        // At the end any bit count will do, since the content may stop inside a byte. The removed
        // bits become back slack.
        unshare(buf);
        (*buf)->bitLength -= n;
        (*buf)->bitBspace += n;
        pb___BufferCompact(buf);
    } else if (BIT_AT_BOUND(o) && BIT_AT_BOUND(n)) {
        // Bytes are moved here, so unsharing is not enough and borrowed memory has to be copied
        // first.
        makePrivate(buf);
        pbBuffer *b = *buf;
        uint8_t *c = content(b);
        // Counts the bytes behind the gap, including a partly filled last one. With length 44,
        // offset 8 and count 16, 6 - 3 = 3 bytes move from offset 3 to offset 1.
        memmove(c + o / 8, c + (o + n) / 8, bitsToBytesCeil(length) - (o + n) / 8);
        b->bitLength -= n;
        b->bitBspace += n;
        pb___BufferCompact(buf);
    } else if (o == 0) {
        // The remaining bits all have to shift, so they are copied to a new buffer that starts on
        // a byte boundary. The old one is read in full before it is replaced.
        pb::replace(buf, extract(*buf, n, length - n));
    } else {
        pbBuffer *fresh = extract(*buf, 0, o);
        // Joins the part behind the gap to the part before it. Deleting 3 bits at bit 4 of 20
        // keeps bits 0 to 3 and then appends the 13 bits from bit 7 on, which makes 17.
        pb___BufferBitInsertInner(&fresh, o, *buf, o + n, length - o - n);
        pb::replace(buf, fresh);
    }
}

/* ---- Deleting. ---- */

void pbBufferDelLeading(pbBuffer **buf, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    pb___BufferBitDelInner(buf, 0, BYTES_TO_BITS(byteCount));
}

void pbBufferDelTrailing(pbBuffer **buf, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    // Guards the subtraction in the next statement, which would wrap if more were deleted than
    // there is.
    PB_ASSERT(BYTES_TO_BITS( byteCount ) <= (*buf)->bitLength);
    pb___BufferBitDelInner(buf, (*buf)->bitLength - BYTES_TO_BITS(byteCount), BYTES_TO_BITS(byteCount));
}

void pbBufferDelInner(pbBuffer **buf, PB_INT byteOffset, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteOffset);
    CHECK_BYTES(byteCount);
    pb___BufferBitDelInner(buf, BYTES_TO_BITS(byteOffset), BYTES_TO_BITS(byteCount));
}

/* Keeps bits bitOffset .. bitOffset + bitCount - 1. */
static void delOuter(pbBuffer **buf, u64 bitOffset, u64 bitCount)
{
    PB_ASSERT(PB___INT_UNSIGNED_ADD_OK( bitOffset, bitCount ));
    PB_ASSERT(bitOffset + bitCount <= (*buf)->bitLength);
    const u64 length = (*buf)->bitLength;
    // With the range check above, this means the offset is 0 and nothing is cut off, so no copy is
    // made.
    if (bitCount == length) return;
    if (!bitCount) {
        replaceByEmpty(buf);
        return;
    }
    // A start inside a byte cannot be expressed as front slack, so the kept bits are copied and
    // shifted into a new buffer.
    if (!BIT_AT_BOUND(bitOffset)) {
        pb::replace(buf, extract(*buf, bitOffset, bitCount));
        return;
    }
    unshare(buf);
    pbBuffer *b = *buf;
    // What is cut off becomes slack on its side. Keeping 20 bits from bit 8 of 40 adds 8 bits to
    // the front and 40 - 8 - 20 = 12 to the back.
    b->bitFspace += bitOffset;
    b->bitBspace += length - bitOffset - bitCount;
    b->bitLength = bitCount;
    pb___BufferCompact(buf);
}

void pbBufferDelOuter(pbBuffer **buf, PB_INT byteOffset, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteOffset);
    CHECK_BYTES(byteCount);
    delOuter(buf, BYTES_TO_BITS(byteOffset), BYTES_TO_BITS(byteCount));
}

void pbBufferBitDelLeading(pbBuffer **buf, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    pb___BufferBitDelInner(buf, 0, (u64)bitCount);
}

void pbBufferBitDelTrailing(pbBuffer **buf, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    // Checked here since the offset is computed from the difference, which is unsigned.
    BUF_CHECK((u64)bitCount <= (*buf)->bitLength, "bitCount <= (*buf)->bitLength");
    pb___BufferBitDelInner(buf, (*buf)->bitLength - (u64)bitCount, (u64)bitCount);
}

void pbBufferBitDelInner(pbBuffer **buf, PB_INT bitOffset, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitOffset);
    CHECK_COUNT(bitCount);
    pb___BufferBitDelInner(buf, (u64)bitOffset, (u64)bitCount);
}

void pbBufferBitDelOuter(pbBuffer **buf, PB_INT bitOffset, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitOffset);
    CHECK_COUNT(bitCount);
    delOuter(buf, (u64)bitOffset, (u64)bitCount);
}

/* ---- Alignment. ---- */

void pbBufferInsertAlignment(pbBuffer **buf, PB_INT byteIdx)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    insertAlignment(buf, BYTES_TO_BITS(byteIdx));
}

void pbBufferAppendAlignment(pbBuffer **buf)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    insertAlignment(buf, (*buf)->bitLength);
}

// Puts the zeros in front, so the old last bit ends on a byte boundary. A 13-bit content then
// starts at bit 3, which shifts all of it and goes through a rebuild.
void pbBufferPrependAlignment(pbBuffer **buf)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    insertAlignment(buf, 0);
}

void pbBufferBitInsertAlignment(pbBuffer **buf, PB_INT bitIdx)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    insertAlignment(buf, (u64)bitIdx);
}

// Padding depends on the length in bits alone, so the bit family shares the byte family's
// functions.
void pbBufferBitAppendAlignment(pbBuffer **buf) { pbBufferAppendAlignment(buf); }
void pbBufferBitPrependAlignment(pbBuffer **buf) { pbBufferPrependAlignment(buf); }

/* ---- Changing operations: verb, then source. ---- */

/* The byte family. */

void pbBufferWrite(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    // The source is taken with its full bit length, even when that is not a whole number of bytes.
    // It has to fit inside the present content, as writing does not extend the buffer.
    srcAll(buf, Op::Write, BYTES_TO_BITS(byteIdx), src);
}

void pbBufferWriteLeading(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteCount);
    srcInner(buf, Op::Write, BYTES_TO_BITS(byteIdx), src, 0, BYTES_TO_BITS(byteCount));
}

// Takes the last byteCount bytes counted back from the source's end. If the source has 20 bits,
// its last byte starts at bit 12, not at a byte boundary.
void pbBufferWriteTrailing(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteCount);
    srcTrailing(buf, Op::Write, BYTES_TO_BITS(byteIdx), src, BYTES_TO_BITS(byteCount));
}

void pbBufferWriteInner(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteOffset);
    CHECK_BYTES(byteCount);
    srcInner(buf, Op::Write, BYTES_TO_BITS(byteIdx), src, BYTES_TO_BITS(byteOffset), BYTES_TO_BITS(byteCount));
}

// The offset and count name the part of the source to leave out, so the amount written grows as
// byteCount shrinks.
void pbBufferWriteOuter(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteOffset);
    CHECK_BYTES(byteCount);
    srcOuter(buf, Op::Write, BYTES_TO_BITS(byteIdx), src, BYTES_TO_BITS(byteOffset), BYTES_TO_BITS(byteCount));
}

// Writes a field of up to 64 bits starting at a byte boundary. Only those bits change, so a 3-bit
// field leaves the other 5 bits of its byte alone.
void pbBufferWriteBits(pbBuffer **buf, PB_INT byteIdx, PB_INT value, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_COUNT(bitCount);
    srcBits(buf, Op::Write, BYTES_TO_BITS(byteIdx), (PB___INT_UNSIGNED)value, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferWriteByte(pbBuffer **buf, PB_INT byteIdx, PB_INT byte)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    srcBits(buf, Op::Write, BYTES_TO_BITS(byteIdx), (PB___INT_UNSIGNED)byte & 0xFF, 8);
}

// The cast keeps the low 8 bits of the value, the same as the mask in the single-byte functions.
void pbBufferWriteByteRun(pbBuffer **buf, PB_INT byteIdx, PB_INT byte, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteCount);
    srcByteRun(buf, Op::Write, BYTES_TO_BITS(byteIdx), (uint8_t)byte, (PB___INT_UNSIGNED)byteCount);
}

void pbBufferWriteBytes(pbBuffer **buf, PB_INT byteIdx, const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteCount);
    srcBytes(buf, Op::Write, BYTES_TO_BITS(byteIdx), bytes, (PB___INT_UNSIGNED)byteCount);
}

// The count is in bytes here, while pbBufferBitWriteZero takes bits; both meet in srcFill, which
// works in bits.
void pbBufferWriteZero(pbBuffer **buf, PB_INT byteIdx, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteCount);
    srcFill(buf, Op::Write, BYTES_TO_BITS(byteIdx), BYTES_TO_BITS(byteCount), false);
}

void pbBufferWriteOne(pbBuffer **buf, PB_INT byteIdx, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteCount);
    srcFill(buf, Op::Write, BYTES_TO_BITS(byteIdx), BYTES_TO_BITS(byteCount), true);
}

void pbBufferInsert(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    srcAll(buf, Op::Insert, BYTES_TO_BITS(byteIdx), src);
}

void pbBufferInsertLeading(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteCount);
    srcInner(buf, Op::Insert, BYTES_TO_BITS(byteIdx), src, 0, BYTES_TO_BITS(byteCount));
}

void pbBufferInsertTrailing(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteCount);
    srcTrailing(buf, Op::Insert, BYTES_TO_BITS(byteIdx), src, BYTES_TO_BITS(byteCount));
}

void pbBufferInsertInner(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteOffset);
    CHECK_BYTES(byteCount);
    srcInner(buf, Op::Insert, BYTES_TO_BITS(byteIdx), src, BYTES_TO_BITS(byteOffset), BYTES_TO_BITS(byteCount));
}

// The gap opened is as long as the source without the left-out range, so the buffer grows by that
// amount and not by byteCount.
void pbBufferInsertOuter(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteOffset);
    CHECK_BYTES(byteCount);
    srcOuter(buf, Op::Insert, BYTES_TO_BITS(byteIdx), src, BYTES_TO_BITS(byteOffset), BYTES_TO_BITS(byteCount));
}

// Unless bitCount is a multiple of eight, the bytes behind the insertion point end up off the byte
// grid, and byte positions no longer match the values that stood there.
void pbBufferInsertBits(pbBuffer **buf, PB_INT byteIdx, PB_INT value, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_COUNT(bitCount);
    srcBits(buf, Op::Insert, BYTES_TO_BITS(byteIdx), (PB___INT_UNSIGNED)value, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferInsertByte(pbBuffer **buf, PB_INT byteIdx, PB_INT byte)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    srcBits(buf, Op::Insert, BYTES_TO_BITS(byteIdx), (PB___INT_UNSIGNED)byte & 0xFF, 8);
}

void pbBufferInsertByteRun(pbBuffer **buf, PB_INT byteIdx, PB_INT byte, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteCount);
    srcByteRun(buf, Op::Insert, BYTES_TO_BITS(byteIdx), (uint8_t)byte, (PB___INT_UNSIGNED)byteCount);
}

void pbBufferInsertBytes(pbBuffer **buf, PB_INT byteIdx, const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteCount);
    srcBytes(buf, Op::Insert, BYTES_TO_BITS(byteIdx), bytes, (PB___INT_UNSIGNED)byteCount);
}

void pbBufferInsertZero(pbBuffer **buf, PB_INT byteIdx, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteCount);
    srcFill(buf, Op::Insert, BYTES_TO_BITS(byteIdx), BYTES_TO_BITS(byteCount), false);
}

void pbBufferInsertOne(pbBuffer **buf, PB_INT byteIdx, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteIdx);
    CHECK_BYTES(byteCount);
    srcFill(buf, Op::Insert, BYTES_TO_BITS(byteIdx), BYTES_TO_BITS(byteCount), true);
}

// The position is the exact bit length. Appending to a buffer of 13 bits starts at bit 13 without
// padding; pbBufferAppendAlignment has to be called first if the new part should start on a byte.
void pbBufferAppend(pbBuffer **buf, pbBuffer *src)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    // The length is read before the call changes *buf, and appending a buffer to itself doubles it
    // thanks to the guard in pb___BufferBitInsertInner.
    srcAll(buf, Op::Insert, (*buf)->bitLength, src);
}

void pbBufferAppendLeading(pbBuffer **buf, pbBuffer *src, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcInner(buf, Op::Insert, (*buf)->bitLength, src, 0, BYTES_TO_BITS(byteCount));
}

void pbBufferAppendTrailing(pbBuffer **buf, pbBuffer *src, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcTrailing(buf, Op::Insert, (*buf)->bitLength, src, BYTES_TO_BITS(byteCount));
}

void pbBufferAppendInner(pbBuffer **buf, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteOffset);
    CHECK_BYTES(byteCount);
    srcInner(buf, Op::Insert, (*buf)->bitLength, src, BYTES_TO_BITS(byteOffset), BYTES_TO_BITS(byteCount));
}

void pbBufferAppendOuter(pbBuffer **buf, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteOffset);
    CHECK_BYTES(byteCount);
    srcOuter(buf, Op::Insert, (*buf)->bitLength, src, BYTES_TO_BITS(byteOffset), BYTES_TO_BITS(byteCount));
}

void pbBufferAppendBits(pbBuffer **buf, PB_INT value, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    srcBits(buf, Op::Insert, (*buf)->bitLength, (PB___INT_UNSIGNED)value, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferAppendByte(pbBuffer **buf, PB_INT byte)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    srcBits(buf, Op::Insert, (*buf)->bitLength, (PB___INT_UNSIGNED)byte & 0xFF, 8);
}

void pbBufferAppendByteRun(pbBuffer **buf, PB_INT byte, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcByteRun(buf, Op::Insert, (*buf)->bitLength, (uint8_t)byte, (PB___INT_UNSIGNED)byteCount);
}

// The bytes may come from the buffer's own storage; srcBytes copies them aside before an enlarged
// block can move.
void pbBufferAppendBytes(pbBuffer **buf, const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcBytes(buf, Op::Insert, (*buf)->bitLength, bytes, (PB___INT_UNSIGNED)byteCount);
}

void pbBufferAppendZero(pbBuffer **buf, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcFill(buf, Op::Insert, (*buf)->bitLength, BYTES_TO_BITS(byteCount), false);
}

void pbBufferAppendOne(pbBuffer **buf, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcFill(buf, Op::Insert, (*buf)->bitLength, BYTES_TO_BITS(byteCount), true);
}

// Uses the front slack when the source is a whole number of bytes. With a length off the byte
// grid, the whole existing content has to be copied and shifted.
void pbBufferPrepend(pbBuffer **buf, pbBuffer *src)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    srcAll(buf, Op::Insert, 0, src);
}

void pbBufferPrependLeading(pbBuffer **buf, pbBuffer *src, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcInner(buf, Op::Insert, 0, src, 0, BYTES_TO_BITS(byteCount));
}

void pbBufferPrependTrailing(pbBuffer **buf, pbBuffer *src, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcTrailing(buf, Op::Insert, 0, src, BYTES_TO_BITS(byteCount));
}

void pbBufferPrependInner(pbBuffer **buf, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteOffset);
    CHECK_BYTES(byteCount);
    srcInner(buf, Op::Insert, 0, src, BYTES_TO_BITS(byteOffset), BYTES_TO_BITS(byteCount));
}

void pbBufferPrependOuter(pbBuffer **buf, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteOffset);
    CHECK_BYTES(byteCount);
    srcOuter(buf, Op::Insert, 0, src, BYTES_TO_BITS(byteOffset), BYTES_TO_BITS(byteCount));
}

// A count that is not a multiple of eight rebuilds a non-empty buffer on every call, so assembling
// long content this way costs a full copy each time; appending does not.
void pbBufferPrependBits(pbBuffer **buf, PB_INT value, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    srcBits(buf, Op::Insert, 0, (PB___INT_UNSIGNED)value, (PB___INT_UNSIGNED)bitCount);
}

// Eight bits fit the byte grid, so repeated calls eat into the front slack and touch the existing
// content only when it runs out.
void pbBufferPrependByte(pbBuffer **buf, PB_INT byte)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    srcBits(buf, Op::Insert, 0, (PB___INT_UNSIGNED)byte & 0xFF, 8);
}

void pbBufferPrependByteRun(pbBuffer **buf, PB_INT byte, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcByteRun(buf, Op::Insert, 0, (uint8_t)byte, (PB___INT_UNSIGNED)byteCount);
}

void pbBufferPrependBytes(pbBuffer **buf, const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcBytes(buf, Op::Insert, 0, bytes, (PB___INT_UNSIGNED)byteCount);
}

void pbBufferPrependZero(pbBuffer **buf, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcFill(buf, Op::Insert, 0, BYTES_TO_BITS(byteCount), false);
}

void pbBufferPrependOne(pbBuffer **buf, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcFill(buf, Op::Insert, 0, BYTES_TO_BITS(byteCount), true);
}

/* The bit family. */

void pbBufferBitWrite(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    srcAll(buf, Op::Write, (PB___INT_UNSIGNED)bitIdx, src);
}

// Unlike the byte family, positions and counts are passed on unscaled, so CHECK_COUNT suffices and
// there is no multiplication that could wrap.
void pbBufferBitWriteLeading(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitCount);
    srcInner(buf, Op::Write, (PB___INT_UNSIGNED)bitIdx, src, 0, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitWriteTrailing(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitCount);
    srcTrailing(buf, Op::Write, (PB___INT_UNSIGNED)bitIdx, src, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitWriteInner(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitOffset);
    CHECK_COUNT(bitCount);
    srcInner(buf, Op::Write, (PB___INT_UNSIGNED)bitIdx, src, (PB___INT_UNSIGNED)bitOffset, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitWriteOuter(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitOffset);
    CHECK_COUNT(bitCount);
    srcOuter(buf, Op::Write, (PB___INT_UNSIGNED)bitIdx, src, (PB___INT_UNSIGNED)bitOffset, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitWriteBits(pbBuffer **buf, PB_INT bitIdx, PB_INT value, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitCount);
    srcBits(buf, Op::Write, (PB___INT_UNSIGNED)bitIdx, (PB___INT_UNSIGNED)value, (PB___INT_UNSIGNED)bitCount);
}

// The byte may straddle two storage bytes; putBits then splits it and leaves the bits on both
// sides as they were.
void pbBufferBitWriteByte(pbBuffer **buf, PB_INT bitIdx, PB_INT byte)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    srcBits(buf, Op::Write, (PB___INT_UNSIGNED)bitIdx, (PB___INT_UNSIGNED)byte & 0xFF, 8);
}

// Mixed units: the position is in bits, but the run is counted in bytes, hence the two different
// checks.
void pbBufferBitWriteByteRun(pbBuffer **buf, PB_INT bitIdx, PB_INT byte, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_BYTES(byteCount);
    srcByteRun(buf, Op::Write, (PB___INT_UNSIGNED)bitIdx, (uint8_t)byte, (PB___INT_UNSIGNED)byteCount);
}

void pbBufferBitWriteBytes(pbBuffer **buf, PB_INT bitIdx, const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_BYTES(byteCount);
    srcBytes(buf, Op::Write, (PB___INT_UNSIGNED)bitIdx, bytes, (PB___INT_UNSIGNED)byteCount);
}

void pbBufferBitWriteZero(pbBuffer **buf, PB_INT bitIdx, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitCount);
    srcFill(buf, Op::Write, (PB___INT_UNSIGNED)bitIdx, (PB___INT_UNSIGNED)bitCount, false);
}

void pbBufferBitWriteOne(pbBuffer **buf, PB_INT bitIdx, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitCount);
    srcFill(buf, Op::Write, (PB___INT_UNSIGNED)bitIdx, (PB___INT_UNSIGNED)bitCount, true);
}

void pbBufferBitInsert(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    srcAll(buf, Op::Insert, (PB___INT_UNSIGNED)bitIdx, src);
}

void pbBufferBitInsertLeading(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitCount);
    srcInner(buf, Op::Insert, (PB___INT_UNSIGNED)bitIdx, src, 0, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitInsertTrailing(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitCount);
    srcTrailing(buf, Op::Insert, (PB___INT_UNSIGNED)bitIdx, src, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitInsertInner(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitOffset);
    CHECK_COUNT(bitCount);
    srcInner(buf, Op::Insert, (PB___INT_UNSIGNED)bitIdx, src, (PB___INT_UNSIGNED)bitOffset, (PB___INT_UNSIGNED)bitCount);
}

// Offset and count refer to the source, bitIdx to the target. Giving a count of 0 leaves nothing
// out and inserts the whole source.
void pbBufferBitInsertOuter(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitOffset);
    CHECK_COUNT(bitCount);
    srcOuter(buf, Op::Insert, (PB___INT_UNSIGNED)bitIdx, src, (PB___INT_UNSIGNED)bitOffset, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitInsertBits(pbBuffer **buf, PB_INT bitIdx, PB_INT value, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitCount);
    srcBits(buf, Op::Insert, (PB___INT_UNSIGNED)bitIdx, (PB___INT_UNSIGNED)value, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitInsertByte(pbBuffer **buf, PB_INT bitIdx, PB_INT byte)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    srcBits(buf, Op::Insert, (PB___INT_UNSIGNED)bitIdx, (PB___INT_UNSIGNED)byte & 0xFF, 8);
}

void pbBufferBitInsertByteRun(pbBuffer **buf, PB_INT bitIdx, PB_INT byte, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_BYTES(byteCount);
    srcByteRun(buf, Op::Insert, (PB___INT_UNSIGNED)bitIdx, (uint8_t)byte, (PB___INT_UNSIGNED)byteCount);
}

void pbBufferBitInsertBytes(pbBuffer **buf, PB_INT bitIdx, const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_BYTES(byteCount);
    srcBytes(buf, Op::Insert, (PB___INT_UNSIGNED)bitIdx, bytes, (PB___INT_UNSIGNED)byteCount);
}

void pbBufferBitInsertZero(pbBuffer **buf, PB_INT bitIdx, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitCount);
    srcFill(buf, Op::Insert, (PB___INT_UNSIGNED)bitIdx, (PB___INT_UNSIGNED)bitCount, false);
}

// Inside the content this is cheap only when both position and count are multiples of eight;
// otherwise everything behind the position is shifted into a new block.
void pbBufferBitInsertOne(pbBuffer **buf, PB_INT bitIdx, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitIdx);
    CHECK_COUNT(bitCount);
    srcFill(buf, Op::Insert, (PB___INT_UNSIGNED)bitIdx, (PB___INT_UNSIGNED)bitCount, true);
}

void pbBufferBitAppend(pbBuffer **buf, pbBuffer *src)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    srcAll(buf, Op::Insert, (*buf)->bitLength, src);
}

void pbBufferBitAppendLeading(pbBuffer **buf, pbBuffer *src, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    srcInner(buf, Op::Insert, (*buf)->bitLength, src, 0, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitAppendTrailing(pbBuffer **buf, pbBuffer *src, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    srcTrailing(buf, Op::Insert, (*buf)->bitLength, src, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitAppendInner(pbBuffer **buf, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitOffset);
    CHECK_COUNT(bitCount);
    srcInner(buf, Op::Insert, (*buf)->bitLength, src, (PB___INT_UNSIGNED)bitOffset, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitAppendOuter(pbBuffer **buf, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitOffset);
    CHECK_COUNT(bitCount);
    srcOuter(buf, Op::Insert, (*buf)->bitLength, src, (PB___INT_UNSIGNED)bitOffset, (PB___INT_UNSIGNED)bitCount);
}

// Appending suits building a bit stream: an off-grid count still lands in the back slack, so
// values 1 and 2 with counts 1 and 2 simply give the bits 1, 1, 0.
void pbBufferBitAppendBits(pbBuffer **buf, PB_INT value, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    srcBits(buf, Op::Insert, (*buf)->bitLength, (PB___INT_UNSIGNED)value, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitAppendByte(pbBuffer **buf, PB_INT byte)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    srcBits(buf, Op::Insert, (*buf)->bitLength, (PB___INT_UNSIGNED)byte & 0xFF, 8);
}

void pbBufferBitAppendByteRun(pbBuffer **buf, PB_INT byte, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcByteRun(buf, Op::Insert, (*buf)->bitLength, (uint8_t)byte, (PB___INT_UNSIGNED)byteCount);
}

void pbBufferBitAppendBytes(pbBuffer **buf, const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcBytes(buf, Op::Insert, (*buf)->bitLength, bytes, (PB___INT_UNSIGNED)byteCount);
}

// Counts bits, so appending 8 here equals appending 1 with pbBufferAppendZero.
void pbBufferBitAppendZero(pbBuffer **buf, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    srcFill(buf, Op::Insert, (*buf)->bitLength, (PB___INT_UNSIGNED)bitCount, false);
}

void pbBufferBitAppendOne(pbBuffer **buf, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    srcFill(buf, Op::Insert, (*buf)->bitLength, (PB___INT_UNSIGNED)bitCount, true);
}

void pbBufferBitPrepend(pbBuffer **buf, pbBuffer *src)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    srcAll(buf, Op::Insert, 0, src);
}

void pbBufferBitPrependLeading(pbBuffer **buf, pbBuffer *src, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    srcInner(buf, Op::Insert, 0, src, 0, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitPrependTrailing(pbBuffer **buf, pbBuffer *src, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    srcTrailing(buf, Op::Insert, 0, src, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitPrependInner(pbBuffer **buf, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitOffset);
    CHECK_COUNT(bitCount);
    srcInner(buf, Op::Insert, 0, src, (PB___INT_UNSIGNED)bitOffset, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitPrependOuter(pbBuffer **buf, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitOffset);
    CHECK_COUNT(bitCount);
    srcOuter(buf, Op::Insert, 0, src, (PB___INT_UNSIGNED)bitOffset, (PB___INT_UNSIGNED)bitCount);
}

// The highest of the bitCount bits becomes bit 0 of the buffer. Fields prepended one after another
// therefore stand in reverse order of the calls.
void pbBufferBitPrependBits(pbBuffer **buf, PB_INT value, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    srcBits(buf, Op::Insert, 0, (PB___INT_UNSIGNED)value, (PB___INT_UNSIGNED)bitCount);
}

void pbBufferBitPrependByte(pbBuffer **buf, PB_INT byte)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    srcBits(buf, Op::Insert, 0, (PB___INT_UNSIGNED)byte & 0xFF, 8);
}

void pbBufferBitPrependByteRun(pbBuffer **buf, PB_INT byte, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcByteRun(buf, Op::Insert, 0, (uint8_t)byte, (PB___INT_UNSIGNED)byteCount);
}

// The bytes keep their order in front of the old content, and a count of 0 changes nothing.
void pbBufferBitPrependBytes(pbBuffer **buf, const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_BYTES(byteCount);
    srcBytes(buf, Op::Insert, 0, bytes, (PB___INT_UNSIGNED)byteCount);
}

void pbBufferBitPrependZero(pbBuffer **buf, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    srcFill(buf, Op::Insert, 0, (PB___INT_UNSIGNED)bitCount, false);
}

// The ones are written after the old content has been moved out of the way, so only the new
// leading bits are set.
void pbBufferBitPrependOne(pbBuffer **buf, PB_INT bitCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    CHECK_COUNT(bitCount);
    srcFill(buf, Op::Insert, 0, (PB___INT_UNSIGNED)bitCount, true);
}

}  // extern "C"
