// The nine Unicode lookups: characteristic code points of each table, the counts the tables have
// over all code points, the result and cell contract, the out-of-range aborts, and the whole dump
// against the database (when ../shared/ucd or $ZN_UCD_DIR is there) or else the committed digests.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pb/unicode/pb_unicode_db_private.h"
#include "pb_unicode_db_dump.h"
#include "support/pb_test_support.h"

namespace pb_unicode_db_test {

namespace {

using Seq = std::vector<PB_CHAR>;
// One past the last code point, so the sweeps run while ch is below it and end with 0x10FFFF. The
// value itself is already out of range for the lookups; the death test uses the same number as its
// lowest bad argument.
constexpr PB_CHAR kCodePoints = 0x110000;
// Put into length and type cells before a call. No lookup gives this negative number as a result,
// so a cell that was left unwritten fails the comparison that follows, where a start value of 0
// would look like a correct "no mapping".
constexpr PB_INT kUnwritten = -0x5A5A;

// Copies a mapping into a vector, so that a check compares contents instead of addresses and
// prints both sides when they differ. A null mapping gives an empty vector whatever the length is;
// the tests therefore check the length on its own.
Seq seqOf(const PB_CHAR *sequence, PB_INT length)
{
    return sequence ? Seq(sequence, sequence + length) : Seq();
}

std::string hex(PB_CHAR ch)
{
    // The %04X pads to four digits but doesn't cut longer values: 0x41 gives U+0041 and
    // 0xFFFFFFFF, the largest value the death test prints, gives ten characters and the
    // terminator, which fit in the 16 bytes.
    char text[16];
    snprintf(text, sizeof text, "U+%04X", ch);
    return text;
}

// Each row pairs one expected category with characters that must have it. A category may have
// several rows, as the rows are only walked through and never searched.
TEST(UnicodeDbTest, GeneralCategory)
{
    // Characters on both sides of a range end sit in different rows, so a range that is one too
    // long or too short fails here: 0x187F7 must be a letter and 0x187F8 not assigned, and
    // likewise 0xD7A3 and 0xD7A4.
    const struct { PB_INT genc; Seq chars; } cases[] = {
        {PB_UNICODE_GENC_LETTER_UPPERCASE, {0x0041, 0x2C00, 0x10400, 0x1C89, 0xA7CB}},
        {PB_UNICODE_GENC_LETTER_LOWERCASE, {0x0061, 0x1C8A}},
        {PB_UNICODE_GENC_LETTER_TITLECASE, {0x01C5}},
        {PB_UNICODE_GENC_LETTER_MODIFIER, {0x02B0}},
        {PB_UNICODE_GENC_LETTER_OTHER, {0x00AA, 0x16100}},
        {PB_UNICODE_GENC_MARK_NONSPACING, {0x0300, 0xE0100}},
        {PB_UNICODE_GENC_MARK_SPACING_COMBINING, {0x0903}},
        {PB_UNICODE_GENC_MARK_ENCLOSING, {0x20DD}},
        {PB_UNICODE_GENC_NUMBER_DECIMAL_DIGIT, {0x0030, 0x0039, 0x0660, 0xFF10, 0x1D7CE, 0x10D40, 0x10D49}},
        {PB_UNICODE_GENC_NUMBER_LETTER, {0x2160}},
        {PB_UNICODE_GENC_NUMBER_OTHER, {0x00B2}},
        {PB_UNICODE_GENC_PUNCTUATION_CONNECTOR, {0x005F}},
        {PB_UNICODE_GENC_PUNCTUATION_DASH, {0x2010}},
        {PB_UNICODE_GENC_PUNCTUATION_OPEN, {0x0028}},
        {PB_UNICODE_GENC_PUNCTUATION_CLOSE, {0x0029}},
        {PB_UNICODE_GENC_PUNCTUATION_INITIAL_QUOTE, {0x00AB}},
        {PB_UNICODE_GENC_PUNCTUATION_FINAL_QUOTE, {0x00BB}},
        {PB_UNICODE_GENC_PUNCTUATION_OTHER, {0x0021}},
        {PB_UNICODE_GENC_SYMBOL_MATH, {0x002B}},
        {PB_UNICODE_GENC_SYMBOL_CURRENCY, {0x0024}},
        {PB_UNICODE_GENC_SYMBOL_MODIFIER, {0x005E}},
        {PB_UNICODE_GENC_SYMBOL_OTHER, {0x00A9, 0x4DC0, 0x1F600}},
        {PB_UNICODE_GENC_SEPARATOR_SPACE, {0x0020, 0x00A0, 0x3000}},
        {PB_UNICODE_GENC_SEPARATOR_LINE, {0x2028}},
        {PB_UNICODE_GENC_SEPARATOR_PARAGRAPH, {0x2029}},
        {PB_UNICODE_GENC_OTHER_CONTROL, {0x0000, 0x001F, 0x007F, 0x0080, 0x009F}},
        {PB_UNICODE_GENC_OTHER_FORMAT, {0x00AD, 0xFEFF, 0xE0001}},
        {PB_UNICODE_GENC_OTHER_SURROGATE, {0xD800, 0xDB7F, 0xDB80, 0xDC00, 0xDFFF}},
        {PB_UNICODE_GENC_OTHER_PRIVATE_USE, {0xE000, 0xF8FF, 0xF0000, 0xFFFFD, 0x100000, 0x10FFFD}},
        // Ends of the First/Last ranges, and what lies just past them.
        {PB_UNICODE_GENC_LETTER_OTHER, {0x3400, 0x4DBF, 0x4E00, 0x9FFF, 0xAC00, 0xD7A3, 0x17000, 0x187F7, 0x18D00,
                                        0x18D08, 0x20000, 0x2A6DF, 0x2EBF0, 0x2EE5D, 0x31350, 0x323AF}},
        {PB_UNICODE_GENC_OTHER_NOT_ASSIGNED, {0x0378, 0xFDD0, 0xFDEF, 0xFFFE, 0xFFFF, 0x1FFFE, 0xFFFFE, 0xFFFFF,
                                              0x10FFFE, 0x10FFFF, 0xD7A4, 0x187F8, 0x18D09, 0x2EE5E, 0x323B0}},
    };
    // EXPECT instead of ASSERT lets the loop go on after a failure, so one run lists every wrong
    // character. The failure text of the comparison shows only the category numbers, hence the
    // code point in the message.
    for (const auto &c : cases)
        for (PB_CHAR ch : c.chars) EXPECT_EQ(pb___UnicodeGencDbLookup(ch), c.genc) << hex(ch);
}

TEST(UnicodeDbTest, CombiningClass)
{
    // The row for class 0 also holds unassigned code points, surrogates, private use and
    // noncharacters: being inside the code point range is enough to get an answer, and that answer
    // is 0. The other rows give at least one character for their class.
    const struct { PB_INT cccv; Seq chars; } cases[] = {
        {0, {0x0041, 0x00C0, 0x0F73, 0x16D6B, 0xAC00, 0x1100, 0x1161, 0x11A8, 0x0000, 0x0378, 0xD800, 0xDFFF,
             0xE000, 0xF8FF, 0xF0000, 0x10FFFD, 0xFDD0, 0xFFFE, 0xFFFF, 0x10FFFF}},
        {1, {0x0334}},
        {6, {0x16FF0, 0x16FF1}},
        {7, {0x093C}},
        {8, {0x3099}},
        {9, {0x094D, 0x1612F, 0x113CE}},
        {10, {0x05B0}},
        {22, {0x05BD}},
        {26, {0xFB1E}},
        {36, {0x0711}},
        {84, {0x0C55}},
        {91, {0x0C56}},
        {103, {0x0E38}},
        {107, {0x0E48}},
        {118, {0x0EB8}},
        {122, {0x0EC8}},
        {129, {0x0F71}},
        {130, {0x0F72}},
        {132, {0x0F74}},
        {202, {0x0327}},
        {214, {0x1DCE}},
        {216, {0x031B, 0x1D165}},
        {218, {0x302A}},
        {220, {0x0316, 0x1E5EF}},
        {224, {0x302E}},
        {226, {0x1D16D}},
        {230, {0x0300, 0x0301, 0x10D69, 0x0897, 0x0344, 0x0340}},
        {232, {0x0315}},
        {233, {0x035C}},
        {234, {0x035D}},
        {240, {0x0345}},
    };
    for (const auto &c : cases)
        for (PB_CHAR ch : c.chars) EXPECT_EQ(pb___UnicodeCccvDbLookup(ch), c.cccv) << hex(ch);
}

TEST(UnicodeDbTest, Script)
{
    // Code points without a script of their own still get a value: surrogates, private use,
    // noncharacters and unassigned ones are Unknown, while characters shared between scripts are
    // Common or Inherited.
    const struct { PB_INT script; Seq chars; } cases[] = {
        {PB_UNICODE_SCRIPT_COMMON, {0x0000, 0x0030, 0x00D7, 0x0640, 0x0964, 0x3006, 0x30FC, 0xFEFF, 0x1CC00, 0xE0001}},
        {PB_UNICODE_SCRIPT_LATIN, {0x0041, 0x00AA}},
        {PB_UNICODE_SCRIPT_INHERITED, {0x0300, 0x064B, 0x200C, 0x3099, 0xE0100}},
        {PB_UNICODE_SCRIPT_UNKNOWN, {0x0378, 0xD800, 0xE000, 0xFDD0, 0xFFFE, 0xF0000, 0x10FFFF}},
        {PB_UNICODE_SCRIPT_GREEK, {0x03B1}},
        {PB_UNICODE_SCRIPT_COPTIC, {0x03E2}},
        {PB_UNICODE_SCRIPT_CYRILLIC, {0x0400}},
        {PB_UNICODE_SCRIPT_ARABIC, {0x0660}},
        {PB_UNICODE_SCRIPT_HAN, {0x3005, 0x3007, 0x4E00, 0x16FE2, 0x31350}},
        {PB_UNICODE_SCRIPT_HIRAGANA, {0x3042}},
        {PB_UNICODE_SCRIPT_KATAKANA, {0x30A2}},
        {PB_UNICODE_SCRIPT_HANGUL, {0xAC00}},
        {PB_UNICODE_SCRIPT_GARAY, {0x10D40}},
        {PB_UNICODE_SCRIPT_TULU_TIGALARI, {0x11380}},
    };
    for (const auto &c : cases)
        for (PB_CHAR ch : c.chars) EXPECT_EQ(pb___UnicodeScriptDbLookup(ch), c.script) << hex(ch);
    // The rows above compare by constant name and would still pass if constants and table were
    // renumbered together. These three checks tie names to numbers, which matter because the dump
    // and its digests hold the script as a number.
    EXPECT_EQ(PB_UNICODE_SCRIPT_GARAY, 165);
    EXPECT_EQ(PB_UNICODE_SCRIPT_TULU_TIGALARI, 171);
    EXPECT_EQ(PB_UNICODE_SCRIPT_SIGNWRITING, 132);
}

TEST(UnicodeDbTest, DecimalDigit)
{
    // The result is the digit's value, or -1 for no decimal value, so that a real 0 stays distinct
    // from "not a digit". Runs may touch: 0x1D7D7 is the 9 of one run and the next code point,
    // 0x1D7D8, the 0 of another, so the value can't be taken from the low bits of the code point.
    const struct { PB_INT value; Seq chars; } cases[] = {
        {0, {0x0030, 0x0660, 0x06F0, 0x0966, 0x0BE6, 0xFF10, 0x1D7CE, 0x1D7D8, 0x116DA, 0x1E5F1, 0x1CCF0, 0x16130,
             0x10D40, 0x11BF0, 0x16D70}},
        {9, {0x0039, 0x0669, 0x06F9, 0x096F, 0xFF19, 0x1D7D7, 0x1D7FF, 0x116D9, 0x1E5FA, 0x1CCF9}},
        // Neighbours, digit-only and numeric-only characters, and code points without any value.
        {-1, {0x002F, 0x003A, 0x0041, 0x0BF0, 0x1E5F0, 0x1E5FB, 0x00B2, 0x00B9, 0x2070, 0x2079, 0x2080, 0x2460,
              0x19DA, 0x1369, 0x2160, 0x3007, 0x0F2A, 0x4E00, 0xD800, 0xE000, 0xFFFE, 0xFFFF, 0x0378, 0x10FFFF}},
    };
    for (const auto &c : cases)
        for (PB_CHAR ch : c.chars) EXPECT_EQ(pb___UnicodeDecimalDbLookup(ch), c.value) << hex(ch);
}

TEST(UnicodeDbTest, Decomposition)
{
    // A mapping is one step, not the full decomposition. 0x1F82 gives 0x1F02 0x0345, 0x1F02 gives
    // 0x1F00 0x0300, and 0x1F00 gives 0x03B1 0x0313, so a caller that wants the full form has to
    // repeat the lookup on the result. Hangul syllables such as 0xAC00 have no mapping in this
    // table.
    const struct { PB_CHAR ch; PB_INT type; Seq mapping; } cases[] = {
        {0x0041, PB_UNICODE_CDMT_NONE, {}},
        {0x00A0, PB_UNICODE_CDMT_NOBREAK, {0x0020}},
        {0x00A8, PB_UNICODE_CDMT_COMPAT, {0x0020, 0x0308}},
        {0x00BD, PB_UNICODE_CDMT_FRACTION, {0x0031, 0x2044, 0x0032}},
        {0x00C0, PB_UNICODE_CDMT_CANONICAL, {0x0041, 0x0300}},
        {0x0344, PB_UNICODE_CDMT_CANONICAL, {0x0308, 0x0301}},
        {0x1E9B, PB_UNICODE_CDMT_CANONICAL, {0x017F, 0x0307}},
        {0x017F, PB_UNICODE_CDMT_COMPAT, {0x0073}},
        {0x1F82, PB_UNICODE_CDMT_CANONICAL, {0x1F02, 0x0345}},
        {0x1F02, PB_UNICODE_CDMT_CANONICAL, {0x1F00, 0x0300}},
        {0x1F00, PB_UNICODE_CDMT_CANONICAL, {0x03B1, 0x0313}},
        {0x2002, PB_UNICODE_CDMT_COMPAT, {0x0020}},
        {0x2006, PB_UNICODE_CDMT_COMPAT, {0x0020}},
        {0x2007, PB_UNICODE_CDMT_NOBREAK, {0x0020}},
        {0x2126, PB_UNICODE_CDMT_CANONICAL, {0x03A9}},
        {0x321D, PB_UNICODE_CDMT_COMPAT, {0x0028, 0x110B, 0x1169, 0x110C, 0x1165, 0x11AB, 0x0029}},
        {0x3300, PB_UNICODE_CDMT_SQUARE, {0x30A2, 0x30D1, 0x30FC, 0x30C8}},
        {0xF900, PB_UNICODE_CDMT_CANONICAL, {0x8C48}},
        {0xFB2C, PB_UNICODE_CDMT_CANONICAL, {0xFB49, 0x05C1}},
        {0xFDFA, PB_UNICODE_CDMT_ISOLATED, {0x0635, 0x0644, 0x0649, 0x0020, 0x0627, 0x0644, 0x0644, 0x0647, 0x0020,
                                            0x0639, 0x0644, 0x064A, 0x0647, 0x0020, 0x0648, 0x0633, 0x0644, 0x0645}},
        {0x105C9, PB_UNICODE_CDMT_CANONICAL, {0x105D2, 0x0307}},
        {0x16D68, PB_UNICODE_CDMT_CANONICAL, {0x16D67, 0x16D67}},
        {0x1CCD6, PB_UNICODE_CDMT_FONT, {0x0041}},
        {0x1F16A, PB_UNICODE_CDMT_SUPER, {0x004D, 0x0043}},
        {0x2F800, PB_UNICODE_CDMT_CANONICAL, {0x4E3D}},
        {0x2FA1D, PB_UNICODE_CDMT_CANONICAL, {0x2A600}},
        {0xAC00, PB_UNICODE_CDMT_NONE, {}},
        {0xD7A3, PB_UNICODE_CDMT_NONE, {}},
        {0x0378, PB_UNICODE_CDMT_NONE, {}},
        {0xD800, PB_UNICODE_CDMT_NONE, {}},
        {0xE000, PB_UNICODE_CDMT_NONE, {}},
        {0xFFFF, PB_UNICODE_CDMT_NONE, {}},
        {0x10FFFF, PB_UNICODE_CDMT_NONE, {}},
    };
    for (const auto &c : cases) {
        // Reset for each case, since a value left from the case before could hide a cell that was
        // not written. For a character without a mapping the lookup must still write length 0 and
        // type NONE.
        PB_INT length = kUnwritten, type = kUnwritten;
        const PB_CHAR *mapping = pb___UnicodeCdmDbLookup(c.ch, &length, &type);
        EXPECT_EQ(seqOf(mapping, length), c.mapping) << hex(c.ch);
        EXPECT_EQ(length, (PB_INT)c.mapping.size()) << hex(c.ch);
        EXPECT_EQ(type, c.type) << hex(c.ch);
        // seqOf gives an empty vector for a null pointer and also for a length of 0. This check
        // separates the two: no mapping must be a null pointer, and a mapping must not be.
        EXPECT_EQ(mapping == nullptr, c.mapping.empty()) << hex(c.ch);
    }
}

TEST(UnicodeDbTest, Composition)
{
    // A composite of 0 in a row means that the pair doesn't compose. Composition goes pair by
    // pair: 0x0041 with 0x030A gives 0x00C5, and that with 0x0301 gives 0x01FA. A canonical
    // mapping alone doesn't make a pair compose: 0x0344 maps to 0x0308 0x0301 in the test above,
    // yet that pair is expected to give nothing.
    const struct { PB_CHAR first, second, composite; } cases[] = {
        {0x0041, 0x0300, 0x00C0}, {0x0041, 0x030A, 0x00C5}, {0x00C5, 0x0301, 0x01FA},
        {0x003C, 0x0338, 0x226E}, {0x2203, 0x0338, 0x2204}, {0x09C7, 0x09BE, 0x09CB},
        {0x11131, 0x11127, 0x1112E}, {0x16121, 0x1611F, 0x16126}, {0x1611E, 0x1611E, 0x16121},
        {0x16D67, 0x16D67, 0x16D68}, {0x105D2, 0x0307, 0x105C9},
        // Order matters; excluded and non-starter mappings, Hangul and the rest never compose.
        {0x0300, 0x0041, 0}, {0x0041, 0x0041, 0}, {0x0915, 0x093C, 0}, {0x05E9, 0x05C1, 0},
        {0x2ADD, 0x0338, 0}, {0x1D157, 0x1D165, 0}, {0x0308, 0x0301, 0}, {0x0F71, 0x0F72, 0},
        {0x1100, 0x1161, 0}, {0xAC00, 0x11A8, 0}, {0xD800, 0x0300, 0}, {0x10FFFF, 0x10FFFF, 0},
    };
    for (const auto &c : cases) {
        // A start value other than 0, because the lookup must write 0 into the cell when the pair
        // doesn't compose; with 0 here a missing write would pass.
        PB_CHAR composite = 0x5A5A;
        EXPECT_EQ(pb___UnicodeCompDbLookup(c.first, c.second, &composite), c.composite ? PB_TRUE : PB_FALSE)
            << hex(c.first) << " " << hex(c.second);
        EXPECT_EQ(composite, c.composite) << hex(c.first) << " " << hex(c.second);
        // The cell is optional, and leaving it out must not change the answer.
        EXPECT_EQ(pb___UnicodeCompDbLookup(c.first, c.second, nullptr), c.composite ? PB_TRUE : PB_FALSE);
    }
}

using CaseLookup = const PB_CHAR *(*)(PB_CHAR, PB_INT *);

TEST(UnicodeDbTest, CaseMappings)
{
    // The three lookups have the same signature, so one table and one loop can serve them all
    // through the function pointer.
    const CaseLookup upper = pb___UnicodeUpperCaseDbLookup, lower = pb___UnicodeLowerCaseDbLookup,
                     fold = pb___UnicodeCaseFoldDbLookup;
    // An empty mapping means that the character stays as it is; the lookup doesn't return the
    // character itself. Results can be longer than the input: upper of 0x00DF gives two code
    // points and upper of 0x0390 three. Folding is not the same as lowercasing: lower of 0x13A0 is
    // 0xAB70, but fold leaves 0x13A0 alone and takes 0xAB70 to 0x13A0.
    const struct { CaseLookup lookup; const char *name; PB_CHAR ch; Seq mapping; } cases[] = {
        {upper, "upper", 0x0061, {0x0041}},
        {upper, "upper", 0x0041, {}},
        {upper, "upper", 0x00DF, {0x0053, 0x0053}},
        {upper, "upper", 0x1E9E, {}},
        {upper, "upper", 0x0149, {0x02BC, 0x004E}},
        {upper, "upper", 0x01F0, {0x004A, 0x030C}},
        {upper, "upper", 0xFB00, {0x0046, 0x0046}},
        {upper, "upper", 0x0390, {0x0399, 0x0308, 0x0301}},
        {upper, "upper", 0xFB03, {0x0046, 0x0046, 0x0049}},
        {upper, "upper", 0x1F80, {0x1F08, 0x0399}},
        {upper, "upper", 0x1F88, {0x1F08, 0x0399}},
        {upper, "upper", 0x1FBC, {0x0391, 0x0399}},
        {upper, "upper", 0x0130, {}},
        {upper, "upper", 0x0069, {0x0049}},
        {upper, "upper", 0x0131, {0x0049}},
        {upper, "upper", 0x01C5, {0x01C4}},
        {upper, "upper", 0x01C6, {0x01C4}},
        {upper, "upper", 0x03C2, {0x03A3}},
        {upper, "upper", 0x00B5, {0x039C}},
        {upper, "upper", 0x017F, {0x0053}},
        {upper, "upper", 0x0345, {0x0399}},
        {upper, "upper", 0x0307, {}},
        {upper, "upper", 0x10D0, {0x1C90}},
        {upper, "upper", 0xAB70, {0x13A0}},
        {upper, "upper", 0x13F8, {0x13F0}},
        {upper, "upper", 0x019B, {0xA7DC}},
        {upper, "upper", 0x0264, {0xA7CB}},
        {upper, "upper", 0x1C8A, {0x1C89}},
        {upper, "upper", 0x10D70, {0x10D50}},
        {lower, "lower", 0x0041, {0x0061}},
        {lower, "lower", 0x0061, {}},
        {lower, "lower", 0x0130, {0x0069, 0x0307}},
        {lower, "lower", 0x00DF, {}},
        {lower, "lower", 0x0049, {0x0069}},
        {lower, "lower", 0x00CC, {0x00EC}},
        {lower, "lower", 0x0307, {}},
        {lower, "lower", 0x03A3, {0x03C3}},
        {lower, "lower", 0x1E9E, {0x00DF}},
        {lower, "lower", 0x01C4, {0x01C6}},
        {lower, "lower", 0x01C5, {0x01C6}},
        {lower, "lower", 0x1F88, {0x1F80}},
        {lower, "lower", 0x1FBC, {0x1FB3}},
        {lower, "lower", 0x1C90, {0x10D0}},
        {lower, "lower", 0x13A0, {0xAB70}},
        {lower, "lower", 0x2126, {0x03C9}},
        {lower, "lower", 0x212A, {0x006B}},
        {lower, "lower", 0x212B, {0x00E5}},
        {lower, "lower", 0x2160, {0x2170}},
        {lower, "lower", 0x24B6, {0x24D0}},
        {lower, "lower", 0x0345, {}},
        {lower, "lower", 0x1C89, {0x1C8A}},
        {lower, "lower", 0xA7DC, {0x019B}},
        {lower, "lower", 0xA7CB, {0x0264}},
        {lower, "lower", 0x10D50, {0x10D70}},
        {fold, "fold", 0x0041, {0x0061}},
        {fold, "fold", 0x0061, {}},
        {fold, "fold", 0x0049, {0x0069}},
        {fold, "fold", 0x0131, {}},
        {fold, "fold", 0x0130, {0x0069, 0x0307}},
        {fold, "fold", 0x00DF, {0x0073, 0x0073}},
        {fold, "fold", 0x1E9E, {0x0073, 0x0073}},
        {fold, "fold", 0x00B5, {0x03BC}},
        {fold, "fold", 0x017F, {0x0073}},
        {fold, "fold", 0x03A3, {0x03C3}},
        {fold, "fold", 0x03C2, {0x03C3}},
        {fold, "fold", 0x0345, {0x03B9}},
        {fold, "fold", 0x1FBE, {0x03B9}},
        {fold, "fold", 0x1E9B, {0x1E61}},
        {fold, "fold", 0x01C4, {0x01C6}},
        {fold, "fold", 0x01C5, {0x01C6}},
        {fold, "fold", 0x0149, {0x02BC, 0x006E}},
        {fold, "fold", 0x0390, {0x03B9, 0x0308, 0x0301}},
        {fold, "fold", 0x1F80, {0x1F00, 0x03B9}},
        {fold, "fold", 0x1F88, {0x1F00, 0x03B9}},
        {fold, "fold", 0x1FBC, {0x03B1, 0x03B9}},
        {fold, "fold", 0xFB03, {0x0066, 0x0066, 0x0069}},
        {fold, "fold", 0xFB05, {0x0073, 0x0074}},
        {fold, "fold", 0xFB06, {0x0073, 0x0074}},
        {fold, "fold", 0x212A, {0x006B}},
        {fold, "fold", 0x2126, {0x03C9}},
        {fold, "fold", 0x212B, {0x00E5}},
        {fold, "fold", 0x2160, {0x2170}},
        {fold, "fold", 0x24B6, {0x24D0}},
        {fold, "fold", 0x1C90, {0x10D0}},
        {fold, "fold", 0x10D0, {}},
        {fold, "fold", 0x13A0, {}},
        {fold, "fold", 0x13F8, {0x13F0}},
        {fold, "fold", 0xAB70, {0x13A0}},
        {fold, "fold", 0x2C2F, {0x2C5F}},
        {fold, "fold", 0x10570, {0x10597}},
        {fold, "fold", 0x1C89, {0x1C8A}},
        {fold, "fold", 0xA7CB, {0x0264}},
        {fold, "fold", 0xA7DC, {0x019B}},
        {fold, "fold", 0x10D50, {0x10D70}},
        {fold, "fold", 0x1E921, {0x1E943}},
        {fold, "fold", 0x1E922, {}},
    };
    for (const auto &c : cases) {
        PB_INT length = kUnwritten;
        const PB_CHAR *mapping = c.lookup(c.ch, &length);
        // The name goes into the message because the same code point often appears for several
        // lookups, and a function pointer would not tell a reader which one failed.
        EXPECT_EQ(seqOf(mapping, length), c.mapping) << c.name << " " << hex(c.ch);
        EXPECT_EQ(length, (PB_INT)c.mapping.size()) << c.name << " " << hex(c.ch);
        EXPECT_EQ(mapping == nullptr, c.mapping.empty()) << c.name << " " << hex(c.ch);
    }
    // Surrogates, private use, noncharacters and unassigned code points are valid arguments for
    // all three lookups and give null with a written count of 0.
    for (CaseLookup lookup : {upper, lower, fold})
        for (PB_CHAR ch : {0xD800u, 0xE000u, 0xFFFFu, 0x10FFFFu, 0x0378u}) {
            PB_INT length = kUnwritten;
            EXPECT_EQ(lookup(ch, &length), nullptr) << hex(ch);
            EXPECT_EQ(length, 0) << hex(ch);
        }
}

TEST(UnicodeDbTest, NullCellsGiveTheSameResult)
{
    // The comparisons are between addresses, so two calls for one code point must return the same
    // array, not merely equal contents. The characters are chosen to have mappings, except 0x0041
    // for the decomposition, which covers the null result without cells.
    PB_INT length = 0, type = 0;
    EXPECT_EQ(pb___UnicodeUpperCaseDbLookup(0x00DF, nullptr), pb___UnicodeUpperCaseDbLookup(0x00DF, &length));
    EXPECT_EQ(pb___UnicodeLowerCaseDbLookup(0x0130, nullptr), pb___UnicodeLowerCaseDbLookup(0x0130, &length));
    EXPECT_EQ(pb___UnicodeCaseFoldDbLookup(0x00DF, nullptr), pb___UnicodeCaseFoldDbLookup(0x00DF, &length));
    // Two null pointers would also compare equal, so this makes sure that the fold comparison
    // above was about a real mapping.
    EXPECT_NE(pb___UnicodeCaseFoldDbLookup(0x00DF, nullptr), nullptr);
    EXPECT_EQ(pb___UnicodeCdmDbLookup(0xFDFA, nullptr, nullptr), pb___UnicodeCdmDbLookup(0xFDFA, &length, &type));
    EXPECT_EQ(pb___UnicodeCdmDbLookup(0x0041, nullptr, nullptr), nullptr);
    EXPECT_EQ(pb___UnicodeCompDbLookup(0x0041, 0x0300, nullptr), PB_TRUE);
}

// The counts each table has over all code points; a table built from other data or by another rule
// misses some of them.
TEST(UnicodeDbTest, PropertyCountsOverAllCodePoints)
{
    // Each map goes from a value to the number of code points that have it. Comparing whole maps
    // also catches a value that should not occur at all, since it would add a key.
    std::map<PB_INT, PB_INT> genc, cccv, script, decimal;
    // Small values are counted in arrays and moved into the maps after the sweep: four map
    // insertions and two assertions per code point were most of this test.
    struct Counter {
        // A reference to the caller's map, which stays incomplete until the Counter is destroyed.
        // The map must outlive the Counter and must not be read before that.
        std::map<PB_INT, PB_INT> &map;
        // Slot i counts the value i - 1, to make room for the -1 of characters that are no digits:
        // -1 goes to slot 0 and 1022 to slot 1023, the last one.
        std::vector<PB_INT> small = std::vector<PB_INT>(1024);
        void add(PB_INT value)
        {
            // Values outside the array go straight into the map. An unexpected result is thus
            // still counted and shows up in the comparison, instead of indexing past the array.
            if (value >= -1 && value < 1023)
                small[(size_t)(value + 1)]++;
            else
                map[value]++;
        }
        // Adds the array to the map and skips empty slots: a key with count 0 would make the map
        // differ from the expected one and would raise its size.
        ~Counter()
        {
            for (size_t i = 0; i < small.size(); i++)
                if (small[i]) map[(PB_INT)i - 1] += small[i];
        }
    };
    // Starts at 1 because the loop counts changes of script, and the first run has no change
    // before it.
    PB_INT scriptRuns = 1;
    {
        // The inner block is there for the destructors: at its closing brace the four counters
        // fill their maps, which the checks below then read.
        Counter gencs{genc}, cccvs{cccv}, scripts{script}, decimals{decimal};
        for (PB_CHAR ch = 0; ch < kCodePoints; ch++) {
            gencs.add(pb___UnicodeGencDbLookup(ch));
            cccvs.add(pb___UnicodeCccvDbLookup(ch));
            scripts.add(pb___UnicodeScriptDbLookup(ch));
            decimals.add(pb___UnicodeDecimalDbLookup(ch));
            // Code point 0 has no neighbour below it, so the test of ch comes first and keeps ch -
            // 1 from leaving the valid range.
            if (ch && pb___UnicodeScriptDbLookup(ch) != pb___UnicodeScriptDbLookup(ch - 1)) scriptRuns++;
            // Digits come in runs 0..9 and are exactly the Nd characters.
            const PB_INT digit = pb___UnicodeDecimalDbLookup(ch);
            // A digit above 0 must follow the digit one lower: a 5 needs a 4 right before it. The
            // plain comparison runs first and the assertion only on a mismatch, which keeps a
            // million assertions out of the sweep. ASSERT then ends the test at the first broken
            // run.
            if (digit > 0 && pb___UnicodeDecimalDbLookup(ch - 1) != digit - 1) {
                ASSERT_EQ(pb___UnicodeDecimalDbLookup(ch - 1), digit - 1) << hex(ch);
            }
            // Both directions are checked: a digit value needs the category and the category needs
            // a digit value. The totals below agree, with 760 code points in category 9 and ten
            // digits of 76 each.
            const bool nd = pb___UnicodeGencDbLookup(ch) == PB_UNICODE_GENC_NUMBER_DECIMAL_DIGIT;
            if ((digit >= 0) != nd) {
                ASSERT_EQ(digit >= 0, nd) << hex(ch);
            }
        }
    }
    // The counts add up to 1114112, the number of code points. A character that changes its
    // category therefore changes two of them.
    const std::map<PB_INT, PB_INT> gencCounts = {
        {0, 819533}, {1, 1858},  {2, 2258},  {3, 31},  {4, 404}, {5, 136477}, {6, 2020}, {7, 468},
        {8, 13},     {9, 760},   {10, 236},  {11, 915}, {12, 10}, {13, 27},    {14, 79},   {15, 77},
        {16, 12},    {17, 10},   {18, 640},  {19, 950}, {20, 63}, {21, 125},   {22, 7376}, {23, 17},
        {24, 1},     {25, 1},    {26, 65},   {27, 170}, {28, 2048}, {29, 137468}};
    EXPECT_EQ(genc, gencCounts);

    // Not const, because the two loops below add the classes that have exactly one or two
    // characters.
    std::map<PB_INT, PB_INT> cccvCounts = {
        {0, 1113178}, {1, 32},  {6, 2},   {7, 27},   {8, 2},   {9, 69},  {10, 1},  {84, 1},  {91, 1},
        {129, 1},     {132, 1}, {103, 2}, {118, 2},  {107, 4}, {122, 4}, {130, 6}, {202, 5}, {214, 1},
        {216, 9},     {218, 2}, {220, 182}, {222, 4}, {224, 2}, {226, 1}, {228, 5}, {230, 517}, {232, 7},
        {233, 4},     {234, 5}, {240, 1}};
    for (PB_INT value : {11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 24, 25, 26, 33, 34, 35, 36}) cccvCounts[value] = 1;
    for (PB_INT value : {18, 19, 27, 28, 29, 30, 31, 32}) cccvCounts[value] = 2;
    EXPECT_EQ(cccv, cccvCounts);
    // The 30 classes listed, 18 with one character and 8 with two make 56. A class entered twice
    // in the expected values would overwrite an entry and be noticed here.
    EXPECT_EQ(cccv.size(), 56u);

    // The size is read before the lookups with [] below, since those insert a key that is missing
    // and would change it.
    EXPECT_EQ(script.size(), 171u);  // 170 values of the database and Unknown
    EXPECT_EQ(script.count(99), 0u);
    // The map is sorted by key, so its last entry holds the highest script number in use.
    EXPECT_EQ(script.rbegin()->first, PB_UNICODE_SCRIPT_TULU_TIGALARI);
    EXPECT_EQ(script[PB_UNICODE_SCRIPT_UNKNOWN], 959049);
    EXPECT_EQ(script[PB_UNICODE_SCRIPT_COMMON], 9053);
    EXPECT_EQ(script[PB_UNICODE_SCRIPT_INHERITED], 657);
    EXPECT_EQ(script[PB_UNICODE_SCRIPT_LATIN], 1487);
    EXPECT_EQ(script[PB_UNICODE_SCRIPT_GREEK], 518);
    EXPECT_EQ(script[PB_UNICODE_SCRIPT_CYRILLIC], 508);
    EXPECT_EQ(script[PB_UNICODE_SCRIPT_ARABIC], 1373);
    EXPECT_EQ(script[PB_UNICODE_SCRIPT_HAN], 99030);
    EXPECT_EQ(script[PB_UNICODE_SCRIPT_HANGUL], 11739);
    // Totals per script stay the same when two characters swap their scripts; the number of runs
    // usually does not, so it guards the positions as well.
    EXPECT_EQ(scriptRuns, 1708);

    std::map<PB_INT, PB_INT> decimalCounts = {{-1, (PB_INT)kCodePoints - 760}};
    // Together with the order checked in the sweep this proves that the runs are complete: each of
    // the 76 nines has the digits 8 down to 0 before it, and no digit is left over for a partial
    // run.
    for (PB_INT value = 0; value <= 9; value++) decimalCounts[value] = 76;
    EXPECT_EQ(decimal, decimalCounts);
}

TEST(UnicodeDbTest, MappingCountsOverAllCodePoints)
{
    std::map<PB_INT, PB_INT> cdmTypes, cdmLengths, canonicalLengths;
    PB_INT cdmCodePoints = 0;
    // A lowest value of 0 stands for "none found yet", which works because code point 0 has no
    // mapping. The sweep goes upwards, so the last mapping seen is the highest.
    PB_CHAR cdmLowest = 0, cdmHighest = 0;
    std::set<std::pair<PB_CHAR, PB_CHAR>> canonicalPairs;
    std::map<PB_INT, PB_INT> upper, lower, fold;
    std::vector<PB_CHAR> foldKeys;
    for (PB_CHAR ch = 0; ch < kCodePoints; ch++) {
        PB_INT length = 0, type = 0;
        const PB_CHAR *mapping = pb___UnicodeCdmDbLookup(ch, &length, &type);
        if (mapping) {
            cdmTypes[type]++;
            cdmLengths[length]++;
            cdmCodePoints += length;
            if (!cdmLowest) cdmLowest = ch;
            cdmHighest = ch;
            if (type == PB_UNICODE_CDMT_CANONICAL) canonicalLengths[length]++;
            if (type == PB_UNICODE_CDMT_CANONICAL && length == 2) canonicalPairs.insert({mapping[0], mapping[1]});
        }
        // The length cell is used again for each case lookup. It is read only when the lookup
        // returned a mapping, after that call has written it.
        if (pb___UnicodeUpperCaseDbLookup(ch, &length)) upper[length]++;
        if (pb___UnicodeLowerCaseDbLookup(ch, &length)) lower[length]++;
        if ((mapping = pb___UnicodeCaseFoldDbLookup(ch, &length))) {
            fold[length]++;
            foldKeys.push_back(ch);
            // Folding once must be enough: no code point in a fold result may fold further.
            // 0x1E9E, for example, gives 0x0073 twice, and 0x0073 has no fold mapping.
            for (PB_INT i = 0; i < length; i++) EXPECT_EQ(pb___UnicodeCaseFoldDbLookup(mapping[i], nullptr), nullptr);
        }
    }
    const std::map<PB_INT, PB_INT> typeCounts = {
        {1, 2081}, {2, 1230}, {3, 5},   {4, 171},  {5, 82},   {6, 240},  {7, 238}, {8, 240}, {9, 249},
        {10, 64},  {11, 35},  {12, 104}, {13, 122}, {14, 26}, {15, 286}, {16, 20}, {17, 720}};
    EXPECT_EQ(cdmTypes, typeCounts);
    const std::map<PB_INT, PB_INT> lengthCounts = {{1, 3719}, {2, 1694}, {3, 411}, {4, 67}, {5, 16},
                                                   {6, 3},    {7, 1},    {8, 1},   {18, 1}};
    EXPECT_EQ(cdmLengths, lengthCounts);
    // The extra parentheses keep the macro from splitting the map at its commas. The two counts
    // add up to 2081, the count of type 1 above.
    EXPECT_EQ(canonicalLengths, (std::map<PB_INT, PB_INT>{{1, 1035}, {2, 1046}}));
    // The sum of count times length over the lengths above: 3719 + 2 * 1694 + 3 * 411 and so on up
    // to the single mapping of 18 gives 8739.
    EXPECT_EQ(cdmCodePoints, 8739);
    EXPECT_EQ(cdmLowest, 0x00A0u);
    EXPECT_EQ(cdmHighest, 0x2FA1Du);

    // Every composing pair is a canonical two-code-point mapping; 961 of them compose.
    std::set<PB_CHAR> firsts, seconds;
    // Firsts and seconds are split so that the loops can try every combination, not only the known
    // pairs. A pair that composes without being a canonical mapping would otherwise go unnoticed.
    for (auto [first, second] : canonicalPairs) firsts.insert(first), seconds.insert(second);
    PB_INT pairs = 0;
    std::set<PB_CHAR> composingFirsts, composingSeconds;
    for (PB_CHAR first : firsts)
        for (PB_CHAR second : seconds) {
            PB_CHAR composite = 0;
            if (!pb___UnicodeCompDbLookup(first, second, &composite)) continue;
            pairs++;
            composingFirsts.insert(first);
            composingSeconds.insert(second);
            PB_INT length = 0, type = 0;
            const PB_CHAR *mapping = pb___UnicodeCdmDbLookup(composite, &length, &type);
            // The way back: the composite must decompose into exactly the two code points that
            // made it, in the same order, which also rules out two pairs with one composite.
            EXPECT_EQ(seqOf(mapping, length), (Seq{first, second})) << hex(composite);
            EXPECT_EQ(type, PB_UNICODE_CDMT_CANONICAL) << hex(composite);
            // The composite and its first code point must both have class 0. That is why 0x0344,
            // with class 230, is never the result of a composition.
            EXPECT_EQ(pb___UnicodeCccvDbLookup(composite), 0) << hex(composite);
            EXPECT_EQ(pb___UnicodeCccvDbLookup(first), 0) << hex(first);
        }
    // Out of 1046 canonical mappings with two code points, 961 can be composed again; the other 85
    // only decompose.
    EXPECT_EQ(pairs, 961);
    EXPECT_EQ(composingFirsts.size(), 391u);
    EXPECT_EQ(composingSeconds.size(), 72u);

    EXPECT_EQ(upper, (std::map<PB_INT, PB_INT>{{1, 1450}, {2, 86}, {3, 16}}));
    // The single lowercase mapping of two code points is the one of 0x0130, which gives 0x0069
    // 0x0307.
    EXPECT_EQ(lower, (std::map<PB_INT, PB_INT>{{1, 1459}, {2, 1}}));
    EXPECT_EQ(fold, (std::map<PB_INT, PB_INT>{{1, 1453}, {2, 88}, {3, 16}}));
    // ASSERT, because front and back of an empty vector are undefined. The keys were added in
    // ascending order, so these two are the lowest and the highest character that folds.
    ASSERT_FALSE(foldKeys.empty());
    EXPECT_EQ(foldKeys.front(), 0x0041u);
    EXPECT_EQ(foldKeys.back(), 0x1E921u);
}

// The repository: ctest says where; run by hand, the program sits in build/test or at the top.
std::string sourceDir()
{
    // A variable that is set but empty counts as not set. A given directory is used without a
    // check; if it is wrong, the test stops when it can't open the digest file.
    const char *dir = getenv("ZN_SOURCE_DIR");
    if (dir && *dir) return dir;
    // The digest file serves as the mark of the right directory. If neither place has it, the
    // result is the current directory, so the later failure message names a concrete path.
    for (const char *candidate : {".", "../.."})
        if (std::ifstream(std::string(candidate) + "/test/data/pb/unicode_db_digests.txt").good()) return candidate;
    return ".";
}

std::string ucdDir()
{
    // An empty result means that there is no database. If the variable names a directory without
    // UnicodeData.json, the result is empty too, and the default place is not tried.
    const char *dir = getenv("ZN_UCD_DIR");
    std::string path = dir && *dir ? dir : sourceDir() + "/../shared/ucd";
    return std::ifstream(path + "/UnicodeData.json").good() ? path : "";
}

std::string shellQuote(const std::string &text)
{
    // The command goes through a shell, where inside single quotes only the quote itself is
    // special. Each one closes the quoted text, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Every lookup for every code point: against the database when it is at hand, and always against
// the committed digests, which stand in for the database where it is not.
TEST(UnicodeDbTest, EveryCodePointMatchesTheDatabase)
{
    std::string dump, digests;
    for (const char *section : pb_unicode_db_dump::kSections) {
        // A fresh text for each section, because dumpSection appends and the digest must cover
        // this section alone.
        std::string text;
        pb_unicode_db_dump::dumpSection(section, text);
        char line[64];
        // The line must match the committed file byte for byte: name, blank, 16 hex digits with
        // leading zeros, newline. The order of the lines is that of kSections.
        snprintf(line, sizeof line, "%s %016llx\n", section,
                 static_cast<unsigned long long>(pb_unicode_db_dump::digest(text)));
        digests += line;
        dump += text;
    }
    // Lookup contract errors are lines inside the dump. The excerpt starts six characters earlier,
    // enough for the longest code point, such as 10FFFF; for a shorter one it begins with the end
    // of the previous line. The test goes on, so the digests are compared as well.
    const size_t error = dump.find(" ERROR ");
    if (error != std::string::npos) ADD_FAILURE() << dump.substr(error < 6 ? 0 : error - 6, 200);

    const std::string digestFile = sourceDir() + "/test/data/pb/unicode_db_digests.txt";
    std::ifstream committed(digestFile);
    // Without the file there is nothing to compare with, so the test ends here and names the path
    // it tried.
    ASSERT_TRUE(committed.good()) << "cannot read " << digestFile;
    std::stringstream expected;
    expected << committed.rdbuf();
    EXPECT_EQ(digests, expected.str()) << "the lookups differ from the committed digests";

    const std::string ucd = ucdDir();
    // A missing database is not a failure, as the digests have been compared by now; the printed
    // line tells that the check was the smaller one.
    if (ucd.empty()) {
        printf("no Unicode data at ../shared/ucd or $ZN_UCD_DIR: compared with the committed digests only\n");
        return;
    }
    const std::string command = "python3 " + shellQuote(sourceDir() + "/tools/unicode/check_unicode_db.py") + " " +
                                shellQuote(ucd) + " - --digests " + shellQuote(digestFile);
    // Opened for writing, so what is written here becomes the script's standard input, while its
    // own messages appear in the output of the test.
    FILE *checker = popen(command.c_str(), "w");
    ASSERT_NE(checker, nullptr) << command;
    fwrite(dump.data(), 1, dump.size(), checker);
    // Closing the pipe gives the script its end of input; pclose then waits for it and returns its
    // wait status. The exit code in that status has a meaning only after a normal exit, hence
    // WIFEXITED before WEXITSTATUS.
    const int status = pclose(checker);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed";
}

TEST(UnicodeDbDeathTest, CodePointsAboveTheRangeAbort)
{
    // Each case passes the bad value to one parameter and names the check that must report it. For
    // the composition lookup the other argument is valid, so the report shows which one was
    // refused. The last case has two bad arguments and expects ch1, which fixes the order of the
    // checks.
    const struct { void (*run)(PB_CHAR); const char *expression; } cases[] = {
        {[](PB_CHAR ch) { pb___UnicodeGencDbLookup(ch); }, "PB_CHAR_OK( ch )"},
        {[](PB_CHAR ch) { pb___UnicodeCccvDbLookup(ch); }, "PB_CHAR_OK( ch )"},
        {[](PB_CHAR ch) { pb___UnicodeScriptDbLookup(ch); }, "PB_CHAR_OK( ch )"},
        {[](PB_CHAR ch) { pb___UnicodeDecimalDbLookup(ch); }, "PB_CHAR_OK( ch )"},
        {[](PB_CHAR ch) { PB_INT length, type; pb___UnicodeCdmDbLookup(ch, &length, &type); }, "PB_CHAR_OK( ch )"},
        {[](PB_CHAR ch) { pb___UnicodeCdmDbLookup(ch, nullptr, nullptr); }, "PB_CHAR_OK( ch )"},
        {[](PB_CHAR ch) { PB_INT length; pb___UnicodeUpperCaseDbLookup(ch, &length); }, "PB_CHAR_OK( ch )"},
        {[](PB_CHAR ch) { PB_INT length; pb___UnicodeLowerCaseDbLookup(ch, &length); }, "PB_CHAR_OK( ch )"},
        {[](PB_CHAR ch) { PB_INT length; pb___UnicodeCaseFoldDbLookup(ch, &length); }, "PB_CHAR_OK( ch )"},
        {[](PB_CHAR ch) { PB_CHAR composite; pb___UnicodeCompDbLookup(ch, 0x0300, &composite); }, "PB_CHAR_OK( ch1 )"},
        {[](PB_CHAR ch) { PB_CHAR composite; pb___UnicodeCompDbLookup(0x0041, ch, &composite); }, "PB_CHAR_OK( ch2 )"},
        {[](PB_CHAR ch) { pb___UnicodeCompDbLookup(ch, ch, nullptr); }, "PB_CHAR_OK( ch1 )"},
    };
    // 0x110000 is the first value out of range and finds a limit that is off by one; 0xFFFFFFFF
    // would pass as -1 in a signed comparison with the upper limit. EXPECT_DEATH runs the call in
    // a child process, so the loop goes on after each abort.
    for (const auto &c : cases)
        for (PB_CHAR ch : {0x110000u, 0xFFFFFFFFu})
            EXPECT_DEATH(c.run(ch), pbtest::abortReport("source/pb/unicode/pb_unicode_db", c.expression))
                << c.expression << " " << hex(ch);
}

}  // namespace

}  // namespace pb_unicode_db_test
