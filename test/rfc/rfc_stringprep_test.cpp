/* The stringprep steps: mappings, normalisation, checks and the bidirectional rule. */
#include <gtest/gtest.h>

#include <vector>

#include "rfc/stringprep/rfc_stringprep_bidi_private.h"
#include "rfc/stringprep/rfc_stringprep_map_for_case_folding_no_normalization.h"
#include "rfc/stringprep/rfc_stringprep_profile_steps.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace rfc_stringprep_test {

namespace {

using Chars = std::vector<PB_CHAR>;

pb::Ref<pbString> chars(const Chars &cps)
{
    return pb::adopt(pbStringCreateFromCharsCopy(cps.data(), (PB_INT)cps.size()));
}

Chars charsOf(pbString *s)
{
    const PB_CHAR *b = pbStringBacking(s);
    return Chars(b, b + pbStringLength(s));
}

Chars mapped(pbString *(*fn)(pbString *), const Chars &in) { return charsOf(pb::adopt(fn(chars(in).get())).get()); }

TEST(RfcStringprep, Mappings)
{
    using Fn = pbString *(*)(pbString *);
    const Fn b1 = rfcStringprepMapToNothing, space = rfcStringprepMapSpaceNonAsciiToSpace,
             b2 = rfcStringprepMapForCaseFoldingNFKC, b3 = rfcStringprepMapForCaseFoldingNoNormalization;
    struct Case {
        Fn fn;
        Chars in, out;
    } cases[] = {
        {b1, {}, {}},
        {b1, {'a', 0x200B, 'b'}, {'a', 'b'}},
        {b1, {0x00AD, 0x034F, 0x1806, 0x180B, 0x180D, 0x200D, 0x2060, 0xFE00, 0xFE0F, 0xFEFF}, {}},
        {b1, {0x180A, 0x180E, 0x200E, 0xFE10, 0xFEFE}, {0x180A, 0x180E, 0x200E, 0xFE10, 0xFEFE}},
        {space, {'a', 0x200B, 'b'}, {'a', 0x20, 'b'}},
        {space, {0x00A0, 0x1680, 0x2000, 0x202F, 0x205F, 0x3000, 0x200C}, {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x200C}},
        {b2, {'E', 'x', 'A', 'm', 'p', 'l', 'e'}, {'e', 'x', 'a', 'm', 'p', 'l', 'e'}},
        {b2, {0x00DF}, {'s', 's'}},
        {b3, {0x00DF}, {'s', 's'}},
        {b2, {0x0130}, {0x0069, 0x0307}},
        {b3, {0x0130}, {0x0069, 0x0307}},
        {b2, {0x037A}, {0x0020, 0x03B9}},
        {b3, {0x037A}, {0x037A}},
        {b2, {0x1D400}, {'a'}},
        {b3, {0x1D400}, {0x1D400}},
        {b2, {0x33C6}, {0x0063, 0x2215, 0x006B, 0x0067}},
        {b3, {0x03F2}, {0x03C3}},
        {b2, {0x10A0, 0x10C5}, {0x10A0, 0x10C5}},
        {b3, {0x10A0, 0x10C5}, {0x10A0, 0x10C5}},
        // Long s with dot above folds to the small s with dot above.
        {b2, {0x1E9B, 'Q'}, {0x1E61, 'q'}},
        // Beyond the tables and in the surrogate range nothing changes.
        {b2, {0xD800, 0x10FFFF, 0xE0041}, {0xD800, 0x10FFFF, 0xE0041}},
    };
    for (const Case &c : cases) {
        auto source = chars(c.in);
        EXPECT_EQ(charsOf(pb::adopt(c.fn(source.get())).get()), c.out);
        EXPECT_EQ(charsOf(source.get()), c.in);  // the source stays as it was
    }
    // Georgian capitals have no lower-case partner in Unicode 3.2.
    for (PB_CHAR cp = 0x10A0; cp <= 0x10C5; cp++) {
        EXPECT_EQ(mapped(b2, {cp}), Chars{cp});
        EXPECT_EQ(mapped(b3, {cp}), Chars{cp});
    }
}

TEST(RfcStringprep, NormalizationNFKC)
{
    auto source = chars({0xFB01, 0x2160, 'A', 0x0301});
    auto normal = pb::adopt(rfcStringprepNormalizationNFKC(source.get()));
    EXPECT_EQ(charsOf(normal.get()), (Chars{'f', 'i', 'I', 0x00C1}));
    EXPECT_EQ(charsOf(source.get()), (Chars{0xFB01, 0x2160, 'A', 0x0301}));
    // A normal string comes back as itself, with one more reference.
    auto plain = chars({'a', 'b'});
    auto same = pb::adopt(rfcStringprepNormalizationNFKC(plain.get()));
    EXPECT_EQ(same.get(), plain.get());
    // U+2F868 is the one of the five corrected in Unicode 4.0 that 16 still decomposes otherwise
    // than 3.2 did (to U+36FC, not U+2136A).
    EXPECT_EQ(charsOf(pb::adopt(rfcStringprepNormalizationNFKC(chars({0x2F868}).get())).get()), Chars{0x36FC});
    // Surrogates stay, alone or in pairs, so that the surrogate check sees them, and so do code
    // points unassigned in Unicode 3.2, whatever newer data maps them to; the text around them is
    // normalised.
    struct Case {
        Chars in, out;
    } cases[] = {
        {{'a', 0xD800, 'b'}, {'a', 0xD800, 'b'}},
        {{0xD83D, 0xDE00}, {0xD83D, 0xDE00}},
        {{0xDFFF}, {0xDFFF}},
        {{0xFB01, 0xDC00, 0xFB01, 'A', 0x0301, 0xD800}, {'f', 'i', 0xDC00, 'f', 'i', 0x00C1, 0xD800}},
        {{'A', 0xD800, 0x0301}, {'A', 0xD800, 0x0301}},  // no composition across a surrogate
        {{'a', 0xFE10, 0x1D2C, 0x1F110}, {'a', 0xFE10, 0x1D2C, 0x1F110}},
        {{0xFB01, 0x0221, 0xFB01}, {'f', 'i', 0x0221, 'f', 'i'}},
        {{'A', 0x0359, 0x0301}, {'A', 0x0359, 0x0301}},  // nor across an unassigned one
        {{'a', 0x0350, 0x0316}, {'a', 0x0350, 0x0316}},  // and no reordering around it
    };
    for (const Case &c : cases) {
        auto in = chars(c.in);
        EXPECT_EQ(charsOf(pb::adopt(rfcStringprepNormalizationNFKC(in.get())).get()), c.out);
        EXPECT_EQ(charsOf(in.get()), c.in);
    }
}

TEST(RfcStringprep, Checks)
{
    using Fn = PB_BOOL (*)(pbString *);
    struct Case {
        Fn fn;
        Chars in;
        bool passes;
    } cases[] = {
        {rfcStringprepUnassignedCheck, {0x0221}, false},
        {rfcStringprepUnassignedCheck, {'a', 0x0220}, true},
        {rfcStringprepUnassignedCheck, {0xE0080}, false},
        {rfcStringprepUnassignedCheck, {0xFDD0, 0xFFFF, 0x10FFFF}, true},  // non-characters are in C.4
        {rfcStringprepProhibitNonCharacter, {0x10FFFF}, false},
        {rfcStringprepProhibitNonCharacter, {0xFDD0}, false},
        {rfcStringprepProhibitNonCharacter, {0x1FFFE}, false},
        {rfcStringprepProhibitNonCharacter, {0xFDCF, 0xFDF0, 0xFFFD, 0x10FFFD}, true},
        {rfcStringprepProhibitPrivateUse, {0xE000}, false},
        {rfcStringprepProhibitPrivateUse, {0x10FFFD}, false},
        {rfcStringprepProhibitPrivateUse, {0xDFFF, 0xF900, 0xFFFFE, 0x10FFFE}, true},
        {rfcStringprepProhibitSurrogate, {'a', 0xDC00}, false},
        {rfcStringprepProhibitSpace, {'a', ' '}, false},
        {rfcStringprepProhibitSpace, {0x200B}, false},
        {rfcStringprepProhibitSpaceAscii, {0x3000}, true},
        {rfcStringprepProhibitSpaceNonAscii, {' '}, true},
        {rfcStringprepProhibitControl, {0x1F}, false},
        {rfcStringprepProhibitControl, {0x2029}, false},
        {rfcStringprepProhibitControlAscii, {0x85}, true},
        {rfcStringprepProhibitControlNonAscii, {0x07}, true},
        {rfcStringprepProhibitInappropriateForPlainText, {0xFFFD}, false},
        {rfcStringprepProhibitInappropriateForPlainText, {0xFFF8, 0xFFFE}, true},
        {rfcStringprepProhibitInappropriateForCanonical, {0x2FFB}, false},
        {rfcStringprepProhibitInappropriateForCanonical, {0x2FEF, 0x2FFC}, true},
        {rfcStringprepProhibitDisplayOrDeprecated, {0x200E}, false},
        {rfcStringprepProhibitDisplayOrDeprecated, {0x206F}, false},
        {rfcStringprepProhibitTagging, {0xE0001}, false},
        {rfcStringprepProhibitTagging, {0xE007F}, false},
        {rfcStringprepProhibitTagging, {0xE0000, 0xE0002, 0xE0080}, true},
    };
    for (const Case &c : cases) EXPECT_EQ((bool)c.fn(chars(c.in).get()), c.passes) << std::hex << c.in.at(0);
    // The empty string passes every check.
    for (Fn fn : {rfcStringprepProhibitSpaceAscii, rfcStringprepProhibitSpaceNonAscii, rfcStringprepProhibitSpace,
                  rfcStringprepProhibitControlAscii, rfcStringprepProhibitControlNonAscii,
                  rfcStringprepProhibitControl, rfcStringprepProhibitPrivateUse, rfcStringprepProhibitNonCharacter,
                  rfcStringprepProhibitSurrogate, rfcStringprepProhibitInappropriateForPlainText,
                  rfcStringprepProhibitInappropriateForCanonical, rfcStringprepProhibitDisplayOrDeprecated,
                  rfcStringprepProhibitTagging, rfcStringprepUnassignedCheck, rfcStringprepBidiCheck})
        EXPECT_TRUE(fn(chars({}).get()));
}

TEST(RfcStringprep, BidiRule)
{
    constexpr PB_CHAR ALEF = 0x05D0, BET = 0x05D1, ARABIC_ALEF = 0x0627;
    struct Case {
        Chars in;
        bool passes;
    } cases[] = {
        {{}, true},
        {{'a', 'b', 'c'}, true},
        {{ALEF, BET}, true},
        {{ALEF, 'a', ALEF}, false},      // a left-to-right letter among right-to-left ones
        {{ALEF, '1'}, false},            // must end with a right-to-left character
        {{'1', ALEF}, false},            // and begin with one
        {{ALEF, '1', BET}, true},        // digits are in neither D.1 nor D.2
        {{ARABIC_ALEF, '1'}, false},
        {{ARABIC_ALEF}, true},
        {{'1', '2'}, true},              // no right-to-left character at all
        {{0x200F, 0x05BE, 0xFEFC}, true},
        {{ALEF, 0x0300, BET}, true},     // a combining mark is neither
        {{ALEF, 0x0300}, false},
        {{ALEF, 0x10000, BET}, true},    // U+10000 is a letter of Unicode 4.0, unassigned in 3.2
        {{ALEF, 0x10300, BET}, false},   // U+10300 (Old Italic) is L in 3.2
    };
    for (const Case &c : cases) {
        EXPECT_EQ((bool)rfcStringprepBidiCheck(chars(c.in).get()), c.passes)
            << std::hex << (c.in.empty() ? 0 : c.in.front());
    }
    EXPECT_TRUE(rfc___StringprepBidiIsROrAl(ALEF));
    EXPECT_TRUE(rfc___StringprepBidiIsROrAl(0x200F));
    EXPECT_FALSE(rfc___StringprepBidiIsROrAl('a'));
    EXPECT_FALSE(rfc___StringprepBidiIsROrAl(0x05BF));
    EXPECT_FALSE(rfc___StringprepBidiIsROrAl(0x0860));  // Syriac supplement: R only after 3.2
}

TEST(RfcStringprepDeathTest, NullSource)
{
    EXPECT_DEATH(rfcStringprepMapToNothing(nullptr), "Expression: source");
    EXPECT_DEATH(rfcStringprepMapSpaceNonAsciiToSpace(nullptr), "Expression: source");
    EXPECT_DEATH(rfcStringprepMapForCaseFoldingNFKC(nullptr), "Expression: source");
    EXPECT_DEATH(rfcStringprepMapForCaseFoldingNoNormalization(nullptr), "Expression: source");
    EXPECT_DEATH(rfcStringprepNormalizationNFKC(nullptr), "Expression: source");
    EXPECT_DEATH(rfcStringprepProhibitSpace(nullptr), "Expression: source");
    EXPECT_DEATH(rfcStringprepProhibitControlNonAscii(nullptr), "Expression: source");
    EXPECT_DEATH(rfcStringprepProhibitTagging(nullptr), "Expression: source");
    EXPECT_DEATH(rfcStringprepUnassignedCheck(nullptr), "Expression: source");
    EXPECT_DEATH(rfcStringprepBidiCheck(nullptr), "Expression: source");
}

}  // namespace

}  // namespace rfc_stringprep_test
