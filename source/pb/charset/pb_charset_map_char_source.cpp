/* Map character sources: bytes come through a cache of 1024, each one maps to one character. */
#include "pb/charset/pb_charset_map_char_source_private.h"
#include "pb/io/pb_char_source_private.h"

#include <algorithm>

#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"

namespace {

// Decodes a byte stream into characters with a map function given at creation. The create function
// retains the byte source, starts with an empty cache and hands the closure with mapSourceRead to
// the general character source. Each read drains the cache, refills it when it runs dry and goes
// on until the caller's array is full, the data end or an invalid byte fails it. The cache
// position lives in the closure, so bytes left over from one read serve the next.
struct MapSourceClosure {
    // Must stay the first member: free and read cast the pbObj pointer straight to the closure
    // type.
    pbObj obj;
    pbByteSource *byteSource;
    pbCharsetFlags flags;
    pbCharsetMapByteToCharFunc map;
    uint8_t cache[1024];
    PB_INT cacheLen;
    PB_INT cachePos;
};

void mapSourceFree(pbObj *obj)
{
    auto *c = (MapSourceClosure *)obj;
    if (c->byteSource) pbByteSourceRelease(c->byteSource);
    c->byteSource = nullptr;
}

}  // namespace

PB_SORT_DEFINE(pb, PB___CHARSET_MAP_CHAR_SOURCE_CLOSURE, .free = mapSourceFree);
PB_OBJ_CREATE_DEFINE(mapSourceCreateObj, MapSourceClosure, pb___sort_PB___CHARSET_MAP_CHAR_SOURCE_CLOSURE);

namespace {

PB_BOOL mapSourceRead(pbObj *closure, PB_CHAR *chars, PB_INT maxCharCount, PB_INT *charsRead)
{
    auto *c = (MapSourceClosure *)closure;
    PB_INT stored = 0;
    while (stored < maxCharCount) {
        if (c->cachePos == c->cacheLen) {
            c->cacheLen = pbByteSourceReadBytes(c->byteSource, c->cache, sizeof c->cache);
            c->cachePos = 0;
            // Zero bytes mean the end of the data or a failure, and the source's error state tells
            // which. Characters stored so far are reported in both cases.
            if (c->cacheLen == 0) {
                *charsRead = stored;
                return !pbByteSourceError(c->byteSource);
            }
        }
        // The inner loop runs over the cached bytes without further checks of the cache.
        const PB_INT end = c->cachePos + std::min(maxCharCount - stored, c->cacheLen - c->cachePos);
        // With room for 10 characters and 4 cached bytes, end lies 4 bytes ahead. Dropped bytes
        // take no room, so the outer loop may come round again.
        while (c->cachePos < end) {
            const uint8_t byte = c->cache[c->cachePos++];
            if (c->map(byte, &chars[stored])) {
                stored++;
            } else if (c->flags & PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER) {
                *charsRead = stored;
                // The bad byte is already consumed, so a further read would start behind it.
                return false;
            } else if (!(c->flags & PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS)) {
                chars[stored++] = 0xFFFD;
            }
        }
    }
    *charsRead = stored;
    return true;
}

}  // namespace

extern "C" {

pbCharSource *pb___CharsetMapCharSourceCreate(pbByteSource *byteSource, pbCharsetFlags flags,
                                              pbCharsetMapByteToCharFunc map)
{
    PB_ASSERT(byteSource);
    PB_ASSERT(map);
    auto *c = mapSourceCreateObj();
    c->byteSource = pbByteSourceRetain(byteSource);
    c->flags = pbCharsetFlagsNormalize(flags);
    c->map = map;
    c->cacheLen = 0;
    c->cachePos = 0;
    pb::Ref<pbObj> owner = pb::adopt(&c->obj);
    return pb___CharSourceCreate(mapSourceRead, owner.get());
}

}  // extern "C"
