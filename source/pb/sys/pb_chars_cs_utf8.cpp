/* Code points to and from UTF-8. */
#include "pb/sys/pb_chars_cs_utf8.h"

#include <string.h>

#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"

#ifndef PB_INT_FROM_SIZET_CONV_OK
#define PB_INT_FROM_SIZET_CONV_OK(st) ((size_t)(st) <= (size_t)PB_INT_MAX)
#endif

namespace {

constexpr PB_CHAR kReplacement = 0xFFFD;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

inline uint64_t load8(const unsigned char *p)
{
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

/* Writes the bytes of one sequence while they fit; the count covers them all. */
inline PB_INT putBytes(char *dest, PB_INT destLength, PB_INT out, const unsigned char *bytes, int n)
{
    for (int k = 0; k < n; k++, out++)
        if (out < destLength) dest[out] = (char)bytes[k];
    return out;
}

}  // namespace

extern "C" {

PB_INT pb___CharsDecodeWellFormedUtf8(PB_CHAR *dest, PB_INT destLength, const uint8_t *src, PB_INT srcLength)
{
    PB_ASSERT(srcLength >= 0);
    PB_ASSERT(srcLength == 0 || src);
    PB_ASSERT(!dest || destLength >= 0);
    const uint8_t *s = src;
    const PB_INT n = srcLength;
    PB_INT i = 0, count = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        while (i + 8 <= n && !(load8(s + i) & kHighBits)) {
            if (dest) {
                PB_ASSERT(count + 8 <= destLength);
                for (int k = 0; k < 8; k++) dest[count + k] = s[i + k];
            }
            count += 8;
            i += 8;
        }
        if (i >= n) break;
        const uint8_t b = s[i];
        PB_CHAR value;
        int need;
        uint8_t lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            need = 0;
            value = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            value = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            value = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;  // overlong below U+0800
            if (b == 0xED) hi = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            value = b & 0x07;
            if (b == 0xF0) lo = 0x90;  // overlong below U+10000
            if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return -1;
        }
        if (n - i <= need) return -1;
        for (int k = 1; k <= need; k++) {
            const uint8_t c = s[i + k];
            if (c < lo || c > hi) return -1;
            value = (value << 6) | (c & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (dest) {
            PB_ASSERT(count < destLength);
            dest[count] = value;
        }
        count++;
        i += need + 1;
    }
    return count;
}


PB_INT pbCharsConvertToUtf8(char *dest, PB_INT destLength, const PB_CHAR *src, PB_INT srcLength,
                            PB_BOOL addNul)
{
    PB_ASSERT(destLength >= 0);
    PB_ASSERT(destLength == 0 || dest);
    PB_ASSERT(srcLength >= 0);
    PB_ASSERT(srcLength == 0 || src);

    PB_INT compLen = 0;
    PB_INT i = 0;
    while (i < srcLength) {
        // Runs of ASCII code points go byte for byte while they fit.
        while (i < srcLength && src[i] < 0x80 && compLen < destLength) dest[compLen++] = (char)src[i++];
        if (i == srcLength) break;

        PB_CHAR cp = src[i++];
        unsigned char bytes[4];
        int addLen;
        if (cp < 0x80) {
            bytes[0] = (unsigned char)cp;
            addLen = 1;
        } else if (cp < 0x800) {
            bytes[0] = (unsigned char)(0xC0 | (cp >> 6));
            bytes[1] = (unsigned char)(0x80 | (cp & 0x3F));
            addLen = 2;
        } else if (cp < 0x10000 && (cp < 0xD800 || cp > 0xDFFF)) {
            bytes[0] = (unsigned char)(0xE0 | (cp >> 12));
            bytes[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = (unsigned char)(0x80 | (cp & 0x3F));
            addLen = 3;
        } else if (cp >= 0x10000 && cp <= PB_CHAR_MAX) {
            bytes[0] = (unsigned char)(0xF0 | (cp >> 18));
            bytes[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = (unsigned char)(0x80 | (cp & 0x3F));
            addLen = 4;
        } else {
            // Surrogates and values above U+10FFFF have no UTF-8 form.
            bytes[0] = 0xEF;
            bytes[1] = 0xBF;
            bytes[2] = 0xBD;
            addLen = 3;
        }
        PB_ASSERT(PB_INT_ADD_OK( compLen, addLen ));
        compLen = putBytes(dest, destLength, compLen, bytes, addLen);
    }
    if (!addNul) return compLen;
    PB_ASSERT(PB_INT_ADD_OK( compLen, 1 ));
    if (compLen < destLength) dest[compLen] = '\0';
    return compLen + 1;
}

PB_INT pbCharsConvertFromUtf8(PB_CHAR *dest, PB_INT destLength, const char *src, PB_INT srcLength)
{
    PB_ASSERT(destLength >= 0);
    PB_ASSERT(destLength == 0 || dest);
    PB_ASSERT(srcLength >= -1);
    PB_ASSERT(srcLength == 0 || src);
    if (srcLength < 0) {
        size_t st = strlen(src);
        PB_ASSERT(PB_INT_FROM_SIZET_CONV_OK( st ));
        srcLength = (PB_INT)st;
    }

    // Every code point comes from at least one byte, so the count cannot exceed srcLength.
    const unsigned char *s = (const unsigned char *)src;
    const PB_INT n = srcLength;
    PB_INT compLen = 0;
    PB_INT i = 0;
    auto emit = [&](PB_CHAR cp) {
        if (compLen < destLength) dest[compLen] = cp;
        compLen++;
    };

    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            // ASCII runs: eight bytes per step while the whole word is ASCII.
            while (i + 8 <= n && !(load8(s + i) & kHighBits)) {
                if (compLen + 8 <= destLength) {
                    for (int k = 0; k < 8; k++) dest[compLen + k] = s[i + k];
                } else {
                    for (int k = 0; k < 8; k++)
                        if (compLen + k < destLength) dest[compLen + k] = s[i + k];
                }
                compLen += 8;
                i += 8;
            }
            while (i < n && s[i] < 0x80) emit(s[i++]);
            continue;
        }

        // Well-formed two- and three-byte sequences without the general loop.
        if (b >= 0xC2 && b < 0xE0 && i + 1 < n && isContinuation(s[i + 1])) {
            emit(((PB_CHAR)(b & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
            continue;
        }
        if (b >= 0xE0 && b < 0xF0 && i + 2 < n && isContinuation(s[i + 1]) && isContinuation(s[i + 2])) {
            const PB_CHAR cp = ((PB_CHAR)(b & 0x0F) << 12) | ((PB_CHAR)(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
                emit(cp);
                i += 3;
                continue;
            }
        }

        if (b < 0xC0 || b > 0xF7) {
            // Stray continuation bytes or an invalid lead: one replacement for the run.
            emit(kReplacement);
            i++;
            while (i < n && isContinuation(s[i])) i++;
            continue;
        }

        const int need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        PB_CHAR cp = b & (0x3F >> need);
        PB_INT j = i + 1;
        bool broken = false;
        for (int k = 0; k < need; k++, j++) {
            if (j >= n) return compLen;  // an incomplete tail yields nothing
            if (!isContinuation(s[j])) {
                broken = true;
                break;
            }
            cp = (cp << 6) | (s[j] & 0x3F);
        }
        i = j;
        if (broken) {
            emit(kReplacement);  // the byte that broke the sequence is decoded afresh
            continue;
        }

        static constexpr PB_CHAR kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[need] || (cp >= 0xD800 && cp <= 0xDFFF))
            emit(kReplacement);  // overlong form or encoded surrogate
        else if (cp <= PB_CHAR_MAX)
            emit(cp);
        // Four-byte values above U+10FFFF yield nothing.
    }
    return compLen;
}

PB_INT pbCharsConvertToCstr(char *dest, PB_INT destLength, const PB_CHAR *src, PB_INT srcLength,
                            PB_BOOL addNul)
{
    return pbCharsConvertToUtf8(dest, destLength, src, srcLength, addNul);
}

PB_INT pbCharsConvertFromCstr(PB_CHAR *dest, PB_INT destLength, const char *src, PB_INT srcLength)
{
    return pbCharsConvertFromUtf8(dest, destLength, src, srcLength);
}

}  // extern "C"
