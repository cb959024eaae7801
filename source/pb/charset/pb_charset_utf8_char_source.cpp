/* UTF-8 character sources: the system's byte-wise decoder (pb/sys/pb_utf8_decoder.h) over a cache
   of 1024 bytes, with a fast path for runs of ASCII. Invalid input fails the read, is dropped or
   becomes one U+FFFD per invalid stretch, as the flags say. */
#include "pb/charset/pb_charset_utf8_char_source_private.h"
#include "pb/io/pb_char_source_private.h"

#include <algorithm>

#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"
#include "pb/sys/pb_utf8_decoder.h"

namespace {

struct Utf8SourceClosure {
    pbObj obj;
    pbByteSource *byteSource;
    pbCharsetFlags flags;
    PB_BOOL charSeen;
    pb::utf8::Decoder decoder;
    uint8_t cache[1024];
    PB_INT cacheLen;
    PB_INT cachePos;
};

void utf8SourceFree(pbObj *obj)
{
    auto *c = (Utf8SourceClosure *)obj;
    if (c->byteSource) pbByteSourceRelease(c->byteSource);
    c->byteSource = nullptr;
}

}  // namespace

PB_SORT_DEFINE(pb, PB___CHARSET_UTF8_CHAR_SOURCE_CLOSURE, .free = utf8SourceFree);
PB_OBJ_CREATE_DEFINE(utf8SourceCreateObj, Utf8SourceClosure, pb___sort_PB___CHARSET_UTF8_CHAR_SOURCE_CLOSURE);

namespace {

/* What an invalid stretch does: false to fail the read; otherwise, unless ignoring, a U+FFFD is
   stored. */
bool utf8Invalid(Utf8SourceClosure *c, PB_CHAR *chars, PB_INT *stored)
{
    if (c->flags & PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER) return false;
    if (!(c->flags & PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS)) {
        chars[(*stored)++] = 0xFFFD;
        c->charSeen = true;
    }
    return true;
}

PB_BOOL utf8SourceRead(pbObj *closure, PB_CHAR *chars, PB_INT maxCharCount, PB_INT *charsRead)
{
    using Decoder = pb::utf8::Decoder;
    auto *c = (Utf8SourceClosure *)closure;
    PB_INT stored = 0;
    bool ok = true;
    while (ok && stored < maxCharCount) {
        if (c->cachePos == c->cacheLen) {
            c->cacheLen = pbByteSourceReadBytes(c->byteSource, c->cache, sizeof c->cache);
            c->cachePos = 0;
            if (c->cacheLen == 0) {
                if (pbByteSourceError(c->byteSource)) ok = false;
                else if (c->decoder.finish()) ok = utf8Invalid(c, chars, &stored);  // cut at the end of the data
                break;
            }
        }
        const uint8_t b = c->cache[c->cachePos];
        if (b < 0x80 && c->decoder.ready()) {
            // A run of ASCII as far as the cache and the room go.
            c->decoder.restart();
            const PB_INT end = c->cachePos + std::min(maxCharCount - stored, c->cacheLen - c->cachePos);
            PB_INT pos = c->cachePos;
            while (pos < end && c->cache[pos] < 0x80) chars[stored++] = c->cache[pos++];
            c->cachePos = pos;
            c->charSeen = true;
            continue;
        }
        const Decoder::Step step = c->decoder.feed(b);
        if (step != Decoder::kInvalidAgain) c->cachePos++;
        if (step == Decoder::kChar) {
            const PB_CHAR value = c->decoder.value;
            const bool mark = value == 0xFEFF && !c->charSeen && !(c->flags & PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK);
            c->charSeen = true;
            if (!mark) chars[stored++] = value;
        } else if (step != Decoder::kMore) {
            ok = utf8Invalid(c, chars, &stored);
        }
    }
    *charsRead = stored;
    return ok;
}

}  // namespace

extern "C" {

pbCharSource *pb___CharsetUtf8CharSourceCreate(pbByteSource *src, pbCharsetFlags flags)
{
    PB_ASSERT(src);
    auto *c = utf8SourceCreateObj();
    c->byteSource = pbByteSourceRetain(src);
    c->flags = pbCharsetFlagsNormalize(flags);
    c->charSeen = false;
    c->decoder = pb::utf8::Decoder{};
    c->cacheLen = 0;
    c->cachePos = 0;
    pb::Ref<pbObj> owner = pb::adopt(&c->obj);
    return pb___CharSourceCreate(utf8SourceRead, owner.get());
}

}  // extern "C"
