#include <iconv.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "pb/base/container_test_support.h"
#include "pb/charset/pb_charset.h"
#include "pb/charset/pb_charset_ascii_private.h"
#include "pb/charset/pb_charset_map_char_sink_private.h"
#include "pb/io/oracle_test_support.h"
#include "pb/io/pb_byte_sink_internal.h"
#include "pb/unicode/pb_unicode_normalizer.h"
#include "pb/unicode/pb_unicode_normalizer_private.h"
#include "pb/unicode/unicode_test_support.h"

namespace pb_charset_code_pages_test {

namespace {

struct CodePage {
    const char *python;
    const char *glibc;
    pbCharsetMapByteToCharFunc toChar;
    pbCharsetMapCharToByteFunc toByte;
    const char *undefined;  // the bytes without a character, as listed for the table
};

#define PB___PAIR(name) pb___Charset##name##MapByteToChar, pb___Charset##name##MapCharToByte
const CodePage kPages[] = {
    {"latin_1", "ISO-8859-1", PB___PAIR(Iso8859_1), ""},
    {"iso8859_2", "ISO-8859-2", PB___PAIR(Iso8859_2), ""},
    {"iso8859_3", "ISO-8859-3", PB___PAIR(Iso8859_3), "A5 AE BE C3 D0 E3 F0"},
    {"iso8859_4", "ISO-8859-4", PB___PAIR(Iso8859_4), ""},
    {"iso8859_5", "ISO-8859-5", PB___PAIR(Iso8859_5), ""},
    {"iso8859_6", "ISO-8859-6", PB___PAIR(Iso8859_6), "A1-A3 A5-AB AE-BA BC-BE C0 DB-DF F3-FF"},
    {"iso8859_7", "ISO-8859-7", PB___PAIR(Iso8859_7), "AE D2 FF"},
    {"iso8859_8", "ISO-8859-8", PB___PAIR(Iso8859_8), "A1 BF-DE FB FC FF"},
    {"iso8859_9", "ISO-8859-9", PB___PAIR(Iso8859_9), ""},
    {"iso8859_10", "ISO-8859-10", PB___PAIR(Iso8859_10), ""},
    {"iso8859_11", "ISO-8859-11", PB___PAIR(Iso8859_11), "DB-DE FC-FF"},
    {"iso8859_13", "ISO-8859-13", PB___PAIR(Iso8859_13), ""},
    {"iso8859_14", "ISO-8859-14", PB___PAIR(Iso8859_14), ""},
    {"iso8859_15", "ISO-8859-15", PB___PAIR(Iso8859_15), ""},
    {"iso8859_16", "ISO-8859-16", PB___PAIR(Iso8859_16), ""},
    {"koi8_r", "KOI8-R", PB___PAIR(Koi8R), ""},
    {"cp037", "IBM037", PB___PAIR(MsftCp037), ""},
    {"cp437", "IBM437", PB___PAIR(MsftCp437), ""},
    {"cp500", "IBM500", PB___PAIR(MsftCp500), ""},
    {"cp850", "IBM850", PB___PAIR(MsftCp850), ""},
    {"cp852", "IBM852", PB___PAIR(MsftCp852), ""},
    {"cp855", "IBM855", PB___PAIR(MsftCp855), ""},
    {"cp857", "IBM857", PB___PAIR(MsftCp857), "D5 E7 F2"},
    {"cp860", "IBM860", PB___PAIR(MsftCp860), ""},
    {"cp861", "IBM861", PB___PAIR(MsftCp861), ""},
    {"cp862", "IBM862", PB___PAIR(MsftCp862), ""},
    {"cp863", "IBM863", PB___PAIR(MsftCp863), ""},
    {"cp864", "IBM864", PB___PAIR(MsftCp864), "9B 9C 9F A6 A7 FF"},
    {"cp865", "IBM865", PB___PAIR(MsftCp865), ""},
    {"cp866", "IBM866", PB___PAIR(MsftCp866), ""},
    {"cp869", "IBM869", PB___PAIR(MsftCp869), "80-85 87 93 94"},
    {"cp874", "WINDOWS-874", PB___PAIR(MsftCp874), "81-84 86-90 98-9F DB-DE FC-FF"},
    {"cp875", "IBM875", PB___PAIR(MsftCp875), ""},
    {"cp1026", "IBM1026", PB___PAIR(MsftCp1026), ""},
    {"cp1250", "WINDOWS-1250", PB___PAIR(MsftCp1250), "81 83 88 90 98"},
    {"cp1251", "WINDOWS-1251", PB___PAIR(MsftCp1251), "98"},
    {"cp1252", "WINDOWS-1252", PB___PAIR(MsftCp1252), "81 8D 8F 90 9D"},
    {"cp1253", "WINDOWS-1253", PB___PAIR(MsftCp1253), "81 88 8A 8C-90 98 9A 9C-9F AA D2 FF"},
    {"cp1254", "WINDOWS-1254", PB___PAIR(MsftCp1254), "81 8D-90 9D 9E"},
    {"cp1255", "WINDOWS-1255", PB___PAIR(MsftCp1255), "81 8A 8C-90 9A 9C-9F CA D9-DF FB FC FF"},
    {"cp1256", "WINDOWS-1256", PB___PAIR(MsftCp1256), ""},
    {"cp1257", "WINDOWS-1257", PB___PAIR(MsftCp1257), "81 83 88 8A 8C 90 98 9A 9C 9F A1 A5"},
    {"cp1258", "WINDOWS-1258", PB___PAIR(MsftCp1258), "81 8A 8D-90 9A 9D 9E"},
};
static_assert(std::size(kPages) == 43);

std::vector<bool> undefinedBytes(const char *list)
{
    std::vector<bool> undefined(256, false);
    std::istringstream in(list);
    for (std::string item; in >> item;) {
        const size_t dash = item.find('-');
        const int first = std::stoi(item.substr(0, dash), nullptr, 16);
        const int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1), nullptr, 16);
        for (int b = first; b <= last; b++) undefined[b] = true;
    }
    return undefined;
}

/* Decodes each byte alone: its code point, or -1. */
long decode(const CodePage &cp, unsigned byte)
{
    PB_CHAR ch = 0xFFFD;
    if (!cp.toChar(byte, &ch)) {
        EXPECT_EQ(ch, 0xFFFDu);  // untouched on false
        return -1;
    }
    return ch;
}

TEST(CharsetCodePagesTest, EveryByteAndItsCharacterAgreeWithPythonCodecs)
{
    std::string program = "import sys\nfor name in sys.argv[1:]:\n"
                          "    dec = []\n"
                          "    for b in range(256):\n"
                          "        try: dec.append(ord(bytes([b]).decode(name)))\n"
                          "        except UnicodeDecodeError: dec.append(-1)\n"
                          "    enc = [chr(c).encode(name)[0] if c >= 0 else -1 for c in dec]\n"
                          "    print(*dec)\n    print(*enc)\n";
    std::vector<std::string> args = {"python3", "-c", program};
    for (const CodePage &cp : kPages) args.push_back(cp.python);
    auto out = pbtest::runProgram(args);
    ASSERT_TRUE(out) << "python3 is needed (scripts/install-deps)";
    std::istringstream in(*out);
    for (const CodePage &cp : kPages) {
        const std::vector<bool> undefined = undefinedBytes(cp.undefined);
        std::vector<long> dec(256), enc(256);
        for (long &v : dec) in >> v;
        for (long &v : enc) in >> v;
        for (unsigned b = 0; b < 256; b++) {
            EXPECT_EQ(decode(cp, b), dec[b]) << cp.python << " byte " << b;
            EXPECT_EQ(decode(cp, b + 0x100), dec[b]) << cp.python << " only the low eight bits count";
            EXPECT_EQ(dec[b] < 0, undefined[b]) << cp.python << " byte " << b;
            if (dec[b] < 0) continue;
            uint8_t byte = 0x55;
            ASSERT_TRUE(cp.toByte((PB_CHAR)dec[b], &byte)) << cp.python << " byte " << b;
            const bool cp875Sub = std::string(cp.python) == "cp875" && dec[b] == 0x1A;
            EXPECT_EQ(byte, cp875Sub ? 0x3F : enc[b]) << cp.python << " character of byte " << b;
        }
        // The encoding is the exact inverse: nothing else has a byte, and a refusal writes nothing.
        unsigned encodable = 0;
        for (PB_CHAR c = 0; c < 0x10000; c++) {
            uint8_t byte = 0x55;
            if (cp.toByte(c, &byte)) {
                encodable++;
                EXPECT_EQ(decode(cp, byte), (long)c) << cp.python << " character " << c;
            } else {
                EXPECT_EQ(byte, 0x55);
            }
        }
        unsigned defined = 0;
        for (unsigned b = 0; b < 256; b++) defined += dec[b] >= 0;
        EXPECT_EQ(encodable + (std::string(cp.python) == "cp875" ? 6 : 0), defined) << cp.python;
        for (PB_CHAR c : {0x10000u, 0x10FFFFu, 0x110000u, 0xFFFFFFFFu}) {
            uint8_t byte = 0x55;
            EXPECT_FALSE(cp.toByte(c, &byte)) << cp.python << " " << c;
        }
        uint8_t zero = 0x55;
        EXPECT_TRUE(cp.toByte(0, &zero));
        EXPECT_EQ(zero, 0);
    }
}

TEST(CharsetCodePagesTest, DecodingAgreesWithGlibcIconvBut11Bytes)
{
    int differences875 = 0, differences1026 = 0;
    for (const CodePage &cp : kPages) {
        iconv_t cd = iconv_open("UTF-32LE", cp.glibc);
        ASSERT_NE(cd, (iconv_t)-1) << cp.glibc;
        for (unsigned b = 0; b < 256; b++) {
            char in[1] = {(char)b};
            uint32_t out = 0;
            char *inp = in, *outp = (char *)&out;
            size_t inLeft = 1, outLeft = 4;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Some converters hold a base letter back for a combining mark: the flush releases it.
            const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != (size_t)-1 &&
                            iconv(cd, nullptr, nullptr, &outp, &outLeft) != (size_t)-1 && outLeft == 0;
            const long theirs = ok ? (long)out : -1;
            if (decode(cp, b) == theirs) continue;
            // glibc has other published tables for these two code pages.
            if (std::string(cp.python) == "cp875") {
                differences875++;
            } else if (std::string(cp.python) == "cp1026") {
                differences1026++;
            } else {
                ADD_FAILURE() << cp.glibc << " byte " << b << ": " << decode(cp, b) << " vs " << theirs;
            }
        }
        iconv_close(cd);
    }
    EXPECT_EQ(differences875, 9);
    EXPECT_EQ(differences1026, 2);
}

TEST(CharsetCodePagesTest, TableEdgeCases)
{
    struct Case {
        pbCharsetMapByteToCharFunc toChar;
        unsigned byte;
        long ch;  // -1: undefined
    } decodes[] = {
        {pb___CharsetMsftCp875MapByteToChar, 0xDC, 0x1A},     {pb___CharsetMsftCp864MapByteToChar, 0x25, 0x066A},
        {pb___CharsetMsftCp037MapByteToChar, 0x25, 0x0A},     {pb___CharsetMsftCp037MapByteToChar, 0x15, 0x85},
        {pb___CharsetIso8859_8MapByteToChar, 0xE0, 0x05D0},   {pb___CharsetIso8859_8MapByteToChar, 0xAA, 0xD7},
        {pb___CharsetMsftCp1252MapByteToChar, 0x81, -1},      {pb___CharsetMsftCp1252MapByteToChar, 0x80, 0x20AC},
        {pb___CharsetIso8859_1MapByteToChar, 0xFF, 0xFF},     {pb___CharsetIso8859_1MapByteToChar, 0x141, 0x41},
        {pb___CharsetAsciiMapByteToChar, 0x80, -1},           {pb___CharsetAsciiMapByteToChar, 0x7F, 0x7F},
        {pb___CharsetMsftCp1255MapByteToChar, 0xCA, -1},      {pb___CharsetKoi8RMapByteToChar, 0x9A, 0xA0},
    };
    for (const Case &c : decodes) {
        PB_CHAR ch = 0xFFFD;
        EXPECT_EQ(c.toChar(c.byte, &ch), c.ch >= 0) << c.byte;
        EXPECT_EQ((long)ch, c.ch >= 0 ? c.ch : 0xFFFD) << c.byte;
    }
    struct EncodeCase {
        pbCharsetMapCharToByteFunc toByte;
        PB_CHAR ch;
        int byte;  // -1: none
    } encodes[] = {
        {pb___CharsetMsftCp875MapCharToByte, 0x1A, 0x3F}, {pb___CharsetMsftCp864MapCharToByte, 0x25, -1},
        {pb___CharsetMsftCp864MapCharToByte, 0x066A, 0x25}, {pb___CharsetMsftCp037MapCharToByte, 'A', 0xC1},
        {pb___CharsetMsftCp1252MapCharToByte, 0x81, -1},  {pb___CharsetMsftCp1252MapCharToByte, 0x20AC, 0x80},
        {pb___CharsetIso8859_1MapCharToByte, 0xFF, 0xFF}, {pb___CharsetIso8859_1MapCharToByte, 0x100, -1},
        {pb___CharsetAsciiMapCharToByte, 0x80, -1},       {pb___CharsetKoi8RMapCharToByte, 0xE9, -1},
        {pb___CharsetMsftCp1255MapCharToByte, 0x05BA, -1},
    };
    for (const EncodeCase &c : encodes) {
        uint8_t byte = 0x55;
        EXPECT_EQ(c.toByte(c.ch, &byte), c.byte >= 0) << c.ch;
        EXPECT_EQ(byte, c.byte >= 0 ? c.byte : 0x55) << c.ch;
    }
}

/* Collects what a map sink writes. */
uint8_t written[16];
PB_INT writtenLen = 0;
PB_BOOL collect(pbObj *, const uint8_t *bytes, PB_INT n)
{
    if (writtenLen + n > (PB_INT)sizeof written) return false;
    memcpy(written + writtenLen, bytes, (size_t)n);
    writtenLen += n;
    return true;
}
PB_BOOL noFlush(pbObj *) { return true; }

TEST(CharsetCodePagesTest, DecodableBytesWriteBackToThemselves)
{
    // Every byte string of one to three bytes that a code page decodes without replacement writes
    // back to the same bytes. Writing, like normal form C, works on sequences that begin at a
    // character nothing before it can join: what a text gives is what its sequences give one
    // after the other. So a string whose second or third character cannot join backward gives
    // what its two parts give, and those are shorter strings tested here; of the three-byte
    // strings only those whose last two characters both may join (each first byte with every
    // pair of such bytes) need a test of their own. The set of those is taken from the character
    // data, with every mark and every character the writer itself takes to continue a sequence
    // added, so a writer that splits elsewhere than the data says is still tested in full. All two-byte strings are written,
    // which also shows the splitting holds. cp875 decodes six bytes besides its own 0x3F to U+001A,
    // its substitute character, which writes as 0x3F: those bytes stand for a replacement.
    pb::Ref<pbByteSink> byteSink = pb::adopt(pb___ByteSinkCreate(collect, noFlush, nullptr));
    size_t joining = 0;
    for (const CodePage &cp : kPages) {
        const bool cp875 = std::string(cp.python) == "cp875";
        std::vector<unsigned> defined, joiners;
        std::vector<PB_CHAR> charOf(256);
        for (unsigned b = 0; b < 256; b++) {
            if (!cp.toChar(b, &charOf[b]) || (cp875 && charOf[b] == 0x1A && b != 0x3F)) continue;
            defined.push_back(b);
            if (pbtest::joinsBackward(charOf[b]) || pbUnicodeIsMark(charOf[b]) ||
                !pb___UnicodeNormalizerSplitsBefore(charOf[b]))
                joiners.push_back(b);
        }
        joining += joiners.size();

        // One sink per code page, flushed after each string; a failed one is made anew.
        pb::Ref<pbCharSink> sink;
        int failures = 0;
        auto check = [&](std::initializer_list<unsigned> bytes) {
            PB_CHAR chars[3];
            PB_INT n = 0;
            for (unsigned b : bytes) chars[n++] = charOf[b];
            if (!sink)
                sink = pb::adopt(pb___CharsetMapCharSinkCreate(byteSink.get(), PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER, cp.toByte));
            writtenLen = 0;
            const bool ok = pbCharSinkWriteChars(sink.get(), chars, n) && pbCharSinkFlush(sink.get());
            bool same = ok && writtenLen == n;
            for (PB_INT i = 0; same && i < n; i++) same = written[i] == bytes.begin()[i];
            if (same) return;
            if (!ok) sink.reset();
            if (++failures > 5) return;
            std::string in, out((const char *)written, (size_t)writtenLen);
            for (unsigned b : bytes) in += (char)b;
            ADD_FAILURE() << cp.python << ": " << testing::PrintToString(in) << " wrote "
                          << (ok ? testing::PrintToString(out) : "nothing (failed)");
        };
        for (unsigned b1 : defined) {
            check({b1});
            for (unsigned b2 : defined) check({b1, b2});
            for (unsigned b2 : joiners)
                for (unsigned b3 : joiners) check({b1, b2, b3});
        }
    }
    // Arabic harakat (ISO-8859-6, cp864, cp1256), Thai vowels and tone marks (ISO-8859-11, cp874),
    // Hebrew points (cp1255) and the combining accents of cp1258.
    EXPECT_EQ(joining, 70u);
}

TEST(CharsetCodePagesDeathTest, NullOutputsAbort)
{
    EXPECT_DEATH(pb___CharsetMsftCp1252MapByteToChar(0x41, nullptr),
                 pbtest::abortReport("source/pb/charset/pb_charset_msft_cp1252", "charOut"));
    EXPECT_DEATH(pb___CharsetIso8859_1MapCharToByte(0x41, nullptr),
                 pbtest::abortReport("source/pb/charset/pb_charset_iso_8859_1", "byteOut"));
    EXPECT_DEATH(pb___CharsetAsciiMapCharToByte(0x41, nullptr),
                 pbtest::abortReport("source/pb/charset/pb_charset_ascii", "byteOut"));
}

}  // namespace

}  // namespace pb_charset_code_pages_test
