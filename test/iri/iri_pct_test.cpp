/* Percent-encoding, beside Python's quote and unquote, and path vectors. */
#include <gtest/gtest.h>

#include "iri/iri_char_private.h"
#include "iri/iri_path_vector.h"
#include "iri/iri_pct.h"
#include "iri/iri_pct_private.h"
#include "iri_test_support.h"
#include "support/pb_test_support.h"

namespace iri_pct_test {

namespace {

using iritest::Str;
using iritest::str;
using iritest::text;

TEST(IriPctTest, EncodeAndDecode)
{
    struct Case { const char *in, *encoded; } encodes[] = {
        {"abc-._~", "abc-._~"}, {"a b/\u00E4%", "a%20b%2F%C3%A4%25"}, {"", ""}, {"\U00010300", "%F0%90%8C%80"},
        {"\n?#", "%0A%3F%23"},
    };
    for (const auto &c : encodes) EXPECT_EQ(text(iriPctEncode(str(c.in).get())), c.encoded) << c.in;

    struct Decode { const char *in, *decoded; } decodes[] = {
        {"a%20b", "a b"}, {"%C3%A4", "\u00E4"}, {"%c3%a4", "\u00E4"}, {"%zz", "%zz"}, {"%4", "%4"}, {"a%", "a%"},
        {"%41%", "A%"}, {"%FF", "\uFFFD"}, {"%2e%2E", ".."}, {"\u00E4%25", "\u00E4%"},
        {"%%41", "%A"},
        // Invalid UTF-8 leaves a U+FFFD: a cut sequence, a value above U+10FFFF.
        {"abc%C3", "abc\uFFFD"}, {"<scr%F4%90%80%80ipt>", "<scr\uFFFDipt>"}, {"%F5%80%80%80a", "\uFFFDa"},
        {"%E2%82", "\uFFFD"},
    };
    for (const auto &c : decodes) EXPECT_EQ(text(iriPctDecode(str(c.in).get())), c.decoded) << c.in;
    EXPECT_EQ(text(iriPctDecode(str("%2F%00%0A").get())), std::string("/\0\n", 3));
}

TEST(IriPctTest, EncodeWithClassifier)
{
    EXPECT_EQ(text(iri___PctEncodeWithClassifier(str("a/b?c").get(), iri___CharIsReserved)), "%61/%62?%63");
    // Non-ASCII is always encoded, whatever the classifier says.
    EXPECT_EQ(text(iri___PctEncodeWithClassifier(str("\u00E4").get(), [](PB_CHAR) -> PB_BOOL { return true; })),
              "%C3%A4");
}

TEST(IriPctTest, EncodeAgreesWithPythonQuote)
{
    int checked = 0;
    for (const auto &c : iritest::peerCases("quote", 3000, 7)) {
        ASSERT_EQ(c.size(), 2u);
        EXPECT_EQ(text(iriPctEncode(str(c[0]).get())), c[1]) << c[0];
        checked++;
    }
    EXPECT_EQ(checked, 3000);
}

TEST(IriPctTest, DecodeAgreesWithPythonUnquoteOnValidRuns)
{
    int compared = 0, invalid = 0;
    for (const auto &c : iritest::peerCases("unquote", 3000, 11)) {
        ASSERT_EQ(c.size(), 3u);
        Str decoded = pb::adopt(iriPctDecode(str(c[0]).get()));
        if (c[2] != "1") {
            invalid++;  // replacements of invalid runs follow the string layer's decoder, not Python's
            continue;
        }
        EXPECT_EQ(iritest::show(decoded.get()), c[1]) << c[0];
        compared++;
    }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(invalid, 100);
}

TEST(IriPathVectorTest, SegmentsOk)
{
    struct Case { std::vector<std::string> segments; bool ok; } cases[] = {
        {{}, true}, {{"", ""}, true}, {{"a[b]", "%41"}, true}, {{"\u00E4"}, true}, {{"a/b"}, false}, {{"a b"}, false},
        {{"%4"}, false}, {{"a", "?"}, false}, {{"#"}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ((bool)iriPathVectorSegmentsOk(iritest::segments(c.segments).get()), c.ok) << c.segments.size();
}

TEST(IriPathVectorTest, Edits)
{
    using V = std::vector<std::string>;
    struct Case { V in; void (*edit)(pbVector **); V out; } cases[] = {
        {{"", "a", "b", ".."}, iriPathVectorDelDotSegments, {"", "a"}},
        {{"", ".."}, iriPathVectorDelDotSegments, {}},
        {{"..", "a"}, iriPathVectorDelDotSegments, {"a"}},
        {{"a", ".", "b"}, iriPathVectorDelDotSegments, {"a", "b"}},
        {{"", "a", ".", "..", "..", "c"}, iriPathVectorDelDotSegments, {"c"}},
        {{".", "."}, iriPathVectorDelDotSegments, {}},
        {{"a", "..", "..", "b"}, iriPathVectorDelDotSegments, {"b"}},
        {{"...", ".."}, iriPathVectorDelDotSegments, {}},
        {{"a", "", ".."}, iriPathVectorDelDotSegments, {"a"}},
        {{"a", "b"}, iriPathVectorDelDotSegments, {"a", "b"}},
        {{"", "a", "", "b", ""}, iriPathVectorDelEmptySegments, {"a", "b"}},
        {{"a b", "\u00E4", ""}, iriPathVectorPctEncode, {"a%20b", "%C3%A4", ""}},
        {{"a%20b", "%C3%A4", "%2F"}, iriPathVectorPctDecode, {"a b", "\u00E4", "/"}},
    };
    for (const auto &c : cases) {
        iritest::Vec vec = iritest::segments(c.in);
        iritest::Vec shared = vec;  // a second holder: the edit must not change it
        c.edit(vec.ptr());
        EXPECT_EQ(iritest::items(vec.get()), c.out);
        EXPECT_EQ(iritest::items(shared.get()), c.in);
    }
}

TEST(IriPctDeathTest, MisuseAborts)
{
    struct Case { void (*run)(); const char *file, *expression; } cases[] = {
        {[] { iriPctEncode(nullptr); }, "source/iri/iri_pct", "string"},
        {[] { iriPctDecode(nullptr); }, "source/iri/iri_pct", "string"},
        {[] { iri___PctEncodeWithClassifier(str("a").get(), nullptr); }, "source/iri/iri_pct", "classifier"},
        {[] { iriPathVectorSegmentsOk(nullptr); }, "source/iri/iri_path_vector", "vec"},
        {[] { iriPathVectorDelDotSegments(nullptr); }, "source/iri/iri_path_vector", "vec"},
        {[] { pbVector *none = nullptr; iriPathVectorDelEmptySegments(&none); }, "source/iri/iri_path_vector", "*vec"},
        {[] {
             iritest::Vec vec = pb::adopt(pbVectorCreate());
             pbVectorAppendObj(vec.ptr(), pbVectorObj(vec.get()));
             iriPathVectorSegmentsOk(vec.get());
         },
         "source/iri/iri_path_vector", "segment"},
    };
    for (const auto &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace iri_pct_test
