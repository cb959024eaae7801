/* Per-code-point queries over the generated tables and the hand-written ranges. */
#include "pb/unicode/pb_unicode_properties.h"

#include "pb/unicode/pb_unicode_db_private.h"
#include "pb/unicode/pb_unicode_madb_private.h"

namespace {

// Answers questions about one code point by fetching a small number from a generated table and
// comparing it with fixed bounds. Two macros stamp out the predicates for general category and
// combining class, both with inclusive ranges. Digit queries work out ASCII by arithmetic and go
// to a table from 0x80 on, while script, white space and newline queries hand the lookup result
// straight back. No state is kept here, so calls need no order among themselves. The public
// functions assert that ch is valid before the lookup; gencIn leaves that to its callers.
inline PB_BOOL gencIn(PB_CHAR ch, PB_INT first, PB_INT last)
{
    PB_INT genc = pb___UnicodeGencDbLookup(ch);
    return genc >= first && genc <= last ? PB_TRUE : PB_FALSE;
}

}  // namespace

extern "C" {

PB_INT pbUnicodeGenc(PB_CHAR ch)
{
    PB_ASSERT(PB_CHAR_OK( ch ));
    return pb___UnicodeGencDbLookup(ch);
}

// Both bounds are inclusive, so a single category is written with first equal to last. The scheme
// depends on related categories having adjacent numbers: value 7 passes the mark range 6 to 8 and
// the single range 7 to 7, but fails the letter range 1 to 5. Renumbering the table means changing
// these bounds too.
#define PB___UNICODE_GENC_RANGE(name, first, last)                                                 \
    PB_BOOL name(PB_CHAR ch)                                                                       \
    {                                                                                              \
        PB_ASSERT(PB_CHAR_OK( ch ));                                                               \
        return gencIn(ch, (first), (last));                                                        \
    }

// The six groups up to pbUnicodeIsSeparator cover 1 to 25 without gap or overlap, so a value in
// that span belongs to exactly one of them. The lines after them test one value each. What
// remains, 0 and 26 upwards, is the business of pbUnicodeIsOther.
PB___UNICODE_GENC_RANGE(pbUnicodeIsLetter, 1, 5)
PB___UNICODE_GENC_RANGE(pbUnicodeIsMark, 6, 8)
PB___UNICODE_GENC_RANGE(pbUnicodeIsNumber, 9, 11)
PB___UNICODE_GENC_RANGE(pbUnicodeIsPunctuation, 12, 18)
PB___UNICODE_GENC_RANGE(pbUnicodeIsSymbol, 19, 22)
PB___UNICODE_GENC_RANGE(pbUnicodeIsSeparator, 23, 25)
PB___UNICODE_GENC_RANGE(pbUnicodeIsLetterUppercase, 1, 1)
PB___UNICODE_GENC_RANGE(pbUnicodeIsLetterLowercase, 2, 2)
PB___UNICODE_GENC_RANGE(pbUnicodeIsLetterTitlecase, 3, 3)
PB___UNICODE_GENC_RANGE(pbUnicodeIsLetterModifier, 4, 4)
PB___UNICODE_GENC_RANGE(pbUnicodeIsLetterOther, 5, 5)
PB___UNICODE_GENC_RANGE(pbUnicodeIsMarkNonspacing, 6, 6)
PB___UNICODE_GENC_RANGE(pbUnicodeIsMarkSpacingCombining, 7, 7)
PB___UNICODE_GENC_RANGE(pbUnicodeIsMarkEnclosing, 8, 8)
PB___UNICODE_GENC_RANGE(pbUnicodeIsNumberDecimalDigit, 9, 9)
PB___UNICODE_GENC_RANGE(pbUnicodeIsNumberLetter, 10, 10)
PB___UNICODE_GENC_RANGE(pbUnicodeIsNumberOther, 11, 11)
PB___UNICODE_GENC_RANGE(pbUnicodeIsPunctuationConnector, 12, 12)
PB___UNICODE_GENC_RANGE(pbUnicodeIsPunctuationDash, 13, 13)
PB___UNICODE_GENC_RANGE(pbUnicodeIsPunctuationOpen, 14, 14)
PB___UNICODE_GENC_RANGE(pbUnicodeIsPunctuationClose, 15, 15)
PB___UNICODE_GENC_RANGE(pbUnicodeIsPunctuationInitialQuote, 16, 16)
PB___UNICODE_GENC_RANGE(pbUnicodeIsPunctuationFinalQuote, 17, 17)
PB___UNICODE_GENC_RANGE(pbUnicodeIsPunctuationOther, 18, 18)
PB___UNICODE_GENC_RANGE(pbUnicodeIsSymbolMath, 19, 19)
PB___UNICODE_GENC_RANGE(pbUnicodeIsSymbolCurrency, 20, 20)
PB___UNICODE_GENC_RANGE(pbUnicodeIsSymbolModifier, 21, 21)
PB___UNICODE_GENC_RANGE(pbUnicodeIsSymbolOther, 22, 22)
PB___UNICODE_GENC_RANGE(pbUnicodeIsSeparatorSpace, 23, 23)
PB___UNICODE_GENC_RANGE(pbUnicodeIsSeparatorLine, 24, 24)
PB___UNICODE_GENC_RANGE(pbUnicodeIsSeparatorParagraph, 25, 25)
PB___UNICODE_GENC_RANGE(pbUnicodeIsOtherControl, 26, 26)
PB___UNICODE_GENC_RANGE(pbUnicodeIsOtherFormat, 27, 27)
PB___UNICODE_GENC_RANGE(pbUnicodeIsOtherSurrogate, 28, 28)
PB___UNICODE_GENC_RANGE(pbUnicodeIsOtherPrivateUse, 29, 29)
PB___UNICODE_GENC_RANGE(pbUnicodeIsOtherNotAssigned, 0, 0)
#undef PB___UNICODE_GENC_RANGE

PB_BOOL pbUnicodeIsOther(PB_CHAR ch)
{
    PB_ASSERT(PB_CHAR_OK( ch ));
    PB_INT genc = pb___UnicodeGencDbLookup(ch);
    // This group is the one whose values are not adjacent: not assigned is 0, while control,
    // format, surrogate and private use are 26 to 29. One first-to-last range would take in
    // everything between, which is why the macro is not used.
    return genc == 0 || genc >= 26 ? PB_TRUE : PB_FALSE;
}

PB_INT pbUnicodeCccv(PB_CHAR ch)
{
    PB_ASSERT(PB_CHAR_OK( ch ));
    return pb___UnicodeCccvDbLookup(ch);
}

// Does its own lookup in the combining class table, because gencIn reads the category table. The
// value is fetched once and compared with both bounds.
#define PB___UNICODE_CCCV_RANGE(name, first, last)                                                 \
    PB_BOOL name(PB_CHAR ch)                                                                       \
    {                                                                                              \
        PB_ASSERT(PB_CHAR_OK( ch ));                                                               \
        PB_INT cccv = pb___UnicodeCccvDbLookup(ch);                                                \
        return cccv >= (first) && cccv <= (last) ? PB_TRUE : PB_FALSE;                             \
    }

// The list has gaps. A class such as 201 or 203 has no line of its own and makes all these
// predicates false, so code that must tell every class apart has to compare the number from
// pbUnicodeCccv.
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvSpacing, 0, 0)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvOverlays, 1, 1)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvNuktas, 7, 7)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvHiragana, 8, 8)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvViramas, 9, 9)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvFixedPosStart, 10, 10)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvFixedPosEnd, 199, 199)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvFixedPos, 10, 199)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvBelowLeftAttached, 200, 200)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvBelowAttached, 202, 202)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvBelowRightAttached, 204, 204)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvLeftAttached, 208, 208)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvRightAttached, 210, 210)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvAboveLeftAttached, 212, 212)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvAboveAttached, 214, 214)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvAboveRightAttached, 216, 216)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvBelowLeft, 218, 218)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvBelow, 220, 220)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvBelowRight, 222, 222)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvLeft, 224, 224)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvRight, 226, 226)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvAaboveLeft, 228, 228)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvAbove, 230, 230)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvAboveRight, 232, 232)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvDoubleBelow, 233, 233)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvDoubleAbove, 234, 234)
PB___UNICODE_CCCV_RANGE(pbUnicodeHasCccvBelowIota, 240, 240)
#undef PB___UNICODE_CCCV_RANGE

PB_INT pbUnicodeScript(PB_CHAR ch)
{
    PB_ASSERT(PB_CHAR_OK( ch ));
    // The number is the key that pbUnicodeScriptName and pbUnicodeScriptSymName expect.
    return pb___UnicodeScriptDbLookup(ch);
}

namespace {

/* ASCII answers without the tables: numbers in text are nearly always ASCII. */
PB_INT asciiDecimal(PB_CHAR ch) { return ch >= '0' && ch <= '9' ? (PB_INT)(ch - '0') : -1; }

// Tries the letters first and leaves the rest to asciiDecimal, which also supplies the -1 for a
// character that is no digit. For 'c' the result is 2 + 10 = 12, and 'C' gives the same.
PB_INT asciiHex(PB_CHAR ch)
{
    if (ch >= 'a' && ch <= 'f') return (PB_INT)(ch - 'a') + 10;
    if (ch >= 'A' && ch <= 'F') return (PB_INT)(ch - 'A') + 10;
    return asciiDecimal(ch);
}

}  // namespace

PB_INT pbUnicodeDecimalDigitValue(PB_CHAR ch)
{
    PB_ASSERT(PB_CHAR_OK( ch ));
    return ch < 0x80 ? asciiDecimal(ch) : pb___UnicodeDecimalDbLookup(ch);
}

PB_INT pbUnicodeHexadecimalDigitValue(PB_CHAR ch)
{
    PB_ASSERT(PB_CHAR_OK( ch ));
    return ch < 0x80 ? asciiHex(ch) : pb___UnicodeHexDigitDbLookup(ch);
}

// The base decides which characters count. Up to 10 and up to 16 the decimal and hexadecimal
// queries are used, so their tables can also accept characters beyond ASCII. Above 16 only ASCII
// digits and letters count, in either case. The limit of 36 is ten digits plus 26 letters.
PB_INT pbUnicodeBaseNDigitValue(PB_CHAR ch, PB_INT base)
{
    PB_ASSERT(PB_CHAR_OK( ch ));
    PB_ASSERT(base >= 2 && base <= 36);
    PB_INT value;
    if (base <= 10) {
        value = pbUnicodeDecimalDigitValue(ch);
    } else if (base <= 16) {
        value = pbUnicodeHexadecimalDigitValue(ch);
    } else if (ch >= '0' && ch <= '9') {
        value = ch - '0';
    } else if (ch >= 'A' && ch <= 'Z') {
        value = ch - 'A' + 10;
    } else if (ch >= 'a' && ch <= 'z') {
        value = ch - 'a' + 10;
    } else {
        value = -1;
    }
    // The branches above find a value without regard to the base, so it is checked here. '9' in
    // base 8 yields 9 and is refused; in base 17 'G' yields 16 and passes, while 'H' yields 17 and
    // becomes -1. A -1 from above is below any base and passes through unchanged.
    return value < base ? value : -1;
}

PB_BOOL pbUnicodeIsWhiteSpace(PB_CHAR ch)
{
    PB_ASSERT(PB_CHAR_OK( ch ));
    return pb___UnicodeWhiteSpaceDbLookup(ch);
}

PB_BOOL pbUnicodeIsNlf(PB_CHAR ch)
{
    PB_ASSERT(PB_CHAR_OK( ch ));
    return pb___UnicodeNlfDbLookup(ch);
}

}  // extern "C"
