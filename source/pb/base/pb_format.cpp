/* Encoders and decoders of booleans, integers and reals, and the shared boolean words. */
#include "pb/base/pb_format.h"

#include <math.h>

#include <algorithm>
#include <string>

#include "pb/base/pb_format_private.h"
#include "pb/pb_private.h"
#include "pb/unicode/pb_unicode_properties.h"
#include "pb/runtime/pb_ref.h"
#include "pb/unicode/pb_unicode_db_private.h"

extern "C" {
// These four are null except between pb___FormatStartup and pb___FormatShutdown.
// pbFormatEncodeBool hands out retained references to them instead of building a new string each
// time.
pbString *pb___FormatPbsTrue = nullptr;
pbString *pb___FormatPbsFalse = nullptr;
pbString *pb___FormatPbsUppercaseTrue = nullptr;
pbString *pb___FormatPbsUppercaseFalse = nullptr;
}

namespace pb::format {

// Makes room for at least need characters. Doubling keeps repeated appends cheap: capacity 100
// with need 130 becomes 200, while need 500 becomes 500.
void Sink::grow(PB_INT need)
{
    // Beyond half of PB_INT_MAX doubling would overflow, so the capacity then becomes exactly
    // need.
    PB_INT capacity = capacity_ <= PB_INT_MAX / 2 ? std::max(need, capacity_ * 2) : need;
    // The inline buffer is part of the sink and cannot be reallocated. The first growth therefore
    // allocates a block and copies the characters written so far; later ones reallocate that
    // block.
    if (chars_ == inline_) {
        auto *chars = (PB_CHAR *)pbMemAllocN(capacity, sizeof(PB_CHAR));
        pbMemCopyN(chars, chars_, length_, sizeof(PB_CHAR));
        chars_ = chars;
    } else {
        chars_ = (PB_CHAR *)pbMemReallocN(chars_, capacity, sizeof(PB_CHAR));
    }
    capacity_ = capacity;
}

// The range check comes first so that only valid code points reach the property lookup.
bool isWhiteSpace(PB_CHAR ch) { return PB_CHAR_OK(ch) && pbUnicodeIsWhiteSpace(ch); }

namespace {

// Both tables are indexed by digit value, 0 to 35, which is why 36 is the largest base.
constexpr char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

/* The base prefix into out (at most 3 characters); returns its length. */
int encodeBase(char *out, PB_INT base, pbFormatFlags flags)
{
    // Base 16 gives "0x" (or "0X") with BASEMNEMONIC and "16:" with BASENUMERIC alone. The text is
    // not terminated; callers use the returned length.
    const bool upper = flags & PB_FORMAT_FLAG_UPPERCASE;
    const bool mnemonic = flags & PB_FORMAT_FLAG_BASEMNEMONIC;
    const bool numeric = flags & PB_FORMAT_FLAG_BASENUMERIC;
    char letter = 0;
    if (base == 10) {
        // Decimal numbers get a prefix only when BASEDECIMAL is set together with one of the two
        // prefix styles.
        if (!(flags & PB_FORMAT_FLAG_BASEDECIMAL) || !(mnemonic || numeric)) return 0;
        if (mnemonic) letter = 'd';
    } else if (mnemonic) {
        // A base without a letter leaves letter at 0 and falls through to the numeric form, so
        // base 7 gives "7:" even under BASEMNEMONIC.
        letter = base == 2 ? 'b' : base == 8 ? 'o' : base == 16 ? 'x' : 0;
    } else if (!numeric) {
        return 0;
    }
    if (letter) {
        out[0] = '0';
        out[1] = upper ? (char)(letter - 'a' + 'A') : letter;
        return 2;
    }
    int n = 0;
    if (base >= 10) out[n++] = (char)('0' + base / 10);
    out[n++] = (char)('0' + base % 10);
    out[n++] = ':';
    return n;
}

// Returns 0 when no sign character is to be written. PLUSPOS is tested before BLANKPOS and so wins
// over it.
char signOf(bool negative, pbFormatFlags flags)
{
    if (negative && !(flags & PB_FORMAT_FLAG_NOSIGN)) return '-';
    if (flags & PB_FORMAT_FLAG_PLUSPOS) return '+';
    if (flags & PB_FORMAT_FLAG_BLANKPOS) return ' ';
    return 0;
}

/* Writes blanks, sign, prefix and zeros before a number of bodyLength characters, in that order;
   returns the blanks still owed after the number (left alignment). */
PB_INT writeLead(Sink &sink, char sign, const char *prefix, int prefixLength, PB_INT bodyLength, PB_INT minWidth,
                 pbFormatFlags flags)
{
    // Blanks go before the sign, zeros after the prefix. For -255 in base 16 with "0x" and
    // minWidth 8, used is 2 + 1 + 2 = 5 and pad is 3, giving "   -0xff" or, with ZEROPAD,
    // "-0x000ff". LEFTALIGN and ZEROPAD must not both be set here, or the padding would be written
    // twice.
    PB_INT used = bodyLength + (sign ? 1 : 0) + prefixLength;
    PB_INT pad = minWidth > used ? minWidth - used : 0;
    if (!(flags & (PB_FORMAT_FLAG_LEFTALIGN | PB_FORMAT_FLAG_ZEROPAD))) sink.appendRun(' ', pad);
    if (sign) sink.push((PB_CHAR)sign);
    sink.appendAscii(prefix, prefixLength);
    if (flags & PB_FORMAT_FLAG_ZEROPAD) sink.appendRun('0', pad);
    return flags & PB_FORMAT_FLAG_LEFTALIGN ? pad : 0;
}

void checkIntBase(PB_INT base)
{
    PB_ASSERT(base >= 2);
    PB_ASSERT(base <= 36);
}

template <PB___INT_UNSIGNED base>
int digitsIn(char *buf, PB___INT_UNSIGNED magnitude, const char *table)
{
    int n = 0;
    // The test comes after the body so that zero still yields one digit.
    do {
        buf[n++] = table[magnitude % base];
        magnitude /= base;
    } while (magnitude);
    return n;
}

/* Digits of value, least significant first, into buf (64 places suffice for base 2). The common
   bases get constant divisors, which the compiler turns into multiplications. */
int intDigits(char *buf, PB_INT value, PB_INT base, pbFormatFlags flags)
{
    const char *table = flags & PB_FORMAT_FLAG_UPPERCASE ? kUpperDigits : kLowerDigits;
    // The magnitude as unsigned, so the most negative value needs no special case.
    PB___INT_UNSIGNED magnitude = value < 0 ? 0 - (PB___INT_UNSIGNED)value : (PB___INT_UNSIGNED)value;
    // The callers have checked the base, so each remainder is a valid index into the table.
    switch (base) {
    case 10: return digitsIn<10>(buf, magnitude, table);
    case 16: return digitsIn<16>(buf, magnitude, table);
    case 8: return digitsIn<8>(buf, magnitude, table);
    case 2: return digitsIn<2>(buf, magnitude, table);
    }
    // The other bases run the same loop with a run-time divisor. 71 in base 36 leaves 'z' (35) and
    // then '1' in buf, which the caller reverses to "1z".
    const PB___INT_UNSIGNED b = (PB___INT_UNSIGNED)base;
    int n = 0;
    do {
        buf[n++] = table[magnitude % b];
        magnitude /= b;
    } while (magnitude);
    return n;
}

}  // namespace

// Gives -1 for anything that is not a digit of base, which is how the decoders notice the end of a
// number.
PB_INT baseNDigitValue(PB_CHAR ch, PB_INT base)
{
    return PB_CHAR_OK(ch) ? pbUnicodeBaseNDigitValue(ch, base) : -1;
}

// Collects the digits first, because their count must be known before the padding in front of them
// can be written.
void encodeInt(Sink &sink, PB_INT value, PB_INT base, PB_INT minWidth, pbFormatFlags flags)
{
    checkIntBase(base);
    PB_ASSERT(minWidth >= 0);
    // The helpers below test flags as they are, so conflicts have to be settled once here.
    flags = pbFormatFlagsNormalize(flags);
    // The longest case is base 2 with the most negative value: its magnitude, 2 to the power 63,
    // has 64 digits.
    char digits[64];
    int count = intDigits(digits, value, base, flags);
    char prefix[4];
    int prefixLength = encodeBase(prefix, base, flags);
    PB_INT trail = writeLead(sink, signOf(value < 0, flags), prefix, prefixLength, count, minWidth, flags);
    PB_CHAR *at = sink.extend(count);
    // intDigits delivers the lowest digit first, so the copy runs backwards through the buffer.
    for (int i = 0; i < count; i++) at[i] = (unsigned char)digits[count - 1 - i];
    sink.appendRun(' ', trail);
}

// Uses the same helpers as encodeInt, so the result equals what that writes with minWidth 0. For
// -255 in base 16 with "0x" it is 2 + 2 + 1 = 5. Changes to the layout must be made in both.
PB_INT encodedIntLength(PB_INT value, PB_INT base, pbFormatFlags flags)
{
    checkIntBase(base);
    flags = pbFormatFlagsNormalize(flags);
    char digits[64], prefix[4];
    return intDigits(digits, value, base, flags) + encodeBase(prefix, base, flags) +
           (signOf(value < 0, flags) ? 1 : 0);
}

// Works out the full length before writing, since the padding comes first, then fills one block
// with integer digits, point and fraction.
void encodeReal(Sink &sink, PB_REAL value, PB_INT base, PB_INT minWidth, PB_INT precision, pbFormatFlags flags)
{
    PB_ASSERT(base > 1 && base <= 36);
    PB_ASSERT(minWidth >= 0);
    PB_ASSERT(precision >= -1);
    flags = pbFormatFlagsNormalize(flags);

    // These values have no digits to split. They go out as words through encodeChars, so base
    // prefix, precision and zero padding do not apply.
    if (isnan(value) || isinf(value)) {
        static const PB_CHAR nan[] = {'N', 'A', 'N'}, inf[] = {'I', 'N', 'F'};
        encodeChars(sink, isnan(value) ? nan : inf, 3, minWidth, flags);
        return;
    }

    if (precision == -1) precision = 6;
    // Only the magnitude is split into digits; the sign is derived from value separately below.
    RealDigits real(fabs(value), base);
    const PB_INT digits = real.integerLength();
    // With precision 0 the point is left out too. 3.25 in base 10 with precision 2 has one integer
    // digit, so length is 1 + 2 + 1 = 4.
    PB_INT length = digits;
    if (precision > 0) {
        PB_ASSERT(PB_INT_ADD_OK( digits, precision ));
        PB_ASSERT(PB_INT_ADD_OK( digits + precision, 1 ));
        length = digits + precision + 1;
    }

    char prefix[4];
    int prefixLength = encodeBase(prefix, base, flags);
    char sign = signOf(value < 0, flags);
    // Covers the sum in writeLead, which adds the prefix and at most one sign character to length.
    PB_ASSERT(PB_INT_ADD_OK( length, prefixLength + 1 ));
    PB_INT trail = writeLead(sink, sign, prefix, prefixLength, length, minWidth, flags);

    const char *table = flags & PB_FORMAT_FLAG_UPPERCASE ? kUpperDigits : kLowerDigits;
    // The block is exactly length characters, so the digits, the point and the fraction below must
    // fill it without a gap.
    PB_CHAR *at = sink.extend(length);
    // integer() holds digit values rather than characters, highest place first, hence the table
    // lookup and the forward order.
    for (PB_INT i = 0; i < digits; i++) *at++ = (unsigned char)table[real.integer()[i]];
    if (precision > 0) {
        *at++ = '.';
        real.writeFraction(at, precision, table);
    }
    sink.appendRun(' ', trail);
}

void encodeBool(Sink &sink, bool value, PB_INT minWidth, pbFormatFlags flags)
{
    static const PB_CHAR words[4][5] = {
        {'f', 'a', 'l', 's', 'e'}, {'t', 'r', 'u', 'e'}, {'F', 'A', 'L', 'S', 'E'}, {'T', 'R', 'U', 'E'}};
    // The value picks the word and UPPERCASE moves two rows down: true with UPPERCASE gives 1 + 2
    // = 3, "TRUE". The words are not terminated, so their length is passed along.
    int which = (value ? 1 : 0) + (flags & PB_FORMAT_FLAG_UPPERCASE ? 2 : 0);
    encodeChars(sink, words[which], value ? 4 : 5, minWidth, flags);
}

// Pads with blanks only and ignores ZEROPAD. Text longer than minWidth is written whole, not cut.
// Flags are taken as given, so callers normalise them where needed.
void encodeChars(Sink &sink, const PB_CHAR *chars, PB_INT length, PB_INT minWidth, pbFormatFlags flags)
{
    PB_ASSERT(length >= 0);
    PB_ASSERT(length == 0 || chars);
    PB_ASSERT(minWidth >= 0);
    PB_INT pad = minWidth > length ? minWidth - length : 0;
    const bool left = flags & PB_FORMAT_FLAG_LEFTALIGN;
    if (!left) sink.appendRun(' ', pad);
    sink.append(chars, length);
    if (left) sink.appendRun(' ', pad);
}

}  // namespace pb::format

namespace {

using pb::format::isWhiteSpace;

// Returns length when nothing but white space is left, so callers must compare before reading
// chars[pos].
PB_INT skipWhiteSpace(const PB_CHAR *chars, PB_INT length, PB_INT pos)
{
    while (pos < length && isWhiteSpace(chars[pos])) pos++;
    return pos;
}

bool isSign(PB_CHAR ch) { return ch == '+' || ch == '-'; }

/* What comes before the digits of a number: white space, sign and, for base -1, a base prefix. */
struct NumberHead {
    // Index where the digits should start. Nothing guarantees that a digit stands there.
    PB_INT pos = 0;
    // Either 1 or -1, used as a factor by the integer decoder.
    PB_INT sign = 1;
    // The base to read the digits in, with -1 already resolved.
    PB_INT base = 10;
};

/* The base a prefix at chars[pos..] names, and its length in prefixLength; 0 without one. */
PB_INT matchBasePrefix(const PB_CHAR *chars, PB_INT rest, PB_INT *prefixLength)
{
    // The letter forms are tried first. They start with '0', which no numeric prefix does, so the
    // two kinds cannot be confused.
    static constexpr struct { char letter; PB_INT base; } letters[] = {
        {'b', 2}, {'B', 2}, {'o', 8}, {'O', 8}, {'d', 10}, {'D', 10}, {'x', 16}, {'X', 16}};
    if (rest >= 2 && chars[0] == '0')
        for (const auto &l : letters)
            if (chars[1] == (PB_CHAR)l.letter) {
                *prefixLength = 2;
                return l.base;
            }
    for (PB_INT base = 2; base <= 36; base++) {
        // Length of the numeric prefix including the colon: "8:" takes 2 characters, "16:" takes
        // 3. The test against rest keeps the comparisons below inside the input.
        PB_INT n = base < 10 ? 2 : 3;
        if (rest < n) continue;
        if (base < 10 && chars[0] == (PB_CHAR)('0' + base) && chars[1] == ':') {
            *prefixLength = 2;
            return base;
        }
        if (base >= 10 && chars[0] == (PB_CHAR)('0' + base / 10) && chars[1] == (PB_CHAR)('0' + base % 10) &&
            chars[2] == ':') {
            *prefixLength = 3;
            return base;
        }
    }
    return 0;
}

/* Reads up to the first digit; false (with head->pos = length) when the input ends first. */
bool readNumberHead(const PB_CHAR *chars, PB_INT length, PB_INT base, NumberHead *head)
{
    // Accepts white space, a sign, white space, then for base -1 a prefix, white space and a sign
    // if none came earlier. Both "-0x10" and "0x-10" are therefore read as -16.
    PB_INT pos = skipWhiteSpace(chars, length, 0);
    bool signRead = false;
    head->sign = 1;
    // Set ahead of the early returns, which all mean that the input is used up.
    head->pos = length;
    if (pos == length) return false;
    if (isSign(chars[pos])) {
        signRead = true;
        head->sign = chars[pos] == '-' ? -1 : 1;
        if (++pos == length) return false;
        // The input may also end after this white space. The result is then true with pos equal to
        // length, and the callers fail because they find no digit.
        pos = skipWhiteSpace(chars, length, pos);
    }
    if (base == -1) {
        PB_INT prefixLength = 0;
        base = matchBasePrefix(chars + pos, length - pos, &prefixLength);
        if (base) {
            pos += prefixLength;
            // A prefix with nothing after it, such as "0x", is not a number.
            if (pos == length) return false;
        } else {
            base = 10;
        }
        pos = skipWhiteSpace(chars, length, pos);
        // Only one sign is accepted. In "-0x-10" the second one stays at pos and stops the digit
        // loop at once.
        if (!signRead && pos < length && isSign(chars[pos])) {
            head->sign = chars[pos] == '-' ? -1 : 1;
            pos = skipWhiteSpace(chars, length, pos + 1);
        }
    }
    head->pos = pos;
    head->base = base;
    return true;
}

void checkDecodeArgs(const PB_CHAR *chars, PB_INT length, PB_INT base)
{
    // A null pointer is allowed for empty input only.
    PB_ASSERT(length >= 0);
    PB_ASSERT(length == 0 || chars);
    PB_ASSERT(base == -1 || ( base >= 2 && base <= 36 ));
}

void checkRange(pbString *src, PB_INT srcOffset, PB_INT srcLength)
{
    PB_ASSERT(src);
    PB_ASSERT(srcOffset >= 0);
    PB_ASSERT(srcLength >= 0);
    // The sum is checked for overflow before the next line relies on it.
    PB_ASSERT(PB_INT_ADD_OK( srcOffset, srcLength ));
    PB_ASSERT(srcOffset + srcLength <= pbStringLength( src ));
}

// Compares without regard to ASCII case; word itself must be lower case. Only a prefix is matched,
// so "TRUEx" matches "true" and the caller sees the rest through consumed.
bool matchWord(const PB_CHAR *chars, PB_INT rest, const char *word)
{
    PB_INT i = 0;
    for (; word[i]; i++) {
        // Stops before reading past the input when it is shorter than the word.
        if (i >= rest) return false;
        PB_CHAR ch = chars[i];
        if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
        if (ch != (PB_CHAR)word[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Has to run before pbFormatEncodeBool is used, which asserts that the shared words exist.
void pb___FormatStartup(void)
{
    pb___FormatPbsTrue = pbStringCreateFromCstr("true", -1);
    pb___FormatPbsFalse = pbStringCreateFromCstr("false", -1);
    pb___FormatPbsUppercaseTrue = pbStringCreateFromCstr("TRUE", -1);
    pb___FormatPbsUppercaseFalse = pbStringCreateFromCstr("FALSE", -1);
}

void pb___FormatShutdown(void)
{
    for (pbString **word : {&pb___FormatPbsTrue, &pb___FormatPbsFalse, &pb___FormatPbsUppercaseTrue,
                            &pb___FormatPbsUppercaseFalse}) {
        // The null test lets this run when some words were not created, and clearing the pointers
        // allows a second call.
        if (*word) pbStringRelease(*word);
        *word = nullptr;
    }
}

pbString *pbFormatEncodeBool(PB_BOOL value, PB_INT minWidth, pbFormatFlags flags)
{
    PB_ASSERT(minWidth >= 0);
    flags = pbFormatFlagsNormalize(flags);
    // Without padding the shared word is enough. minWidth 4 needs none for either value; minWidth
    // 5 still returns the shared "false" but builds " true" in a sink.
    if (minWidth <= (value ? 4 : 5)) {
        pbString *word = flags & PB_FORMAT_FLAG_UPPERCASE ? (value ? pb___FormatPbsUppercaseTrue : pb___FormatPbsUppercaseFalse)
                                                          : (value ? pb___FormatPbsTrue : pb___FormatPbsFalse);
        PB_ASSERT(word);
        return pbStringRetain(word);
    }
    pb::format::Sink sink;
    pb::format::encodeBool(sink, value != 0, minWidth, flags);
    return sink.toString();
}

pbString *pbFormatEncodeInt(PB_INT value, PB_INT base, PB_INT minWidth, pbFormatFlags flags)
{
    pb::format::Sink sink;
    pb::format::encodeInt(sink, value, base, minWidth, flags);
    return sink.toString();
}

pbString *pbFormatEncodeReal(PB_REAL value, PB_INT base, PB_INT minWidth, PB_INT precision, pbFormatFlags flags)
{
    pb::format::Sink sink;
    pb::format::encodeReal(sink, value, base, minWidth, precision, flags);
    return sink.toString();
}

pbString *pbFormatEncodeChars(const PB_CHAR *chars, PB_INT length, PB_INT minWidth, pbFormatFlags flags)
{
    pb::format::Sink sink;
    // The sink version does not normalise flags, so it is done here.
    pb::format::encodeChars(sink, chars, length, minWidth, pbFormatFlagsNormalize(flags));
    return sink.toString();
}

void pb___FormatEncodeChars(pbString **dest, const PB_CHAR *chars, PB_INT length, PB_INT minWidth,
                            pbFormatFlags flags)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    // The padded text is completed in the sink first, and dest changes only in the single append
    // at the end.
    pb::format::Sink sink;
    pb::format::encodeChars(sink, chars, length, minWidth, pbFormatFlagsNormalize(flags));
    pbStringAppendChars(dest, sink.chars(), sink.length());
}

PB_BOOL pbFormatTryDecodeIntChars(const PB_CHAR *chars, PB_INT length, PB_INT base, PB_INT *value, PB_INT *consumed)
{
    // Cleared before anything can fail, so a failed call leaves 0 in value.
    if (value) *value = 0;
    if (consumed) *consumed = 0;
    checkDecodeArgs(chars, length, base);

    NumberHead head;
    if (!readNumberHead(chars, length, base, &head)) {
        if (consumed) *consumed = length;
        return PB_FALSE;
    }
    // pos ends at the first character that does not belong to the number, and consumed is derived
    // from it.
    PB_INT pos = head.pos, result = 0, digitsRead = 0;
    for (; pos < length; pos++) {
        PB_INT digit = pb::format::baseNDigitValue(chars[pos], head.base);
        if (digit < 0) break;
        // The sign goes into every step instead of being applied at the end, so the most negative
        // value can be read although its magnitude does not fit. "-12" runs through -1 and then -1
        // * 10 - 2 = -12. The separate variable keeps result intact when a step overflows.
        PB_INT next;
        // A digit that would leave the 64-bit range ends the number before it.
        if (__builtin_mul_overflow(result, head.base, &next) || __builtin_add_overflow(next, head.sign * digit, &next))
            break;
        result = next;
        digitsRead++;
    }
    // White space, sign and prefix alone do not make a number; consumed then tells where a digit
    // was expected.
    if (digitsRead == 0) {
        if (consumed) *consumed = pos;
        return PB_FALSE;
    }
    if (value) *value = result;
    // Trailing white space counts as consumed, so "12 " reports 3 and still passes as a whole
    // number.
    if (consumed) *consumed = skipWhiteSpace(chars, length, pos);
    return PB_TRUE;
}

PB_BOOL pbFormatTryDecodeRealChars(const PB_CHAR *chars, PB_INT length, PB_INT base, PB_REAL *value,
                                   PB_INT *consumed)
{
    if (value) *value = 0;
    if (consumed) *consumed = 0;
    checkDecodeArgs(chars, length, base);

    NumberHead head;
    if (!readNumberHead(chars, length, base, &head)) {
        if (consumed) *consumed = length;
        return PB_FALSE;
    }
    // The digits as read, for one exact conversion at the end: no leading zeros before the point,
    // none trailing after it.
    std::string digits;
    // Number of digits in front of the point in digits, after leading zeros were dropped.
    size_t integerLength = 0;
    // anyRead is needed besides digits because an input like "000" is a valid number that stores
    // no digit.
    bool separator = false, anyRead = false;
    PB_INT pos = head.pos;
    for (; pos < length; pos++) {
        PB_CHAR ch = chars[pos];
        // Point and comma are equal as separators. A second one ends the number, so "1.5.2" gives
        // 1.5 with 3 characters consumed.
        if (ch == '.' || ch == ',') {
            if (separator) break;
            separator = anyRead = true;
            integerLength = digits.size();
            digits.push_back('.');
            continue;
        }
        PB_INT digit = pb::format::baseNDigitValue(ch, head.base);
        if (digit < 0) break;
        anyRead = true;
        // Zeros are dropped only while digits is empty. The point fills it, so zeros after the
        // point stay: "0.05" becomes ".05" with integerLength 0.
        if (digit == 0 && digits.empty()) continue;
        digits.push_back(pb::format::kLowerDigits[digit]);
    }
    if (!anyRead) {
        if (consumed) *consumed = pos;
        return PB_FALSE;
    }
    // The point is added even for whole numbers because it stops the removal of trailing zeros
    // below: "120" becomes "120." and keeps its zero. It also ensures that digits is not empty
    // when back() is called.
    if (!separator) {
        integerLength = digits.size();
        digits.push_back('.');
    }
    while (digits.back() == '0') digits.pop_back();
    // For "1,50" this gets "1.5" with integerLength 1.
    const PB_REAL magnitude = pb::format::realFromDigits(digits.data(), digits.size(), integerLength, head.base);
    // A zero magnitude is not negated, so "-0" gives plain 0.
    if (value) *value = head.sign < 0 && magnitude != 0 ? -magnitude : magnitude;
    if (consumed) *consumed = skipWhiteSpace(chars, length, pos);
    return PB_TRUE;
}

PB_BOOL pbFormatTryDecodeBoolChars(const PB_CHAR *chars, PB_INT length, PB_BOOL allowNumber, PB_BOOL *value,
                                   PB_INT *consumed)
{
    if (value) *value = PB_FALSE;
    if (consumed) *consumed = 0;
    PB_ASSERT(length >= 0);
    PB_ASSERT(length == 0 || chars);

    // Leading white space is skipped here because matchWord does not skip any.
    PB_INT pos = skipWhiteSpace(chars, length, 0);
    if (pos == length) {
        if (consumed) *consumed = length;
        return PB_FALSE;
    }
    // The words are tried before numbers; 4 and 5 below are their lengths.
    for (bool word : {true, false}) {
        const char *text = word ? "true" : "false";
        if (matchWord(chars + pos, length - pos, text)) {
            if (value) *value = word;
            if (consumed) *consumed = skipWhiteSpace(chars, length, pos + (word ? 4 : 5));
            return PB_TRUE;
        }
    }
    PB_REAL number;
    PB_INT used;
    // The number is read from pos with its prefix choosing the base, so used counts from pos. For
    // " 0x10" pos is 1 and used is 4, giving true with 5 consumed.
    if (allowNumber && pbFormatTryDecodeRealChars(chars + pos, length - pos, -1, &number, &used)) {
        if (value) *value = number != 0;
        if (consumed) *consumed = pos + used;
        return PB_TRUE;
    }
    // On failure only the leading white space counts as consumed.
    if (consumed) *consumed = pos;
    return PB_FALSE;
}

PB_BOOL pbFormatTryDecodeInt(pbString *src, PB_INT srcOffset, PB_INT srcLength, PB_INT base, PB_INT *value,
                             PB_INT *consumed)
{
    // The range is checked before the backing pointer is moved by srcOffset. consumed counts from
    // srcOffset, not from the start of the string; the real and boolean versions below work the
    // same way.
    checkRange(src, srcOffset, srcLength);
    return pbFormatTryDecodeIntChars(pbStringBacking(src) + srcOffset, srcLength, base, value, consumed);
}

PB_BOOL pbFormatTryDecodeReal(pbString *src, PB_INT srcOffset, PB_INT srcLength, PB_INT base, PB_REAL *value,
                              PB_INT *consumed)
{
    checkRange(src, srcOffset, srcLength);
    return pbFormatTryDecodeRealChars(pbStringBacking(src) + srcOffset, srcLength, base, value, consumed);
}

PB_BOOL pbFormatTryDecodeBool(pbString *src, PB_INT srcOffset, PB_INT srcLength, PB_BOOL allowNumber,
                              PB_BOOL *value, PB_INT *consumed)
{
    checkRange(src, srcOffset, srcLength);
    return pbFormatTryDecodeBoolChars(pbStringBacking(src) + srcOffset, srcLength, allowNumber, value, consumed);
}

}  // extern "C"
