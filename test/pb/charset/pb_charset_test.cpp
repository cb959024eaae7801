/*
 * Checks the character set registry, the conversions through code page tables and the caching of
 * the character sinks against fixed expectations. Small helpers carry C++ strings into pb buffers
 * and strings, run one conversion and bring the result back, with the text "null" standing for a
 * failure. The flag tests convert whole buffers and strings, while written() drives a sink
 * directly so that the same text can arrive in one write or in many. The write and flush counters
 * are globals shared with the byte sink callbacks, so they are reset before each sink that is
 * measured.
 */
#include "pb/charset/pb_charset.h"
#include "pb/io/pb_byte_sink_internal.h"

#include <functional>
#include <string>
#include <vector>

#include "pb/base/container_test_support.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/io/pb_buffer_byte_source.h"
#include "pb/charset/pb_charset_utf8_char_source_private.h"

namespace pb_charset_test {

namespace {

using pbtest::str;
using Buf = pb::Ref<pbBuffer>;
using Str = pb::Ref<pbString>;

class CharsetTest : public pbtest::LiveObjectsTest {
protected:
    // Names the sorts of object these tests create, directly or through a conversion. A test that
    // brings in a further sort needs it added here for the base fixture to know of it.
    CharsetTest() : LiveObjectsTest({pbCharSinkSort(), pbCharSourceSort(), pbByteSinkSort(), pbByteSourceSort(), pbStringSort(), pbBufferSort()}) {}
};

Buf bytes(const std::string &b) { return pb::adopt(pbBufferCreateFromBytesCopy(b.data(), (PB_INT)b.size())); }
// The length is passed along, so a zero byte in the output does not end the content early.
std::string content(pbBuffer *buf) { return std::string((const char *)pbBufferBacking(buf), (size_t)pbBufferLength(buf)); }
// The cast relies on PB_CHAR being as wide as char32_t, 32 bits.
std::u32string u32(pbString *pbs) { return std::u32string((const char32_t *)pbStringBacking(pbs), (size_t)pbStringLength(pbs)); }
Str chars(const std::u32string &t) { return pb::adopt(pbStringCreateFromCharsCopy((const PB_CHAR *)t.data(), (PB_INT)t.size())); }

/* The decoded text, or "null" when the conversion failed. */
std::u32string decoded(pbCharset cs, const std::string &b, pbCharsetFlags flags = 0)
{
    // A null result means failure, while an empty text is a valid result. The two stay apart
    // because only the failure becomes "null", so no case may expect that word as real text.
    Str s = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(cs, bytes(b).get(), flags));
    return s ? u32(s.get()) : U"null";
}

std::string encoded(pbCharset cs, const std::u32string &t, pbCharsetFlags flags = 0)
{
    Buf b = pb::adopt(pbCharsetTryConvertStringToBufferWithFlags(cs, chars(t).get(), flags));
    return b ? content(b.get()) : "null";
}

TEST_F(CharsetTest, Registry)
{
    // Case does not matter and the bare number is an alias, but blanks are not trimmed: the name
    // with two leading blanks must give -1, the others 37.
    for (const char *name : {"Windows-1252", "CP1252", "1252", "windows-1252", "  cp1252"})
        EXPECT_EQ(pbCharsetFromIanaName(str(name).get()), std::string(name) == "  cp1252" ? -1 : 37) << name;
    EXPECT_EQ(pbCharsetFromIanaName(str("windows1252").get()), -1);
    struct Name {
        const char *text;
        pbCharset cs;
    } names[] = {{"ascii", 0}, {"US-ASCII", 0}, {"latin1", 1}, {"ISO-8859-14", 13}, {"iso-celtic", 13},
                 {"ISO-8859-16", 15}, {"koi8-r", 16}, {"EBCDIC-CP-US", 17}, {"cp-gr", 31}, {"utf-8", 44},
                 {"UTF-16", 45}, {"csUnicode", 46}, {"utf-32le", 50}, {"ISO-10646-UCS-4", 49}, {"ucs-2", -1}};
    for (const Name &n : names) EXPECT_EQ(pbCharsetFromIanaName(str(n.text).get()), n.cs) << n.text;

    // Windows code page 1200 is little-endian UTF-16 and 1201 big-endian, so the lower number maps
    // to 47 and the higher to 46.
    EXPECT_EQ(pbCharsetFromWindowsCodePage(1200), 47);
    EXPECT_EQ(pbCharsetFromWindowsCodePage(1201), 46);
    EXPECT_EQ(pbCharsetFromWindowsCodePage(37), 17);
    EXPECT_EQ(pbCharsetFromWindowsCodePage(1), -1);
    for (pbCharset cs : {10, 11, 13, 15, 45, 48, 49, 50}) EXPECT_EQ(pbCharsetToWindowsCodePage(cs), -1) << cs;
    EXPECT_EQ(pbCharsetToWindowsCodePage(44), 65001);
    // Walks all 51 character sets, 0 to 50. The eight listed above have no code page, which leaves
    // the 43 expected below, and each code page found must lead back to its own set.
    int withCodePage = 0;
    for (pbCharset cs = 0; cs <= 50; cs++) {
        const PB_INT cp = pbCharsetToWindowsCodePage(cs);
        if (cp >= 0) {
            withCodePage++;
            EXPECT_EQ(pbCharsetFromWindowsCodePage(cp), cs);
        }
        Str name = pb::adopt(pbCharsetToString(cs));
        EXPECT_EQ(pbCharsetFromString(name.get()), cs);
        Str iana = pb::adopt(pbCharsetToIanaName(cs));
        EXPECT_EQ(pbCharsetFromIanaName(iana.get()), cs);
    }
    EXPECT_EQ(withCodePage, 43);
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbCharsetToString(44)).get()), "PB_CHARSET_UTF_8");
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbCharsetToIanaName(37)).get()), "windows-1252");
    EXPECT_EQ(pbCharsetFromString(str("PB_CHARSET_NONE").get()), -1);

    // Abort is bit 1 and ignore is bit 2; given together, ignore wins, so 3 becomes 2. In 0x1F the
    // unknown bit 16 is dropped as well, which leaves 2 + 4 + 8 = 14.
    EXPECT_EQ(pbCharsetFlagsNormalize(3), 2);
    EXPECT_EQ(pbCharsetFlagsNormalize(0x1F), 14);
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbCharsetFlagsToString(5)).get()),
              "PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER|PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK");
    // Parsing normalises too: the text names bits 1 and 2, and only 2 comes back.
    EXPECT_EQ(pbCharsetFlagsFromString(str("PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER|PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS").get()), 2);
}

TEST_F(CharsetTest, MapSourceAndSinkFollowTheFlags)
{
    // ASCII has no character for 0xE4, so this one byte shows the three ways to treat invalid
    // input: replace it, drop it or fail the whole conversion.
    EXPECT_EQ(decoded(PB_CHARSET_ASCII, "A\xE4"), U"A\uFFFD");
    EXPECT_EQ(decoded(PB_CHARSET_ASCII, "A\xE4", PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS), U"A");
    EXPECT_EQ(decoded(PB_CHARSET_ASCII, "A\xE4", PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER), U"null");
    EXPECT_EQ(decoded(PB_CHARSET_ISO_8859_8, "\xE0"), U"\u05D0");
    EXPECT_EQ(encoded(PB_CHARSET_ASCII, U"A\u00E9"), "A?");
    EXPECT_EQ(encoded(PB_CHARSET_ASCII, U"A\u00E9", PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS), "A");
    EXPECT_EQ(encoded(PB_CHARSET_ASCII, U"A\u00E9", PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER), "null");
    EXPECT_EQ(encoded(PB_CHARSET_ISO_8859_1, U"e\u0301"), "\xE9");  // composed first
    EXPECT_EQ(encoded(PB_CHARSET_MSFT_CP037, U"A?"), "\xC1\x6F");
    EXPECT_EQ(encoded(PB_CHARSET_MSFT_CP037, U"\U0001F600"), "\x6F");  // the byte of "?"
    EXPECT_EQ(decoded(PB_CHARSET_MSFT_CP1252, ""), U"");

    // Long texts: the bulk read and the piecewise read give the same text.
    std::string latin;
    // The bytes run from 0x20 to 0xFF and start over after 224 of them. In ISO-8859-1 each byte
    // equals its code point, so the expected text can be built by widening.
    for (int i = 0; i < 5000; i++) latin += (char)(0x20 + i % 0xE0);
    std::u32string text;
    for (unsigned char b : latin) text += (char32_t)b;
    EXPECT_EQ(decoded(PB_CHARSET_ISO_8859_1, latin), text);
    // One text ends exactly at 1024 bytes and the next one byte later, so a slip at that boundary
    // would lose or repeat the last character.
    EXPECT_EQ(decoded(PB_CHARSET_ISO_8859_1, latin.substr(0, 1024)), text.substr(0, 1024));
    EXPECT_EQ(decoded(PB_CHARSET_ISO_8859_1, latin.substr(0, 1025)), text.substr(0, 1025));
    EXPECT_EQ(encoded(PB_CHARSET_ISO_8859_1, text), latin);
    std::string invalid(3000, '\x81');
    EXPECT_EQ(decoded(PB_CHARSET_MSFT_CP1252, invalid, PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS), U"");
    // A long stretch of dropped bytes yields no characters, and that must not be taken for the end
    // of the text: the "x" behind 3000 of them still has to arrive.
    EXPECT_EQ(decoded(PB_CHARSET_MSFT_CP1252, invalid + "x", PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS), U"x");
    EXPECT_EQ(decoded(PB_CHARSET_MSFT_CP1252, "x" + invalid, PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER), U"null");
}

/* Writes the text through the character set's sink in one write, or one character per write. */
std::string written(pbCharset cs, const std::u32string &text, pbCharsetFlags flags, bool oneByOne)
{
    pb::Ref<pbBufferByteSink> bbs = pb::adopt(pbBufferByteSinkCreate());
    pb::Ref<pbByteSink> byteSink = pb::adopt(pbBufferByteSinkByteSink(bbs.get()));
    pb::Ref<pbCharSink> sink = pb::adopt(pbCharsetCreateCharSink(byteSink.get(), cs, flags));
    bool ok = true;
    // The step is the whole length or one character. An empty text never enters the loop, so a
    // step of zero cannot make it run forever.
    for (size_t at = 0; at < text.size() && ok; at += oneByOne ? 1 : text.size())
        ok = pbCharSinkWriteChars(sink.get(), (const PB_CHAR *)text.data() + at, oneByOne ? 1 : (PB_INT)text.size());
    // The flush has to come before the buffer is read, because the sink may still hold cached
    // bytes or a sequence that a further character could have extended. A failure may surface only
    // here.
    if (!ok || !pbCharSinkFlush(sink.get())) return "null";
    return content(pb::adopt(pbBufferByteSinkBuffer(bbs.get())).get());
}

TEST_F(CharsetTest, MapSinkComposesOnlyASequenceWithoutBytesAsItStands)
{
    // The two halves of U+1F600: 0x10000 + (0x3D << 10) + 0x200. They are kept as numbers because
    // a string literal cannot spell a lone surrogate.
    const char32_t high = 0xD83D, low = 0xDE00;
    struct Case {
        pbCharset cs;
        std::u32string text;
        pbCharsetFlags flags;
        std::string bytes;
    } cases[] = {
        // Mapped as they stand: decomposed text a code page holds, and characters normal form C changes.
        {PB_CHARSET_MSFT_CP1258, U"\u01A0\u0301", 0, "\xD5\xEC"},
        {PB_CHARSET_MSFT_CP1258, U"e\u0301", 0, "e\xEC"},
        {PB_CHARSET_MSFT_CP1258, U"a" + std::u32string(40, U'\u0301'), 0, "a" + std::string(40, '\xEC')},
        {PB_CHARSET_MSFT_CP875, U"\u0387", 0, "\xDD"},
        {PB_CHARSET_MSFT_CP875, U"\u00B7", 0, "\x6F"},
        {PB_CHARSET_MSFT_CP1255, U"\u05D1\u05BC\u05B8", 0, "\xE1\xCC\xC8"},  // points out of canonical order
        // A sequence with a character without a byte is composed (and ordered) whole.
        {PB_CHARSET_ISO_8859_1, U"A\u030Ab", 0, "\xC5" "b"},
        {PB_CHARSET_ISO_8859_1, U"\u212B", 0, "\xC5"},
        {PB_CHARSET_ISO_8859_1, U"e\u0301\u0323", 0, "??"},
        {PB_CHARSET_MSFT_CP1255, U"\u05D1\u05BC\u05B8\u0301", 0, "\xE1\xC8\xCC?"},
        {PB_CHARSET_MSFT_CP1258, U"\u1EDA", 0, "?"},
        {PB_CHARSET_ISO_8859_1, U"e" + std::u32string(40, U'\u0301'), 0, "\xE9" + std::string(39, '?')},
        {PB_CHARSET_ISO_8859_1, U"e\u0302\u0301", PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS, ""},
        {PB_CHARSET_ISO_8859_1, U"e\u0302\u0301", PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER, "null"},
        {PB_CHARSET_ISO_8859_1, U"xe\u0301", PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER, "x\xE9"},
        // A surrogate pair is one character; what the normaliser drops leaves its neighbours to meet.
        {PB_CHARSET_ISO_8859_1, {U'A', high, low, U'B'}, 0, "A?B"},
        {PB_CHARSET_ISO_8859_1, {U'A', high, U'B', low}, 0, "AB"},
        {PB_CHARSET_ISO_8859_1, {U'e', 0x110000, 0x301}, PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER, "\xE9"},
    };
    // Each case runs both ways, since a sequence or surrogate pair split over several writes must
    // give the same bytes as one that arrives whole.
    for (const Case &c : cases)
        for (bool oneByOne : {false, true})
            EXPECT_EQ(written(c.cs, c.text, c.flags, oneByOne), c.bytes)
                << c.cs << " " << testing::PrintToString(c.text) << (oneByOne ? " one by one" : "");
}

/* Counts the byte sink's calls. */
int sinkWrites = 0, sinkFlushes = 0;
PB_BOOL countWrite(pbObj *, const uint8_t *, PB_INT n)
{
    // No single write may be larger than the 1024 bytes of the cache.
    EXPECT_LE(n, 1024);
    sinkWrites++;
    return true;
}
PB_BOOL countFlush(pbObj *)
{
    sinkFlushes++;
    return true;
}

TEST_F(CharsetTest, SinksWriteTheirCacheOncePer1024BytesAndLeaveTheByteSinkUnflushed)
{
    for (pbCharset cs : {PB_CHARSET_ISO_8859_1, PB_CHARSET_UTF_8, PB_CHARSET_UTF_16, PB_CHARSET_UTF_32_BE}) {
        sinkWrites = sinkFlushes = 0;
        pb::Ref<pbByteSink> byteSink = pb::adopt(pb___ByteSinkCreate(countWrite, countFlush, nullptr));
        pb::Ref<pbCharSink> sink = pb::adopt(pbCharsetCreateCharSink(byteSink.get(), cs, 0));
        std::u32string text(10000, U'a');
        EXPECT_TRUE(pbCharSinkWrite(sink.get(), chars(text).get()));
        EXPECT_TRUE(pbCharSinkFlush(sink.get()));
        const int width = cs == PB_CHARSET_UTF_16 ? 2 : cs == PB_CHARSET_UTF_32_BE ? 4 : 1;
        // Dividing by 1020 instead of 1024 allows a cache to go out up to four bytes short, as
        // when the next character no longer fits. For UTF-16 that is 20000 / 1020 + 1 = 20 writes
        // at most.
        EXPECT_LE(sinkWrites, 10000 * width / 1020 + 1) << cs;
        EXPECT_EQ(sinkFlushes, 0) << cs;
        sink.reset();
    }
}

TEST(CharsetDeathTest, Preconditions)
{
    // The expression must match the text of the failed condition in the abort report, blanks
    // included, so renaming a checked parameter there means changing it here.
    struct Case {
        const char *file;
        const char *expression;
        std::function<void()> run;
    } cases[] = {
        {"pb_charset", "PB_CHARSET_OK( cs )", [] { pbCharsetToString(51); }},
        {"pb_charset", "PB_CHARSET_OK( cs )", [] { pbCharsetToWindowsCodePage(-1); }},
        {"pb_charset", "cp >= 0", [] { pbCharsetFromWindowsCodePage(-1); }},
        {"pb_charset", "name", [] { pbCharsetFromIanaName(nullptr); }},
        {"pb_charset", "buf", [] { pbCharsetConvertBufferToString(0, nullptr); }},
        {"pb_charset", "byteSource", [] { pbCharsetCreateCharSource(nullptr, 0, 0); }},
        {"pb_charset", "byteSink", [] { pbCharsetCreateCharSink(nullptr, 0, 0); }},
        {"pb_charset", "PB_CHARSET_OK( charset )",
         [] {
             // A real byte source is built so that the character set, 51 and thus one past the
             // last, is the only argument that is wrong.
             pb::Ref<pbBufferByteSource> b = pb::adopt(pbBufferByteSourceCreate(bytes("").get()));
             pb::Ref<pbByteSource> s = pb::adopt(pbBufferByteSourceByteSource(b.get()));
             pbCharsetCreateCharSource(s.get(), 51, 0);
         }},
        {"pb_charset_flags", "pbs", [] { pbCharsetFlagsFromString(nullptr); }},
        {"pb_charset_utf8_char_source", "src", [] { pb___CharsetUtf8CharSourceCreate(nullptr, 0); }},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport(std::string("source/pb/charset/") + c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_charset_test
