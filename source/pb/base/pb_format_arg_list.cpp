/* The formatter: walks the format, copies the text between directives and hands each directive's
   arguments to the encoders. All output goes into one sink, so a short result costs one string. */
#include "pb/base/pb_format_arg_list_private.h"

#include <algorithm>

#include "pb/base/pb_format.h"
#include "pb/base/pb_format_private.h"
#include "pb/runtime/pb_ref.h"

namespace pb::format {

namespace {

// Turns a format text and a variable argument list into a new string. formatChars copies plain
// text up to each percent sign, readDirective parses what follows into a Directive, and convert
// fetches the value and writes it. One Sink collects the output, and one va_list is passed by
// pointer through these steps, so each argument taken moves the list on for the next step.
// Arguments must therefore come in the order width, precision, base, value.
constexpr const char *kNoConversion = "A format string must contain at least a single conversion.";

// One parsed directive. The defaults stand for absent parts: width 0 pads nothing and precision -1
// sets no limit.
struct Directive {
    bool leftAlign = false, noSign = false, plusSign = false, blankSign = false, zeroPad = false;
    bool upperCase = false, baseDecimal = false, release = false;
    int hashes = 0;
    PB_INT width = 0;
    PB_INT precision = -1;
    bool precisionGiven = false;
    PB_INT base = 10;
    // Kept apart from base because "X" must tell an explicit base 10 from no base at all.
    bool baseGiven = false;

    /* Flags of "i", "X", "r" and "A". */
    pbFormatFlags numberFlags() const
    {
        // Conflicting flags may be set together here; the encoders normalise them.
        pbFormatFlags flags = 0;
        if (leftAlign) flags |= PB_FORMAT_FLAG_LEFTALIGN;
        if (zeroPad) flags |= PB_FORMAT_FLAG_ZEROPAD;
        if (noSign) flags |= PB_FORMAT_FLAG_NOSIGN;
        if (plusSign) flags |= PB_FORMAT_FLAG_PLUSPOS;
        if (blankSign) flags |= PB_FORMAT_FLAG_BLANKPOS;
        if (upperCase) flags |= PB_FORMAT_FLAG_UPPERCASE;
        if (baseDecimal) flags |= PB_FORMAT_FLAG_BASEDECIMAL;
        // With no "#", or three and more, neither prefix flag is set.
        if (hashes == 1) flags |= PB_FORMAT_FLAG_BASEMNEMONIC;
        if (hashes == 2) flags |= PB_FORMAT_FLAG_BASENUMERIC;
        return flags;
    }
    // Text and booleans use this instead of numberFlags, so "0" has no effect on them.
    pbFormatFlags alignFlags() const { return leftAlign ? PB_FORMAT_FLAG_LEFTALIGN : 0; }
};

/* Reads the flags at fmt[*pos..]. */
void readFlags(const PB_CHAR *fmt, PB_INT length, PB_INT *pos, Directive *d)
{
    // Flags may come in any order and repeat. A leading zero is taken here and not as part of the
    // width: "%08i" gives zeroPad and then width 8.
    for (; *pos < length; ++*pos) {
        switch (fmt[*pos]) {
        case '-': d->leftAlign = true; break;
        case '_': d->noSign = true; break;
        case '+': d->plusSign = true; break;
        case ' ': d->blankSign = true; break;
        case '0': d->zeroPad = true; break;
        case '^': d->upperCase = true; break;
        case '\'': d->baseDecimal = true; break;
        case '~': d->release = true; break;
        case '#': d->hashes++; break;
        default: return;
        }
    }
}

/* A width, precision or base field: "*" takes the next argument, else a decimal number. */
bool readField(const PB_CHAR *fmt, PB_INT length, PB_INT *pos, va_list *args, PB_INT *out)
{
    // The argument is handed on unchecked; the caller tests its range.
    if (*pos < length && fmt[*pos] == '*') {
        *out = va_arg(*args, PB_INT);
        ++*pos;
        return true;
    }
    // Only digits, white space and signs can start a number; most directives have no field here.
    if (*pos < length) {
        const PB_CHAR ch = fmt[*pos];
        // Units from 0x80 up still go to the decoder, since digits and white space exist outside
        // ASCII. For "%s" the "s" ends the attempt here without a decoder call.
        if (ch < 0x80 && !(ch >= '0' && ch <= '9') && !isWhiteSpace(ch) && ch != '+' && ch != '-') return false;
    }
    PB_INT value, consumed;
    // On failure neither *pos nor *out changes, so the caller's default stays in force.
    if (!pbFormatTryDecodeIntChars(fmt + *pos, length - *pos, 10, &value, &consumed)) return false;
    *out = value;
    *pos += consumed;
    return true;
}

/* Flags, width, precision and base of the directive at fmt[*pos..], up to its conversion name. */
Directive readDirective(const PB_CHAR *fmt, PB_INT length, PB_INT *pos, va_list *args)
{
    Directive d;
    readFlags(fmt, length, pos, &d);
    PB_INT width = 0, precision = -1;
    // A negative width can come from a "*" argument and fails the assertion; "-" is no way to ask
    // for left alignment there.
    if (readField(fmt, length, pos, args, &width)) PB_ASSERT(width >= 0);
    d.width = width;
    if (*pos < length && fmt[*pos] == '.') {
        ++*pos;
        // A lone "." leaves precisionGiven false and precision at -1. A "*" argument of -1 also
        // means no limit for text, but counts as given, which "A" refuses.
        d.precisionGiven = readField(fmt, length, pos, args, &precision);
        PB_ASSERT(precision >= -1);
        d.precision = precision;
    }
    if (*pos < length && fmt[*pos] == '!') {
        ++*pos;
        d.baseGiven = readField(fmt, length, pos, args, &d.base);
        if (!d.baseGiven) d.base = 10;
    }
    return d;
}

/* Text of "o", "s" and the "l" conversions: cut to the precision, padded to the width. */
void appendText(Sink &sink, const PB_CHAR *chars, PB_INT length, const Directive &d)
{
    // The cut comes before the padding: "%5.2s" with "abcd" keeps "ab" and adds three padding
    // characters.
    if (d.precision >= 0 && d.precision < length) length = d.precision;
    encodeChars(sink, chars, length, d.width, d.alignFlags());
}

// Stands in for a null argument: "null", or nothing when "#" is given. Precision and width still
// apply, so "%.2s" writes "nu".
void appendNull(Sink &sink, const Directive &d)
{
    static const PB_CHAR null[] = {'n', 'u', 'l', 'l'};
    appendText(sink, null, d.hashes ? 0 : 4, d);
}

void appendString(Sink &sink, pbString *pbs, const Directive &d)
{
    appendText(sink, pbStringBacking(pbs), pbStringLength(pbs), d);
}

/* Wide units: every unit above U+10FFFF reads as U+FFFD. */
void appendWide(Sink &sink, const PB_CHAR *units, PB_INT length, const Directive &d)
{
    PB_ASSERT(length >= -1);
    // Only -1 means counting up to the first zero unit; with an explicit length, zeros are part of
    // the text.
    if (length < 0)
        for (length = 0; units[length];) length++;
    // The replaced text is built in a second sink, because the caller's array is const and
    // appendText needs the whole text to cut and pad it. Each unit gives one code point, so the
    // length stays the same.
    Sink text;
    PB_CHAR *at = text.extend(length);
    for (PB_INT i = 0; i < length; i++) at[i] = PB_CHAR_OK(units[i]) ? units[i] : 0xFFFD;
    appendText(sink, text.chars(), text.length(), d);
}

// The precision is the largest value allowed, and its encoded length sets the width. "%.255A" with
// 7 gives width 3 and "007"; "%.255!16A" gives width 2 and "07".
void convertFixedWidth(Sink &sink, const Directive &d, va_list *args)
{
    PB_INT value = va_arg(*args, PB_INT);
    PB_INT precision = d.precision;
    if (d.precisionGiven) PB_ASSERT(precision >= 0);
    else precision = PB_INT_MAX;
    PB_ASSERT(value >= 0);
    PB_ASSERT(value <= precision);
    // Left alignment must go, because normalisation would let it cancel the zero padding.
    pbFormatFlags flags = (d.numberFlags() & ~PB_FORMAT_FLAG_LEFTALIGN) | PB_FORMAT_FLAG_ZEROPAD;
    // Measured with the same base and flags as the value, so a base prefix is counted too. A
    // larger explicit width wins.
    PB_INT width = std::max(d.width, encodedIntLength(precision, d.base, flags));
    encodeInt(sink, value, d.base, width, flags);
}

// Repeats one character width times: "%5m" writes five tabs, "%5.45m" five hyphens (code point
// 45). Without a width it writes nothing.
void convertRun(Sink &sink, const Directive &d)
{
    PB_INT precision = d.precision;
    PB_CHAR ch = '\t';
    if (d.precisionGiven) {
        // Tested before the cast, which could turn an out-of-range number into a valid code point.
        PB_ASSERT(PB_CHAR_OK( precision ));
        ch = (PB_CHAR)precision;
    }
    sink.appendRun(ch, d.width);
}

/* Produces one conversion at fmt[*pos..]; returns whether it counts as a conversion. */
bool convert(Sink &sink, const PB_CHAR *fmt, PB_INT length, PB_INT *pos, const Directive &d, va_list *args)
{
    // The caller has made sure that *pos is below length.
    const PB_CHAR name = fmt[*pos];
    ++*pos;
    switch (name) {
    case '%':
        // Lets a text without arguments pass the check for a conversion: "done%#%" yields "done",
        // whereas "100%%" alone aborts.
        if (d.hashes) return true;
        sink.push('%');
        return false;
    case 'b':
        // Read as int because variable arguments promote bool to int.
        encodeBool(sink, va_arg(*args, int) != 0, d.width,
                   d.alignFlags() | (d.upperCase ? PB_FORMAT_FLAG_UPPERCASE : 0));
        return true;
    case 'c': {
        PB_CHAR ch = va_arg(*args, PB_CHAR);
        PB_ASSERT(PB_CHAR_OK( ch ));
        encodeChars(sink, &ch, 1, d.width, d.alignFlags());
        return true;
    }
    case 'i':
    case 'X':
        // "X" falls back to 16 only when no base was read, so "%!2X" writes base 2.
        encodeInt(sink, va_arg(*args, PB_INT), name == 'X' && !d.baseGiven ? 16 : d.base, d.width, d.numberFlags());
        return true;
    case 'A':
        convertFixedWidth(sink, d, args);
        return true;
    case 'r':
        encodeReal(sink, va_arg(*args, double), d.base, d.width, d.precision, d.numberFlags());
        return true;
    case 'o': {
        pbObj *obj = va_arg(*args, pbObj *);
        if (!obj) {
            appendNull(sink, d);
            return true;
        }
        auto text = pb::adopt(pbObjToString(obj));
        appendString(sink, text.get(), d);
        // Released only after the text has been made and copied into the sink.
        if (d.release) pbObjRelease(obj);
        return true;
    }
    case 's': {
        pbString *pbs = va_arg(*args, pbString *);
        if (!pbs) {
            appendNull(sink, d);
            return true;
        }
        appendString(sink, pbs, d);
        // The sink must have its copy first, since this may drop the last reference to the
        // characters.
        if (d.release) pbStringRelease(pbs);
        return true;
    }
    case 'm':
        convertRun(sink, d);
        return true;
    case 'l':
        if (*pos < length) {
            const PB_CHAR kind = fmt[*pos];
            if (kind == 'c' || kind == 'C') {
                ++*pos;
                const char *text = va_arg(*args, const char *);
                // The length is fetched before the null test, so a null text still uses up both
                // arguments and later directives stay in step.
                PB_INT textLength = kind == 'C' ? va_arg(*args, PB_INT) : -1;
                if (!text) {
                    appendNull(sink, d);
                    return true;
                }
                auto pbs = pb::adopt(pbStringCreateFromCstr(text, textLength));
                appendString(sink, pbs.get(), d);
                // With "~" the text must come from the allocator that pbMemFree serves.
                if (d.release) pbMemFree((void *)text);
                return true;
            }
            if (kind == 'w' || kind == 'W') {
                ++*pos;
                const PB_CHAR *units = va_arg(*args, const PB_CHAR *);
                PB_INT unitsLength = kind == 'W' ? va_arg(*args, PB_INT) : -1;
                if (!units) {
                    appendNull(sink, d);
                    return true;
                }
                appendWide(sink, units, unitsLength, d);
                if (d.release) pbMemFree((void *)units);
                return true;
            }
        }
        // An "l" at the end of the format or before another letter ends in the abort below.
        break;
    }
    PB_ABORT_MSG("invalid conversion");
}

}  // namespace

// Appends to whatever the sink already holds and leaves *args behind the last argument used.
void formatChars(Sink &sink, const PB_CHAR *fmt, PB_INT length, va_list *args)
{
    PB_ASSERT_MSG(kNoConversion, length > 0);
    PB_INT conversions = 0;
    PB_INT pos = 0;
    while (pos < length) {
        PB_INT percent = pos;
        while (percent < length && fmt[percent] != '%') percent++;
        sink.append(fmt + pos, percent - pos);
        if (percent == length) break;

        pos = percent + 1;
        Directive d = readDirective(fmt, length, &pos, args);
        // Catches a format that ends inside a directive, such as "%5", before convert reads its
        // name.
        if (pos >= length) PB_ABORT_MSG("missing conversion");
        if (convert(sink, fmt, length, &pos, d, args)) conversions++;
    }
    // Known only after the whole walk, as "%%" does not count.
    PB_ASSERT_MSG(kNoConversion, conversions > 0);
}

}  // namespace pb::format

extern "C" pbString *pb___FormatArgList(pbString *fmt, va_list argList)
{
    PB_ASSERT(fmt);
    pb::format::Sink sink;
    va_list args;
    // A va_list parameter may have decayed to a pointer, so its address need not be a va_list *.
    // The local copy has the right type.
    va_copy(args, argList);
    pb::format::formatChars(sink, pbStringBacking(fmt), pbStringLength(fmt), &args);
    va_end(args);
    return sink.toString();
}
