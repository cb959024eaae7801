/* UTF-16 character sinks: code points become one unit or a surrogate pair in a cache of 1024
   bytes, which is written to the byte sink once it holds 1020 bytes or more. */
#include "pb/charset/pb_charset_utf16_char_sink_private.h"
#include "pb/io/pb_char_sink_private.h"

#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"

namespace {

// Encodes code points as UTF-16 and collects the bytes before they go to a byte sink. The three
// public create functions differ just in the byte order they pass to utf16SinkCreate, which sets
// up the closure and hands its write and flush functions to the general character sink. Writes
// append units to the cache and empty it near its end; what remains reaches the byte sink through
// the flush. The cache length stays even, since bytes enter in pairs.
struct Utf16SinkClosure {
    pbObj obj;
    pbByteSink *byteSink;
    pbCharsetFlags flags;
    PB_BOOL littleEndian;
    uint8_t cache[1024];
    PB_INT cacheLen;
};

void utf16SinkFree(pbObj *obj)
{
    auto *c = (Utf16SinkClosure *)obj;
    if (c->byteSink) pbByteSinkRelease(c->byteSink);
    c->byteSink = nullptr;
}

}  // namespace

PB_SORT_DEFINE(pb, PB___CHARSET_UTF16_CHAR_SINK_CLOSURE, .free = utf16SinkFree);
PB_OBJ_CREATE_DEFINE(utf16SinkCreateObj, Utf16SinkClosure, pb___sort_PB___CHARSET_UTF16_CHAR_SINK_CLOSURE);

namespace {

// Does not check for room: callers rely on the cache being emptied at 1020 bytes.
void utf16PutUnit(Utf16SinkClosure *c, unsigned unit)
{
    const uint8_t high = (uint8_t)(unit >> 8), low = (uint8_t)unit;
    c->cache[c->cacheLen++] = c->littleEndian ? low : high;
    c->cache[c->cacheLen++] = c->littleEndian ? high : low;
}

bool utf16WriteCache(Utf16SinkClosure *c)
{
    const PB_INT n = c->cacheLen;
    // Reset before the write, so the bytes are given up even if it fails and a later flush does
    // not send them again.
    c->cacheLen = 0;
    return n == 0 || pbByteSinkWriteBytes(c->byteSink, c->cache, n);
}

PB_BOOL utf16SinkWrite(pbObj *closure, const PB_CHAR *chars, PB_INT charCount)
{
    auto *c = (Utf16SinkClosure *)closure;
    PB_ASSERT(charCount > 0);
    PB_ASSERT(chars);
    for (PB_INT i = 0; i < charCount; i++) {
        PB_CHAR ch = chars[i];
        if (ch > 0x10FFFF) {
            // Characters before the bad one stay encoded in the cache or are already written; a
            // failed write takes nothing back.
            if (c->flags & PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER) return false;
            if (c->flags & PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS) continue;
            ch = 0xFFFD;
        }
        // Surrogate values are below 0x10000 too and go out unchanged as single units.
        if (ch < 0x10000) {
            utf16PutUnit(c, ch);
        } else {
            // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower
            // ten, 0x200, give DE00. The low half needs no subtraction because 0x10000 has its
            // lower ten bits clear.
            utf16PutUnit(c, 0xD800 + ((ch - 0x10000) >> 10));
            utf16PutUnit(c, 0xDC00 + (ch & 0x3FF));
        }
        // At most 1018 bytes are held when a character starts, so even a pair ends at 1022, inside
        // the cache.
        if (c->cacheLen >= 1020 && !utf16WriteCache(c)) return false;
    }
    return true;
}

PB_BOOL utf16SinkFlush(pbObj *closure) { return utf16WriteCache((Utf16SinkClosure *)closure); }

pbCharSink *utf16SinkCreate(pbByteSink *byteSink, pbCharsetFlags flags, bool littleEndian)
{
    PB_ASSERT(byteSink);
    auto *c = utf16SinkCreateObj();
    c->byteSink = pbByteSinkRetain(byteSink);
    c->flags = pbCharsetFlagsNormalize(flags);
    c->littleEndian = littleEndian;
    c->cacheLen = 0;
    // Needs byte order and cache length set first. The mark waits in the cache, so a flush without
    // any characters still writes it.
    if (c->flags & PB_CHARSET_FLAG_INSERT_BYTE_ORDER_MARK) utf16PutUnit(c, 0xFEFF);
    pb::Ref<pbObj> owner = pb::adopt(&c->obj);
    return pb___CharSinkCreate(utf16SinkWrite, utf16SinkFlush, owner.get());
}

}  // namespace

extern "C" {

pbCharSink *pb___CharsetUtf16CharSinkCreate(pbByteSink *byteSink, pbCharsetFlags flags)
{
    return utf16SinkCreate(byteSink, flags, true);
}

pbCharSink *pb___CharsetUtf16BECharSinkCreate(pbByteSink *byteSink, pbCharsetFlags flags)
{
    return utf16SinkCreate(byteSink, flags, false);
}

pbCharSink *pb___CharsetUtf16LECharSinkCreate(pbByteSink *byteSink, pbCharsetFlags flags)
{
    return utf16SinkCreate(byteSink, flags, true);
}

}  // extern "C"
