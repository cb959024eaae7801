/*
 * Runs pbString searching, splitting, trimming, case mapping, joining, sanitizing, normalizing and
 * scanning over small literal texts and tables of expected results. A text enters through make(),
 * passes through the call under test, and comes back as a std::string through pbtest::utf8 or
 * parts(), or is compared in place. Calls that edit take a pbString** and may put another object
 * there, so tests hold a second Ref to see that a shared text survives, or compare pointers to see
 * whether a copy was made. The last test expects calls outside their preconditions to abort.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/unicode/pb_unicode_db_private.h"
#include "pb/unicode/pb_unicode_normal_form.h"
#include "support/pb_test_support.h"

namespace pb_string_search_test {

namespace {

using Str = pb::Ref<pbString>;
using Chars = std::vector<PB_CHAR>;

// The create call returns a reference that the caller owns; adopt takes it over without adding
// one, so the Ref's release is the matching one. The -1 makes the text run up to its NUL.
Str make(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }
Str make(const Chars &chars)
{
    // data() of an empty vector may be null, so an empty text comes from pbStringCreate instead.
    return pb::adopt(chars.empty() ? pbStringCreate() : pbStringCreateFromCharsCopy(chars.data(), (PB_INT)chars.size()));
}

// Takes over the vector a split call returns, so the call can be written directly as the argument
// and nothing leaks. The parts come back as UTF-8 for comparison with literals.
std::vector<std::string> parts(pbVector *adopted)
{
    auto vec = pb::adopt(adopted);
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++) {
        // pbVectorObjAt hands out a reference of its own, which is released once the text has been
        // copied out.
        pbObj *obj = pbVectorObjAt(vec.get(), i);
        out.push_back(pbtest::utf8(pbStringFrom(obj)));
        pbObjRelease(obj);
    }
    return out;
}

// Offsets count code points, and a result of -1 means not found. For the searches from the right,
// an offset of -1 starts at the end of the text.
TEST(StringSearchTest, FindForwardAndFromRight)
{
    Str s = make("abcabc");
    Str a = make("a"), bc = make("bc"), abcabcx = make("abcabcx");
    EXPECT_EQ(pbStringFindCharFromRight(s.get(), 3, 'a'), 0);  // offset itself is not examined
    EXPECT_EQ(pbStringFindFromRight(s.get(), 3, a.get()), 3);        // a match may start at offset
    EXPECT_EQ(pbStringFindCharFromRight(s.get(), -1, 'a'), 3);
    EXPECT_EQ(pbStringFindFromRight(s.get(), -1, a.get()), 3);
    // The last place where two code points still fit in six is 4, and "bc" is there.
    EXPECT_EQ(pbStringFindFromRight(s.get(), -1, bc.get()), 4);
    // With offset 0 the one start tried is 0, where the text reads "ab".
    EXPECT_EQ(pbStringFindFromRight(s.get(), 0, bc.get()), -1);
    EXPECT_EQ(pbStringFindFromRight(s.get(), -1, abcabcx.get()), -1);
    // An offset equal to the length is allowed. No match can start at 6, so the search moves left
    // to 3.
    EXPECT_EQ(pbStringFindFromRightCstr(s.get(), 6, "abc", -1), 3);
    // The char search looks to the left of the offset, and left of 0 there is nothing.
    EXPECT_EQ(pbStringFindCharFromRight(s.get(), 0, 'a'), -1);

    EXPECT_EQ(pbStringFindChar(s.get(), 0, 'c'), 2);
    EXPECT_EQ(pbStringFindChar(s.get(), 3, 'c'), 5);
    // The forward search also accepts the length as offset and finds nothing there; one more would
    // abort, as the death test at the end shows.
    EXPECT_EQ(pbStringFindChar(s.get(), 6, 'c'), -1);
    EXPECT_EQ(pbStringFind(s.get(), 1, bc.get()), 1);
    // The "bc" at 1 starts before the offset, so the next one, at 4, is reported.
    EXPECT_EQ(pbStringFind(s.get(), 2, bc.get()), 4);
    EXPECT_EQ(pbStringFindCstr(s.get(), 0, "ca", -1), 2);
    EXPECT_EQ(pbStringFindCstr(s.get(), 5, "c", -1), 5);
    // The closing 0 is what lets the calls below pass -1 as the length.
    const PB_CHAR wide[] = {'b', 'c', 'a', 0};
    EXPECT_EQ(pbStringFindWcstr(s.get(), 0, wide, -1), 1);
    EXPECT_EQ(pbStringFindFromRightWcstr(s.get(), -1, wide, -1), 1);
    EXPECT_EQ(pbStringFind(s.get(), 0, s.get()), 0);

    // A sub longer than the rest is not found, and nothing past the end is read.
    Str shortText = make("ab");
    // The first element matches the last code point of "ab", so a search that compared before
    // checking the remaining length would go on past the end.
    const PB_CHAR longer[] = {'b', 'x'};
    EXPECT_EQ(pbStringFindChars(shortText.get(), 1, longer, 2), -1);
    EXPECT_EQ(pbStringFindChars(shortText.get(), 2, longer, 1), -1);
    const PB_CHAR big[] = {0x110000};  // search compares values without checking them
    EXPECT_EQ(pbStringFindChars(s.get(), 0, big, 1), -1);
}

// An empty prefix or suffix matches any text, the empty one included, while a single code point
// can't match an empty text.
TEST(StringSearchTest, PrefixAndSuffix)
{
    Str s = make("config.value");
    EXPECT_TRUE(pbStringBeginsWithCstr(s.get(), "config", -1));
    EXPECT_FALSE(pbStringBeginsWithCstr(s.get(), "value", -1));
    EXPECT_TRUE(pbStringEndsWithCstr(s.get(), ".value", -1));
    EXPECT_TRUE(pbStringBeginsWithCstr(s.get(), "", -1));
    // A null pointer is accepted along with a length of 0.
    EXPECT_TRUE(pbStringEndsWithChars(s.get(), nullptr, 0));
    // The suffix is one code point longer than the text and ends with the whole of it, so the
    // length has to be checked before the tails are compared.
    EXPECT_FALSE(pbStringEndsWith(s.get(), make("xconfig.value").get()));
    EXPECT_TRUE(pbStringBeginsWith(s.get(), s.get()));
    EXPECT_TRUE(pbStringBeginsWithChar(s.get(), 'c'));
    EXPECT_TRUE(pbStringEndsWithChar(s.get(), 'e'));
    Str empty = pb::adopt(pbStringCreate());
    EXPECT_FALSE(pbStringBeginsWithChar(empty.get(), 'c'));
    EXPECT_FALSE(pbStringEndsWithChar(empty.get(), 'c'));
    EXPECT_TRUE(pbStringBeginsWith(empty.get(), empty.get()));
    // There is no closing 0 here, so the length has to be passed as 2.
    const PB_CHAR w[] = {'u', 'e'};
    EXPECT_TRUE(pbStringEndsWithWcstr(s.get(), w, 2));
    EXPECT_FALSE(pbStringBeginsWithWcstr(s.get(), w, 2));
}

// Separators next to each other or at an end give empty parts, so n separators make n + 1 parts
// unless maxParts stops the splitting. An empty text gives one empty part.
TEST(StringSplitTest, AtSeparators)
{
    using V = std::vector<std::string>;
    // A maxParts of -1 sets no limit. Otherwise the last part takes the rest with its separators:
    // "a,b,c" with 2 is cut once, giving "a" and "b,c", and with a limit of 1 nothing is cut.
    struct Case { const char *text, *sep; PB_INT maxParts; V result; } cases[] = {
        {"a,b,", ",", -1, {"a", "b", ""}},
        {",a", ",", -1, {"", "a"}},
        {"", ",", -1, {""}},
        {"a,b,c", ",", 2, {"a", "b,c"}},
        {"a,,b", ",", -1, {"a", "", "b"}},
        {"a,b", ",", 1, {"a,b"}},
        {"a::b::c", "::", -1, {"a", "b", "c"}},
        {"a::b::c", "::", 3, {"a", "b", "c"}},
        {"::", "::", -1, {"", ""}},
        {"abc", "abcd", -1, {"abc"}},
        {"abc", "x", 5, {"abc"}},
    };
    for (const Case &c : cases) {
        Str s = make(c.text);
        EXPECT_EQ(parts(pbStringSplitCstr(s.get(), c.sep, -1, c.maxParts)), c.result) << c.text << " " << c.sep;
        EXPECT_EQ(parts(pbStringSplit(s.get(), make(c.sep).get(), c.maxParts)), c.result) << c.text;
        // The char variant can express a separator of one code point; "::" and "abcd" are left to
        // the string variants.
        if (c.sep[1] == 0) {
            EXPECT_EQ(parts(pbStringSplitChar(s.get(), (PB_CHAR)c.sep[0], c.maxParts)), c.result) << c.text;
        }
    }
    Str s = make("x-y");
    const PB_CHAR dash[] = {'-'};
    EXPECT_EQ(parts(pbStringSplitChars(s.get(), dash, 1, -1)), (V{"x", "y"}));
    EXPECT_EQ(parts(pbStringSplitWcstr(s.get(), dash, 1, -1)), (V{"x", "y"}));
    // A text split at itself is one separator with nothing on either side, hence two empty parts.
    EXPECT_EQ(parts(pbStringSplit(s.get(), s.get(), -1)), (V{"", ""}));

    // Every part is a new string, also a copy of the whole.
    auto vec = pb::adopt(pbStringSplitChar(s.get(), ',', -1));
    // "x-y" has no comma, so the single part equals the source in text and the pointers have to be
    // compared.
    pbObj *only = pbVectorObjAt(vec.get(), 0);
    EXPECT_NE(only, pbStringObj(s.get()));
    pbObjRelease(only);
}

// Unlike splitting at a separator, a run of white space counts as one gap, and white space at the
// ends makes no empty parts. A text with nothing else still gives one empty part.
TEST(StringSplitTest, AtWhiteSpace)
{
    using V = std::vector<std::string>;
    // With a limit, the last part begins right after one white space code point and is kept as it
    // is. For "a  b  c" and 2, the first space after "a" is dropped and the second stays, giving "
    // b  c"; with 3 that space is skipped before "b", and " c" is left over. The bytes E3 80 80
    // are U+3000, a white space outside ASCII.
    struct Case { const char *text; PB_INT maxParts; V result; } cases[] = {
        {"  a b  ", -1, {"a", "b"}},
        {"   ", -1, {""}},
        {"", -1, {""}},
        {"a  b  c", 2, {"a", " b  c"}},
        {"a  b  c", 3, {"a", "b", " c"}},
        {"a\tb\xE3\x80\x80" "c\n", -1, {"a", "b", "c"}},
        {"a b", 1, {"a b"}},
        {"one", 4, {"one"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parts(pbStringSplitWhitespace(make(c.text).get(), c.maxParts)), c.result) << c.text << " " << c.maxParts;
}

TEST(StringTrimTest, WhiteSpaceAtEitherEnd)
{
    // The bytes C2 A0 are U+00A0, the no-break space, which is trimmed like a blank or a tab.
    struct Case { const char *text, *leading, *trailing, *both; bool blank; } cases[] = {
        {"  a b \n", "a b \n", "  a b", "a b", false},
        {" \t\xC2\xA0", "", "", "", true},
        {"", "", "", "", true},
        {"x", "x", "x", "x", false},
        {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x", false},  // U+200B is not white space
    };
    Str empty = pb::adopt(pbStringCreate());
    for (const Case &c : cases) {
        // The trims work in place, so each of the three gets its own copy of the text.
        Str a = make(c.text), b = make(c.text), both = make(c.text);
        pbStringTrimLeading(a.ptr());
        pbStringTrimTrailing(b.ptr());
        pbStringTrim(both.ptr());
        EXPECT_EQ(pbtest::utf8(a.get()), c.leading) << c.text;
        EXPECT_EQ(pbtest::utf8(b.get()), c.trailing) << c.text;
        EXPECT_EQ(pbtest::utf8(both.get()), c.both) << c.text;
        EXPECT_EQ(pbStringIsBlank(make(c.text).get()), c.blank) << c.text;
        // A text that is trimmed away completely ends as the shared empty string, not as an empty
        // object of its own. The empty input is left out, as there is nothing to trim.
        if (c.blank && c.text[0]) {
            EXPECT_EQ(both.get(), empty.get()) << c.text;
        }
    }
}

// Upper casing and folding can change the length, since one code point may map to several.
// Comparisons that ignore case therefore work on folded text, not on pairs of code points.
TEST(StringCaseTest, MappingsAndFolding)
{
    // U+00DF has no single upper case counterpart in the full mapping, so one code point becomes
    // two.
    Str s = make({0xDF});
    pbStringToUpper(s.ptr());
    EXPECT_EQ(pbtest::utf8(s.get()), "SS");
    // Both sides fold to "strasse", from 6 and 7 code points. The literal is split before the "e"
    // because a hex escape would otherwise take it in as another digit.
    EXPECT_TRUE(pbStringEqualsCaseFold(make("Stra\xC3\x9F" "e").get(), make("STRASSE").get()));
    EXPECT_TRUE(pbStringEqualsCaseFoldCstr(make("STRASSE").get(), "stra\xC3\x9F" "e", -1));
    EXPECT_FALSE(pbStringEqualsCaseFold(make("Strasse").get(), make("Strass").get()));
    EXPECT_TRUE(pbStringEqualsCharCaseFold(make("ss").get(), 0xDF));
    EXPECT_TRUE(pbStringEqualsCharCaseFold(make("K").get(), 0x212A));  // KELVIN SIGN
    const PB_CHAR abc[] = {'A', 'b', 'C'};
    EXPECT_TRUE(pbStringEqualsCharsCaseFold(make("abc").get(), abc, 3));
    EXPECT_TRUE(pbStringEqualsCaseFoldWcstr(make("ABC").get(), abc, 3));
    EXPECT_EQ(pbStringCompareCaseFold(make("abc").get(), make("ABD").get()), -1);
    EXPECT_EQ(pbStringCompareCaseFold(make("ABCD").get(), make("abc").get()), 1);
    EXPECT_EQ(pbStringCompareCaseFold(make("\xC3\x9F").get(), make("SS").get()), 0);
    // The left side folds to "ss", a proper prefix of "ssa", and so sorts first.
    EXPECT_EQ(pbStringCompareCaseFold(make("\xC3\x9F").get(), make("SSa").get()), -1);

    Str lower = make("MiXeD \xC3\x84");
    // A second reference to the same object, which makes the string shared before it is lowered.
    Str other = lower;
    pbStringToLower(lower.ptr());
    EXPECT_EQ(pbtest::utf8(lower.get()), "mixed \xC3\xA4");
    EXPECT_EQ(pbtest::utf8(other.get()), "MiXeD \xC3\x84");  // a shared string is not changed
    Str unchanged = make("abc");
    // A raw pointer takes no reference, so the string stays private. The same address afterwards
    // shows that a text without anything to map keeps its object.
    pbString *before = unchanged.get();
    pbStringToLower(unchanged.ptr());
    EXPECT_EQ(unchanged.get(), before);
}

TEST(StringCaseTest, EveryCodePointMapsAsTheTablesSay)
{
    // The whole code space in one string, mapped at once, against the table lookups one by one.
    Chars all;
    // The range includes U+0000 and the surrogates, as both are valid PB_CHAR values.
    for (PB_CHAR ch = 0; ch <= 0x10FFFF; ch++) all.push_back(ch);
    using Lookup = const PB_CHAR *(*)(PB_CHAR, PB_INT *);
    // Pairs each whole-string mapping with the table lookup that has to agree with it.
    struct Case { void (*map)(pbString **); Lookup lookup; } cases[] = {
        {pbStringToUpper, pb___UnicodeUpperCaseDbLookup},
        {pbStringToLower, pb___UnicodeLowerCaseDbLookup},
        {pbStringToCaseFold, pb___UnicodeCaseFoldDbLookup},
    };
    for (const Case &c : cases) {
        Chars expected;
        for (PB_CHAR ch : all) {
            PB_INT length;
            // A null result means that the code point maps to itself, and length is then not read.
            const PB_CHAR *map = c.lookup(ch, &length);
            if (map)
                expected.insert(expected.end(), map, map + length);
            else
                expected.push_back(ch);
        }
        Str s = make(all);
        c.map(s.ptr());
        // The lengths must agree first, because the comparison below is given the expected length
        // alone and would not say which side is longer.
        ASSERT_EQ((size_t)pbStringLength(s.get()), expected.size());
        EXPECT_TRUE(pbStringEqualsChars(s.get(), expected.data(), (PB_INT)expected.size()));
    }
    // Spot checks of the full mappings themselves.
    Str t = make({0x0130, 0xFB03, 0x1F88});
    pbStringToCaseFold(t.ptr());
    EXPECT_EQ(pbtest::utf8(t.get()), "i\xCC\x87" "ffi" "\xE1\xBC\x80\xCE\xB9");
}

// The destination alone decides whether the delimiter is written: not while it is empty, and
// otherwise even if the added text is empty.
TEST(StringDelimitedTest, DelimiterOnlyBetweenTexts)
{
    Str d = pb::adopt(pbStringCreate());
    pbStringDelimitedAppendCstr(d.ptr(), "a", -1, ", ", -1);
    EXPECT_EQ(pbtest::utf8(d.get()), "a");
    pbStringDelimitedAppendCstr(d.ptr(), "", -1, ", ", -1);
    EXPECT_EQ(pbtest::utf8(d.get()), "a, ");
    // The destination already ends with a delimiter, but it isn't empty, so ';' is still put in.
    pbStringDelimitedAppendCharDelimiter(d.ptr(), make("b").get(), ';');
    EXPECT_EQ(pbtest::utf8(d.get()), "a, ;b");

    Str p = pb::adopt(pbStringCreate());
    pbStringDelimitedPrependCstr(p.ptr(), "old", -1, "/", -1);
    pbStringDelimitedPrependCstrSource(p.ptr(), "new", -1, make(" | ").get());
    EXPECT_EQ(pbtest::utf8(p.get()), "new | old");

    using Edit = void (*)(pbString **);
    // In the names, a Source suffix means that the text has the named form and the delimiter is a
    // pbString; a Delimiter suffix means the reverse. With neither, both have the same form. In
    // the "xxx" case one object is destination, text and delimiter at once, so its old text has to
    // survive the growth.
    struct Case { Edit edit; const char *result; } cases[] = {
        {[](pbString **s) { pbStringDelimitedAppend(s, make("y").get(), make("-").get()); }, "x-y"},
        {[](pbString **s) { pbStringDelimitedAppendCstrDelimiter(s, make("y").get(), "+", -1); }, "x+y"},
        {[](pbString **s) { const PB_CHAR w[] = {'y'}, dl[] = {'='}; pbStringDelimitedAppendWcstr(s, w, 1, dl, 1); }, "x=y"},
        {[](pbString **s) { const PB_CHAR w[] = {'y', 0}; pbStringDelimitedAppendWcstrSource(s, w, -1, make(":").get()); }, "x:y"},
        {[](pbString **s) { const PB_CHAR dl[] = {'#'}; pbStringDelimitedAppendWcstrDelimiter(s, make("y").get(), dl, 1); }, "x#y"},
        {[](pbString **s) { const PB_CHAR dl[] = {'<', '>'}; pbStringDelimitedAppendCharsDelimiter(s, make("y").get(), dl, 2); }, "x<>y"},
        {[](pbString **s) { pbStringDelimitedAppend(s, *s, *s); }, "xxx"},
        {[](pbString **s) { pbStringDelimitedPrepend(s, make("y").get(), make("-").get()); }, "y-x"},
        {[](pbString **s) { pbStringDelimitedPrependCstrDelimiter(s, make("y").get(), "+", -1); }, "y+x"},
        {[](pbString **s) { const PB_CHAR w[] = {'y'}, dl[] = {'='}; pbStringDelimitedPrependWcstr(s, w, 1, dl, 1); }, "y=x"},
        {[](pbString **s) { const PB_CHAR w[] = {'y', 0}; pbStringDelimitedPrependWcstrSource(s, w, -1, make(":").get()); }, "y:x"},
        {[](pbString **s) { const PB_CHAR dl[] = {'#'}; pbStringDelimitedPrependWcstrDelimiter(s, make("y").get(), dl, 1); }, "y#x"},
        {[](pbString **s) { pbStringDelimitedPrependCharDelimiter(s, make("y").get(), ';'); }, "y;x"},
        {[](pbString **s) { const PB_CHAR dl[] = {'<', '>'}; pbStringDelimitedPrependCharsDelimiter(s, make("y").get(), dl, 2); }, "y<>x"},
        {[](pbString **s) { pbStringDelimitedPrependCstr(s, "", -1, "/", -1); }, "/x"},
    };
    for (const Case &c : cases) {
        Str s = make("x");
        c.edit(s.ptr());
        EXPECT_EQ(pbtest::utf8(s.get()), c.result);
    }
}

// A high surrogate followed by a low one becomes the code point they encode, and a surrogate
// without its partner is dropped.
TEST(StringSanitizeTest, SurrogatesCombineOrGo)
{
    // For the pair, 0x3D * 0x400 + 0x200 + 0x10000 is 0x1F600.
    struct Case { Chars in, out; } cases[] = {
        {{0xD83D, 0xDE00}, {0x1F600}},
        {{'a', 0xDE00, 'b'}, {'a', 'b'}},
        {{0xD83D}, {}},
    };
    for (const Case &c : cases) {
        Str s = make(c.in);
        // This reference forces the change into a copy, so the unsanitized text can still be
        // checked below.
        Str shared = s;
        pbStringSanitize(s.ptr());
        EXPECT_TRUE(pbStringEqualsChars(s.get(), c.out.data(), (PB_INT)c.out.size()));
        EXPECT_TRUE(pbStringEqualsChars(shared.get(), c.in.data(), (PB_INT)c.in.size()));
    }
    Str clean = make("clean");
    Str other = clean;
    pbStringSanitize(clean.ptr());
    EXPECT_EQ(clean.get(), other.get());  // nothing to change, no copy

    // The shorter text is compacted: a heap string of 100 code points and 60 surrogates.
    Chars mixed(40, 'x');
    // These are low surrogates with no high one before them, so none of the 60 survives.
    mixed.insert(mixed.end(), 60, 0xDC00);
    Str big = make(mixed);
    pbStringSanitize(big.ptr());
    EXPECT_EQ(pbStringLength(big.get()), 40);
    // The remaining 40 code points fit the slots inside the object, so the text must have left its
    // heap block.
    EXPECT_EQ(big->chars, big->inlineChars);
}

// The same letter is given as U+0065 U+0301 or as U+00E9. Form C composes it to one code point,
// form D leaves the pair as two, and KD also takes the ligature U+FB01 apart into "fi".
TEST(StringNormalizeTest, FormsOfAString)
{
    Str c = make("e\xCC\x81");
    pbStringNormalize(c.ptr(), PB_UNICODE_NORMAL_FORM_C);
    EXPECT_EQ(pbtest::utf8(c.get()), "\xC3\xA9");
    Str d = make("e\xCC\x81");
    pbStringNormalize(d.ptr(), PB_UNICODE_NORMAL_FORM_D);
    EXPECT_EQ(pbStringLength(d.get()), 2);
    Str kd = make("\xEF\xAC\x81\xC3\xA9");  // U+FB01 U+00E9
    Str before = kd;
    pbStringNormalize(kd.ptr(), PB_UNICODE_NORMAL_FORM_KD);
    EXPECT_EQ(pbtest::utf8(kd.get()), "fie\xCC\x81");
    EXPECT_EQ(pbtest::utf8(before.get()), "\xEF\xAC\x81\xC3\xA9");
}

// Consumed counts code points from the offset, with leading white space and, after a number that
// isn't cut short, trailing white space. A failed scan still stores its outputs: a value of 0 and
// the count of what it passed over.
TEST(StringScanTest, NumbersAndBooleans)
{
    // A base of -1 reads the base from the text: 0x1F is 16 + 15 = 31, and in "16:ff" the number
    // before the colon is the base, giving 255. The text "0b" fails for lack of a digit but
    // consumes its prefix.
    struct IntCase { const char *text; PB_INT offset, maxChars, base; bool ok; PB_INT value, consumed; } ints[] = {
        {"  42  ", 0, -1, 10, true, 42, 6},
        {"x42y", 1, 2, 10, true, 42, 2},
        {"x42y", 1, -1, 10, true, 42, 2},
        {"-17", 0, -1, -1, true, -17, 3},
        {"0x1F", 0, -1, -1, true, 31, 4},
        {"16:ff", 0, -1, -1, true, 255, 5},
        {"0b", 0, -1, -1, false, 0, 2},
        {"-", 0, -1, 10, false, 0, 1},
        {"   ", 0, -1, 10, false, 0, 3},
        {"z", 0, -1, 36, true, 35, 1},
        {"\xD9\xA3\xD9\xA4", 0, -1, 10, true, 34, 2},  // ARABIC-INDIC digits
        {"9223372036854775807", 0, -1, 10, true, PB_INT_MAX, 19},
        {"-9223372036854775808", 0, -1, 10, true, PB_INT_MIN, 20},
        {"92233720368547758079", 0, -1, 10, true, PB_INT_MAX, 19},  // the digit that overflows ends it
        {"12ab", 0, -1, 10, true, 12, 2},
        {"12", 2, -1, 10, false, 0, 0},
    };
    for (const IntCase &c : ints) {
        // Neither output is expected to be -99 in any row, so a scan that leaves one unwritten is
        // noticed.
        PB_INT value = -99, consumed = -99;
        EXPECT_EQ(pbStringScanInt(make(c.text).get(), c.offset, c.maxChars, c.base, &value, &consumed), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }

    // A comma works as the decimal separator too, and a second separator ends the number. In base
    // 16 the digit after the point counts sixteenths, so 0x1.8 is 1 + 8/16 = 1.5. A lone "." is
    // accepted as 0.
    struct RealCase { const char *text; PB_INT base; bool ok; PB_REAL value; PB_INT consumed; } reals[] = {
        {"3.25", 10, true, 3.25, 4}, {"-0,5 ", -1, true, -0.5, 5}, {".", 10, true, 0, 1},
        {"1.2.3", 10, true, 1.2, 3}, {"0x1.8", -1, true, 1.5, 5}, {"abc", 10, false, 0, 0},
    };
    for (const RealCase &c : reals) {
        PB_REAL value = -99;
        PB_INT consumed = -99;
        EXPECT_EQ(pbStringScanReal(make(c.text).get(), 0, -1, c.base, &value, &consumed), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }

    // The words match in either case and may be followed directly by other text. With allowNumber
    // a number is accepted as well, and is true unless it is zero.
    struct BoolCase { const char *text; bool allowNumber, ok, value; PB_INT consumed; } bools[] = {
        {" TRUE ", false, true, true, 6}, {"false", false, true, false, 5}, {"trueX", false, true, true, 4},
        {"1", false, false, false, 0},    {" 0.0", true, true, false, 4},   {"2", true, true, true, 1},
        {"  ", true, false, false, 2},    {" yes", true, false, false, 1},
    };
    for (const BoolCase &c : bools) {
        // Neither true nor false, so the comparison fails if the scan leaves the value alone.
        PB_BOOL value = 7;
        PB_INT consumed = -99;
        EXPECT_EQ(pbStringScanBool(make(c.text).get(), 0, -1, c.allowNumber, &value, &consumed), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }
    // A caller that wants just the verdict may pass null for both outputs.
    EXPECT_TRUE(pbStringScanInt(make("5").get(), 0, -1, 10, nullptr, nullptr));
}

TEST(StringSearchDeathTest, PreconditionsAbortWithTheirText)
{
    // The cases are plain function pointers, so their lambdas can't capture; a static is what they
    // can reach without capturing.
    static Str s;
    s = make("abc");
    // The expressions are matched against the abort report, so rewording a precondition in the
    // library means changing its row here. The string has length 3, which makes 4 the first offset
    // that is refused.
    struct Case { void (*run)(); const char *expression; } cases[] = {
        {[] { pbStringFindChar(s.get(), 4, 'a'); }, "offset <= pbs->length"},
        {[] { pbStringFindCharFromRight(s.get(), -2, 'a'); }, "offset >= 0 || offset == -1"},
        {[] { pbStringFindChar(s.get(), 0, 0x110000); }, "PB_CHAR_OK( ch )"},
        {[] { pbStringFindCstr(s.get(), 0, "", -1); }, "subLength > 0"},
        {[] { pbStringSplitChar(s.get(), 0x110000, -1); }, "PB_CHAR_OK( sep )"},
        {[] { pbStringSplitCstr(s.get(), "", -1, -1); }, "pbStringLength( sep )"},
        {[] { pbStringSplitChar(s.get(), ',', 0); }, "maxParts > 0"},
        {[] { pbStringSplitWhitespace(s.get(), -2); }, "maxParts > 0"},
        {[] { const PB_CHAR bad[] = {0x110000}; pbStringBeginsWithChars(s.get(), bad, 1); }, "pbCharsAllOk( sub, subLen )"},
        {[] { pbStringScanInt(s.get(), 0, -2, 10, nullptr, nullptr); }, "maxChars >= -1"},
        {[] { pbStringScanReal(s.get(), 4, -1, 10, nullptr, nullptr); }, "offset <= pbs->length"},
    };
    // EXPECT_DEATH runs the statement in a child process, so the abort does not end this one and s
    // stays usable for the next row.
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport("source/pb/base/pb_string", c.expression)) << c.expression;
    // Gives up the string now, so that the static doesn't hold it until the program exits.
    s = Str();
}

}  // namespace

}  // namespace pb_string_search_test
