/* The one reading of UTF-8 that every decoder of the system shares: the lead table of well-formed
   sequences, and a byte-by-byte decoder that turns each invalid stretch into one U+FFFD. */
#pragma once

#include <stdint.h>

#include "pb/sys/pb_types.h"

namespace pb::utf8 {

/* What a lead byte starts: the continuation bytes it needs (0 when it cannot lead a well-formed
   sequence), its value bits and the range its first continuation byte must fall in; the range is
   narrowed where the full one would give an overlong form, a surrogate or a value above U+10FFFF. */
struct Lead {
    uint8_t need, lo, hi;
    PB_CHAR value;
};

constexpr Lead lead(uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF, (PB_CHAR)(b & 0x1F)};
    if (b >= 0xE0 && b <= 0xEF)
        return {2, (uint8_t)(b == 0xE0 ? 0xA0 : 0x80), (uint8_t)(b == 0xED ? 0x9F : 0xBF), (PB_CHAR)(b & 0x0F)};
    if (b >= 0xF0 && b <= 0xF4)
        return {3, (uint8_t)(b == 0xF0 ? 0x90 : 0x80), (uint8_t)(b == 0xF4 ? 0x8F : 0xBF), (PB_CHAR)(b & 0x07)};
    return {0, 0, 0, 0};
}

constexpr bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

/* Lenient decoding, one byte at a time, so that a stream can stop between any two bytes. An
   invalid stretch is the longest start of a well-formed sequence that cannot be completed (a
   byte out of range, or the end of the data), or a byte that cannot start one, together with the
   continuation bytes right after it; it yields one U+FFFD. Every well-formed sequence yields its
   code point, so nothing valid is lost and nothing invalid vanishes without a trace.
   All-zero is the initial state, so a zeroed closure holds a ready decoder. */
struct Decoder {
    enum Step : uint8_t {
        kMore,         // consumed; the sequence goes on, or continuation bytes were passed over
        kChar,         // consumed; value is a code point
        kInvalid,      // consumed; one invalid stretch begins
        kInvalidAgain  // an invalid stretch ended before this byte, which is not consumed: feed it again
    };
    enum State : uint8_t { kBetween = 0, kInside, kSkipping };

    PB_CHAR value;
    uint8_t state, need, lo, hi;

    /* False only inside a sequence; fast paths for ASCII and well-formed sequences may run when
       this holds, after restart(). */
    bool ready() const { return state != kInside; }
    void restart() { state = kBetween; }

    Step feed(uint8_t b)
    {
        if (state == kSkipping) {
            if (isContinuation(b)) return kMore;
            state = kBetween;
        }
        if (state == kBetween) {
            if (b < 0x80) {
                value = b;
                return kChar;
            }
            const Lead l = lead(b);
            if (!l.need) {
                state = kSkipping;
                return kInvalid;
            }
            value = l.value;
            need = l.need;
            lo = l.lo;
            hi = l.hi;
            state = kInside;
            return kMore;
        }
        if (b < lo || b > hi) {
            state = kSkipping;
            return kInvalidAgain;
        }
        value = (value << 6) | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
        if (--need > 0) return kMore;
        state = kBetween;
        return kChar;
    }

    /* The end of the data; true when it cut a sequence short, which is one more invalid stretch. */
    bool finish()
    {
        const bool cut = state == kInside;
        state = kBetween;
        return cut;
    }
};

}  // namespace pb::utf8
