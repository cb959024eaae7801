/* Exact digits of reals: the digit sources of the real encoder and the correctly rounded reading of
   real numbers in any base. A double is m * 2^e; its digits and the halfway points between
   neighbouring doubles are worked out in integers, so nothing is lost to floating rounding. */
#include <float.h>
#include <math.h>
#include <string.h>

#include <bit>
#include <charconv>

#include "pb/base/pb_format_private.h"

namespace pb::format {

namespace {

constexpr uint64_t kInfinityBits = 0x7ff0000000000000u;

/* A non-negative finite double or infinity as mantissa * 2^exponent; infinity comes out as 2^1024,
   the next step above the largest double, which is what rounding needs. */
void decompose(uint64_t bits, uint64_t *mantissa, int *exponent)
{
    const int biased = (int)(bits >> 52);
    const uint64_t fraction = bits & ((UINT64_C(1) << 52) - 1);
    if (biased == 0) {
        *mantissa = fraction;
        *exponent = -1074;
    } else {
        *mantissa = fraction | (UINT64_C(1) << 52);
        *exponent = biased - 1075;
    }
}

/* The integer part of mantissa * 2^exponent in base, most significant digit first; returns the
   digit count, 0 for an integer part of 0. */
int integerDigits(uint64_t mantissa, int exponent, unsigned base, unsigned char *out)
{
    uint32_t limb[RealDigits::kMaxIntegerDigits / 32 + 2] = {};
    int count;
    if (exponent >= 0) {
        const unsigned __int128 shifted = (unsigned __int128)mantissa << (exponent % 32);
        const int first = exponent / 32;
        for (int j = 0; j < 3; j++) limb[first + j] = (uint32_t)(shifted >> (32 * j));
        count = first + 3;
    } else {
        const uint64_t value = exponent > -64 ? mantissa >> -exponent : 0;
        limb[0] = (uint32_t)value;
        limb[1] = (uint32_t)(value >> 32);
        count = 2;
    }
    while (count > 0 && limb[count - 1] == 0) count--;
    int n = 0;
    while (count > 2) {
        uint64_t rest = 0;
        for (int i = count - 1; i >= 0; i--) {
            const uint64_t x = rest << 32 | limb[i];
            limb[i] = (uint32_t)(x / base);
            rest = x % base;
        }
        out[n++] = (unsigned char)rest;
        while (count > 0 && limb[count - 1] == 0) count--;
    }
    // The last 64 bits in plain arithmetic.
    for (uint64_t value = count == 2 ? (uint64_t)limb[1] << 32 | limb[0] : count == 1 ? limb[0] : 0; value;
         value /= base)
        out[n++] = (unsigned char)(value % base);
    for (int i = 0; i < n / 2; i++) {
        unsigned char t = out[i];
        out[i] = out[n - 1 - i];
        out[n - 1 - i] = t;
    }
    return n;
}

unsigned digitValue(char ch) { return ch <= '9' ? (unsigned)(ch - '0') : (unsigned)(ch - 'a' + 10); }

/* A number read as digits: value = integer digits . fraction digits, in base. */
struct Number {
    const char *integer;
    size_t integerLength;
    const char *fraction;
    size_t fractionLength;  // the last fraction digit is not 0
    unsigned base;
};

/* Compares the number with mantissa * 2^exponent: -1, 0 or 1. Stops at the first digit that differs,
   so it reads past the first few digits only for a number within a hair of the other value. */
int compare(const Number &number, uint64_t mantissa, int exponent)
{
    unsigned char digits[RealDigits::kMaxIntegerDigits];
    const size_t count = (size_t)integerDigits(mantissa, exponent, number.base, digits);
    if (number.integerLength != count) return number.integerLength < count ? -1 : 1;
    for (size_t i = 0; i < count; i++) {
        const unsigned d = digitValue(number.integer[i]);
        if (d != digits[i]) return d < digits[i] ? -1 : 1;
    }
    RealDigits::Fraction fraction;
    fraction.set(mantissa, exponent);
    for (size_t i = 0; i < number.fractionLength; i++) {
        if (fraction.zero()) return 1;  // the number still has a non-zero digit
        const unsigned other = fraction.next(number.base);
        const unsigned d = digitValue(number.fraction[i]);
        if (d != other) return d < other ? -1 : 1;
    }
    return fraction.zero() ? 0 : -1;
}

/* Compares the number with the halfway point below the double with these bits (which may be
   kInfinityBits); every number lies above the point below 0 and below any point above infinity. */
int compareWithLowerHalfway(const Number &number, uint64_t bits)
{
    if (bits == 0) return 1;
    if (bits > kInfinityBits) return -1;
    uint64_t m1, m2;
    int e1, e2;
    decompose(bits - 1, &m1, &e1);
    decompose(bits, &m2, &e2);
    // The neighbours differ in exponent by at most one: their sum over 2 fits 55 bits.
    return compare(number, m1 + (m2 << (e2 - e1)), e1 - 1);
}

bool atOrAboveLowerHalfway(const Number &number, uint64_t bits) { return compareWithLowerHalfway(number, bits) >= 0; }

/* A first guess from the leading digits; it lands on or next to the answer. */
double estimate(const Number &number)
{
    long double significand = 0;
    size_t used = 0, skipped = 0;
    const size_t total = number.integerLength + number.fractionLength;
    for (size_t i = 0; i < total && used < 40; i++) {
        const char ch = i < number.integerLength ? number.integer[i] : number.fraction[i - number.integerLength];
        if (used == 0 && ch == '0') {
            skipped++;
            continue;
        }
        significand = significand * number.base + digitValue(ch);
        used++;
    }
    const long double scale =
        powl((long double)number.base, (long double)number.integerLength - (long double)skipped - (long double)used);
    const long double estimate = significand * scale;
    return estimate > (long double)DBL_MAX ? HUGE_VAL : (double)estimate;
}

/* Reads a decimal number with the standard library's correctly rounding reader. */
double decimalFromDigits(const char *digits, size_t length, size_t integerLength)
{
    double value = 0;
    std::from_chars_result result = std::from_chars(digits, digits + length, value, std::chars_format::fixed);
    PB_ASSERT(result.ptr == digits + length);
    // Out of range: at least 1 means too large, below 1 too small.
    if (result.ec == std::errc::result_out_of_range) return integerLength > 0 ? HUGE_VAL : 0;
    PB_ASSERT(result.ec == std::errc());
    return value;
}

}  // namespace

void RealDigits::Fraction::set(uint64_t mantissa, int exponent)
{
    low = count = 0;
    if (exponent >= 0) return;
    const int places = -exponent;
    const uint64_t part = places >= 64 ? mantissa : mantissa & ((UINT64_C(1) << places) - 1);
    count = (places + 31) / 32;
    PB_ASSERT(count <= kLimbs);
    const unsigned __int128 aligned = (unsigned __int128)part << (32 * count - places);
    for (int i = 0; i < count; i++) limb[i] = i < 4 ? (uint32_t)(aligned >> (32 * i)) : 0;
    while (low < count && limb[low] == 0) low++;
}

unsigned RealDigits::Fraction::next(unsigned base)
{
    uint64_t carry = 0;
    for (int i = low; i < count; i++) {
        const uint64_t x = (uint64_t)limb[i] * base + carry;
        limb[i] = (uint32_t)x;
        carry = x >> 32;
    }
    while (low < count && limb[low] == 0) low++;
    return (unsigned)carry;
}

RealDigits::RealDigits(PB_REAL magnitude, PB_INT base) : base_(base)
{
    PB_ASSERT(magnitude >= 0 && isfinite(magnitude));
    if (base == 10) {
        // The shortest digits d.ddd and the exponent of the first.
        char text[40];
        std::to_chars_result result = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
        PB_ASSERT(result.ec == std::errc());
        const char *at = text;
        for (; *at != 'e'; at++)
            if (*at != '.') shortest_[shortestLength_++] = *at;
        int exponent = 0;
        at += *(at + 1) == '+' ? 2 : 1;
        std::from_chars(at, result.ptr, exponent);
        if (exponent >= 0) {
            for (int i = 0; i <= exponent; i++)
                integer_[integerLength_++] = i < shortestLength_ ? (unsigned char)(shortest_[i] - '0') : 0;
        } else {
            integer_[integerLength_++] = 0;
        }
        nextDigit_ = (PB_INT)exponent + 1;
        return;
    }
    uint64_t mantissa;
    int exponent;
    decompose(std::bit_cast<uint64_t>(magnitude), &mantissa, &exponent);
    integerLength_ = integerDigits(mantissa, exponent, (unsigned)base, integer_);
    if (integerLength_ == 0) integer_[integerLength_++] = 0;
    fraction_.set(mantissa, exponent);
}

void RealDigits::writeFraction(PB_CHAR *out, PB_INT count, const char *table)
{
    PB_INT i = 0;
    if (base_ == 10) {
        for (; i < count; i++, nextDigit_++)
            out[i] = nextDigit_ >= 0 && nextDigit_ < shortestLength_ ? (unsigned char)shortest_[nextDigit_] : '0';
        return;
    }
    for (; i < count && !fraction_.zero(); i++) out[i] = (unsigned char)table[fraction_.next((unsigned)base_)];
    for (; i < count; i++) out[i] = '0';
}

PB_REAL realFromDigits(const char *digits, size_t length, size_t integerLength, PB_INT base)
{
    PB_ASSERT(integerLength < length && digits[integerLength] == '.');
    if (length == 1) return 0;
    if (base == 10) return decimalFromDigits(digits, length, integerLength);

    const Number number = {digits, integerLength, digits + integerLength + 1, length - integerLength - 1,
                           (unsigned)base};
    // The answer is the largest double whose lower halfway point the number reaches: gallop from
    // the estimate to bracket it, then halve the bracket.
    uint64_t guess = std::bit_cast<uint64_t>(estimate(number));
    uint64_t below, above;  // below reaches its halfway point, above does not
    uint64_t step = 1;
    if (atOrAboveLowerHalfway(number, guess)) {
        below = guess;
        for (;;) {
            above = below + step <= kInfinityBits + 1 ? below + step : kInfinityBits + 1;
            if (!atOrAboveLowerHalfway(number, above)) break;
            below = above;
            step *= 2;
        }
    } else {
        above = guess;
        for (;;) {
            below = above > step ? above - step : 0;
            if (atOrAboveLowerHalfway(number, below)) break;
            above = below;
            step *= 2;
        }
    }
    while (above - below > 1) {
        const uint64_t middle = below + (above - below) / 2;
        if (atOrAboveLowerHalfway(number, middle))
            below = middle;
        else
            above = middle;
    }
    // Exactly halfway between two doubles: the one with the even mantissa.
    if ((below & 1) && compareWithLowerHalfway(number, below) == 0) below--;
    return std::bit_cast<double>(below);
}

}  // namespace pb::format
