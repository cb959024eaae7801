/*
 * Checks the Unicode property lookups against expected values written out by hand: general
 * categories, combining classes, decomposition tags, scripts, digit values, white space and
 * newlines. Small tables pair inputs with results, and loops over whole number ranges confirm that
 * names convert back to their numbers and that no code point is misjudged. The tests share no
 * state; strings pass through two small helpers that settle who owns them. The last test feeds
 * arguments outside the accepted values and expects the process to abort with a matching report.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/unicode/pb_unicode_properties.h"
#include "support/pb_test_support.h"

namespace pb_unicode_properties_test {

namespace {

using Str = pb::Ref<pbString>;

// The returned Ref owns the new string. As a temporary it lives to the end of the full expression,
// so make("Lu").get() stays valid for the call it is passed to.
Str make(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }
// Takes over the string it is given and copies the characters into a std::string before the Ref
// goes away, so a caller must not use or release that pointer afterwards.
std::string text(pbString *adopted) { return pbtest::utf8(pb::adopt(adopted).get()); }

// The position in sample is the expected category number: 'A' sits at 1 and '(' at 14. Reordering
// the samples would break both the lookup check and the ranges below.
TEST(UnicodePropertiesTest, GeneralCategoryPredicates)
{
    // One code point of each category, and each predicate against the category it tests.
    const PB_CHAR sample[30] = {0x0378, 'A',    'a',    0x01C5, 0x02B0, 0x05D0, 0x0301, 0x0903, 0x20DD, '5',
                                0x2160, 0x00B2, '_',    '-',    '(',    ')',    0x00AB, 0x00BB, '!',    '+',
                                '$',    '^',    0x00A9, ' ',    0x2028, 0x2029, 0x0007, 0x00AD, 0xD800, 0xE000};
    using Predicate = PB_BOOL (*)(PB_CHAR);
    // Both first and last are inclusive. The first six rows cover groups of neighbouring
    // categories, the rest a single one, so '(' at 14 must satisfy pbUnicodeIsPunctuation (12 to
    // 18) and pbUnicodeIsPunctuationOpen, and fail every other row.
    struct Check { Predicate test; PB_INT first, last; } checks[] = {
        {pbUnicodeIsLetter, 1, 5},          {pbUnicodeIsMark, 6, 8},
        {pbUnicodeIsNumber, 9, 11},         {pbUnicodeIsPunctuation, 12, 18},
        {pbUnicodeIsSymbol, 19, 22},        {pbUnicodeIsSeparator, 23, 25},
        {pbUnicodeIsOtherNotAssigned, 0, 0}, {pbUnicodeIsLetterUppercase, 1, 1},
        {pbUnicodeIsLetterLowercase, 2, 2}, {pbUnicodeIsLetterTitlecase, 3, 3},
        {pbUnicodeIsLetterModifier, 4, 4},  {pbUnicodeIsLetterOther, 5, 5},
        {pbUnicodeIsMarkNonspacing, 6, 6},  {pbUnicodeIsMarkSpacingCombining, 7, 7},
        {pbUnicodeIsMarkEnclosing, 8, 8},   {pbUnicodeIsNumberDecimalDigit, 9, 9},
        {pbUnicodeIsNumberLetter, 10, 10},  {pbUnicodeIsNumberOther, 11, 11},
        {pbUnicodeIsPunctuationConnector, 12, 12}, {pbUnicodeIsPunctuationDash, 13, 13},
        {pbUnicodeIsPunctuationOpen, 14, 14}, {pbUnicodeIsPunctuationClose, 15, 15},
        {pbUnicodeIsPunctuationInitialQuote, 16, 16}, {pbUnicodeIsPunctuationFinalQuote, 17, 17},
        {pbUnicodeIsPunctuationOther, 18, 18}, {pbUnicodeIsSymbolMath, 19, 19},
        {pbUnicodeIsSymbolCurrency, 20, 20}, {pbUnicodeIsSymbolModifier, 21, 21},
        {pbUnicodeIsSymbolOther, 22, 22},   {pbUnicodeIsSeparatorSpace, 23, 23},
        {pbUnicodeIsSeparatorLine, 24, 24}, {pbUnicodeIsSeparatorParagraph, 25, 25},
        {pbUnicodeIsOtherControl, 26, 26},  {pbUnicodeIsOtherFormat, 27, 27},
        {pbUnicodeIsOtherSurrogate, 28, 28}, {pbUnicodeIsOtherPrivateUse, 29, 29},
    };
    for (PB_INT genc = 0; genc < 30; genc++) {
        // An assertion that ends the test, because the predicate results mean little once the
        // category itself is wrong.
        ASSERT_EQ(pbUnicodeGenc(sample[genc]), genc) << sample[genc];
        for (const Check &c : checks)
            EXPECT_EQ(c.test(sample[genc]), genc >= c.first && genc <= c.last) << genc << " " << c.first;
        // Kept out of the table because its categories are not contiguous: 0 and 26 to 29 do not
        // fit one first-to-last range.
        EXPECT_EQ(pbUnicodeIsOther(sample[genc]), genc == 0 || genc >= 26) << genc;
    }
}

TEST(UnicodePropertiesTest, GeneralCategoryNames)
{
    EXPECT_EQ(pbUnicodeGencFromAbbreviation(make("Lu").get()), 1);
    // The plain lookup respects case and answers -1 when nothing matches; the CaseFold variant
    // accepts either case.
    EXPECT_EQ(pbUnicodeGencFromAbbreviation(make("lu").get()), -1);
    EXPECT_EQ(pbUnicodeGencFromAbbreviationCaseFold(make("lu").get()), 1);
    EXPECT_EQ(pbUnicodeGencFromAbbreviationCaseFold(make("LU").get()), 1);
    EXPECT_EQ(pbUnicodeGencFromAbbreviation(make("").get()), -1);
    EXPECT_EQ(text(pbUnicodeGencDescription(7)), "Mark, Spacing Combining");
    EXPECT_EQ(text(pbUnicodeGencSymName(16)), "PB_UNICODE_GENC_PUNCTUATION_INITIAL_QUOTE");
    for (PB_INT genc = 0; genc < 30; genc++) {
        Str abbreviation = pb::adopt(pbUnicodeGencAbbreviation(genc));
        EXPECT_EQ(pbUnicodeGencFromAbbreviation(abbreviation.get()), genc);
        // Changes the string held by the same Ref, so the exact lookup has to come first. "Lu"
        // becomes "LU", which only the folding lookup is expected to find.
        pbStringToUpper(abbreviation.ptr());
        EXPECT_EQ(pbUnicodeGencFromAbbreviationCaseFold(abbreviation.get()), genc);
    }
}

TEST(UnicodePropertiesTest, CombiningClasses)
{
    EXPECT_EQ(pbUnicodeCccv(0x0301), 230);
    EXPECT_TRUE(pbUnicodeHasCccvAbove(0x0301));
    EXPECT_TRUE(pbUnicodeHasCccvBelow(0x0323));
    // A base letter has class 0, which is what the spacing predicate tests for.
    EXPECT_TRUE(pbUnicodeHasCccvSpacing('a'));
    EXPECT_TRUE(pbUnicodeHasCccvFixedPos(0x05B0));
    EXPECT_FALSE(pbUnicodeHasCccvFixedPos(0x0301));
    EXPECT_TRUE(pbUnicodeHasCccvViramas(0x094D));
    EXPECT_TRUE(pbUnicodeHasCccvBelowIota(0x0345));
    EXPECT_TRUE(pbUnicodeHasCccvAaboveLeft(0x05AE));
    EXPECT_FALSE(pbUnicodeHasCccvAaboveLeft(0x0301));
    // Class 5 has no name of its own, so the description is built around the number.
    EXPECT_EQ(text(pbUnicodeCccvDescription(5)), "Canonical Combining Class Value 5");
    EXPECT_EQ(text(pbUnicodeCccvDescription(255)), "Canonical Combining Class Value 255");
    EXPECT_EQ(text(pbUnicodeCccvDescription(230)), "Above");
    // Compared as a bare pointer, since there is no string here for text() to adopt and convert.
    EXPECT_EQ(pbUnicodeCccvSymName(5), nullptr);
    EXPECT_EQ(text(pbUnicodeCccvSymName(240)), "PB_UNICODE_CCCV_BELOW_IOTA");
}

TEST(UnicodePropertiesTest, DecompositionTypesAndScripts)
{
    EXPECT_EQ(pbUnicodeCdmtFromTag(make("<noBreak>").get()), 3);
    // The stored tag has a capital B, so an all-lowercase spelling fails the exact lookup and
    // passes only the folding one.
    EXPECT_EQ(pbUnicodeCdmtFromTag(make("<nobreak>").get()), -1);
    EXPECT_EQ(pbUnicodeCdmtFromTagCaseFold(make("<NOBREAK>").get()), 3);
    EXPECT_EQ(pbUnicodeCdmtFromTagCaseFold(make("<nobreak>").get()), 3);
    EXPECT_EQ(pbUnicodeCdmtFromTagCaseFold(make("none").get()), -1);
    EXPECT_EQ(text(pbUnicodeCdmtTag(17)), "<compat>");
    EXPECT_EQ(text(pbUnicodeCdmtDescription(0)), "No decomposition.");
    EXPECT_EQ(text(pbUnicodeCdmtSymName(1)), "PB_UNICODE_CDMT_CANONICAL");

    EXPECT_EQ(pbUnicodeScript('a'), 2);
    EXPECT_EQ(pbUnicodeScript(0xAC00), 25);
    EXPECT_EQ(pbUnicodeScriptFromNameCaseFold(make("LATIN").get()), 2);
    EXPECT_EQ(pbUnicodeScriptFromName(make("LATIN").get()), -1);
    EXPECT_EQ(text(pbUnicodeScriptSymName(132)), "PB_UNICODE_SCRIPT_SIGNWRITING");
    EXPECT_EQ(text(pbUnicodeScriptSymName(28)), "PB_UNICODE_SCRIPT_CANADIAN_ABORIGINAL");
    for (PB_INT script = 0; script < 172; script++) {
        // Number 99 lies inside the range but has no name; asking for it aborts, as MisuseAborts
        // checks.
        if (script == 99) continue;
        EXPECT_EQ(pbUnicodeScriptFromName(pb::adopt(pbUnicodeScriptName(script)).get()), script);
    }
}

TEST(UnicodePropertiesTest, DigitValues)
{
    // Digits outside ASCII are accepted more narrowly. Arabic-Indic three (0x0663) counts in base
    // 10 but not in 16, and in base 2 it is too large. Fullwidth A (0xFF21) is 10 in base 16 yet
    // -1 in base 20.
    struct Case { PB_CHAR ch; PB_INT base, value; } cases[] = {
        {0x0663, 10, 3}, {0x0663, 16, -1}, {0x0663, 2, -1}, {'1', 2, 1},   {0xFF21, 16, 10}, {0xFF21, 20, -1},
        {'f', 16, 15},   {'f', 15, -1},    {'z', 36, 35},   {'Z', 35, -1}, {'G', 17, 16},    {0xFF10, 36, -1},
        {'9', 9, -1},    {'9', 10, 9},     {0xFF46, 16, 15}, {0x0660, 16, -1},
    };
    for (const Case &c : cases) EXPECT_EQ(pbUnicodeBaseNDigitValue(c.ch, c.base), c.value) << c.ch << " " << c.base;
    EXPECT_EQ(pbUnicodeDecimalDigitValue(0x0669), 9);
    EXPECT_EQ(pbUnicodeDecimalDigitValue('x'), -1);

    // Hexadecimal digits are exactly these ranges.
    for (PB_CHAR ch = 0; ch < 0x10000; ch++) {
        PB_INT expected = -1;
        if (ch >= '0' && ch <= '9') expected = ch - '0';
        if (ch >= 0xFF10 && ch <= 0xFF19) expected = ch - 0xFF10;
        // Each start covers six letters, A to F. For 0xFF23 the match is 0xFF21, giving 0xFF23 -
        // 0xFF21 + 10 = 12.
        for (PB_CHAR base : {(PB_CHAR)'A', (PB_CHAR)'a', (PB_CHAR)0xFF21, (PB_CHAR)0xFF41})
            if (ch >= base && ch < base + 6) expected = ch - base + 10;
        ASSERT_EQ(pbUnicodeHexadecimalDigitValue(ch), expected) << ch;
    }
    // ASCII takes a shorter way than the rest: every base sees the same digits there.
    for (PB_CHAR ch = 0; ch < 0x80; ch++) {
        // Holds the value in base 36, the largest base; each smaller base then cuts it off. 'G' is
        // 16, so base 17 yields 16 and base 16 yields -1. A non-digit keeps -1, which passes every
        // comparison unchanged.
        PB_INT digit = -1;
        if (ch >= '0' && ch <= '9') digit = ch - '0';
        if (ch >= 'A' && ch <= 'Z') digit = ch - 'A' + 10;
        if (ch >= 'a' && ch <= 'z') digit = ch - 'a' + 10;
        ASSERT_EQ(pbUnicodeDecimalDigitValue(ch), digit < 10 ? digit : -1) << ch;
        for (PB_INT base = 2; base <= 36; base++)
            ASSERT_EQ(pbUnicodeBaseNDigitValue(ch, base), digit < base ? digit : -1) << ch << " " << base;
    }
}

TEST(UnicodePropertiesTest, WhiteSpaceAndNewlines)
{
    // White_Space of PropList 16.0.0, and the newline functions.
    const std::vector<std::pair<PB_CHAR, PB_CHAR>> whiteSpace = {
        {0x09, 0x0D}, {0x20, 0x20}, {0x85, 0x85}, {0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200A},
        {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}};
    // The first range takes in line feed, vertical tab, form feed and carriage return, but not the
    // tab at 0x09, unlike the white space list.
    const std::vector<std::pair<PB_CHAR, PB_CHAR>> newlines = {{0x0A, 0x0D}, {0x85, 0x85}, {0x2028, 0x2029}};
    auto in = [](const std::vector<std::pair<PB_CHAR, PB_CHAR>> &ranges, PB_CHAR ch) {
        for (auto [first, last] : ranges)
            if (ch >= first && ch <= last) return true;
        return false;
    };
    // The assertion only where the answers differ: one per code point was most of this test.
    for (PB_CHAR ch = 0; ch <= 0x10FFFF; ch++) {
        const bool space = in(whiteSpace, ch), newline = in(newlines, ch);
        // On a mismatch the assertion repeats the comparison to report the code point and end the
        // test.
        if (pbUnicodeIsWhiteSpace(ch) != space) {
            ASSERT_EQ(pbUnicodeIsWhiteSpace(ch), space) << ch;
        }
        if (pbUnicodeIsNlf(ch) != newline) {
            ASSERT_EQ(pbUnicodeIsNlf(ch), newline) << ch;
        }
    }
    // Zero-width characters such as these two do not have the White_Space property, despite their
    // names.
    EXPECT_FALSE(pbUnicodeIsWhiteSpace(0x200B));
    EXPECT_FALSE(pbUnicodeIsWhiteSpace(0xFEFF));
    EXPECT_FALSE(pbUnicodeIsNlf(0x09));
}

TEST(UnicodePropertiesDeathTest, MisuseAborts)
{
    // The lambdas capture nothing, so they convert to plain function pointers. Most rows use the
    // first value past a limit, such as 30, 172 or 256. Decomposition type 1 and script 99 are
    // valid numbers that lack a tag or name, so a different expression, pbs, is expected in the
    // report.
    struct Case { void (*run)(); const char *file, *expression; } cases[] = {
        {[] { pbUnicodeGenc(0x110000); }, "source/pb/unicode/pb_unicode_properties", "PB_CHAR_OK( ch )"},
        {[] { pbUnicodeIsWhiteSpace(0x110000); }, "source/pb/unicode/pb_unicode_properties", "PB_CHAR_OK( ch )"},
        {[] { pbUnicodeBaseNDigitValue('1', 37); }, "source/pb/unicode/pb_unicode_properties", "base >= 2 && base <= 36"},
        {[] { pbUnicodeGencAbbreviation(30); }, "source/pb/unicode/pb_unicode_genc", "PB_UNICODE_GENC_OK( genc )"},
        {[] { pbUnicodeCccvSymName(256); }, "source/pb/unicode/pb_unicode_cccv", "PB_UNICODE_CCCV_OK( cccv )"},
        {[] { pbUnicodeCdmtTag(1); }, "source/pb/unicode/pb_unicode_cdmt", "pbs"},
        {[] { pbUnicodeScriptName(99); }, "source/pb/unicode/pb_unicode_script", "pbs"},
        {[] { pbUnicodeScriptSymName(172); }, "source/pb/unicode/pb_unicode_script", "PB_UNICODE_SCRIPT_OK( script )"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.run(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_unicode_properties_test
