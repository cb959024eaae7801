/* UTF-32 character sources: four-byte units from a cache of 1024 bytes. Units above U+10FFFF are
   invalid; surrogate values are invalid under the abort flag and pass otherwise; one to three
   bytes left at the end are invalid. */
#include "pb/charset/pb_charset_utf32_char_source_private.h"
#include "pb/io/pb_char_source_private.h"

#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"

namespace {

// Decodes UTF-32 bytes into code points, settling the byte order at the first unit. The create
// functions give a starting order, and those with a fixed order also set the flag that turns the
// search for a mark off. A read takes units from the cache and calls utf32Refill when fewer than
// four bytes are left, so a unit split between two byte reads is joined again. Cache, position and
// byte order persist in the closure, which lets a read resume where the last one stopped.
struct Utf32SourceClosure {
    pbObj obj;
    pbByteSource *byteSource;
    pbCharsetFlags flags;
    PB_BOOL littleEndian;
    // Set at the first complete unit, whether or not a mark was found, so a later U+FEFF is an
    // ordinary character.
    PB_BOOL byteOrderKnown;
    uint8_t cache[1024];
    PB_INT cacheLen;
    PB_INT cachePos;
};

void utf32SourceFree(pbObj *obj)
{
    auto *c = (Utf32SourceClosure *)obj;
    if (c->byteSource) pbByteSourceRelease(c->byteSource);
    c->byteSource = nullptr;
}

}  // namespace

PB_SORT_DEFINE(pb, PB___CHARSET_UTF32_CHAR_SOURCE_CLOSURE, .free = utf32SourceFree);
PB_OBJ_CREATE_DEFINE(utf32SourceCreateObj, Utf32SourceClosure, pb___sort_PB___CHARSET_UTF32_CHAR_SOURCE_CLOSURE);

namespace {

// Moves the unread bytes to the front and reads behind them; returns the number of new bytes, 0 at
// the end or on failure. The read function calls it with at most three bytes unread, so there is
// room to read into.
PB_INT utf32Refill(Utf32SourceClosure *c)
{
    const PB_INT keep = c->cacheLen - c->cachePos;
    // The ranges may overlap; going upward works because a byte never moves to a higher index.
    for (PB_INT k = 0; k < keep; k++) c->cache[k] = c->cache[c->cachePos + k];
    const PB_INT got = pbByteSourceReadBytes(c->byteSource, c->cache + keep, (PB_INT)sizeof c->cache - keep);
    c->cacheLen = keep + got;
    c->cachePos = 0;
    return got;
}

PB_BOOL utf32SourceRead(pbObj *closure, PB_CHAR *chars, PB_INT maxCharCount, PB_INT *charsRead)
{
    auto *c = (Utf32SourceClosure *)closure;
    const bool abortOnInvalid = c->flags & PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER;
    const bool ignoreInvalid = c->flags & PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS;
    PB_INT stored = 0;
    bool ok = true;
    while (stored < maxCharCount) {
        if (c->cacheLen - c->cachePos < 4) {
            // Some bytes may still be too few for a unit, for instance if they come one at a time,
            // so the count is tested again.
            if (utf32Refill(c) > 0) continue;
            // Checked before the leftover bytes are judged: after a failure they are not a cut-off
            // end, and they stay in the cache.
            if (pbByteSourceError(c->byteSource)) {
                ok = false;
            } else if (c->cacheLen > c->cachePos) {
                // One to three bytes at the end of the data.
                c->cachePos = c->cacheLen;
                // The leftover bytes are consumed together and give one U+FFFD at most, not one
                // each.
                if (abortOnInvalid)
                    ok = false;
                else if (!ignoreInvalid)
                    chars[stored++] = 0xFFFD;
            }
            break;
        }
        const uint8_t *b = c->cache + c->cachePos;
        if (!c->byteOrderKnown) {
            c->byteOrderKnown = true;
            if (!(c->flags & PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK)) {
                // Nothing has been consumed before the first unit, and the refill that brought it
                // set the position to 0.
                PB_ASSERT(c->cachePos == 0);
                const bool big = b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF;
                const bool little = b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0;
                if (big || little) {
                    // A mark overrides the starting order: 00 00 FE FF switches to big-endian. It
                    // is skipped without storing a character.
                    c->littleEndian = little;
                    c->cachePos += 4;
                    continue;
                }
            }
        }
        // Widened before shifting, because a byte of 0x80 or more shifted by 24 would not fit a
        // signed int.
        const uint32_t unit = c->littleEndian
                                  ? (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24)
                                  : (uint32_t)b[3] | ((uint32_t)b[2] << 8) | ((uint32_t)b[1] << 16) | ((uint32_t)b[0] << 24);
        // Advanced before the unit is judged, so an invalid one is consumed even when it fails the
        // read.
        c->cachePos += 4;
        // UTF-32 has no pairs: a surrogate value is unpaired, invalid only under the abort flag.
        const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
        // 0xD800 is stored as it is without the abort flag and fails the read with it; 0x110000 is
        // never stored as its own value.
        if (unit <= 0x10FFFF && !(surrogate && abortOnInvalid)) {
            chars[stored++] = unit;
        } else if (abortOnInvalid) {
            ok = false;
            break;
        } else if (!ignoreInvalid) {
            chars[stored++] = 0xFFFD;
        }
    }
    *charsRead = stored;
    // Characters stored before a failure are still counted in charsRead.
    return ok;
}

pbCharSource *utf32SourceCreate(pbByteSource *byteSource, pbCharsetFlags flags, bool littleEndian)
{
    PB_ASSERT(byteSource);
    auto *c = utf32SourceCreateObj();
    c->byteSource = pbByteSourceRetain(byteSource);
    c->flags = flags;
    c->littleEndian = littleEndian;
    c->byteOrderKnown = false;
    c->cacheLen = 0;
    c->cachePos = 0;
    pb::Ref<pbObj> owner = pb::adopt(&c->obj);
    return pb___CharSourceCreate(utf32SourceRead, owner.get());
}

}  // namespace

extern "C" {

pbCharSource *pb___CharsetUtf32CharSourceCreate(pbByteSource *byteSource, pbCharsetFlags flags)
{
    return utf32SourceCreate(byteSource, pbCharsetFlagsNormalize(flags), true);
}

pbCharSource *pb___CharsetUtf32BECharSourceCreate(pbByteSource *byteSource, pbCharsetFlags flags)
{
    // The flag is added after normalizing. Leading bytes 00 00 FE FF therefore come out as the
    // character U+FEFF.
    return utf32SourceCreate(byteSource, pbCharsetFlagsNormalize(flags) | PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK, false);
}

pbCharSource *pb___CharsetUtf32LECharSourceCreate(pbByteSource *byteSource, pbCharsetFlags flags)
{
    return utf32SourceCreate(byteSource, pbCharsetFlagsNormalize(flags) | PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK, true);
}

}  // extern "C"
