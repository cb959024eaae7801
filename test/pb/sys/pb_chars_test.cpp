#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/charset/pb_charset.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_chars.h"
#include "support/pb_test_support.h"

namespace pb_chars_test {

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

Chars charsOf(pbString *pbs)
{
    if (!pbs) return {0xDEAD0000};  // no string at all: matches no decoding
    return Chars(pbStringBacking(pbs), pbStringBacking(pbs) + pbStringLength(pbs));
}

/* Every lenient UTF-8 decoder of the library on the same bytes: the array converter, string
   creation, and the character source (with the mark kept, which the others never drop). */
struct Decoded {
    const char *by;
    Chars chars;
};
std::vector<Decoded> decodeEverywhere(const Bytes &bytes)
{
    const PB_INT n = (PB_INT)bytes.size();
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), n));
    return {
        {"array", decode(bytes)},
        {"string", charsOf(pb::adopt(pbStringCreateFromCstr(bytes.data(), n)).get())},
        {"source", charsOf(pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(
                               PB_CHARSET_UTF_8, buffer.get(), PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK))
                               .get())},
    };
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
        {"\xE2\x82", {0xFFFD}},                           // cut at the end: one replacement
        {"\x41\xF0\x9F\x98", {0x41, 0xFFFD}},
        {"abc\xC3", {'a', 'b', 'c', 0xFFFD}},
        {"\xF8\xF9", {0xFFFD, 0xFFFD}},
        {"\xFF\x80\x80\x41", {0xFFFD, 0x41}},
        // Above U+10FFFF: one replacement, so that nothing apart is joined.
        {"\xF4\x90\x80\x80", {0xFFFD}},
        {"\xF5\x80\x80\x80\x41", {0xFFFD, 0x41}},
        {"\xF7\xBF\xBF\xBF", {0xFFFD}},
        {"<scr\xF4\x90\x80\x80ipt>", {'<', 's', 'c', 'r', 0xFFFD, 'i', 'p', 't', '>'}},
        {"\xF4\x90\x80", {0xFFFD}},
        {"\xF4\x8F\xBF", {0xFFFD}},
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
    for (const Case &c : cases)
        for (const Decoded &d : decodeEverywhere(c.in)) EXPECT_EQ(d.chars, c.out) << d.by << " " << testing::PrintToString(c.in);
}

/* The reference: Unicode's table of well-formed byte sequences read independently, one item per
   well-formed sequence and one per maximal ill-formed subpart (the longest start of a
   well-formed sequence, or a single byte), which is what Python's "replace" gives. */
struct Item {
    PB_CHAR cp;
    bool invalid;
    bool loneContinuation;  // an invalid single byte 0x80..0xBF
};

std::vector<Item> referenceDecode(const Bytes &bytes)
{
    struct Row {
        unsigned char first, last;
        int length;
        unsigned char lo[3], hi[3];
    };
    static const Row rows[] = {
        {0x00, 0x7F, 1, {}, {}},
        {0xC2, 0xDF, 2, {0x80}, {0xBF}},
        {0xE0, 0xE0, 3, {0xA0, 0x80}, {0xBF, 0xBF}},
        {0xE1, 0xEC, 3, {0x80, 0x80}, {0xBF, 0xBF}},
        {0xED, 0xED, 3, {0x80, 0x80}, {0x9F, 0xBF}},
        {0xEE, 0xEF, 3, {0x80, 0x80}, {0xBF, 0xBF}},
        {0xF0, 0xF0, 4, {0x90, 0x80, 0x80}, {0xBF, 0xBF, 0xBF}},
        {0xF1, 0xF3, 4, {0x80, 0x80, 0x80}, {0xBF, 0xBF, 0xBF}},
        {0xF4, 0xF4, 4, {0x80, 0x80, 0x80}, {0x8F, 0xBF, 0xBF}},
    };
    static const unsigned char firstBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // Sized up front, here and below: some 450,000 short inputs each grew a few vectors one
    // allocation at a time, which under ASan was a large part of the sweep.
    std::vector<Item> items;
    items.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = (unsigned char)bytes[i];
        const Row *row = nullptr;
        for (const Row &r : rows)
            if (b >= r.first && b <= r.last) row = &r;
        if (!row) {
            items.push_back({0xFFFD, true, b >= 0x80 && b <= 0xBF});
            i++;
            continue;
        }
        PB_CHAR cp = b & firstBits[row->length];
        int k = 1;
        for (; k < row->length && i + k < bytes.size(); k++) {
            const unsigned char c = (unsigned char)bytes[i + k];
            if (c < row->lo[k - 1] || c > row->hi[k - 1]) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        items.push_back(k == row->length ? Item{cp, false, false} : Item{0xFFFD, true, false});
        i += (size_t)k;
    }
    return items;
}

/* What the library gives: the reference, except that continuation bytes right after an invalid
   subpart belong to its stretch and add no replacement of their own (Python gives one each). */
Chars expectedDecoding(const std::vector<Item> &reference)
{
    Chars out;
    out.reserve(reference.size());
    bool afterInvalid = false;
    for (const Item &item : reference) {
        if (!(item.loneContinuation && afterInvalid)) out.push_back(item.cp);
        afterInvalid = item.invalid;
    }
    return out;
}

/* Runs of U+FFFD made one: what must agree whatever the count per run. */
Chars collapsed(const Chars &chars)
{
    Chars out;
    out.reserve(chars.size());
    for (PB_CHAR c : chars)
        if (!(c == 0xFFFD && !out.empty() && out.back() == 0xFFFD)) out.push_back(c);
    return out;
}

/* Checks each input through the array converter, and batches of inputs joined by newlines through
   every decoder (a newline ends an invalid stretch as the end of the data does, so the batch
   decodes to the decodings joined by newlines). */
class Checker {
public:
    ~Checker() { flush(); }
    void add(const Bytes &bytes)
    {
        const std::vector<Item> items = referenceDecode(bytes);
        const Chars expected = expectedDecoding(items);
        Chars reference;
        reference.reserve(items.size());
        for (const Item &item : items) reference.push_back(item.cp);
        const Chars got = decode(bytes);
        EXPECT_EQ(got, expected) << testing::PrintToString(bytes);
        // Nothing lost: every character and every invalid run of the reference is there.
        EXPECT_EQ(collapsed(got), collapsed(reference)) << testing::PrintToString(bytes);
        failures_ += got != expected;
        batch_ += bytes + "\n";
        batchExpected_.insert(batchExpected_.end(), expected.begin(), expected.end());
        batchExpected_.push_back('\n');
        if (batch_.size() > 4000) flush();
    }
    void flush()
    {
        for (const Decoded &d : decodeEverywhere(batch_)) {
            EXPECT_EQ(d.chars, batchExpected_) << d.by;
            failures_ += d.chars != batchExpected_;
        }
        batch_.clear();
        batchExpected_.clear();
    }
    bool failed() const { return failures_ > 0; }

private:
    Bytes batch_;
    Chars batchExpected_;
    int failures_ = 0;
};

TEST(CharsUtf8Test, EveryDecoderReplacesEachInvalidStretchOnce)
{
    // Every string of up to four bytes over bytes of every class: ASCII, the continuation ranges
    // the leads narrow to, every kind of lead and the bytes that lead nothing.
    static const unsigned char alphabet[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                             0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF};
    const size_t a = std::size(alphabet);
    Checker checker;
    for (int length = 0; length <= 4; length++) {
        size_t count = 1;
        for (int k = 0; k < length; k++) count *= a;
        for (size_t index = 0; index < count; index++) {
            Bytes bytes;
            for (size_t rest = index, k = 0; k < (size_t)length; k++, rest /= a) bytes += (char)alphabet[rest % a];
            checker.add(bytes);
            ASSERT_FALSE(checker.failed());
        }
    }

    // Random strings: any byte, bytes of the alphabet, ASCII runs long enough for the word-wise
    // path and whole sequences; some above 1 KiB, which the character source reads in pieces.
    std::mt19937_64 rng(3054);
    std::uniform_int_distribution<int> kind(0, 5), byte(0, 255), letter(0, (int)a - 1), run(1, 20);
    std::uniform_int_distribution<PB_CHAR> cp(0x80, 0x10FFFF);
    for (int i = 0; i < 100000; i++) {
        const size_t length = i % 500 == 0 ? 1000 + (size_t)byte(rng) * 4 : (size_t)byte(rng) % 24;
        Bytes bytes;
        while (bytes.size() < length) {
            switch (kind(rng)) {
            case 0: bytes += (char)byte(rng); break;
            case 1:
            case 2: bytes += (char)alphabet[letter(rng)]; break;
            case 3: bytes += Bytes((size_t)run(rng), 'x'); break;
            default: bytes += encode({cp(rng)}); break;
            }
        }
        checker.add(bytes);
        ASSERT_FALSE(checker.failed());
    }
    checker.flush();
    EXPECT_FALSE(checker.failed());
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

    // A sequence at every place of a long ASCII run, which goes sixteen bytes a step up to it.
    for (size_t at = 0; at <= 40; at++) {
        Bytes run(40, 'r');
        run.insert(at, "\xC3\xA9");
        Chars expected(40, 'r');
        expected.insert(expected.begin() + (ptrdiff_t)at, 0xE9);
        EXPECT_EQ(decode(run), expected) << at;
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

}  // namespace pb_chars_test
