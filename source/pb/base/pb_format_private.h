/* Internals shared by the formatter's sources: the character sink the encoders write into, and the
   white-space and digit lookups the decoders use. Not part of the API. */
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include "pb/base/pb_format.h"
#include "pb/base/pb_format_flags.h"
#include "pb/base/pb_string.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"

// Internal to the library: direct calls, no symbol-table indirection.
#pragma GCC visibility push(hidden)

namespace pb::format {

/* Growable code-point buffer; short texts stay in the inline array, so formatting a short text
   allocates nothing but the result. */
class Sink {
public:
    Sink() = default;
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;
    ~Sink()
    {
        if (chars_ != inline_) pbMemFree(chars_);
    }

    PB_INT length() const { return length_; }
    const PB_CHAR *chars() const { return chars_; }

    /* Room for count more code points; returns where they go and counts them as written. */
    PB_CHAR *extend(PB_INT count)
    {
        PB_ASSERT(count >= 0);
        PB_ASSERT(PB_INT_ADD_OK( length_, count ));
        if (capacity_ - length_ < count) grow(length_ + count);
        PB_CHAR *at = chars_ + length_;
        length_ += count;
        return at;
    }
    void append(const PB_CHAR *chars, PB_INT count)
    {
        if (count > 0) memcpy(extend(count), chars, (size_t)count * sizeof(PB_CHAR));
    }
    void appendRun(PB_CHAR ch, PB_INT count)
    {
        PB_CHAR *at = extend(count > 0 ? count : 0);
        for (PB_INT i = 0; i < count; i++) at[i] = ch;
    }
    void appendAscii(const char *text, PB_INT count)
    {
        PB_CHAR *at = extend(count);
        for (PB_INT i = 0; i < count; i++) at[i] = (unsigned char)text[i];
    }
    void push(PB_CHAR ch)
    {
        if (length_ == capacity_) grow(length_ + 1);
        chars_[length_++] = ch;
    }

    /* A new string holding the text. */
    pbString *toString() const { return pbStringCreateFromCharsCopy(chars_, length_); }

private:
    void grow(PB_INT need);

    static constexpr PB_INT kInline = 128;
    PB_CHAR inline_[kInline];
    PB_CHAR *chars_ = inline_;
    PB_INT length_ = 0;
    PB_INT capacity_ = kInline;
};

/* The Unicode White_Space property. */
bool isWhiteSpace(PB_CHAR ch);

/* Value of ch as a digit of base (2..36), or -1: decimal digits of every script up to base 10,
   the hexadecimal digits (ASCII and full width) up to base 16, ASCII letters above. */
PB_INT baseNDigitValue(PB_CHAR ch, PB_INT base);

/* The digits of a finite, non-negative real in a base: in base 10 those of the shortest text that
   reads back as the same double, in other bases those of its exact binary value. */
class RealDigits {
public:
    RealDigits(PB_REAL magnitude, PB_INT base);
    RealDigits(const RealDigits &) = delete;
    RealDigits &operator=(const RealDigits &) = delete;

    /* The integer digits (values 0..base-1), most significant first; at least one. */
    PB_INT integerLength() const { return integerLength_; }
    const unsigned char *integer() const { return integer_; }
    /* Writes the next count fraction digits as characters of table. */
    void writeFraction(PB_CHAR *out, PB_INT count, const char *table);

    /* A fraction in fixed point, limbs / 2^(32 count), least significant limb first; every digit
       multiplies it by the base and takes what carries out of the top. */
    struct Fraction {
        static constexpr int kLimbs = 36;  // 2^-1075, the finest binary place a decoder compares with
        uint32_t limb[kLimbs];
        int low = 0, count = 0;  // limbs below low are zero
        void set(uint64_t mantissa, int exponent);
        bool zero() const { return low >= count; }
        unsigned next(unsigned base);
    };

    /* 2^1027 needs 1027 digits in base 2. */
    static constexpr int kMaxIntegerDigits = 1040;

private:
    PB_INT base_;
    unsigned char integer_[kMaxIntegerDigits];
    PB_INT integerLength_ = 0;
    // Base 10: the shortest digits, and the index in them of the next fraction digit.
    char shortest_[32];
    PB_INT shortestLength_ = 0, nextDigit_ = 0;
    Fraction fraction_;
};

/* The double nearest to a number read in base 2..36, ties to even: digits holds the integer digits
   without leading zeros, ".", the fraction digits without trailing zeros, each as a character of
   "0..9a..z"; integerLength counts the integer digits. Too large gives infinity, too small 0. */
PB_REAL realFromDigits(const char *digits, size_t length, size_t integerLength, PB_INT base);

/* The encoders, writing into a sink; flags are normalised here. */
void encodeInt(Sink &sink, PB_INT value, PB_INT base, PB_INT minWidth, pbFormatFlags flags);
void encodeReal(Sink &sink, PB_REAL value, PB_INT base, PB_INT minWidth, PB_INT precision, pbFormatFlags flags);
void encodeBool(Sink &sink, bool value, PB_INT minWidth, pbFormatFlags flags);
void encodeChars(Sink &sink, const PB_CHAR *chars, PB_INT length, PB_INT minWidth, pbFormatFlags flags);

/* Formats fmt (length code points, at least one conversion) with the arguments, appending to sink. */
void formatChars(Sink &sink, const PB_CHAR *fmt, PB_INT length, va_list *args);

/* Length of the text encodeInt makes without padding. */
PB_INT encodedIntLength(PB_INT value, PB_INT base, pbFormatFlags flags);

}  // namespace pb::format

#pragma GCC visibility pop

PB_EXTERN_C_BEGIN

void pb___FormatEncodeChars(pbString **dest, const PB_CHAR *chars, PB_INT length, PB_INT minWidth,
                            pbFormatFlags flags);

/* The shared boolean words, from the formatter's start-up to its shutdown. */
extern pbString *pb___FormatPbsTrue;
extern pbString *pb___FormatPbsFalse;
extern pbString *pb___FormatPbsUppercaseTrue;
extern pbString *pb___FormatPbsUppercaseFalse;

PB_EXTERN_C_END
