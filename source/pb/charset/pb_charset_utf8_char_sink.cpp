/* UTF-8 character sinks: code points are encoded into a cache of 1024 bytes that is written to
   the byte sink whenever the next sequence would not fit. */
#include "pb/charset/pb_charset_utf8_char_sink_private.h"
#include "pb/io/pb_char_sink_private.h"

#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"

namespace {

// Encodes code points as UTF-8 and gathers the bytes for a byte sink. The create function retains
// the sink, may place a byte order mark in the cache and passes the write and flush functions on
// with the closure. A write puts ASCII straight into the cache and builds other sequences in a
// small array first, so that their length is known before room is made. The cache may stay full
// after a write; the next stored character or the flush empties it.
struct Utf8SinkClosure {
    pbObj obj;
    pbByteSink *byteSink;
    pbCharsetFlags flags;
    uint8_t cache[1024];
    PB_INT cacheLen;
};

void utf8SinkFree(pbObj *obj)
{
    auto *c = (Utf8SinkClosure *)obj;
    if (c->byteSink) pbByteSinkRelease(c->byteSink);
    c->byteSink = nullptr;
}

}  // namespace

PB_SORT_DEFINE(pb, PB___CHARSET_UTF8_CHAR_SINK_CLOSURE, .free = utf8SinkFree);
PB_OBJ_CREATE_DEFINE(utf8SinkCreateObj, Utf8SinkClosure, pb___sort_PB___CHARSET_UTF8_CHAR_SINK_CLOSURE);

namespace {

bool utf8WriteCache(Utf8SinkClosure *c)
{
    const PB_INT n = c->cacheLen;
    // The length is cleared whatever the outcome, so bytes of a failed write are not offered
    // again.
    c->cacheLen = 0;
    return n == 0 || pbByteSinkWriteBytes(c->byteSink, c->cache, n);
}

PB_BOOL utf8SinkWrite(pbObj *closure, const PB_CHAR *chars, PB_INT charCount)
{
    auto *c = (Utf8SinkClosure *)closure;
    PB_ASSERT(charCount > 0);
    PB_ASSERT(chars);
    for (PB_INT i = 0; i < charCount; i++) {
        PB_CHAR ch = chars[i];
        // With a full cache an ASCII character takes the long way below, which writes the cache
        // out first.
        if (ch < 0x80 && c->cacheLen < (PB_INT)sizeof c->cache) {
            c->cache[c->cacheLen++] = (uint8_t)ch;
            continue;
        }
        // Tested before any bytes are built, so a skipped character leaves the cache as it was.
        if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
            if (c->flags & PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER) return false;
            if (c->flags & PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS) continue;
            // The replacement runs through the three-byte branch and becomes EF BF BD.
            ch = 0xFFFD;
        }
        uint8_t bytes[4];
        int n;
        if (ch < 0x80) {
            bytes[0] = (uint8_t)ch;
            n = 1;
        } else if (ch < 0x800) {
            // U+00E9 gives C3 A9: the bits above the lowest six go into the lead byte, the lowest
            // six into the second.
            bytes[0] = (uint8_t)(0xC0 | (ch >> 6));
            bytes[1] = (uint8_t)(0x80 | (ch & 0x3F));
            n = 2;
        } else if (ch < 0x10000) {
            // U+20AC gives E2 82 AC, from the parts 2, 0x02 and 0x2C.
            bytes[0] = (uint8_t)(0xE0 | (ch >> 12));
            bytes[1] = (uint8_t)(0x80 | ((ch >> 6) & 0x3F));
            bytes[2] = (uint8_t)(0x80 | (ch & 0x3F));
            n = 3;
        } else {
            // U+1F600 gives F0 9F 98 80. The limit of U+10FFFF keeps the lead byte at F4 or below.
            bytes[0] = (uint8_t)(0xF0 | (ch >> 18));
            bytes[1] = (uint8_t)(0x80 | ((ch >> 12) & 0x3F));
            bytes[2] = (uint8_t)(0x80 | ((ch >> 6) & 0x3F));
            bytes[3] = (uint8_t)(0x80 | (ch & 0x3F));
            n = 4;
        }
        // With 1022 bytes held, a three-byte sequence would end at 1025, so the cache goes out
        // first and no sequence is split between two writes.
        if (c->cacheLen + n > (PB_INT)sizeof c->cache && !utf8WriteCache(c)) return false;
        for (int k = 0; k < n; k++) c->cache[c->cacheLen++] = bytes[k];
    }
    return true;
}

PB_BOOL utf8SinkFlush(pbObj *closure) { return utf8WriteCache((Utf8SinkClosure *)closure); }

}  // namespace

extern "C" {

pbCharSink *pb___CharsetUtf8CharSinkCreate(pbByteSink *byteSink, pbCharsetFlags flags)
{
    PB_ASSERT(byteSink);
    auto *c = utf8SinkCreateObj();
    c->byteSink = pbByteSinkRetain(byteSink);
    c->flags = pbCharsetFlagsNormalize(flags);
    c->cacheLen = 0;
    // Stored directly, as the cache is still empty. It reaches the byte sink with the first cache
    // write or flush.
    if (c->flags & PB_CHARSET_FLAG_INSERT_BYTE_ORDER_MARK) {
        c->cache[0] = 0xEF;
        c->cache[1] = 0xBB;
        c->cache[2] = 0xBF;
        c->cacheLen = 3;
    }
    pb::Ref<pbObj> owner = pb::adopt(&c->obj);
    return pb___CharSinkCreate(utf8SinkWrite, utf8SinkFlush, owner.get());
}

}  // extern "C"
