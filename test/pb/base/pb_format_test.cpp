#include <gtest/gtest.h>

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_boxed_unique.h"
#include "pb/base/pb_format.h"
#include "pb/base/pb_format_private.h"
#include "pb/base/pb_format_arg_list_private.h"
#include "pb/base/pb_string_format.h"
#include "pb/base/pb_string_private.h"
#include "pb/runtime/pb_obj_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"
#include "support/pb_test_support.h"

namespace pb_format_test {

namespace {

constexpr PB_INT kMin = PB_INT_MIN;
constexpr PB_INT kMax = PB_INT_MAX;

std::string fmt(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    auto result = pb::adopt(pbStringCreateFromFormatCstrArgList(format, -1, args));
    va_end(args);
    return pbtest::utf8(result.get());
}

std::string text(pbString *pbs) { return pbtest::utf8(pbs); }

pbString *viaArgList(pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    pbString *result = pb___FormatArgList(format, args);
    va_end(args);
    return result;
}

std::string printfText(const char *format, ...)
{
    char buf[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

/* One request written as a directive of ours, as printf and as Python's format() where those can
   say the same, and the text all of them must give. */
struct IntRow {
    const char *format;
    PB_INT value;
    const char *printfFormat;
    const char *pythonFormat;
    const char *expected;
};

const IntRow kIntRows[] = {
    {"%i", 42, "%lld", "d", "42"},
    {"%i", 0, "%lld", "d", "0"},
    {"%i", -7, "%lld", "d", "-7"},
    {"%i", kMax, "%lld", "d", "9223372036854775807"},
    {"%i", kMin, "%lld", "d", "-9223372036854775808"},
    {"%5i", 42, "%5lld", "5d", "   42"},
    {"%-5i", 42, "%-5lld", "<5d", "42   "},
    {"%-10i", -42, "%-10lld", "<10d", "-42       "},
    {"%05i", -42, "%05lld", "05d", "-0042"},
    {"%05i", 42, "%05lld", "05d", "00042"},
    {"%2i", 12345, "%2lld", "2d", "12345"},
    {"%+i", 42, "%+lld", "+d", "+42"},
    {"%+i", -42, "%+lld", "+d", "-42"},
    {"%+i", 0, "%+lld", "+d", "+0"},
    {"% i", 42, "% lld", " d", " 42"},
    {"% i", -42, "% lld", " d", "-42"},
    {"%+05i", 42, "%+05lld", "+05d", "+0042"},
    {"% 6i", 42, "% 6lld", " 6d", "    42"},
    {"%-+6i", 42, "%-+6lld", "<+6d", "+42   "},
    {"%024i", kMin, "%024lld", "024d", "-00009223372036854775808"},
    // Left alignment wins over zero padding, plus over blank (Python cannot combine these).
    {"%-05i", 42, "%-05lld", nullptr, "42   "},
    {"%+ i", 42, "%+ lld", nullptr, "+42"},
    {"%X", 255, "%llx", "x", "ff"},
    {"%^X", 255, "%llX", "X", "FF"},
    {"%#X", 255, "%#llx", "#x", "0xff"},
    {"%^#X", 255, "%#llX", "#X", "0XFF"},
    {"%#010X", 255, "%#010llx", "#010x", "0x000000ff"},
    {"%08X", 0xbeef, "%08llx", "08x", "0000beef"},
    {"%10X", 0xbeef, "%10llx", "10x", "      beef"},
    {"%-8X|", 0xbeef, "%-8llx|", nullptr, "beef    |"},
    {"%^!16i", 26, "%llX", "X", "1A"},
    {"%X", kMax, "%llx", "x", "7fffffffffffffff"},
    {"%!8i", 8, "%llo", "o", "10"},
    {"%!8i", 0777, "%llo", "o", "777"},
    {"%06!8i", 8, "%06llo", "06o", "000010"},
    // Negative numbers keep their sign in every base; printf would print the two's complement.
    {"%X", -255, nullptr, "x", "-ff"},
    {"%#X", -255, nullptr, "#x", "-0xff"},
    {"%#08X", -255, nullptr, "#08x", "-0x000ff"},
    {"%+#X", 255, nullptr, "+#x", "+0xff"},
    {"%X", kMin, nullptr, "x", "-8000000000000000"},
    {"%#!8i", 8, nullptr, "#o", "0o10"},
    {"%^#!8i", 8, nullptr, nullptr, "0O10"},
    {"%!2i", 5, nullptr, "b", "101"},
    {"%#!2i", 5, nullptr, "#b", "0b101"},
    {"%#!2i", -5, nullptr, "#b", "-0b101"},
    {"%#010!2i", 5, nullptr, "#010b", "0b00000101"},
    {"%!2i", kMin, nullptr, "b", "-1000000000000000000000000000000000000000000000000000000000000000"},
    {"%#X", 0, nullptr, "#x", "0x0"},
    // The system's own directives.
    {"%_i", -42, nullptr, nullptr, "42"},
    {"%_+i", 42, nullptr, nullptr, "42"},
    {"%_05i", -42, nullptr, nullptr, "00042"},
    {"%##X", 255, nullptr, nullptr, "16:ff"},
    {"%###X", 255, nullptr, nullptr, "ff"},
    {"%^##X", 255, nullptr, nullptr, "16:FF"},
    {"%#i", 10, nullptr, nullptr, "10"},
    {"%'i", 10, nullptr, nullptr, "10"},
    {"%'#i", 10, nullptr, nullptr, "0d10"},
    {"%'^#i", 10, nullptr, nullptr, "0D10"},
    {"%'##i", 10, nullptr, nullptr, "10:10"},
    {"%##!2i", 5, nullptr, nullptr, "2:101"},
    {"%#!3i", 5, nullptr, nullptr, "3:12"},
    {"%##!3i", 5, nullptr, nullptr, "3:12"},
    {"%!36i", 35, nullptr, nullptr, "z"},
    {"%^!36i", 35, nullptr, nullptr, "Z"},
    {"%!36i", kMax, nullptr, nullptr, "1y2p0ij32e8e7"},
    {"%#!36i", kMin, nullptr, nullptr, "-36:1y2p0ij32e8e8"},
    {"%!7i", kMax, nullptr, nullptr, "22341010611245052052300"},
    {"%#08!3i", -5, nullptr, nullptr, "-3:00012"},
    {"%X", 255, nullptr, nullptr, "ff"},
    {"%!10X", 255, nullptr, nullptr, "255"},
    {"%.3i", 7, nullptr, nullptr, "7"},
    {"%5 i", 42, nullptr, nullptr, "   42"},
    // Fixed width: zero-padded to the width of the largest value (the precision, else PB_INT_MAX).
    {"%.999A", 7, nullptr, nullptr, "007"},
    {"%.15A", 3, nullptr, nullptr, "03"},
    {"%A", 7, nullptr, nullptr, "0000000000000000007"},
    {"%.9A", 9, nullptr, nullptr, "9"},
    {"%.0A", 0, nullptr, nullptr, "0"},
    {"%5.9A", 3, nullptr, nullptr, "00003"},
    {"%-5.99A", 3, nullptr, nullptr, "00003"},
    {"%.255!16A", 10, nullptr, nullptr, "0a"},
    {"%^#.255!16A", 10, nullptr, nullptr, "0X0A"},
    {"%+.99A", 5, nullptr, nullptr, "+05"},
};

TEST(FormatTest, IntegerDirectivesMatchPrintfAndPython)
{
    std::string pythonProgram = "import sys\nfor form, v in [";
    std::vector<const IntRow *> pythonRows;
    for (const IntRow &row : kIntRows) {
        EXPECT_EQ(fmt(row.format, row.value), row.expected) << row.format << " of " << row.value;
        if (row.printfFormat) {
            EXPECT_EQ(printfText(row.printfFormat, (long long)row.value), row.expected) << row.printfFormat;
        }
        if (row.pythonFormat) {
            pythonProgram += "('" + std::string(row.pythonFormat) + "'," + std::to_string(row.value) + "),";
            pythonRows.push_back(&row);
        }
    }
    pythonProgram += "]:\n    sys.stdout.write(format(v, form) + '\\n')\n";

    std::string output;
    bool succeeded = false;
    if (!pbtest::runPython(pythonProgram, &output, &succeeded))
        GTEST_SKIP() << pbtest::missingDependency("python3") << "python3 is not available";
    ASSERT_TRUE(succeeded) << pythonProgram;
    size_t start = 0;
    for (const IntRow *row : pythonRows) {
        size_t end = output.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(output.substr(start, end - start), row->expected) << "format(" << row->value << ", '"
                                                                    << row->pythonFormat << "')";
        start = end + 1;
    }
}

TEST(FormatTest, RealDirectivesCutDigitsInsteadOfRounding)
{
    struct Row { const char *format; double value; const char *printfFormat; const char *expected; } rows[] = {
        {"%r", 1.5, "%f", "1.500000"},
        {"%r", 0, "%f", "0.000000"},
        {"%.2r", 0.25, "%.2f", "0.25"},
        {"%10.3r", -2.5, "%10.3f", "    -2.500"},
        {"%-10.1r|", 2.5, "%-10.1f|", "2.5       |"},
        {"%+r", 1, "%+f", "+1.000000"},
        {"% r", 1, "% f", " 1.000000"},
        {"%010.2r", -3.5, "%010.2f", "-000003.50"},
        {"%.0r", 7, "%.0f", "7"},
        {"%.2r", 2.675, "%.2f", "2.67"},
        {"%r", 123456789.125, "%f", "123456789.125000"},
        // Cut, not rounded.
        {"%.3r", 123.456, nullptr, "123.456"},  // the double lies above 123.456
        {"%.0r", 2.7, nullptr, "2"},
        {"%.0r", 2.5, nullptr, "2"},
        {"%.2r", 0.999, nullptr, "0.99"},
        {"%.2r", -0.999, nullptr, "-0.99"},
        {"%.0r", -0.5, nullptr, "-0"},
        {"%r", -0.0, nullptr, "0.000000"},
        {"%_r", -1.5, nullptr, "1.500000"},
        {"%5r", INFINITY, nullptr, "  INF"},
        {"%-5r|", -INFINITY, nullptr, "INF  |"},
        {"%r", NAN, nullptr, "NAN"},
        {"%+010r", NAN, nullptr, "       NAN"},
        {"%.2!16r", 255.5, nullptr, "ff.80"},
        {"%^.1!16r", 171.75, nullptr, "AB.C"},
        {"%#.2!2r", 2.75, nullptr, "0b10.11"},
        {"%##.1!16r", 1.5, nullptr, "16:1.8"},
        {"%.5!3r", 0.5, nullptr, "0.11111"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(fmt(row.format, row.value), row.expected) << row.format << " of " << row.value;
        if (row.printfFormat) {
            EXPECT_EQ(printfText(row.printfFormat, row.value), row.expected) << row.printfFormat;
        }
    }
}

TEST(FormatTest, RealEncoderStaysInItsDigitsForHugeValuesAndPrecisions)
{
    for (double value : {1e300, -1.7976931348623157e308, 1e22, 1e23, 5e-324}) {
        for (PB_INT base : {2, 10, 36}) {
            auto encoded = pb::adopt(pbFormatEncodeReal(value, base, 0, 40, 0));
            std::string out = text(encoded.get());
            size_t point = out.find('.');
            ASSERT_NE(point, std::string::npos) << out;
            EXPECT_EQ(out.size() - point - 1, 40u) << out;
            for (size_t i = 0; i < out.size(); i++) {
                char c = out[i];
                bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
                EXPECT_TRUE(digit || i == point || (i == 0 && c == '-')) << value << " base " << base << ": " << out;
            }
        }
    }
    EXPECT_EQ(fmt("%.0r", 1e22), "10000000000000000000000");
    EXPECT_EQ(fmt("%.0r", 9007199254740993.0), "9007199254740992");
}

TEST(FormatTest, BooleansCharsAndRuns)
{
    EXPECT_EQ(fmt("%b", 1), "true");
    EXPECT_EQ(fmt("%6b", 0), " false");
    EXPECT_EQ(fmt("%^b", 5), "TRUE");
    EXPECT_EQ(fmt("%-6b|", 1), "true  |");
    EXPECT_EQ(fmt("%^-6b|%+#b", 0, 1), "FALSE |true");

    EXPECT_EQ(fmt("%c", (PB_CHAR)'A'), "A");
    EXPECT_EQ(fmt("%3c|%-3c|", (PB_CHAR)'A', (PB_CHAR)'B'), "  A|B  |");
    EXPECT_EQ(fmt("%c", (PB_CHAR)0x1F600), "\xF0\x9F\x98\x80");

    EXPECT_EQ(fmt("%4m"), "\t\t\t\t");
    EXPECT_EQ(fmt("%3.45m"), "---");
    EXPECT_EQ(fmt("a%mb"), "ab");
    EXPECT_EQ(fmt("%*.*m", (PB_INT)2, (PB_INT)0xE9), "\xC3\xA9\xC3\xA9");

    EXPECT_EQ(fmt("100%% %i", (PB_INT)5), "100% 5");
    EXPECT_EQ(fmt("a%#%b"), "ab");
    EXPECT_EQ(fmt("%5%%#%"), "%");
}

TEST(FormatTest, ObjectAndTextConversions)
{
    auto hello = pb::adopt(pbStringCreateFromCstr("hello", -1));
    EXPECT_EQ(fmt("%s", hello.get()), "hello");
    EXPECT_EQ(fmt("%.2s", hello.get()), "he");
    EXPECT_EQ(fmt("%.9s", hello.get()), "hello");
    EXPECT_EQ(fmt("%.0s|", hello.get()), "|");
    EXPECT_EQ(fmt("%.-1s", hello.get()), "hello");
    EXPECT_EQ(fmt("%-7s|", hello.get()), "hello  |");
    EXPECT_EQ(fmt("%7s", hello.get()), "  hello");
    EXPECT_EQ(fmt("%-7.3s|", hello.get()), "hel    |");
    EXPECT_EQ(fmt("%s|%#s|%6s|%-#3s|", nullptr, nullptr, nullptr, nullptr), "null||  null|   |");

    auto boxed = pb::adopt(pbBoxedIntCreate(-42));
    EXPECT_EQ(fmt("%o", pbBoxedIntObj(boxed.get())), "-42");
    EXPECT_EQ(fmt("%5o", pbBoxedIntObj(boxed.get())), "  -42");
    EXPECT_EQ(fmt("%o", pbStringObj(hello.get())), "hello");
    EXPECT_EQ(fmt("%o|%#o|", nullptr, nullptr), "null||");

    EXPECT_EQ(fmt("%lc", "h\xC3\xA9llo"), "h\xC3\xA9llo");
    EXPECT_EQ(fmt("%.2lc", "h\xC3\xA9llo"), "h\xC3\xA9");
    EXPECT_EQ(fmt("%lC|", "abc", (PB_INT)2), "ab|");
    EXPECT_EQ(fmt("%lC", "abc", (PB_INT)-1), "abc");
    EXPECT_EQ(fmt("%lc %#lC.", nullptr, nullptr, (PB_INT)3), "null .");

    const PB_CHAR wide[] = {'w', 'i', 0xE9, 0x110000, 0};
    EXPECT_EQ(fmt("%lw", wide), "wi\xC3\xA9\xEF\xBF\xBD");
    EXPECT_EQ(fmt("%lW", wide, (PB_INT)2), "wi");
    EXPECT_EQ(fmt("%4lW|%lw", wide, (PB_INT)1, nullptr), "   w|null");
}

TEST(FormatTest, FieldsFromArgumentsAndFormatText)
{
    auto hello = pb::adopt(pbStringCreateFromCstr("hello", -1));
    EXPECT_EQ(fmt("%*i", (PB_INT)5, (PB_INT)42), "   42");
    EXPECT_EQ(fmt("%-*i|", (PB_INT)4, (PB_INT)1), "1   |");
    EXPECT_EQ(fmt("%.*s", (PB_INT)2, hello.get()), "he");
    EXPECT_EQ(fmt("%!*i", (PB_INT)2, (PB_INT)5), "101");
    // Width, precision and base are taken in that order, before the conversion's own argument.
    EXPECT_EQ(fmt("%*.*!*A", (PB_INT)6, (PB_INT)255, (PB_INT)16, (PB_INT)10), "00000a");
    EXPECT_EQ(fmt("%!i", (PB_INT)10), "10");
    EXPECT_EQ(fmt("%.r", 1.5), "1.500000");
    EXPECT_EQ(fmt("%0m|"), "|");
    // A format that is not plain ASCII goes through the string decoder.
    EXPECT_EQ(fmt("\xC3\xA9%i\xE2\x82\xAC", (PB_INT)5), "\xC3\xA9" "5\xE2\x82\xAC");
    EXPECT_EQ(fmt("%i%i%i", (PB_INT)1, (PB_INT)2, (PB_INT)3), "123");
}

TEST(FormatTest, TildeReleasesItsArgument)
{
    pbString *shared = pbStringCreateFromCstr("kept", -1);
    pbStringRetain(shared);
    EXPECT_EQ(fmt("%~s", shared), "kept");
    EXPECT_EQ(PB___RETAIN_COUNT_VALUE(shared->obj.retainCount), 1);
    pbStringRelease(shared);

    // Each of these is the only reference or block; the leak checker fails the run if one is kept.
    EXPECT_EQ(fmt("%~s", pbStringCreateFromCstr("s", -1)), "s");
    EXPECT_EQ(fmt("%~o", pbBoxedIntObj(pbBoxedIntCreate(7))), "7");
    EXPECT_EQ(fmt("%~lc", pbMemDupCstr("lc", -1)), "lc");
    EXPECT_EQ(fmt("%~lC", pbMemDupCstr("lCx", -1), (PB_INT)2), "lC");
    const PB_CHAR wide[] = {'w', 0};
    EXPECT_EQ(fmt("%~lw", pbMemDupN(wide, 2, sizeof(PB_CHAR))), "w");
    EXPECT_EQ(fmt("%~lW", pbMemDupN(wide, 2, sizeof(PB_CHAR)), (PB_INT)1), "w");
    EXPECT_EQ(fmt("%~s%~o%~lc", nullptr, nullptr, nullptr), "nullnullnull");
}

TEST(FormatTest, DefaultTextFormOfObjects)
{
    auto unique = pb::adopt(pbBoxedUniqueCreate());
    auto out = pb::adopt(pbObjToString(pbBoxedUniqueObj(unique.get())));
    EXPECT_EQ(text(out.get()), printfText("PB_BOXED_UNIQUE(%llX)", (long long)pb___ObjUnique(pbBoxedUniqueObj(unique.get()))));
}

std::string createFromFormat(const char *format, ...)
{
    auto f = pb::adopt(pbStringCreateFromCstr(format, -1));
    va_list args;
    va_start(args, format);
    auto result = pb::adopt(pbStringCreateFromFormatArgList(f.get(), args));
    va_end(args);
    return text(result.get());
}

void appendFormatCstr(pbString **pbs, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    pbStringAppendFormatCstrArgList(pbs, format, -1, args);
    va_end(args);
}

TEST(FormatTest, StringFormatVariants)
{
    auto f = pb::adopt(pbStringCreateFromCstr("<%i>", -1));
    EXPECT_EQ(text(pb::adopt(pbStringCreateFromFormat(f.get(), (PB_INT)1)).get()), "<1>");
    EXPECT_EQ(createFromFormat("%s-%i", f.get(), (PB_INT)2), "<%i>-2");
    EXPECT_EQ(text(pb::adopt(viaArgList(f.get(), (PB_INT)8)).get()), "<8>");
    const PB_CHAR wideFormat[] = {'w', '%', 'i', 'x', 'y'};
    EXPECT_EQ(text(pb::adopt(pbStringCreateFromFormatWcstr(wideFormat, 3, (PB_INT)3)).get()), "w3");
    EXPECT_EQ(text(pb::adopt(pbStringCreateFromFormatCstr("%ixyz", 2, (PB_INT)4)).get()), "4");

    auto s = pb::adopt(pbStringCreateFromCstr("abef", -1));
    auto other = pb::retain(s.get());
    pbStringInsertFormatCstr(s.ptr(), 2, "%c%c", -1, (PB_CHAR)'c', (PB_CHAR)'d');
    EXPECT_EQ(text(s.get()), "abcdef");
    EXPECT_EQ(text(other.get()), "abef");
    pbStringPrependFormatCstr(s.ptr(), "%i:", -1, (PB_INT)0);
    pbStringAppendFormat(s.ptr(), f.get(), (PB_INT)9);
    appendFormatCstr(s.ptr(), "%s", s.get());
    EXPECT_EQ(text(s.get()), "0:abcdef<9>0:abcdef<9>");
    pbStringInsertFormatWcstr(s.ptr(), 1, wideFormat, 3, (PB_INT)5);
    pbStringPrependFormat(s.ptr(), f.get(), (PB_INT)-1);
    pbStringAppendFormatWcstr(s.ptr(), wideFormat, 3, (PB_INT)6);
    EXPECT_EQ(text(s.get()), "<-1>0w5:abcdef<9>0:abcdef<9>w6");

    // Inserting an empty text changes nothing, and a shared string stays shared.
    pbString *before = s.get();
    pbStringInsertFormatCstr(s.ptr(), 3, "%#s", -1, nullptr);
    EXPECT_EQ(s.get(), before);
}

TEST(FormatTest, EncodersCalledDirectly)
{
    auto word = pb::adopt(pbFormatEncodeBool(PB_TRUE, 4, PB_FORMAT_FLAG_ZEROPAD));
    EXPECT_EQ(word.get(), pb___FormatPbsTrue);
    auto upper = pb::adopt(pbFormatEncodeBool(PB_FALSE, 0, PB_FORMAT_FLAG_UPPERCASE));
    EXPECT_EQ(upper.get(), pb___FormatPbsUppercaseFalse);
    EXPECT_EQ(text(pb::adopt(pbFormatEncodeBool(7, 6, PB_FORMAT_FLAG_LEFTALIGN)).get()), "true  ");

    EXPECT_EQ(text(pb::adopt(pbFormatEncodeInt(-5, 10, 4, PB_FORMAT_FLAG_ZEROPAD | PB_FORMAT_FLAG_LEFTALIGN)).get()), "-5  ");
    EXPECT_EQ(text(pb::adopt(pbFormatEncodeInt(5, 10, 0, 1 << 20)).get()), "5");
    EXPECT_EQ(text(pb::adopt(pbFormatEncodeReal(2.5, 10, 0, -1, 0)).get()), "2.500000");

    const PB_CHAR chars[] = {'a', 'b'};
    EXPECT_EQ(text(pb::adopt(pbFormatEncodeChars(chars, 2, 4, 0)).get()), "  ab");
    EXPECT_EQ(text(pb::adopt(pbFormatEncodeChars(chars, 2, 3, PB_FORMAT_FLAG_LEFTALIGN)).get()), "ab ");
    EXPECT_EQ(text(pb::adopt(pbFormatEncodeChars(nullptr, 0, 0, 0)).get()), "");
    auto dest = pb::adopt(pbStringCreateFromCstr("x", -1));
    pb___FormatEncodeChars(dest.ptr(), chars, 1, 2, 0);
    EXPECT_EQ(text(dest.get()), "x a");
}

TEST(FormatTest, FlagsNormalizeAndText)
{
    struct Row { pbFormatFlags flags, normalized; } normalize[] = {
        {PB_FORMAT_FLAG_LEFTALIGN | PB_FORMAT_FLAG_ZEROPAD, PB_FORMAT_FLAG_LEFTALIGN},
        {PB_FORMAT_FLAG_NOSIGN | PB_FORMAT_FLAG_PLUSPOS | PB_FORMAT_FLAG_BLANKPOS, PB_FORMAT_FLAG_NOSIGN},
        {PB_FORMAT_FLAG_PLUSPOS | PB_FORMAT_FLAG_BLANKPOS, PB_FORMAT_FLAG_PLUSPOS},
        {PB_FORMAT_FLAG_BLANKPOS, PB_FORMAT_FLAG_BLANKPOS},
        {PB_FORMAT_FLAG_BASEMNEMONIC | PB_FORMAT_FLAG_BASENUMERIC, PB_FORMAT_FLAG_BASEMNEMONIC},
        {PB_FORMAT_FLAG_UPPERCASE | PB_FORMAT_FLAG_BASEDECIMAL | 512 | (1LL << 62),
         PB_FORMAT_FLAG_UPPERCASE | PB_FORMAT_FLAG_BASEDECIMAL},
        {-1, 1 | 4 | 32 | 64 | 256},
    };
    for (const Row &row : normalize) EXPECT_EQ(pbFormatFlagsNormalize(row.flags), row.normalized) << row.flags;

    struct TextRow { const char *text; pbFormatFlags flags; } parse[] = {
        {"", 0},
        {"PB_FORMAT_FLAG_LEFTALIGN|PB_FORMAT_FLAG_ZEROPAD", PB_FORMAT_FLAG_LEFTALIGN},
        {" PB_FORMAT_FLAG_UPPERCASE | 2 ", PB_FORMAT_FLAG_UPPERCASE | PB_FORMAT_FLAG_ZEROPAD},
        {"PB_FORMAT_FLAG_BASEDECIMAL||bogus|pb_format_flag_zeropad", PB_FORMAT_FLAG_BASEDECIMAL},
        {"-1", 1 | 4 | 32 | 64 | 256},
        {"0x40x", PB_FORMAT_FLAG_BASEMNEMONIC},
        {"1024|16", PB_FORMAT_FLAG_BLANKPOS},
    };
    for (const TextRow &row : parse) {
        auto pbs = pb::adopt(pbStringCreateFromCstr(row.text, -1));
        EXPECT_EQ(pbFormatFlagsFromString(pbs.get()), row.flags) << row.text;
    }

    EXPECT_EQ(text(pb::adopt(pbFormatFlagsToString(0)).get()), "");
    EXPECT_EQ(text(pb::adopt(pbFormatFlagsToString(3 | 1024)).get()), "PB_FORMAT_FLAG_LEFTALIGN");
    EXPECT_EQ(text(pb::adopt(pbFormatFlagsToString(PB_FORMAT_FLAG_UPPERCASE | PB_FORMAT_FLAG_ZEROPAD)).get()),
              "PB_FORMAT_FLAG_ZEROPAD|PB_FORMAT_FLAG_UPPERCASE");
    for (pbFormatFlags flags = 0; flags <= PB_FORMAT_FLAGS_ALL; flags++) {
        auto pbs = pb::adopt(pbFormatFlagsToString(flags));
        EXPECT_EQ(pbFormatFlagsFromString(pbs.get()), pbFormatFlagsNormalize(flags)) << text(pbs.get());
    }
}

TEST(FormatDeathTest, FormatFaults)
{
    const std::string noConversion = pbtest::abortMessage("A format string must contain at least a single conversion.");
    struct Case { void (*run)(); std::string pattern; } cases[] = {
        {[] { fmt("plain text"); }, noConversion},
        {[] { fmt("100%%"); }, noConversion},
        {[] { fmt(""); }, noConversion},
        {[] { fmt("%"); }, pbtest::abortMessage("missing conversion")},
        {[] { fmt("abc%5"); }, pbtest::abortMessage("missing conversion")},
        {[] { fmt("%q"); }, pbtest::abortMessage("invalid conversion")},
        {[] { fmt("%l"); }, pbtest::abortMessage("invalid conversion")},
        {[] { viaArgList(nullptr); }, pbtest::abortReport("source/pb/base/pb_format_arg_list", "fmt")},
        {[] { pbStringCreateFromFormat(nullptr); }, pbtest::abortReport("source/pb/base/pb_string_format", "fmt")},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.run(), c.pattern);
}

TEST(FormatDeathTest, FieldAndArgumentFaults)
{
    const std::string list = "source/pb/base/pb_format_arg_list", enc = "source/pb/base/pb_format";
    struct Case { void (*run)(); std::string file, expression; } cases[] = {
        {[] { fmt("%*i", (PB_INT)-1, (PB_INT)0); }, list, "width >= 0"},
        {[] { fmt("%.*r", (PB_INT)-2, 1.0); }, list, "precision >= -1"},
        {[] { fmt("%!1i", (PB_INT)0); }, enc, "base >= 2"},
        {[] { fmt("%!37X", (PB_INT)0); }, enc, "base <= 36"},
        {[] { fmt("%!37r", 1.0); }, enc, "base > 1 && base <= 36"},
        {[] { fmt("%A", (PB_INT)-1); }, list, "value >= 0"},
        {[] { fmt("%.5A", (PB_INT)6); }, list, "value <= precision"},
        {[] { fmt("%.-1A", (PB_INT)0); }, list, "precision >= 0"},
        {[] { fmt("%.*m", (PB_INT)0x110000); }, list, "PB_CHAR_OK( precision )"},
        {[] { fmt("%.*m", ((PB_INT)1 << 32) + 'a'); }, list, "PB_CHAR_OK( precision )"},
        {[] { fmt("%c", (PB_CHAR)0x110000); }, list, "PB_CHAR_OK( ch )"},
        {[] { pbString *s = pbFormatEncodeInt(1, 10, -1, 0); (void)s; }, enc, "minWidth >= 0"},
        {[] { pbString *s = pbFormatEncodeReal(1, 10, 0, -2, 0); (void)s; }, enc, "precision >= -1"},
        {[] { pbString *s = pbFormatEncodeReal(1, 10, 0, PB_INT_MAX, 0); (void)s; }, enc, "PB_INT_ADD_OK( digits, precision )"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.run(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

TEST(FormatDeathTest, StringVariantFaults)
{
    EXPECT_DEATH(
        {
            pbString *s = pbStringCreateFromCstr("ab", -1);
            pbStringInsertFormatCstr(&s, 3, "%i", -1, (PB_INT)1);
        },
        pbtest::abortReport("source/pb/base/pb_string_format", "idx <= pbStringLength(*pbs)"));
    EXPECT_DEATH(pbStringAppendFormatCstr(nullptr, "%i", -1, (PB_INT)1),
                 pbtest::abortReport("source/pb/base/pb_string_format", "pbs"));
}

}  // namespace

}  // namespace pb_format_test
