/* UTF-16 character sources: two-byte units from a cache of 1024 bytes. A surrogate pair becomes
   one code point, also when its halves arrive in two reads; an unpaired surrogate unit is invalid
   under the abort flag and otherwise stored as its own value. A trailing odd byte is invalid. */
#include "pb/charset/pb_charset_utf16_char_source_private.h"
#include "pb/io/pb_char_source_private.h"

#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"

namespace {

struct Utf16SourceClosure {
    pbObj obj;
    pbByteSource *byteSource;
    pbCharsetFlags flags;
    PB_BOOL littleEndian;
    PB_BOOL byteOrderKnown;
    PB_CHAR pendingHigh; /* a high surrogate waiting for its partner, or 0 */
    uint8_t cache[1024];
    PB_INT cacheLen;
    PB_INT cachePos;
};

void utf16SourceFree(pbObj *obj)
{
    auto *c = (Utf16SourceClosure *)obj;
    if (c->byteSource) pbByteSourceRelease(c->byteSource);
    c->byteSource = nullptr;
}

}  // namespace

PB_SORT_DEFINE(pb, PB___CHARSET_UTF16_CHAR_SOURCE_CLOSURE, .free = utf16SourceFree);
PB_OBJ_CREATE_DEFINE(utf16SourceCreateObj, Utf16SourceClosure, pb___sort_PB___CHARSET_UTF16_CHAR_SOURCE_CLOSURE);

namespace {

/* Moves a partial unit to the front and reads behind it; returns how many bytes came. */
PB_INT utf16Refill(Utf16SourceClosure *c)
{
    const PB_INT keep = c->cacheLen - c->cachePos;
    for (PB_INT k = 0; k < keep; k++) c->cache[k] = c->cache[c->cachePos + k];
    const PB_INT got = pbByteSourceReadBytes(c->byteSource, c->cache + keep, (PB_INT)sizeof c->cache - keep);
    c->cacheLen = keep + got;
    c->cachePos = 0;
    return got;
}

/* A surrogate unit without its partner: invalid under the abort flag (false), else kept as its
   own value. */
bool unpaired(Utf16SourceClosure *c, PB_CHAR unit, PB_CHAR *chars, PB_INT *stored)
{
    if (c->flags & PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER) return false;
    chars[(*stored)++] = unit;
    return true;
}

PB_BOOL utf16SourceRead(pbObj *closure, PB_CHAR *chars, PB_INT maxCharCount, PB_INT *charsRead)
{
    auto *c = (Utf16SourceClosure *)closure;
    PB_INT stored = 0;
    bool ok = true;
    while (stored < maxCharCount) {
        if (c->cacheLen - c->cachePos < 2) {
            if (utf16Refill(c) > 0) continue;
            if (pbByteSourceError(c->byteSource)) {
                ok = false;
                break;
            }
            if (c->pendingHigh) {
                if (!unpaired(c, c->pendingHigh, chars, &stored)) {
                    ok = false;
                    break;
                }
                c->pendingHigh = 0;
                continue;
            }
            if (c->cacheLen - c->cachePos == 1) {
                // An odd byte at the end of the data.
                c->cachePos = c->cacheLen;
                if (c->flags & PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER) {
                    ok = false;
                    break;
                }
                if (!(c->flags & PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS)) chars[stored++] = 0xFFFD;
            }
            break;
        }
        const uint8_t b0 = c->cache[c->cachePos], b1 = c->cache[c->cachePos + 1];
        if (!c->byteOrderKnown) {
            c->byteOrderKnown = true;
            if (!(c->flags & PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK)) {
                PB_ASSERT(c->cachePos == 0);
                if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) {
                    c->littleEndian = b0 == 0xFF;
                    c->cachePos += 2;
                    continue;
                }
            }
        }
        const PB_CHAR unit = c->littleEndian ? (PB_CHAR)(b0 | (b1 << 8)) : (PB_CHAR)((b0 << 8) | b1);
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (c->pendingHigh) {
            if (low) {
                chars[stored++] = 0x10000 + ((c->pendingHigh - 0xD800) << 10) + (unit - 0xDC00);
                c->cachePos += 2;
            } else if (!unpaired(c, c->pendingHigh, chars, &stored)) {
                ok = false;  // the unit after it stays unread
                break;
            }  // else the unit is looked at again
            c->pendingHigh = 0;
            continue;
        }
        if (low && !unpaired(c, unit, chars, &stored)) {
            ok = false;
            break;
        }
        c->cachePos += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF)
            c->pendingHigh = unit;
        else if (!low)
            chars[stored++] = unit;
    }
    *charsRead = stored;
    return ok;
}

pbCharSource *utf16SourceCreate(pbByteSource *byteSource, pbCharsetFlags flags, bool littleEndian)
{
    PB_ASSERT(byteSource);
    auto *c = utf16SourceCreateObj();
    c->byteSource = pbByteSourceRetain(byteSource);
    c->flags = flags;
    c->littleEndian = littleEndian;
    c->byteOrderKnown = false;
    c->pendingHigh = 0;
    c->cacheLen = 0;
    c->cachePos = 0;
    pb::Ref<pbObj> owner = pb::adopt(&c->obj);
    return pb___CharSourceCreate(utf16SourceRead, owner.get());
}

}  // namespace

extern "C" {

pbCharSource *pb___CharsetUtf16CharSourceCreate(pbByteSource *byteSource, pbCharsetFlags flags)
{
    return utf16SourceCreate(byteSource, pbCharsetFlagsNormalize(flags), true);
}

pbCharSource *pb___CharsetUtf16BECharSourceCreate(pbByteSource *byteSource, pbCharsetFlags flags)
{
    return utf16SourceCreate(byteSource, pbCharsetFlagsNormalize(flags) | PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK, false);
}

pbCharSource *pb___CharsetUtf16LECharSourceCreate(pbByteSource *byteSource, pbCharsetFlags flags)
{
    return utf16SourceCreate(byteSource, pbCharsetFlagsNormalize(flags) | PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK, true);
}

}  // extern "C"
