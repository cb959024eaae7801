#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pb/sys/pb_chars.h"
#include "support/pb_test_support.h"

namespace {

using Chars = std::vector<PB_CHAR>;
using Bytes = std::string;

Chars decode(const Bytes &bytes)
{
    PB_INT n = pbCharsConvertFromUtf8(nullptr, 0, bytes.data(), (PB_INT)bytes.size());
    Chars out((size_t)n);
    EXPECT_EQ(pbCharsConvertFromUtf8(out.data(), n, bytes.data(), (PB_INT)bytes.size()), n);
    return out;
}

Bytes encode(const Chars &chars)
{
    PB_INT n = pbCharsConvertToUtf8(nullptr, 0, chars.data(), (PB_INT)chars.size(), PB_FALSE);
    Bytes out((size_t)n, '\0');
    EXPECT_EQ(pbCharsConvertToUtf8(out.data(), n, chars.data(), (PB_INT)chars.size(), PB_FALSE), n);
    return out;
}

uint64_t fnv1a(const Bytes &bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

TEST(CharsUtf8Test, EveryScalarValueEncodesAsUtf8AndSurrogatesAsReplacement)
{
    Chars all(0x110000);
    for (PB_CHAR c = 0; c < 0x110000; c++) all[c] = c;
    Bytes bytes = encode(all);
    // Size and FNV-1a digest of b''.join(chr(c).encode('utf-8') for every code point, with
    // b'\xef\xbf\xbd' for each surrogate, which has no UTF-8 form).
    EXPECT_EQ(bytes.size(), 4388736u);
    EXPECT_EQ(fnv1a(bytes), 0x2c858e7ec60d4be5ull);

    // Every code point on its own: the length its range gives, and back to itself unless it is
    // a surrogate, which was written as U+FFFD.
    for (PB_CHAR c = 0; c < 0x110000; c++) {
        Bytes one = encode({c});
        size_t expected = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        ASSERT_EQ(one.size(), expected) << c;
        if (c >= 0xD800 && c <= 0xDFFF) {
            ASSERT_EQ(one, Bytes("\xEF\xBF\xBD")) << c;
        }
        PB_CHAR back = c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c;
        ASSERT_EQ(decode(one), Chars{back}) << c;
    }
}

TEST(CharsUtf8Test, DecodingTable)
{
    struct Case { Bytes in; Chars out; } cases[] = {
        {"", {}},
        {"\x41\xC3\xA9\x42", {0x41, 0xE9, 0x42}},
        {"\x41\x80\x80\x42", {0x41, 0xFFFD, 0x42}},       // one replacement for the stray run
        {"\xC3\x41", {0xFFFD, 0x41}},                     // broken sequence, byte decoded afresh
        {"\xC3\xC3\xA9", {0xFFFD, 0xE9}},
        {"\xE2\x82\x41", {0xFFFD, 0x41}},
        {"\xE2\x82", {}},                                 // incomplete tail: nothing
        {"\x41\xF0\x9F\x98", {0x41}},
        {"\xF8\xF9", {0xFFFD, 0xFFFD}},
        {"\xFF\x80\x80\x41", {0xFFFD, 0x41}},
        {"\xF4\x90\x80\x80", {}},                         // above U+10FFFF: nothing
        {"\xF5\x80\x80\x80\x41", {0x41}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"\xE0\xA0\x80", {0x800}},
        {"\xEF\xBF\xBF", {0xFFFF}},
        {"\xC2\x80", {0x80}},
        // Overlong forms and encoded surrogates: one replacement per sequence.
        {"\xC0\x80", {0xFFFD}},
        {"\xC0\xAF", {0xFFFD}},
        {"\xC1\xBF\x41", {0xFFFD, 0x41}},
        {"\xE0\x80\x80", {0xFFFD}},
        {"\xE0\x9F\xBF", {0xFFFD}},
        {"\xF0\x80\x80\x80", {0xFFFD}},
        {"\xF0\x8F\xBF\xBF", {0xFFFD}},
        {"\xED\xA0\x80", {0xFFFD}},
        {"\xED\xBF\xBF", {0xFFFD}},
        {"\xED\xA0\xBD\xED\xB8\x80", {0xFFFD, 0xFFFD}},   // a surrogate pair encoded one by one
        {"\xED\x9F\xBF", {0xD7FF}},
        {"\xEE\x80\x80", {0xE000}},
        {std::string("a\0b", 3), {0x61, 0, 0x62}},
        {"0123456789abcdef\xC3\xA9xyz0123456789", {}},    // filled below: ASCII runs around a sequence
    };
    cases[std::size(cases) - 1].out = Chars{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd',
                                            'e', 'f', 0xE9, 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7',
                                            '8', '9'};
    for (const Case &c : cases) EXPECT_EQ(decode(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(CharsUtf8Test, LengthMinusOneStopsAtTheNul)
{
    PB_CHAR out[4] = {};
    EXPECT_EQ(pbCharsConvertFromUtf8(out, 4, "a\xC3\xA9", -1), 2);
    EXPECT_EQ(out[1], 0xE9u);
    EXPECT_EQ(pbCharsConvertFromUtf8(nullptr, 0, "", -1), 0);
    EXPECT_EQ(pbCharsConvertFromCstr(out, 4, "xy", -1), 2);
}

TEST(CharsUtf8Test, ShortDestinationsAreCountedButNotOverrun)
{
    // Encoding writes the bytes of a sequence while they fit.
    const PB_CHAR e9 = 0xE9;
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(pbCharsConvertToUtf8(out, 1, &e9, 1, PB_FALSE), 2);
    EXPECT_EQ(Bytes(out, 2), "\xC3#");
    out[0] = '#';
    EXPECT_EQ(pbCharsConvertToUtf8(out, 1, &e9, 1, PB_TRUE), 3);
    EXPECT_EQ(Bytes(out, 2), "\xC3#");  // no NUL outside the destination
    EXPECT_EQ(pbCharsConvertToUtf8(out, 2, &e9, 1, PB_TRUE), 3);
    EXPECT_EQ(Bytes(out, 3), "\xC3\xA9#");

    const PB_CHAR ab[] = {'a', 'b'};
    EXPECT_EQ(pbCharsConvertToUtf8(out, 3, ab, 2, PB_TRUE), 3);
    EXPECT_EQ(Bytes(out, 3), std::string("ab\0", 3));
    EXPECT_EQ(pbCharsConvertToCstr(nullptr, 0, ab, 2, PB_TRUE), 3);

    const PB_CHAR big[] = {0x110000, 0x1F600};
    EXPECT_EQ(encode({big[0]}), "\xEF\xBF\xBD");
    EXPECT_EQ(pbCharsConvertToUtf8(out, 4, big, 2, PB_FALSE), 7);
    EXPECT_EQ(Bytes(out, 4), "\xEF\xBF\xBD\xF0");

    // Decoding into every destination size, across the ASCII fast path and a sequence.
    const Bytes text = "abcdefghijklmnop\xC3\xA9qrstuvwxyz";
    const Chars full = decode(text);
    for (PB_INT size = 0; size <= (PB_INT)full.size(); size++) {
        Chars out2((size_t)size + 1, 0xABCD);
        EXPECT_EQ(pbCharsConvertFromUtf8(size ? out2.data() : nullptr, size, text.data(), (PB_INT)text.size()),
                  (PB_INT)full.size());
        EXPECT_EQ(Chars(out2.begin(), out2.begin() + size), Chars(full.begin(), full.begin() + size)) << size;
        EXPECT_EQ(out2[(size_t)size], 0xABCDu) << size;
    }
}

TEST(CharsWideTest, ZeroAndOutOfRangeUnitsAndRoundTrip)
{
    const PB_CHAR in[] = {0, 0x41, 0x110000, 0xFFFFFFFF, 0xD800};
    PB_CHAR out[6];
    EXPECT_EQ(pbCharsConvertToWcstr(out, 6, in, 5, PB_TRUE), 6);
    EXPECT_EQ(Chars(out, out + 6), (Chars{0xFFFD, 0x41, 0xFFFD, 0xFFFD, 0xD800, 0}));
    EXPECT_EQ(pbCharsConvertFromWcstr(out, 5, in, 5), 5);
    EXPECT_EQ(Chars(out, out + 5), (Chars{0, 0x41, 0xFFFD, 0xFFFD, 0xD800}));
    EXPECT_EQ(pbCharsConvertFromWcstr(out, 5, in, -1), 0);  // stops at the leading zero unit
    const PB_CHAR terminated[] = {0x61, 0x10FFFF, 0};
    EXPECT_EQ(pbCharsConvertFromWcstr(nullptr, 0, terminated, -1), 2);

    Chars all(0x10FFFF), wide(0x10FFFF), back(0x10FFFF);
    for (PB_CHAR c = 1; c <= 0x10FFFF; c++) all[c - 1] = c;
    ASSERT_EQ(pbCharsConvertToWcstr(wide.data(), (PB_INT)wide.size(), all.data(), (PB_INT)all.size(), PB_FALSE),
              (PB_INT)all.size());
    ASSERT_EQ(pbCharsConvertFromWcstr(back.data(), (PB_INT)back.size(), wide.data(), (PB_INT)wide.size()),
              (PB_INT)all.size());
    EXPECT_EQ(wide, all);
    EXPECT_EQ(back, all);
}

TEST(CharsAsciiTest, HighValuesBecomeQuestionMarkAndReplacement)
{
    const PB_CHAR in[] = {'a', 0xE9, 0x7F, 0x10FFFF};
    char out[5] = {'#', '#', '#', '#', '#'};
    EXPECT_EQ(pbCharsConvertToAscii(out, 5, in, 4, PB_TRUE), 5);
    EXPECT_EQ(Bytes(out, 5), std::string("a?\x7F?\0", 5));
    EXPECT_EQ(pbCharsConvertToAscii(out, 2, in, 4, PB_TRUE), 5);

    PB_CHAR chars[4];
    EXPECT_EQ(pbCharsConvertFromAscii(chars, 4, "a\xE9\x7F", -1), 3);
    EXPECT_EQ(Chars(chars, chars + 3), (Chars{'a', 0xFFFD, 0x7F}));
    EXPECT_EQ(pbCharsConvertFromAscii(chars, 1, "a\xE9\x7F", 3), 3);
}

TEST(CharsTest, SanitizeAndAllOk)
{
    struct Case { Chars in, out; } cases[] = {
        {{0xD83D, 0xDE00}, {0x1F600}},
        {{0xDE00}, {}},
        {{0xD83D, 0x41}, {0x41}},
        {{0xD83D, 0xD83C, 0xDE00}, {0x1F200}},  // the older pending high surrogate is dropped
        {{0xD83D}, {}},
        {{0x41, 0x110000, 0xDE00, 0x42}, {0x41, 0x42}},
        {{0xD83D, 0x110000, 0xDE00}, {}},
        {{0xDBFF, 0xDFFF, 0}, {0x10FFFF, 0}},
    };
    for (const Case &c : cases) {
        Chars buf = c.in;  // in place: dest is the source
        PB_INT n = pbCharsSanitize(buf.data(), (PB_INT)buf.size(), buf.data(), (PB_INT)buf.size());
        EXPECT_EQ(Chars(buf.begin(), buf.begin() + n), c.out);
        EXPECT_EQ(pbCharsSanitize(nullptr, 0, c.in.data(), (PB_INT)c.in.size()), (PB_INT)c.out.size());
    }

    const PB_CHAR ok[] = {0, 0xD800, 0x10FFFF}, bad[] = {0x41, 0x110000};
    EXPECT_TRUE(pbCharsAllOk(ok, 3));
    EXPECT_FALSE(pbCharsAllOk(bad, 2));
    EXPECT_TRUE(pbCharsAllOk(nullptr, 0));
}

TEST(CharsDeathTest, BrokenArgumentsAbort)
{
    static const PB_CHAR ch[1] = {0x41};
    static PB_CHAR buf[1];
    struct Case { void (*run)(); const char *file, *expression; } cases[] = {
        {[] { pbCharsConvertFromUtf8(buf, -1, "a", 1); }, "source/pb/sys/pb_chars_cs_utf8", "destLength >= 0"},
        {[] { pbCharsConvertFromUtf8(nullptr, 1, "a", 1); }, "source/pb/sys/pb_chars_cs_utf8", "destLength == 0 || dest"},
        {[] { pbCharsConvertFromUtf8(buf, 1, "a", -2); }, "source/pb/sys/pb_chars_cs_utf8", "srcLength >= -1"},
        {[] { pbCharsConvertFromUtf8(buf, 1, nullptr, -1); }, "source/pb/sys/pb_chars_cs_utf8", "srcLength == 0 || src"},
        {[] { pbCharsConvertToUtf8(nullptr, 0, ch, -1, PB_FALSE); }, "source/pb/sys/pb_chars_cs_utf8", "srcLength >= 0"},
        {[] { pbCharsConvertToAscii(nullptr, 0, ch, PB_INT_MAX, PB_FALSE); }, "source/pb/sys/pb_chars_cs_ascii",
         "srcLength < PB_INT_MAX"},
        {[] { pbCharsConvertFromAscii(buf, 1, nullptr, 2); }, "source/pb/sys/pb_chars_cs_ascii", "srcLength == 0 || src"},
        {[] { pbCharsConvertToWcstr(nullptr, 0, ch, PB_INT_MAX, PB_TRUE); }, "source/pb/sys/pb_chars_wecs_utf32",
         "srcLength < PB_INT_MAX"},
        {[] { pbCharsConvertFromWcstr(nullptr, 3, ch, 1); }, "source/pb/sys/pb_chars_wecs_utf32", "destLength == 0 || dest"},
        {[] { pbCharsSanitize(buf, 1, ch, -1); }, "source/pb/sys/pb_chars", "srcLength >= 0"},
        {[] { pbCharsAllOk(nullptr, 1); }, "source/pb/sys/pb_chars", "srcLength == 0 || src"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.run(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace
