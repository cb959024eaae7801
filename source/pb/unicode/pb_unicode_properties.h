/* Per-code-point queries of the Unicode Character Database: general category, canonical combining
   class, decomposition mapping types, scripts, digit values, white space and newline functions,
   with the names of their values. Every query asserts that ch is at most U+10FFFF; name functions
   return new references. */
#pragma once

#include "pb/runtime/pb_obj.h"
#include "pb/unicode/pb_unicode_cccv.h"
#include "pb/unicode/pb_unicode_cdmt.h"
#include "pb/unicode/pb_unicode_genc.h"
#include "pb/unicode/pb_unicode_script.h"

/* Declares two kinds of call: those that take a code point to a property value or a yes or no, and
   those that take a property value to its names or a name back to its value. Naming a property of
   a character therefore takes two steps, for instance pbUnicodeScript and then pbUnicodeScriptName
   on the result. The predicates are shortcuts for comparing such a value with a fixed number or
   range. */
PB_EXTERN_C_BEGIN

/* General category. */
PB_INT pbUnicodeGenc(PB_CHAR ch);
/* Together with pbUnicodeIsOther these group predicates split the categories 0 to 29 completely:
   exactly one of the seven is true for each value. */
PB_BOOL pbUnicodeIsLetter(PB_CHAR ch);
PB_BOOL pbUnicodeIsMark(PB_CHAR ch);
PB_BOOL pbUnicodeIsNumber(PB_CHAR ch);
PB_BOOL pbUnicodeIsPunctuation(PB_CHAR ch);
PB_BOOL pbUnicodeIsSymbol(PB_CHAR ch);
PB_BOOL pbUnicodeIsSeparator(PB_CHAR ch);
PB_BOOL pbUnicodeIsOther(PB_CHAR ch);
/* From here on each predicate tests a single category and does a table lookup per call. Code that
   branches on many categories can call pbUnicodeGenc once and compare the number. */
PB_BOOL pbUnicodeIsLetterUppercase(PB_CHAR ch);
PB_BOOL pbUnicodeIsLetterLowercase(PB_CHAR ch);
PB_BOOL pbUnicodeIsLetterTitlecase(PB_CHAR ch);
PB_BOOL pbUnicodeIsLetterModifier(PB_CHAR ch);
PB_BOOL pbUnicodeIsLetterOther(PB_CHAR ch);
PB_BOOL pbUnicodeIsMarkNonspacing(PB_CHAR ch);
PB_BOOL pbUnicodeIsMarkSpacingCombining(PB_CHAR ch);
PB_BOOL pbUnicodeIsMarkEnclosing(PB_CHAR ch);
PB_BOOL pbUnicodeIsNumberDecimalDigit(PB_CHAR ch);
PB_BOOL pbUnicodeIsNumberLetter(PB_CHAR ch);
PB_BOOL pbUnicodeIsNumberOther(PB_CHAR ch);
PB_BOOL pbUnicodeIsPunctuationConnector(PB_CHAR ch);
PB_BOOL pbUnicodeIsPunctuationDash(PB_CHAR ch);
PB_BOOL pbUnicodeIsPunctuationOpen(PB_CHAR ch);
PB_BOOL pbUnicodeIsPunctuationClose(PB_CHAR ch);
PB_BOOL pbUnicodeIsPunctuationInitialQuote(PB_CHAR ch);
PB_BOOL pbUnicodeIsPunctuationFinalQuote(PB_CHAR ch);
PB_BOOL pbUnicodeIsPunctuationOther(PB_CHAR ch);
PB_BOOL pbUnicodeIsSymbolMath(PB_CHAR ch);
PB_BOOL pbUnicodeIsSymbolCurrency(PB_CHAR ch);
PB_BOOL pbUnicodeIsSymbolModifier(PB_CHAR ch);
PB_BOOL pbUnicodeIsSymbolOther(PB_CHAR ch);
PB_BOOL pbUnicodeIsSeparatorSpace(PB_CHAR ch);
PB_BOOL pbUnicodeIsSeparatorLine(PB_CHAR ch);
PB_BOOL pbUnicodeIsSeparatorParagraph(PB_CHAR ch);
PB_BOOL pbUnicodeIsOtherControl(PB_CHAR ch);
PB_BOOL pbUnicodeIsOtherFormat(PB_CHAR ch);
PB_BOOL pbUnicodeIsOtherSurrogate(PB_CHAR ch);
PB_BOOL pbUnicodeIsOtherPrivateUse(PB_CHAR ch);
/* True for category 0, which also counts as pbUnicodeIsOther. */
PB_BOOL pbUnicodeIsOtherNotAssigned(PB_CHAR ch);

/* These take a category value, not a code point. Both are integers, so the compiler does not catch
   a character passed by mistake. */
pbString *pbUnicodeGencAbbreviation(PB_INT genc);
pbString *pbUnicodeGencDescription(PB_INT genc);
pbString *pbUnicodeGencSymName(PB_INT genc);
PB_INT pbUnicodeGencFromAbbreviation(pbString *pbs);
PB_INT pbUnicodeGencFromAbbreviationCaseFold(pbString *pbs);

/* Canonical combining class. */
PB_INT pbUnicodeCccv(PB_CHAR ch);
/* Takes the class returned by pbUnicodeCccv, not the code point. */
pbString *pbUnicodeCccvDescription(PB_INT cccv);
/* Null for a value without a name. */
pbString *pbUnicodeCccvSymName(PB_INT cccv);
PB_BOOL pbUnicodeHasCccvSpacing(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvOverlays(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvNuktas(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvHiragana(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvViramas(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvFixedPosStart(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvFixedPosEnd(PB_CHAR ch);
/* Covers classes 10 to 199, both ends included. It overlaps the two predicates before it: a
   character of class 10 satisfies this one and pbUnicodeHasCccvFixedPosStart. */
PB_BOOL pbUnicodeHasCccvFixedPos(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvBelowLeftAttached(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvBelowAttached(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvBelowRightAttached(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvLeftAttached(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvRightAttached(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvAboveLeftAttached(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvAboveAttached(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvAboveRightAttached(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvBelowLeft(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvBelow(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvBelowRight(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvLeft(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvRight(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvAaboveLeft(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvAbove(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvAboveRight(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvDoubleBelow(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvDoubleAbove(PB_CHAR ch);
PB_BOOL pbUnicodeHasCccvBelowIota(PB_CHAR ch);

/* Decomposition mapping types. Only types 2..17 have a tag. */
pbString *pbUnicodeCdmtTag(PB_INT cdmt);
pbString *pbUnicodeCdmtDescription(PB_INT cdmt);
pbString *pbUnicodeCdmtSymName(PB_INT cdmt);
PB_INT pbUnicodeCdmtFromTag(pbString *pbs);
PB_INT pbUnicodeCdmtFromTagCaseFold(pbString *pbs);

/* Scripts; value 99 has no entry. */
PB_INT pbUnicodeScript(PB_CHAR ch);
/* The value must be one that has a name, otherwise an assertion fails. Value 25 gives "Hangul"
   here and "PB_UNICODE_SCRIPT_HANGUL" from pbUnicodeScriptSymName. */
pbString *pbUnicodeScriptName(PB_INT script);
pbString *pbUnicodeScriptSymName(PB_INT script);
/* Names are spelled with underscores between words, as in "Old_Italic". */
PB_INT pbUnicodeScriptFromName(pbString *pbs);
PB_INT pbUnicodeScriptFromNameCaseFold(pbString *pbs);

/* Digit values, or -1. */
PB_INT pbUnicodeDecimalDigitValue(PB_CHAR ch);
PB_INT pbUnicodeHexadecimalDigitValue(PB_CHAR ch);
/* An assertion requires base to be from 2 to 36. A result other than -1 is always below base, so a
   number parser needs to test only for -1 before adding the digit to its total. */
PB_INT pbUnicodeBaseNDigitValue(PB_CHAR ch, PB_INT base);

/* White_Space, and the newline functions LF, VT, FF, CR, NEL, LS and PS. */
PB_BOOL pbUnicodeIsWhiteSpace(PB_CHAR ch);
PB_BOOL pbUnicodeIsNlf(PB_CHAR ch);

PB_EXTERN_C_END
