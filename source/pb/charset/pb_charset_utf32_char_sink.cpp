/* UTF-32 character sinks: each code point becomes four bytes in a cache of 1024 bytes, which is
   written to the byte sink each time it is full. */
#include "pb/charset/pb_charset_utf32_char_sink_private.h"
#include "pb/io/pb_char_sink_private.h"

#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"

namespace {

// Encodes code points as UTF-32 in either byte order, buffering them on the way to a byte sink.
// The create functions choose the order and share utf32SinkCreate, which retains the byte sink and
// passes the write and flush functions on with the closure. Since the cache size is a multiple of
// four and bytes enter four at a time, it fills exactly after 256 units. A partly filled cache
// stays in the closure between writes until the flush.
struct Utf32SinkClosure {
    pbObj obj;
    pbByteSink *byteSink;
    pbCharsetFlags flags;
    PB_BOOL littleEndian;
    uint8_t cache[1024];
    PB_INT cacheLen;
};

void utf32SinkFree(pbObj *obj)
{
    auto *c = (Utf32SinkClosure *)obj;
    if (c->byteSink) pbByteSinkRelease(c->byteSink);
    // Cleared so that no released pointer stays behind in the closure.
    c->byteSink = nullptr;
}

}  // namespace

PB_SORT_DEFINE(pb, PB___CHARSET_UTF32_CHAR_SINK_CLOSURE, .free = utf32SinkFree);
PB_OBJ_CREATE_DEFINE(utf32SinkCreateObj, Utf32SinkClosure, pb___sort_PB___CHARSET_UTF32_CHAR_SINK_CLOSURE);

namespace {

void utf32PutUnit(Utf32SinkClosure *csc, PB_CHAR unit)
{
    // Holds because the write function empties a full cache before it takes the next character.
    PB_ASSERT(csc->cacheLen + 4 <= (PB_INT)sizeof csc->cache);
    for (int k = 0; k < 4; k++) {
        // U+1F600 becomes 00 F6 01 00 in little-endian order, with shifts 0, 8, 16, 24, and 00 01
        // F6 00 in big-endian order, with the shifts reversed.
        const int shift = csc->littleEndian ? 8 * k : 8 * (3 - k);
        csc->cache[csc->cacheLen++] = (uint8_t)(unit >> shift);
    }
}

bool utf32WriteCache(Utf32SinkClosure *c)
{
    const PB_INT n = c->cacheLen;
    c->cacheLen = 0;
    // An empty cache counts as success without a call to the byte sink.
    return n == 0 || pbByteSinkWriteBytes(c->byteSink, c->cache, n);
}

PB_BOOL utf32SinkWrite(pbObj *closure, const PB_CHAR *chars, PB_INT charCount)
{
    auto *c = (Utf32SinkClosure *)closure;
    PB_ASSERT(charCount > 0);
    PB_ASSERT(chars);
    for (PB_INT i = 0; i < charCount; i++) {
        PB_CHAR ch = chars[i];
        // Surrogate values pass this test and are written as they are.
        if (ch > 0x10FFFF) {
            if (c->flags & PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER) return false;
            if (c->flags & PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS) continue;
            ch = 0xFFFD;
        }
        utf32PutUnit(c, ch);
        // Testing for equality is enough: the length moves in steps of four and 1024 is one of
        // them.
        if (c->cacheLen == (PB_INT)sizeof c->cache && !utf32WriteCache(c)) return false;
    }
    return true;
}

PB_BOOL utf32SinkFlush(pbObj *closure) { return utf32WriteCache((Utf32SinkClosure *)closure); }

pbCharSink *utf32SinkCreate(pbByteSink *byteSink, pbCharsetFlags flags, bool littleEndian)
{
    PB_ASSERT(byteSink);
    auto *c = utf32SinkCreateObj();
    c->byteSink = pbByteSinkRetain(byteSink);
    c->flags = pbCharsetFlagsNormalize(flags);
    c->littleEndian = littleEndian;
    c->cacheLen = 0;
    // Put through the same unit writer as the characters, so the mark takes the chosen byte order:
    // FF FE 00 00 or 00 00 FE FF.
    if (c->flags & PB_CHARSET_FLAG_INSERT_BYTE_ORDER_MARK) utf32PutUnit(c, 0xFEFF);
    pb::Ref<pbObj> owner = pb::adopt(&c->obj);
    return pb___CharSinkCreate(utf32SinkWrite, utf32SinkFlush, owner.get());
}

}  // namespace

extern "C" {

pbCharSink *pb___CharsetUtf32CharSinkCreate(pbByteSink *byteSink, pbCharsetFlags flags)
{
    return utf32SinkCreate(byteSink, flags, true);
}

pbCharSink *pb___CharsetUtf32BECharSinkCreate(pbByteSink *byteSink, pbCharsetFlags flags)
{
    // The mark, if asked for, is still written here; a fixed byte order does not suppress it.
    return utf32SinkCreate(byteSink, flags, false);
}

pbCharSink *pb___CharsetUtf32LECharSinkCreate(pbByteSink *byteSink, pbCharsetFlags flags)
{
    return utf32SinkCreate(byteSink, flags, true);
}

}  // extern "C"
