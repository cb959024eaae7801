/* Map character sinks: every character maps to a byte as it stands, and only a sequence (a starter
   and the marks after it) that does not map so is composed to normal form C and mapped again. A
   code page that holds a text decomposed, or holds a character that normal form C replaces, thus
   gets its own bytes back. The bytes go to a cache of 1024 that is written when full. */
#include "pb/charset/pb_charset_map_char_sink_private.h"
#include "pb/io/pb_char_sink_private.h"

#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"
#include "pb/unicode/pb_unicode_normalizer.h"
#include "pb/unicode/pb_unicode_normalizer_private.h"

namespace {

/* The longest sequence held: a starter and 31 marks. A longer run of marks goes on as a sequence of
   its own, so what one sequence holds stays small (as in Unicode's stream-safe text). */
constexpr PB_INT kSequenceMax = 32;

struct MapSinkClosure {
    pbObj obj;
    pbByteSink *byteSink;
    pbCharsetFlags flags;
    pbCharsetMapCharToByteFunc map;
    pbUnicodeNormalizer *normalizer;  // made when a sequence first needs composing
    uint8_t replacement;
    uint8_t cache[1024];
    PB_INT cacheLen;
    PB_CHAR held[kSequenceMax];  // the last sequence, which marks in the next write may continue
    PB_INT heldLen;
};

void closureFree(pbObj *obj)
{
    auto *c = (MapSinkClosure *)obj;
    if (c->byteSink) pbByteSinkRelease(c->byteSink);
    if (c->normalizer) pbUnicodeNormalizerRelease(c->normalizer);
    c->byteSink = nullptr;
    c->normalizer = nullptr;
}

}  // namespace

PB_SORT_DEFINE(pb, PB___CHARSET_MAP_CHAR_SINK_CLOSURE, .free = closureFree);
PB_OBJ_CREATE_DEFINE(closureCreateObj, MapSinkClosure, pb___sort_PB___CHARSET_MAP_CHAR_SINK_CLOSURE);

namespace {

inline bool startsSequence(PB_CHAR ch)
{
    return ch < PB___UNICODE_SPLITS_BELOW || pb___UnicodeNormalizerSplitsBefore(ch);
}

/* Appends a byte; a full cache is written to the byte sink. */
inline bool append(MapSinkClosure *c, uint8_t byte)
{
    c->cache[c->cacheLen++] = byte;
    if (c->cacheLen < (PB_INT)sizeof c->cache) return true;
    c->cacheLen = 0;
    return pbByteSinkWriteBytes(c->byteSink, c->cache, sizeof c->cache);
}

/* Maps composed characters. One without a byte fails with ABORT (the rest is dropped), is skipped
   with IGNORE, and becomes the replacement byte otherwise. */
bool mapComposed(MapSinkClosure *c, const PB_CHAR *chars, PB_INT count)
{
    for (PB_INT i = 0; i < count; i++) {
        uint8_t byte;
        if (!c->map(chars[i], &byte)) {
            if (c->flags & PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER) return false;
            if (c->flags & PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS) continue;
            byte = c->replacement;
        }
        if (!append(c, byte)) return false;
    }
    return true;
}

/* One sequence: its bytes as it stands when every character has one, else the bytes of its normal
   form C. What the normaliser drops as content it cannot hold (a lone surrogate, a value above
   U+10FFFF) never reaches the map and is not treated as invalid. */
bool writeSequence(MapSinkClosure *c, const PB_CHAR *chars, PB_INT count)
{
    uint8_t bytes[kSequenceMax];
    PB_INT mapped = 0;
    while (mapped < count && c->map(chars[mapped], &bytes[mapped])) mapped++;
    if (mapped == count) {
        for (PB_INT i = 0; i < count; i++)
            if (!append(c, bytes[i])) return false;
        return true;
    }
    if (!c->normalizer) c->normalizer = pbUnicodeNormalizerCreate(PB_UNICODE_NORMAL_FORM_C);
    pbUnicodeNormalizerWriteChars(c->normalizer, chars, count);
    pbUnicodeNormalizerFlush(c->normalizer);
    PB_CHAR composed[kSequenceMax];
    for (PB_INT n; (n = pbUnicodeNormalizerReadChars(c->normalizer, composed, kSequenceMax)) > 0;) {
        if (!mapComposed(c, composed, n)) {
            pbUnicodeNormalizerClear(c->normalizer);
            return false;
        }
    }
    return true;
}

bool writeHeld(MapSinkClosure *c)
{
    const PB_INT n = c->heldLen;
    c->heldLen = 0;
    uint8_t byte;
    if (n == 1 && c->map(c->held[0], &byte)) return append(c, byte);
    return n == 0 || writeSequence(c, c->held, n);
}

/* A sequence ends where the next one starts, so the last one is held until more text or the flush
   shows its end. */
PB_BOOL mapSinkWrite(pbObj *closure, const PB_CHAR *chars, PB_INT charCount)
{
    auto *c = (MapSinkClosure *)closure;
    PB_ASSERT(charCount > 0);
    for (PB_INT i = 0; i < charCount; i++) {
        const PB_CHAR ch = chars[i];
        if ((c->heldLen == kSequenceMax || startsSequence(ch)) && !writeHeld(c)) return false;
        c->held[c->heldLen++] = ch;
    }
    return true;
}

PB_BOOL mapSinkFlush(pbObj *closure)
{
    auto *c = (MapSinkClosure *)closure;
    if (!writeHeld(c)) return false;
    if (c->cacheLen == 0) return true;
    const PB_INT n = c->cacheLen;
    c->cacheLen = 0;
    return pbByteSinkWriteBytes(c->byteSink, c->cache, n);
}

}  // namespace

extern "C" {

pbCharSink *pb___CharsetMapCharSinkCreate(pbByteSink *byteSink, pbCharsetFlags flags, pbCharsetMapCharToByteFunc map)
{
    PB_ASSERT(byteSink);
    PB_ASSERT(map);
    auto *c = closureCreateObj();
    c->byteSink = pbByteSinkRetain(byteSink);
    c->flags = pbCharsetFlagsNormalize(flags);
    c->map = map;
    c->cacheLen = 0;
    c->heldLen = 0;
    uint8_t byte = 0;
    if (!map(0xFFFD, &byte) && !map('?', &byte)) byte = 0;
    c->replacement = byte;
    pb::Ref<pbObj> owner = pb::adopt(&c->obj);
    return pb___CharSinkCreate(mapSinkWrite, mapSinkFlush, owner.get());
}

}  // extern "C"
