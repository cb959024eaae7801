/* UTF-8 character sources: a byte-wise decoder over a cache of 1024 bytes, with a fast path for
   runs of ASCII. Invalid input fails the read, is dropped or becomes one U+FFFD per utf8Invalid
   stretch, as the flags say. */
#include "pb/charset/pb_charset_utf8_char_source.h"

#include <algorithm>

#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"

namespace {

enum State : PB_INT { kBetween = 0, kInside = 1, kSkipping = 2 };

struct Utf8SourceClosure {
    pbObj obj;
    pbByteSource *byteSource;
    pbCharsetFlags flags;
    PB_INT state;
    PB_BOOL charSeen;
    PB_CHAR value;    /* bits gathered inside a sequence */
    int need;         /* continuation bytes still missing */
    uint8_t lo, hi;   /* range of the next continuation byte */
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

PB_SORT_DEFINE(pb, PB___CHARSET_UTF8_CHAR_SOURCE_CLOSURE, utf8SourceFree, nullptr, nullptr)
PB_OBJ_CREATE_DEFINE(utf8SourceCreateObj, Utf8SourceClosure, pb___sort_PB___CHARSET_UTF8_CHAR_SOURCE_CLOSURE)

namespace {

/* What an utf8Invalid stretch does: false to fail the read; otherwise the state skips what follows
   and, unless ignoring, a U+FFFD is stored. */
bool utf8Invalid(Utf8SourceClosure *c, PB_CHAR *chars, PB_INT *stored)
{
    if (c->flags & PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER) return false;
    c->state = kSkipping;
    if (!(c->flags & PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS)) {
        chars[(*stored)++] = 0xFFFD;
        c->charSeen = true;
    }
    return true;
}

/* Starts a sequence at a lead byte; false when the byte cannot lead one. */
bool utf8Start(Utf8SourceClosure *c, uint8_t b)
{
    c->lo = 0x80;
    c->hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        c->need = 1;
        c->value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        c->need = 2;
        c->value = b & 0x0F;
        if (b == 0xE0) c->lo = 0xA0;  // overlong below U+0800
        if (b == 0xED) c->hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        c->need = 3;
        c->value = b & 0x07;
        if (b == 0xF0) c->lo = 0x90;  // overlong below U+10000
        if (b == 0xF4) c->hi = 0x8F;  // above U+10FFFF
    } else {
        return false;
    }
    c->state = kInside;
    return true;
}

PB_BOOL utf8SourceRead(pbObj *closure, PB_CHAR *chars, PB_INT maxCharCount, PB_INT *charsRead)
{
    auto *c = (Utf8SourceClosure *)closure;
    PB_INT stored = 0;
    bool ok = true;
    while (ok && stored < maxCharCount) {
        if (c->cachePos == c->cacheLen) {
            c->cacheLen = pbByteSourceReadBytes(c->byteSource, c->cache, sizeof c->cache);
            c->cachePos = 0;
            if (c->cacheLen == 0) {
                if (pbByteSourceError(c->byteSource)) {
                    ok = false;
                } else if (c->state == kInside) {
                    // An unfinished sequence at the end of the data.
                    ok = utf8Invalid(c, chars, &stored);
                    c->state = kBetween;
                }
                break;
            }
        }
        const uint8_t b = c->cache[c->cachePos];
        if (c->state == kSkipping) {
            if ((b & 0xC0) == 0x80) {
                c->cachePos++;
                continue;
            }
            c->state = kBetween;
        }
        if (c->state == kBetween) {
            if (b < 0x80) {
                // A run of ASCII as far as the cache and the room go.
                const PB_INT end = c->cachePos + std::min(maxCharCount - stored, c->cacheLen - c->cachePos);
                PB_INT pos = c->cachePos;
                while (pos < end && c->cache[pos] < 0x80) chars[stored++] = c->cache[pos++];
                c->cachePos = pos;
                c->charSeen = true;
                continue;
            }
            c->cachePos++;
            if (!utf8Start(c, b)) ok = utf8Invalid(c, chars, &stored);
            continue;
        }
        // Inside a sequence: a byte out of range breaks it and is decoded again.
        if (b < c->lo || b > c->hi) {
            ok = utf8Invalid(c, chars, &stored);
            continue;
        }
        c->cachePos++;
        c->value = (c->value << 6) | (b & 0x3F);
        c->lo = 0x80;
        c->hi = 0xBF;
        if (--c->need > 0) continue;
        c->state = kBetween;
        const bool mark = c->value == 0xFEFF && !c->charSeen && !(c->flags & PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK);
        c->charSeen = true;
        if (!mark) chars[stored++] = c->value;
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
    c->state = kBetween;
    c->charSeen = false;
    c->value = 0;
    c->need = 0;
    c->lo = 0x80;
    c->hi = 0xBF;
    c->cacheLen = 0;
    c->cachePos = 0;
    pb::Ref<pbObj> owner = pb::adopt(&c->obj);
    return pb___CharSourceCreate(utf8SourceRead, owner.get());
}

}  // extern "C"
