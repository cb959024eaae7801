/* Newline flags: the flag set, the newline text of a flag word and the measuring helpers. */
#include "pb/io/pb_nlf_flags.h"
#include "pb/io/pb_nlf_flags_private.h"

#include "pb/base/pb_flagset.h"
#include "pb/base/pb_string.h"
#include "pb/pb_private.h"

namespace {

// Recognises and produces newlines according to a set of flags. One template, skipNlf, does the
// matching for both code points and UTF-8 bytes, with a small matcher function supplying the part
// that differs between them. The skip functions for ordinary text call it at successive positions
// until it reports a newline. Nothing is kept between calls, so each call judges only the units it
// is given.
constexpr pb::NamedValue kNlfFlags[] = {
    PB_NAMED(PB_NLF_FLAG_LF),  PB_NAMED(PB_NLF_FLAG_CR), PB_NAMED(PB_NLF_FLAG_CRLF), PB_NAMED(PB_NLF_FLAG_NEL),
    PB_NAMED(PB_NLF_FLAG_VT),  PB_NAMED(PB_NLF_FLAG_FF), PB_NAMED(PB_NLF_FLAG_LS),   PB_NAMED(PB_NLF_FLAG_PS),
};
// Stops the build if a flag is added to PB_NLF_FLAGS_ALL but not to the table, or the other way
// round.
static_assert(pb::named::flagsOf(kNlfFlags) == PB_NLF_FLAGS_ALL);

constexpr PB_CHAR kLf = 0x0A, kVt = 0x0B, kFf = 0x0C, kCr = 0x0D, kNel = 0x85, kLs = 0x2028, kPs = 0x2029;

/* The one-unit forms other than LF and CR, in the order they are tried. */
struct SingleForm {
    pbNlfFlags flag;
    PB_CHAR ch;
    uint8_t utf8[3];
    // How many entries of utf8 are used; the zeros after them are padding and are not compared.
    int utf8Length;
};
constexpr SingleForm kSingles[] = {
    {PB_NLF_FLAG_NEL, kNel, {0xC2, 0x85, 0}, 2},
    {PB_NLF_FLAG_VT, kVt, {0x0B, 0, 0}, 1},
    {PB_NLF_FLAG_FF, kFf, {0x0C, 0, 0}, 1},
    {PB_NLF_FLAG_LS, kLs, {0xE2, 0x80, 0xA8}, 3},
    {PB_NLF_FLAG_PS, kPs, {0xE2, 0x80, 0xA9}, 3},
};

PB_INT found(pbNlfFlags *matched, pbNlfFlags flag, PB_INT length)
{
    if (matched) *matched = flag;
    return length;
}

/* Shared by the code-point and the byte form: unit type T, and a matcher for the single forms. */
template <class T, class Single>
PB_INT skipNlf(const T *units, PB_INT length, pbNlfFlags flags, pbNlfFlags *matched, Single single)
{
    // Cleared first, so that every return without a match leaves 0 there.
    if (matched) *matched = 0;
    PB_ASSERT(length >= 0);
    PB_ASSERT(length == 0 || units);
    if (length == 0) return 0;
    flags = pbNlfFlagsNormalize(flags);
    const T first = units[0];
    // The pair is tried before its halves. With the CRLF, CR and LF flags all set, CR LF is thus
    // one newline of length 2 rather than two of length 1.
    if ((flags & PB_NLF_FLAG_CRLF) && first == kCr) {
        if (length >= 2 && units[1] == kLf) return found(matched, PB_NLF_FLAG_CRLF, 2);
        // A CR that is not followed by LF, or is the last unit given, counts only if CR is allowed
        // by itself. Input cut between CR and LF is therefore not seen as a pair.
        return (flags & PB_NLF_FLAG_CR) ? found(matched, PB_NLF_FLAG_CR, 1) : 0;
    }
    if ((flags & PB_NLF_FLAG_LF) && first == kLf) return found(matched, PB_NLF_FLAG_LF, 1);
    if ((flags & PB_NLF_FLAG_CR) && first == kCr) return found(matched, PB_NLF_FLAG_CR, 1);
    for (const SingleForm &form : kSingles) {
        if (!(flags & form.flag)) continue;
        const PB_INT n = single(form, units, length);
        if (n) return found(matched, form.flag, n);
    }
    return 0;
}

// Reading the first unit is valid because skipNlf has already returned for a length of 0.
PB_INT singleChar(const SingleForm &form, const PB_CHAR *chars, PB_INT) { return chars[0] == form.ch ? 1 : 0; }

PB_INT singleUtf8(const SingleForm &form, const uint8_t *bytes, PB_INT length)
{
    // A sequence cut off by the end of the input does not match: a three-byte form with two bytes
    // left gives 0.
    if (length < form.utf8Length) return 0;
    for (int k = 0; k < form.utf8Length; k++)
        if (bytes[k] != form.utf8[k]) return 0;
    return form.utf8Length;
}

}  // namespace

PB_FLAGSET_DEFINE(pbNlfFlags, pb___NlfFlags, kNlfFlags, nullptr);

extern "C" {

// Picks one newline when several flags are set, in the order LF, CR, CRLF and then the table. LF
// together with CRLF gives LF, so a caller that wants the pair must pass neither LF nor CR.
// Without any of these flags the string is empty.
pbString *pbNlfFlagsNlfString(pbNlfFlags flags)
{
    flags = pbNlfFlagsNormalize(flags);
    static const PB_CHAR crlf[] = {kCr, kLf};
    if (flags & PB_NLF_FLAG_LF) return pbStringCreateFromCharsCopy(&crlf[1], 1);
    if (flags & PB_NLF_FLAG_CR) return pbStringCreateFromCharsCopy(&crlf[0], 1);
    if (flags & PB_NLF_FLAG_CRLF) return pbStringCreateFromCharsCopy(crlf, 2);
    for (const SingleForm &form : kSingles)
        if (flags & form.flag) return pbStringCreateFromCharsCopy(&form.ch, 1);
    return pbStringCreate();
}

PB_INT pb___NlfFlagsSkipCharsNlf(const PB_CHAR *chars, PB_INT length, pbNlfFlags flags, pbNlfFlags *matched)
{
    return skipNlf(chars, length, flags, matched, singleChar);
}

PB_INT pb___NlfFlagsSkipUtf8BytesNlf(const uint8_t *bytes, PB_INT length, pbNlfFlags flags, pbNlfFlags *matched)
{
    return skipNlf(bytes, length, flags, matched, singleUtf8);
}

// Returns the index of the first newline, or length if there is none. For a, b, CR, LF with only
// CRLF set the result is 2; a lone CR would be passed over as ordinary text.
PB_INT pb___NlfFlagsSkipCharsNonNlf(const PB_CHAR *chars, PB_INT length, pbNlfFlags flags)
{
    PB_ASSERT(length >= 0);
    PB_ASSERT(length == 0 || chars);
    for (PB_INT i = 0; i < length; i++)
        if (skipNlf(chars + i, length - i, flags, nullptr, singleChar)) return i;
    return length;
}

PB_INT pb___NlfFlagsSkipUtf8BytesNonNlf(const uint8_t *bytes, PB_INT length, pbNlfFlags flags)
{
    PB_ASSERT(length >= 0);
    PB_ASSERT(length == 0 || bytes);
    // Stepping by single bytes cannot produce a false match in well-formed UTF-8, because no form
    // begins with a continuation byte.
    for (PB_INT i = 0; i < length; i++)
        if (skipNlf(bytes + i, length - i, flags, nullptr, singleUtf8)) return i;
    return length;
}

}  // extern "C"
