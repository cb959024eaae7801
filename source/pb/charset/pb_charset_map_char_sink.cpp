/* Map character sinks: code points go through a normal form C normaliser, then each ready one
   maps to a byte in a cache of 1024 that is written when full. */
#include "pb/charset/pb_charset_map_char_sink.h"

#include <algorithm>

#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"
#include "pb/unicode/pb_unicode_normalizer.h"

namespace {

struct MapSinkClosure {
    pbObj obj;
    pbByteSink *byteSink;
    pbCharsetFlags flags;
    pbCharsetMapCharToByteFunc map;
    pbUnicodeNormalizer *normalizer;
    uint8_t replacement;
    uint8_t cache[1024];
    PB_INT cacheLen;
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

PB_SORT_DEFINE(pb, PB___CHARSET_MAP_CHAR_SINK_CLOSURE, .free = closureFree)
PB_OBJ_CREATE_DEFINE(closureCreateObj, MapSinkClosure, pb___sort_PB___CHARSET_MAP_CHAR_SINK_CLOSURE)

namespace {

/* Maps every code point the normaliser has ready. A character without a byte fails the push
   with ABORT (the rest of what was ready is dropped), is skipped with IGNORE, and becomes the
   replacement byte otherwise. */
bool push(MapSinkClosure *c)
{
    PB_CHAR ready[1024];
    bool ok = true;
    for (;;) {
        const PB_INT n = pbUnicodeNormalizerReadChars(c->normalizer, ready, 1024);
        if (n == 0) return ok;
        if (!ok) continue;  // drain what an aborted push leaves
        for (PB_INT i = 0; i < n; i++) {
            uint8_t byte;
            if (!c->map(ready[i], &byte)) {
                if (c->flags & PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER) {
                    ok = false;
                    break;
                }
                if (c->flags & PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS) continue;
                byte = c->replacement;
            }
            c->cache[c->cacheLen++] = byte;
            if (c->cacheLen == (PB_INT)sizeof c->cache) {
                c->cacheLen = 0;
                if (!pbByteSinkWriteBytes(c->byteSink, c->cache, sizeof c->cache)) {
                    ok = false;
                    break;
                }
            }
        }
    }
}

PB_BOOL mapSinkWrite(pbObj *closure, const PB_CHAR *chars, PB_INT charCount)
{
    auto *c = (MapSinkClosure *)closure;
    PB_ASSERT(charCount > 0);
    // Written in slices, so that what the normaliser holds stays small.
    for (PB_INT done = 0; done < charCount;) {
        const PB_INT n = std::min<PB_INT>(charCount - done, 1024);
        pbUnicodeNormalizerWriteChars(c->normalizer, chars + done, n);
        done += n;
        if (!push(c)) return false;
    }
    return true;
}

PB_BOOL mapSinkFlush(pbObj *closure)
{
    auto *c = (MapSinkClosure *)closure;
    pbUnicodeNormalizerFlush(c->normalizer);
    if (!push(c)) return false;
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
    c->normalizer = pbUnicodeNormalizerCreate(PB_UNICODE_NORMAL_FORM_C);
    c->cacheLen = 0;
    uint8_t byte = 0;
    if (!map(0xFFFD, &byte) && !map('?', &byte)) byte = 0;
    c->replacement = byte;
    pb::Ref<pbObj> owner = pb::adopt(&c->obj);
    return pb___CharSinkCreate(mapSinkWrite, mapSinkFlush, owner.get());
}

}  // extern "C"
