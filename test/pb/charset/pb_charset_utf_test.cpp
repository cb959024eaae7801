/*
 * Checks the UTF-8, UTF-16 and UTF-32 conversions in both directions, first against fixed byte
 * tables and then against Python's codecs. Results are turned into decimal code points or
 * hexadecimal bytes, which both sides can print and compare line by line. Random inputs go to
 * Python in one batch, and its answers are read back in the order in which the inputs were
 * written. Further tests compare the two ways of decoding, a whole buffer at once and a character
 * source read in small pieces, because they must agree on every input given here.
 */
#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pb/base/container_test_support.h"
#include "pb/charset/pb_charset.h"
#include "pb/io/oracle_test_support.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/io/pb_buffer_byte_source.h"

namespace pb_charset_utf_test {

namespace {

using Buf = pb::Ref<pbBuffer>;
using Str = pb::Ref<pbString>;

// Without ABORT or IGNORE, invalid input becomes U+FFFD. NOMARK gives a leading mark no special
// meaning, so it stays in the text as 65279, and MARK writes one even before an empty text.
constexpr pbCharsetFlags ABORT = PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER, IGNORE = PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS,
                         NOMARK = PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK, MARK = PB_CHARSET_FLAG_INSERT_BYTE_ORDER_MARK;

// The size is passed along, because UTF-16 and UTF-32 data is full of zero bytes.
Buf bytes(const std::string &b) { return pb::adopt(pbBufferCreateFromBytesCopy(b.data(), (PB_INT)b.size())); }
std::string content(pbBuffer *buf) { return std::string((const char *)pbBufferBacking(buf), (size_t)pbBufferLength(buf)); }
Str chars(const std::u32string &t) { return pb::adopt(pbStringCreateFromCharsCopy((const PB_CHAR *)t.data(), (PB_INT)t.size())); }

/* Code points as decimal numbers, "null" for a failed conversion. */
std::string numbers(pbString *pbs)
{
    // A failed conversion gives "null" and an empty text gives an empty string, so the two cannot
    // be confused.
    if (!pbs) return "null";
    std::string out;
    const PB_CHAR *backing = pbStringBacking(pbs);
    // Numbers keep control characters and lone surrogates readable, and Python prints the same
    // form without having to encode such characters.
    for (PB_INT i = 0, n = pbStringLength(pbs); i < n; i++) {
        if (i) out += ' ';
        out += std::to_string(backing[i]);
    }
    return out;
}

std::string decoded(pbCharset cs, const std::string &b, pbCharsetFlags flags = 0)
{
    // The temporary Str owns the converted string until the whole expression ends, so numbers()
    // can read it and it is released afterwards.
    return numbers(Str(pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(cs, bytes(b).get(), flags))).get());
}

/* Through the sink with a raw array, which may hold values no string holds. */
std::string encoded(pbCharset cs, const std::u32string &t, pbCharsetFlags flags = 0)
{
    pb::Ref<pbBufferByteSink> bbs = pb::adopt(pbBufferByteSinkCreate());
    pb::Ref<pbByteSink> byteSink = pb::adopt(pbBufferByteSinkByteSink(bbs.get()));
    pb::Ref<pbCharSink> sink = pb::adopt(pbCharsetCreateCharSink(byteSink.get(), cs, flags));
    // The result of the write is not looked at here. The ABORT cases therefore also require that a
    // sink which failed while writing reports failure again when it is flushed.
    pbCharSinkWriteChars(sink.get(), (const PB_CHAR *)t.data(), (PB_INT)t.size());
    if (!pbCharSinkFlush(sink.get())) return "null";
    return content(Buf(pb::adopt(pbBufferByteSinkBuffer(bbs.get()))).get());
}

std::string hex(const std::string &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned, since a negative char would give an index outside the
    // digits: 0xE9 gives 14 and 9, that is "e9".
    for (unsigned char c : b) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

// Takes the size from the literal less its final zero, so zero bytes inside it are kept:
// S("\x41\x00") has two bytes, where a plain std::string would stop after one. It works for
// literals only, as sizeof of a pointer is the size of the pointer.
#define S(literal) std::string(literal, sizeof(literal) - 1)

TEST(CharsetUtfTest, ByteTables)
{
    // Plain UTF-16 and UTF-32 use up a leading mark and are little-endian without one, whereas the
    // LE form keeps the mark as 65279. The pair D8 3D DE 00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 128512. Bytes left over at the end count as one invalid character, and so does a whole
    // ill-formed UTF-8 sequence: F4 90 80 80 gives a single 65533.
    struct Case {
        pbCharset cs;
        std::string in;
        pbCharsetFlags flags;
        const char *out;
    } decodes[] = {
        {PB_CHARSET_UTF_16, S("\xFE\xFF\x00\x41"), 0, "65"},
        {PB_CHARSET_UTF_16, S("\xFF\xFE\x41\x00"), 0, "65"},
        {PB_CHARSET_UTF_16, S("\x41\x00"), 0, "65"},
        {PB_CHARSET_UTF_16, S("\x41\x00\x42"), 0, "65 65533"},
        {PB_CHARSET_UTF_16, S("\x41\x00\x42"), IGNORE, "65"},
        {PB_CHARSET_UTF_16, S("\x41\x00\x42"), ABORT, "null"},
        {PB_CHARSET_UTF_16_LE, S("\xFF\xFE\x41\x00"), 0, "65279 65"},
        {PB_CHARSET_UTF_16_BE, S("\xD8\x3D\xDE\x00"), 0, "128512"},
        {PB_CHARSET_UTF_16_LE, S("\x00\xD8\x41\x00\x00\xDC"), 0, "55296 65 56320"},
        {PB_CHARSET_UTF_32, S("\x00\x00\x11\x00"), 0, "65533"},
        {PB_CHARSET_UTF_32, S("\x00\x00\x11\x00"), IGNORE, ""},
        {PB_CHARSET_UTF_32, S("\x00\x00\x11\x00"), ABORT, "null"},
        {PB_CHARSET_UTF_32, S("\x00\x00\xFE\xFF\x00\x00\x00\x41"), 0, "65"},
        {PB_CHARSET_UTF_32, S("\x41\x00\x00\x00\x42"), 0, "65 65533"},
        {PB_CHARSET_UTF_32_BE, S("\x00\x00\xD8\x00"), 0, "55296"},
        {PB_CHARSET_UTF_8, S("\xEF\xBB\xBF\x41"), 0, "65"},
        {PB_CHARSET_UTF_8, S("\xEF\xBB\xBF\x41"), NOMARK, "65279 65"},
        {PB_CHARSET_UTF_8, S("\x41\xEF\xBB\xBF"), 0, "65 65279"},
        {PB_CHARSET_UTF_8, S("\xC3"), 0, "65533"},
        {PB_CHARSET_UTF_8, S("\x80\x41"), 0, "65533 65"},
        {PB_CHARSET_UTF_8, S("\xF4\x90\x80\x80"), 0, "65533"},
        {PB_CHARSET_UTF_8, S("\xE9\x41\x42"), 0, "65533 65 66"},       // the breaking byte is decoded again
        {PB_CHARSET_UTF_8, S("\xE9\x0A\x42"), 0, "65533 10 66"},
        {PB_CHARSET_UTF_8, S("\xC0\x80"), 0, "65533"},  // overlong
        {PB_CHARSET_UTF_8, S("\xED\xA0\x80"), 0, "65533"},              // encoded surrogate
        {PB_CHARSET_UTF_8, S("\xED\xA0\x80"), ABORT, "null"},
        {PB_CHARSET_UTF_8, S("\xED\xA0\x80\x41"), IGNORE, "65"},
        {PB_CHARSET_UTF_8, S("\xF0\x9F\x98\x80"), 0, "128512"},
    };
    for (const Case &c : decodes) EXPECT_EQ(decoded(c.cs, c.in, c.flags), c.out) << c.cs << " " << hex(c.in);

    // The plain forms write little-endian, so the replacement U+FFFD comes out as "fdff" in
    // UTF-16. A lone surrogate has a UTF-16 unit and is written as it stands, but in UTF-8 it is
    // treated like a value above U+10FFFF.
    struct EncodeCase {
        pbCharset cs;
        std::u32string in;
        pbCharsetFlags flags;
        std::string out;
    } encodes[] = {
        {PB_CHARSET_UTF_8, U"", MARK, "efbbbf"},
        {PB_CHARSET_UTF_16, U"A\u00E9\U0001F600", MARK, "fffe4100e9003dd800de"},
        {PB_CHARSET_UTF_16_BE, U"A\u00E9\U0001F600", MARK, "feff004100e9d83dde00"},
        {PB_CHARSET_UTF_32_BE, U"\U0001F600", 0, "0001f600"},
        {PB_CHARSET_UTF_32, U"A", MARK, "fffe000041000000"},
        {PB_CHARSET_UTF_32_BE, U"A", MARK, "0000feff00000041"},
        {PB_CHARSET_UTF_8, std::u32string(1, (char32_t)0x110000), 0, "efbfbd"},
        {PB_CHARSET_UTF_8, std::u32string(1, (char32_t)0x110000) + U"A", IGNORE, "41"},
        {PB_CHARSET_UTF_16, std::u32string(1, (char32_t)0x110000), 0, "fdff"},
        {PB_CHARSET_UTF_8, std::u32string(1, (char32_t)0xD800) + U"A", 0, "efbfbd41"},  // no UTF-8 form
        {PB_CHARSET_UTF_8, std::u32string(1, (char32_t)0xDFFF) + U"A", IGNORE, "41"},
        {PB_CHARSET_UTF_16_LE, std::u32string(1, (char32_t)0xD800), 0, "00d8"},
    };
    for (const EncodeCase &c : encodes) EXPECT_EQ(hex(encoded(c.cs, c.in, c.flags)), c.out) << c.cs;
    // Both kinds of value that UTF-8 cannot express must fail under ABORT: a surrogate and a
    // number above U+10FFFF.
    EXPECT_EQ(encoded(PB_CHARSET_UTF_8, std::u32string(1, (char32_t)0xD800), ABORT), "null");
    EXPECT_EQ(encoded(PB_CHARSET_UTF_8, std::u32string(1, (char32_t)0x110000), ABORT), "null");
}

/* Random bytes of the kinds that matter to a UTF-8 decoder, some whole sequences among them. */
std::string randomUtf8Bytes(std::mt19937_64 &rng, size_t length)
{
    // The neighbours 0x8F and 0x90, and 0x9F and 0xA0, lie on either side of limits UTF-8 sets for
    // a second byte. After 0xF4 the last one allowed is 0x8F, after 0xF0 the first is 0x90, after
    // 0xED the last is 0x9F and after 0xE0 the first is 0xA0.
    static const unsigned char pool[] = {0x41, 0x0A, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                         0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xBB};
    static const char *const sequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\x9F\xBF",
                                            "\xEF\xBB\xBF", "\xF4\x8F\xBF\xBF"};
    // Both ends are included, so there are 20 + 6 + 9 = 35 equally likely picks: a single byte
    // from the pool, a whole sequence, or for the last nine a letter from "a" to "i".
    std::uniform_int_distribution<size_t> pick(0, std::size(pool) + std::size(sequences) + 8);
    std::string out;
    // The length is a lower bound: a four-byte sequence added at the end can overshoot it by three
    // bytes.
    while (out.size() < length) {
        const size_t k = pick(rng);
        if (k < std::size(pool))
            out += (char)pool[k];
        else if (k < std::size(pool) + std::size(sequences))
            out += sequences[k - std::size(pool)];
        else
            out += (char)('a' + k % 26);
    }
    return out;
}

TEST(CharsetUtfTest, Utf8DecoderAgreesWithPython)
{
    // The seed is fixed, so a failing input comes back on the next run.
    std::mt19937_64 rng(2120);
    std::vector<std::string> inputs;
    for (int i = 0; i < 400; i++) {
        // Every tenth input may reach 3000 bytes, enough to pass the 1 KiB from which whole
        // buffers are decoded differently. The others stay short and are dense in edge cases.
        std::uniform_int_distribution<size_t> length(0, i % 10 == 0 ? 3000 : 40);
        inputs.push_back(randomUtf8Bytes(rng, length(rng)));
    }
    std::string input;
    // One row per input. Hexadecimal keeps line feeds in the data from breaking the rows, and an
    // empty input is still a row of its own.
    for (const std::string &in : inputs) input += hex(in) + "\n";
    // Prints three lines per row: strict, ignore and replace. Decoders differ in how many U+FFFD
    // they give for one broken stretch. For ED A0 80 Python gives three and the decoder tested
    // here gives one, so runs are reduced to a single one before the comparison.
    const std::string program =
        "import sys, re\n"
        "def nums(s): return ' '.join(str(ord(c)) for c in s)\n"
        "for row in sys.stdin:\n"
        "    b = bytes.fromhex(row.strip())\n"
        "    try: print(nums(b.decode('utf-8')))\n"
        "    except UnicodeDecodeError: print('null')\n"
        "    print(nums(b.decode('utf-8', 'ignore')))\n"
        "    print(nums(re.sub('\\ufffd+', '\\ufffd', b.decode('utf-8', 'replace'))))\n";
    auto out = pbtest::runPython(program, input);
    ASSERT_TRUE(out) << "python3 is needed (scripts/install-deps)";
    std::istringstream results(*out);
    auto collapse = [](std::string s) {
        // Erases the first number of a pair and its blank, six characters, until no pair is left:
        // "65533 65533 65533 65" ends as "65533 65".
        for (size_t at; (at = s.find("65533 65533")) != std::string::npos;) s.erase(at, 6);
        return s;
    };
    for (const std::string &in : inputs) {
        std::string strict, ignore, replace;
        // The three lines are read in the order in which the program prints them. An empty result
        // is an empty line and must be read too, or all later rows would shift.
        std::getline(results, strict);
        std::getline(results, ignore);
        std::getline(results, replace);
        // NOMARK is needed because Python's utf-8 codec keeps a leading U+FEFF as a character.
        EXPECT_EQ(decoded(PB_CHARSET_UTF_8, in, NOMARK | ABORT), strict) << hex(in);
        EXPECT_EQ(decoded(PB_CHARSET_UTF_8, in, NOMARK | IGNORE), ignore) << hex(in);
        EXPECT_EQ(collapse(decoded(PB_CHARSET_UTF_8, in, NOMARK)), replace) << hex(in);
    }
}

TEST(CharsetUtfTest, Utf16And32DecodersAgreeWithPythonSurrogatepassAndStrict)
{
    std::mt19937_64 rng(5481);
    // Width and byte order serve to build the input. For the plain names they describe unmarked
    // data, which Python reads in the order of the machine, so these expectations assume a
    // little-endian one.
    struct Codec {
        pbCharset cs;
        const char *python;
        int width;
        bool bigEndian;
    } codecs[] = {{PB_CHARSET_UTF_16, "utf-16", 2, false}, {PB_CHARSET_UTF_16_LE, "utf-16-le", 2, false},
                  {PB_CHARSET_UTF_16_BE, "utf-16-be", 2, true}, {PB_CHARSET_UTF_32, "utf-32", 4, false},
                  {PB_CHARSET_UTF_32_LE, "utf-32-le", 4, false}, {PB_CHARSET_UTF_32_BE, "utf-32-be", 4, true}};
    struct Input {
        // Points into the array above, which outlives the inputs.
        const Codec *codec;
        std::string bytes;
    };
    std::vector<Input> inputs;
    for (const Codec &c : codecs) {
        for (int i = 0; i < 60; i++) {
            std::uniform_int_distribution<size_t> count(0, i % 6 == 0 ? 1500 : 20);
            // UTF-32 units stop at 0x10FFFF, because Python refuses larger ones even with
            // surrogatepass. That decode stands outside the try, so such a unit would end the
            // program and lose all further answers.
            std::uniform_int_distribution<uint32_t> unit(0, c.width == 2 ? 0xFFFF : 0x10FFFF), kind(0, 5);
            std::string b;
            const size_t n = count(rng);
            // Only whole units are written, for the same reason: Python would refuse a unit that
            // is cut off.
            for (size_t k = 0; k < n; k++) {
                uint32_t v = unit(rng);
                // Folds the value into 0xD800 to 0xDFFF for about one unit in six.
                if (kind(rng) == 0) v = 0xD800 + v % 0x800;  // many surrogates, paired or not
                if (k == 0 && kind(rng) == 1) v = 0xFEFF;    // a mark at the start
                for (int j = 0; j < c.width; j++) {
                    // Picks the byte that belongs at position j. For 0x1F600 in big-endian UTF-32
                    // the shifts are 24, 16, 8 and 0, which gives 00 01 F6 00.
                    const int shift = c.bigEndian ? 8 * (c.width - 1 - j) : 8 * j;
                    b += (char)(v >> shift);
                }
            }
            // The plain forms also see big-endian input behind a mark.
            if (!c.bigEndian && c.width == 2 && (c.cs == PB_CHARSET_UTF_16) && i % 3 == 0) {
                std::string swapped = "\xFE\xFF";
                // Exchanges the two bytes of each unit, so 41 00 becomes 00 41. If the input
                // already began with a mark, that one now follows another and counts as a
                // character.
                for (size_t k = 0; k + 1 < b.size(); k += 2) swapped += {b[k + 1], b[k]};
                b = swapped;
            }
            inputs.push_back({&c, b});
        }
    }
    std::string input;
    // An empty input leaves just the name in the row. The partition in the program then yields
    // empty data, so the row still gets its two answers.
    for (const Input &in : inputs) input += std::string(in.codec->python) + " " + hex(in.bytes) + "\n";
    // The first line of each answer lets lone surrogates through with their value, as the decoder
    // does without flags. The second comes from the strict codec, which is the counterpart of
    // ABORT.
    auto out = pbtest::runPython("import sys\n"
                                 "for row in sys.stdin:\n"
                                 "    name, _, data = row.strip().partition(' ')\n"
                                 "    text = bytes.fromhex(data).decode(name, 'surrogatepass')\n"
                                 "    print(' '.join(str(ord(c)) for c in text))\n"
                                 "    try: print(' '.join(str(ord(c)) for c in bytes.fromhex(data).decode(name)))\n"
                                 "    except UnicodeDecodeError: print('null')\n",
                                 input);
    ASSERT_TRUE(out) << "python3 is needed (scripts/install-deps)";
    std::istringstream results(*out);
    for (const Input &in : inputs) {
        std::string expected, strict;
        std::getline(results, expected);
        std::getline(results, strict);
        EXPECT_EQ(decoded(in.codec->cs, in.bytes), expected) << in.codec->python << " " << hex(in.bytes).substr(0, 80);
        // The abort flag refuses what the strict codec refuses: every unpaired surrogate.
        EXPECT_EQ(decoded(in.codec->cs, in.bytes, ABORT), strict) << in.codec->python << " " << hex(in.bytes).substr(0, 80);
    }
}

TEST(CharsetUtfTest, EncodersAgreeWithPythonForEveryScalarValue)
{
    std::u32string all;
    // The surrogates are left out because they are not scalar values, which leaves 0x110000 -
    // 0x800 = 1112064 characters.
    for (char32_t c = 0; c < 0x110000; c++)
        if (c < 0xD800 || c > 0xDFFF) all += c;
    // MARK is set just for the plain UTF-16 and UTF-32 names, since Python writes a mark under
    // those names and none under the others.
    struct Codec {
        pbCharset cs;
        const char *python;
        pbCharsetFlags flags;
    } codecs[] = {{PB_CHARSET_UTF_8, "utf-8", 0},        {PB_CHARSET_UTF_16, "utf-16", MARK},
                  {PB_CHARSET_UTF_16_LE, "utf-16-le", 0}, {PB_CHARSET_UTF_16_BE, "utf-16-be", 0},
                  {PB_CHARSET_UTF_32, "utf-32", MARK},    {PB_CHARSET_UTF_32_LE, "utf-32-le", 0},
                  {PB_CHARSET_UTF_32_BE, "utf-32-be", 0}};
    // The encoded bytes may contain line feeds, so each result is preceded by its length in
    // decimal and a line feed rather than ended by a separator.
    std::string program = "import sys\n"
                          "text = ''.join(chr(c) for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF)\n"
                          "for name in sys.argv[1:]:\n"
                          "    b = text.encode(name)\n"
                          "    sys.stdout.buffer.write(b'%d\\n' % len(b) + b)\n";
    std::vector<std::string> args = {"python3", "-c", program};
    for (const Codec &c : codecs) args.push_back(c.python);
    auto out = pbtest::runProgram(args);
    ASSERT_TRUE(out) << "python3 is needed (scripts/install-deps)";
    size_t at = 0;
    for (const Codec &c : codecs) {
        // The search starts where the previous result ended, so the first line feed found closes
        // the length and cannot be one of the encoded bytes.
        const size_t nl = out->find('\n', at);
        const size_t length = std::stoul(out->substr(at, nl - at));
        // Python's bytes stay in its output: each slice is compared where it falls, which is the
        // comparison of the joined slices without copying megabytes for every codec.
        const std::string_view expected = std::string_view(*out).substr(nl + 1, length);
        at = nl + 1 + length;
        // In slices, each through a sink of its own (only the first writes a mark), so that no
        // buffer grows large; each slice also decodes back to itself.
        size_t gotLength = 0;
        bool same = true;
        // Counted in characters, so a slice takes at most 64 KiB. U+FEFF has index 0xF6FF in the
        // text and falls inside the fourth slice. A size that put it at the start of a slice would
        // make the plain forms and UTF-8 take it for a mark when decoding back.
        constexpr size_t kSlice = 16384;
        for (size_t from = 0; from < all.size(); from += kSlice) {
            Str slice = chars(all.substr(from, kSlice));
            Buf b = pb::adopt(pbCharsetTryConvertStringToBufferWithFlags(c.cs, slice.get(), from ? 0 : c.flags));
            ASSERT_TRUE(b);
            const std::string_view piece((const char *)pbBufferBacking(b.get()), (size_t)pbBufferLength(b.get()));
            // substr throws when it starts past the end, so the position is capped: output that is
            // too long then compares unequal instead. Once false, the flag stays false.
            same = same && expected.substr(std::min(gotLength, expected.size()), piece.size()) == piece;
            gotLength += piece.size();
            // With ABORT, a character that had been written wrongly as invalid data makes this
            // fail instead of turning into a replacement.
            Str back = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(c.cs, b.get(), ABORT));
            ASSERT_TRUE(back);
            ASSERT_TRUE(pbStringEquals(back.get(), slice.get())) << c.python << " at " << from;
        }
        // The length is compared as well, because output that stops early would agree in every
        // slice that was written.
        EXPECT_TRUE(same && gotLength == expected.size()) << c.python;
    }
}

/* Code points read through a character source in small pieces, "null" when it fails. */
std::string readThroughSource(const std::string &b, pbCharsetFlags flags, pbCharset cs = PB_CHARSET_UTF_8,
                              PB_INT pieceLength = 7)
{
    pb::Ref<pbBufferByteSource> bbs = pb::adopt(pbBufferByteSourceCreate(bytes(b).get()));
    pb::Ref<pbByteSource> byteSource = pb::adopt(pbBufferByteSourceByteSource(bbs.get()));
    pb::Ref<pbCharSource> source = pb::adopt(pbCharsetCreateCharSource(byteSource.get(), cs, flags));
    Str text = pb::adopt(pbStringCreate());
    // Holds the longest piece, so pieceLength must not be greater than 7.
    PB_CHAR piece[7];
    // Zero or less ends the loop and does not say why. The error state asked for below tells the
    // end of the data from a failure.
    for (PB_INT n; (n = pbCharSourceReadChars(source.get(), piece, pieceLength)) > 0;)
        pbStringAppendChars(text.ptr(), piece, n);
    // Characters read before the failure are thrown away, so the result matches that of a whole
    // conversion, which returns no partial text.
    if (pbCharSourceError(source.get())) return "null";
    return numbers(text.get());
}

/* An unpaired surrogate unit is invalid under the abort flag and keeps its value under the other
   flags; a pair is one code point. Each input is read whole, one character per read, and behind
   blank units that fill the first 1 KiB read of the bytes up to the input's first unit, so that
   the second unit comes with the next read. */
TEST(CharsetUtfTest, UnpairedSurrogatesFailOnlyUnderTheAbortFlag)
{
    // In 00 D8 00 D8 00 DC the first high surrogate is followed by another and stays alone as
    // 55296, while the second joins the low one to give 0x10000, that is 65536. UTF-32 has no
    // pairs, so both values stay there.
    struct Case {
        pbCharset cs;
        std::string in;
        const char *kept;  // flags 0 and IGNORE
    } cases[] = {
        {PB_CHARSET_UTF_16_LE, S("\x00\xD8\x41\x00"), "55296 65"},  // high, then not a low
        {PB_CHARSET_UTF_16_LE, S("\x41\x00\x00\xDC"), "65 56320"},  // low without a high
        {PB_CHARSET_UTF_16_LE, S("\x41\x00\xFF\xDB"), "65 56319"},  // high at the end
        {PB_CHARSET_UTF_16_LE, S("\x00\xDC\x00\xD8"), "56320 55296"},
        {PB_CHARSET_UTF_16_LE, S("\x00\xD8\x00\xD8\x00\xDC"), "55296 65536"},
        {PB_CHARSET_UTF_16_BE, S("\xD8\x00\x00\x41"), "55296 65"},
        {PB_CHARSET_UTF_16_BE, S("\xDF\xFF"), "57343"},
        {PB_CHARSET_UTF_16, S("\x00\xD8"), "55296"},  // no mark: little-endian
        {PB_CHARSET_UTF_32_LE, S("\x00\xD8\x00\x00\x00\xDC\x00\x00"), "55296 56320"},  // no pairs in UTF-32
        {PB_CHARSET_UTF_32_BE, S("\x00\x00\x00\x41\x00\x00\xDF\xFF"), "65 57343"},
    };
    for (const Case &c : cases) {
        const bool big = c.cs == PB_CHARSET_UTF_16_BE || c.cs == PB_CHARSET_UTF_32_BE;
        const size_t width = c.cs == PB_CHARSET_UTF_32_LE || c.cs == PB_CHARSET_UTF_32_BE ? 4 : 2;
        std::string blank(width, '\0');
        // Puts the blank into the low-order byte of the unit: the first byte in little-endian
        // data, the last in big-endian data.
        blank[big ? width - 1 : 0] = ' ';
        std::string pad, padNumbers;
        // One unit less than 1 KiB: 511 units or 1022 bytes for UTF-16, 255 units or 1020 bytes
        // for UTF-32. The first unit of the input then fills the read and the second begins at
        // byte 1024, so a high surrogate has to be remembered across reads.
        for (size_t k = 0; k < 1024 / width - 1; k++) pad += blank, padNumbers += "32 ";
        for (const auto &[in, kept] : {std::pair(c.in, std::string(c.kept)), std::pair(pad + c.in, padNumbers + c.kept)}) {
            for (PB_INT pieceLength : {PB_INT(7), PB_INT(1)}) {
                // IGNORE is expected to give the same as no flags, so a lone surrogate is not
                // dropped as invalid input would be.
                for (pbCharsetFlags flags : {pbCharsetFlags(0), IGNORE})
                    EXPECT_EQ(readThroughSource(in, flags, c.cs, pieceLength), kept) << c.cs << " " << hex(c.in);
                EXPECT_EQ(readThroughSource(in, ABORT, c.cs, pieceLength), "null") << c.cs << " " << hex(c.in);
            }
            // The conversion of the whole buffer must treat surrogates as the piecewise reads do.
            EXPECT_EQ(decoded(c.cs, in), kept) << c.cs << " " << hex(c.in);
            EXPECT_EQ(decoded(c.cs, in, ABORT), "null") << c.cs << " " << hex(c.in);
        }
    }
}

/* Whole buffers above 1 KiB take a direct path when they are well formed; every input and flag set
   gives what the character source gives. */
TEST(CharsetUtfTest, LongBuffersDecodeAsTheCharacterSource)
{
    // Longer than 1 KiB by itself, so every input below is long enough for the direct path, and
    // whatever follows this pad starts beyond the first 1 KiB.
    const std::string pad(1100, 'a');
    const std::string bom = S("\xEF\xBB\xBF");
    // Both ends of every sequence length, then ill-formed forms.
    const std::string edges = S("\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                                "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
    const std::vector<std::string> inputs = {
        pad,
        pad + edges + pad,
        bom + pad,                       // a leading mark
        pad + bom + pad,                 // a mark inside is a character
        pad + S("\xC0\xAF") + pad,       // overlong
        pad + S("\xED\xA0\x80") + pad,   // encoded surrogate
        pad + S("\xF4\x90\x80\x80"),     // above U+10FFFF
        pad + S("\x80\x80") + pad,       // stray continuation bytes
        pad + S("\xE2\x82"),             // cut at the end
        S("\xE2\x82\xAC") + pad,         // a sequence first
    };
    // The piecewise source supplies the expected value, so this shows that both ways agree, while
    // the fixed tables above pin down what is right. Each input has at least 1100 bytes, which
    // keeps the substr at 1000 in range, and its 120 bytes show the data around the end of the
    // pad.
    for (const std::string &in : inputs)
        for (pbCharsetFlags flags : {0, (int)ABORT, (int)IGNORE, (int)NOMARK, (int)(NOMARK | ABORT)})
            EXPECT_EQ(decoded(PB_CHARSET_UTF_8, in, flags), readThroughSource(in, flags))
                << hex(in.substr(1000, 120)) << " flags " << flags;
}

}  // namespace

}  // namespace pb_charset_utf_test
