/* Code points to and from UTF-8. */
#include "pb/sys/pb_chars_cs_utf8.h"
#include "pb/sys/pb_chars_cs_utf8_private.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_utf8_decoder.h"

#ifndef PB_INT_FROM_SIZET_CONV_OK
// Tested on the size_t itself, since after the cast a length that is too large could look valid.
#define PB_INT_FROM_SIZET_CONV_OK(st) ((size_t)(st) <= (size_t)PB_INT_MAX)
#endif

namespace {

constexpr PB_CHAR kReplacement = 0xFFFD;
// The top bit of each of eight bytes. A word that has none of them set is eight ASCII characters.
constexpr uint64_t kHighBits = 0x8080808080808080ull;

using pb::utf8::isContinuation;

// memcpy allows any alignment. Byte order does not matter, as the mask tests all eight bytes
// alike.
inline uint64_t load8(const unsigned char *p)
{
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

/* Writes the bytes of one sequence while they fit; the count covers them all. */
inline PB_INT putBytes(char *dest, PB_INT destLength, PB_INT out, const unsigned char *bytes, int n)
{
    // With out 9, destLength 10 and three bytes, the first is stored, the other two are only
    // counted, and 12 is returned. A dest that is too small can thus end inside a sequence.
    for (int k = 0; k < n; k++, out++)
        if (out < destLength) dest[out] = (char)bytes[k];
    return out;
}

}  // namespace

extern "C" {

// The strict counterpart of pbCharsConvertFromUtf8: malformed input returns -1 instead of giving
// U+FFFD, and dest may already be partly filled by then. A null dest only counts; with a dest, too
// little room is an assertion failure, not a truncation.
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
        PB_CHAR value = b;
        int need = 0;
        // The bounds for the next continuation byte. A lead may narrow them for the first one,
        // which is how UTF-8 excludes overlong forms and surrogates: after E0, for example, only
        // A0..BF is valid. Later bytes return to the full 80..BF.
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0x80) {
            const pb::utf8::Lead l = pb::utf8::lead(b);
            if (!l.need) return -1;
            need = l.need;
            value = l.value;
            lo = l.lo;
            hi = l.hi;
        }
        // n - i still includes the lead, so a three-byte sequence (need 2) with two bytes left is
        // cut off and rejected. An ASCII byte has need 0 and passes.
        if (n - i <= need) return -1;
        for (int k = 1; k <= need; k++) {
            const uint8_t c = s[i + k];
            if (c < lo || c > hi) return -1;
            // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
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

    // Counts the bytes of the whole conversion and may run past destLength, so from then on each
    // store has to be checked against it.
    PB_INT compLen = 0;
    PB_INT i = 0;
    while (i < srcLength) {
        // Runs of ASCII code points go byte for byte while they fit.
        while (i < srcLength && src[i] < 0x80 && compLen < destLength) dest[compLen++] = (char)src[i++];
        if (i == srcLength) break;

        PB_CHAR cp = src[i++];
        unsigned char bytes[4];
        int addLen;
        // The run above stops at an ASCII code point only when dest is full, so this branch serves
        // just to count, as in a sizing call with destLength 0.
        if (cp < 0x80) {
            bytes[0] = (unsigned char)cp;
            addLen = 1;
        } else if (cp < 0x800) {
            // U+00E9 becomes C3 A9: the upper bits give 3, the low six give 0x29.
            bytes[0] = (unsigned char)(0xC0 | (cp >> 6));
            bytes[1] = (unsigned char)(0x80 | (cp & 0x3F));
            addLen = 2;
        } else if (cp < 0x10000 && (cp < 0xD800 || cp > 0xDFFF)) {
            bytes[0] = (unsigned char)(0xE0 | (cp >> 12));
            bytes[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = (unsigned char)(0x80 | (cp & 0x3F));
            addLen = 3;
        } else if (cp >= 0x10000 && cp <= PB_CHAR_MAX) {
            // U+1F600 becomes F0 9F 98 80, six bits to each continuation byte.
            bytes[0] = (unsigned char)(0xF0 | (cp >> 18));
            bytes[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = (unsigned char)(0x80 | (cp & 0x3F));
            addLen = 4;
        } else {
            // Surrogates and values above U+10FFFF have no UTF-8 form.
            bytes[0] = 0xEF;
            // EF BF BD is U+FFFD in UTF-8, the same replacement that the decoding direction emits.
            bytes[1] = 0xBF;
            bytes[2] = 0xBD;
            addLen = 3;
        }
        // One code point can take up to four bytes, so the total can exceed PB_INT_MAX although
        // srcLength does not.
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
    // Counts even when dest is full, so the result is the full length in sizing and truncated
    // calls too.
    auto emit = [&](PB_CHAR cp) {
        if (compLen < destLength) dest[compLen] = cp;
        compLen++;
    };

    // Carries an unfinished sequence from one byte to the next. The shortcuts below apply only
    // while it is ready; in the middle of a sequence each byte has to go through feed.
    pb::utf8::Decoder decoder{};
    while (i < n) {
        unsigned char b = s[i];
        if (decoder.ready()) {
            if (b < 0x80) {
                decoder.restart();
#if defined(__SSE2__)
                // Sixteen at a time while they fit, widened as they are checked: lines of output
                // are mostly ASCII.
                static_assert(sizeof(PB_CHAR) == 4);
                // Needs room for all sixteen results, so a sizing call skips this loop and counts
                // in the eight-byte loop below.
                for (const __m128i zero = _mm_setzero_si128(); i + 16 <= n && compLen + 16 <= destLength;) {
                    const __m128i v = _mm_loadu_si128((const __m128i *)(s + i));
                    // The mask collects the top bit of each byte; one set bit means a non-ASCII
                    // byte, and the block is left to the narrower loops.
                    if (_mm_movemask_epi8(v) != 0) break;
                    // Interleaving with zero widens without changing values: byte 0x41 becomes
                    // 0x0041 here and 0x00000041 in the stores, four code points to each.
                    const __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
                    auto *to = (__m128i *)(dest + compLen);
                    _mm_storeu_si128(to, _mm_unpacklo_epi16(low, zero));
                    _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(low, zero));
                    _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(high, zero));
                    _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(high, zero));
                    compLen += 16;
                    i += 16;
                }
#endif
                // ASCII runs: eight bytes per step while the whole word is ASCII.
                while (i + 8 <= n && !(load8(s + i) & kHighBits)) {
                    if (compLen + 8 <= destLength) {
                        for (int k = 0; k < 8; k++) dest[compLen + k] = s[i + k];
                    } else {
                        // Near the end of dest, or when sizing, each store is checked but all
                        // eight are still counted.
                        for (int k = 0; k < 8; k++)
                            if (compLen + k < destLength) dest[compLen + k] = s[i + k];
                    }
                    compLen += 8;
                    i += 8;
                }
                while (i < n && s[i] < 0x80) emit(s[i++]);
                continue;
            }
            // Well-formed sequences without the general step.
            if (b >= 0xC2 && b < 0xE0 && i + 1 < n && isContinuation(s[i + 1])) {
                // Leads C0 and C1 do not get here, as they could only spell values below 0x80. C3
                // A9 gives 3 << 6 | 0x29, U+00E9.
                decoder.restart();
                emit(((PB_CHAR)(b & 0x1F) << 6) | (s[i + 1] & 0x3F));
                i += 2;
                continue;
            }
            if (b >= 0xE0 && b < 0xF0 && i + 2 < n && isContinuation(s[i + 1]) && isContinuation(s[i + 2])) {
                const PB_CHAR cp =
                    ((PB_CHAR)(b & 0x0F) << 12) | ((PB_CHAR)(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
                // Overlong forms and surrogates fall through to the decoder: E0 80 80 would give
                // 0, and ED A0 80 would give 0xD800.
                if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
                    decoder.restart();
                    emit(cp);
                    i += 3;
                    continue;
                }
            }
            // The three continuation bytes tested at once, without a branch each.
            if (b >= 0xF0 && b < 0xF5 && i + 3 < n) {
                // The XOR maps 80..BF to 00..3F and other bytes to 0x40 or more, for example 0x41
                // to 0xC1. The combined value is therefore below 0x40 only if all three are
                // continuation bytes.
                if (((s[i + 1] ^ 0x80) | (s[i + 2] ^ 0x80) | (s[i + 3] ^ 0x80)) < 0x40) {
                    const PB_CHAR cp = ((PB_CHAR)(b & 0x07) << 18) | ((PB_CHAR)(s[i + 1] & 0x3F) << 12) |
                                       ((PB_CHAR)(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
                    // Rejects overlong forms and values past the last code point: F4 90 80 80
                    // would give 0x110000.
                    if (cp >= 0x10000 && cp <= PB_CHAR_MAX) {
                        decoder.restart();
                        emit(cp);
                        i += 4;
                        continue;
                    }
                }
            }
        }
        using Decoder = pb::utf8::Decoder;
        const Decoder::Step step = decoder.feed(b);
        // On kInvalidAgain the byte ended a broken sequence without belonging to it, so i stays
        // and the byte is examined again as a possible start. The broken part still yields one
        // U+FFFD.
        if (step != Decoder::kInvalidAgain) i++;
        if (step == Decoder::kChar) emit(decoder.value);
        else if (step != Decoder::kMore) emit(kReplacement);
    }
    // Input that stops inside a sequence yields one final U+FFFD, so the cut is visible in the
    // result.
    if (decoder.finish()) emit(kReplacement);
    return compLen;
}

PB_INT pbCharsConvertToCstr(char *dest, PB_INT destLength, const PB_CHAR *src, PB_INT srcLength,
                            PB_BOOL addNul)
{
    // The Cstr form is UTF-8 whatever the process locale is.
    return pbCharsConvertToUtf8(dest, destLength, src, srcLength, addNul);
}

PB_INT pbCharsConvertFromCstr(PB_CHAR *dest, PB_INT destLength, const char *src, PB_INT srcLength)
{
    return pbCharsConvertFromUtf8(dest, destLength, src, srcLength);
}

}  // extern "C"
