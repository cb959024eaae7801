#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "oracle_test_support.h"
#include "pb/base/container_test_support.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_char_sink_private.h"
#include "pb/io/pb_char_source_private.h"
#include "pb/io/pb_line_sink_private.h"
#include "pb/io/pb_line_source_private.h"
#include "pb/io/pb_nlf_flags_private.h"
#include "pb/io/pb_nlf_line_sink.h"
#include "pb/io/pb_nlf_line_source.h"
#include "pb/io/pb_string_char_sink.h"
#include "pb/io/pb_string_char_source.h"
#include "pb/sys/pb_mem.h"

namespace pb_line_stream_test {

namespace {

using pbtest::str;
using Str = pb::Ref<pbString>;
using LineSink = pb::Ref<pbLineSink>;
using LineSource = pb::Ref<pbLineSource>;

class LineStreamTest : public pbtest::LiveObjectsTest {
protected:
    LineStreamTest()
        : LiveObjectsTest({pbLineSinkSort(), pbLineSourceSort(), pbNlfLineSinkSort(), pbNlfLineSourceSort(),
                           pbCharSinkSort(), pbCharSourceSort(), pbStringCharSinkSort(), pbStringCharSourceSort(),
                           pbStringSort(), pbVectorSort()})
    {
    }
};

constexpr pbNlfFlags LF = PB_NLF_FLAG_LF, CR = PB_NLF_FLAG_CR, CRLF = PB_NLF_FLAG_CRLF;

Str chars(const std::u32string &text)
{
    return pb::adopt(pbStringCreateFromCharsCopy((const PB_CHAR *)text.data(), (PB_INT)text.size()));
}

std::u32string u32(pbString *pbs) { return std::u32string((const char32_t *)pbStringBacking(pbs), (size_t)pbStringLength(pbs)); }

/* Every line of the text, read one by one; the line count is checked on the way. */
std::vector<std::u32string> split(const std::u32string &text, pbNlfFlags flags)
{
    pb::Ref<pbNlfLineSource> nls = pb::adopt(pbNlfLineSourceCreateFromString(chars(text).get(), flags));
    LineSource ls = pb::adopt(pbNlfLineSourceLineSource(nls.get()));
    nls.reset();
    std::vector<std::u32string> lines;
    for (;;) {
        Str line = pb::adopt(pbLineSourceRead(ls.get()));
        if (!line) break;
        lines.push_back(u32(line.get()));
    }
    EXPECT_TRUE(pbLineSourceEnd(ls.get()));
    EXPECT_FALSE(pbLineSourceError(ls.get()));
    EXPECT_EQ(pbLineSourceLinesRead(ls.get()), (PB_INT)lines.size());
    EXPECT_EQ(Str(pb::adopt(pbLineSourceRead(ls.get()))).get(), nullptr);
    return lines;
}

using Lines = std::vector<std::u32string>;

TEST_F(LineStreamTest, NlfSourceCasesForFlagWords)
{
    std::u32string crAt1024(1023, U'x');
    crAt1024 += U"\r\nyz";
    std::u32string crAt1024Alone(1023, U'x');
    crAt1024Alone += U"\ryz";
    struct Case {
        std::u32string text;
        pbNlfFlags flags;
        Lines lines;
    } cases[] = {
        {U"a\r\nb\nc", LF | CRLF, {U"a", U"b", U"c"}},
        {U"a\rb", LF | CRLF, {U"a\rb"}},
        {U"a\rb", CR | CRLF, {U"a", U"b"}},
        {U"a\r\nb", CR | LF, {U"a", U"", U"b"}},
        {crAt1024, LF | CRLF, {std::u32string(1023, U'x'), U"yz"}},
        {crAt1024, CRLF, {std::u32string(1023, U'x'), U"yz"}},
        {crAt1024Alone, LF | CRLF, {crAt1024Alone}},
        {crAt1024Alone, CR | CRLF, {std::u32string(1023, U'x'), U"yz"}},
        {U"a\n\r", LF | CRLF, {U"a", U"\r"}},
        {U"a\n\r", LF | CR | CRLF, {U"a", U""}},
        {U"", PB_NLF_FLAGS_ALL, {}},
        {U"x\n", LF, {U"x"}},
        {U"\n\n", LF, {U"", U""}},
        {U"a\nb\rc", 0, {U"a\nb\rc"}},
        {U"a\u2028b\u2029c\x85" U"d\ve\ff", PB_NLF_FLAG_LS | PB_NLF_FLAG_NEL, {U"a", U"b\u2029c", U"d\ve\ff"}},
        {U"a\vb\fc\u2029", PB_NLF_FLAG_VT | PB_NLF_FLAG_FF | PB_NLF_FLAG_PS, {U"a", U"b", U"c"}},
        {U"a\r\r\nb\r", CRLF, {U"a\r", U"b\r"}},
        {U"\r", CRLF, {U"\r"}},
        {U"\r", CR | CRLF, {U""}},
        {U"\r\n", LF, {U"\r"}},
    };
    for (const Case &c : cases) EXPECT_EQ(split(c.text, c.flags), c.lines) << "flags " << c.flags << " length " << c.text.size();
}

/* Random texts of letters and every newline form (also surrogate-free astral code points), with
   CR LF pairs on and around every 1024 boundary. */
std::u32string randomText(std::mt19937_64 &rng)
{
    static const char32_t alphabet[] = {U'a', U'b', U' ', U'\u00e9', U'\U0001F600', U'\r', U'\n', U'\r', U'\v',
                                        U'\f', U'\x85', U'\u2028', U'\u2029', U'\x1b', U'\x1f'};
    std::uniform_int_distribution<size_t> length(0, 4500), pick(0, std::size(alphabet) - 1), dense(0, 3);
    std::u32string text;
    const size_t n = length(rng);
    const bool sparse = dense(rng) == 0;
    for (size_t i = 0; i < n; i++) text += sparse && pick(rng) % 4 ? U'x' : alphabet[pick(rng)];
    for (size_t edge = 1023; edge + 1 < text.size(); edge += 1024)
        if (dense(rng) < 2) text.replace(edge - dense(rng) % 2, 2, U"\r\n");
    return text;
}

TEST_F(LineStreamTest, NlfSourceWithAllFlagsSplitsLikePythonSplitlines)
{
    std::mt19937_64 rng(20261212);
    std::vector<std::u32string> texts;
    for (int i = 0; i < 120; i++) texts.push_back(randomText(rng));
    texts.push_back(std::u32string(1023, U'a') + U"\r\n" + std::u32string(2050, U'b') + U"\r");

    std::ostringstream input;
    for (const std::u32string &t : texts) {
        for (char32_t ch : t) input << (uint32_t)ch << ' ';
        input << '\n';
    }
    const std::string program =
        "import sys\n"
        "for row in sys.stdin:\n"
        "    text = ''.join(chr(int(v)) for v in row.split())\n"
        "    lines = text.splitlines()\n"
        "    print(len(lines))\n"
        "    for line in lines: print(' '.join(str(ord(c)) for c in line))\n";
    auto out = pbtest::runPython(program, input.str());
    ASSERT_TRUE(out) << "python3 is needed (scripts/install-deps)";
    std::istringstream results(*out);
    for (const std::u32string &t : texts) {
        std::string row;
        std::getline(results, row);
        const size_t count = std::stoul(row);
        Lines expected;
        for (size_t k = 0; k < count; k++) {
            std::getline(results, row);
            std::istringstream values(row);
            std::u32string line;
            uint32_t v;
            while (values >> v) line += (char32_t)v;
            expected.push_back(line);
        }
        ASSERT_EQ(split(t, PB_NLF_FLAGS_ALL), expected) << "text of length " << t.size();
    }
}

/* A character source over a text that counts its calls and can fail after some of them. */
struct CountingSource {
    std::u32string text;
    size_t offset = 0;
    std::vector<PB_INT> asks;
    int failAtCall = -1;
};
CountingSource *counting = nullptr;

PB_BOOL countingRead(pbObj *, PB_CHAR *out, PB_INT max, PB_INT *read)
{
    counting->asks.push_back(max);
    const size_t n = std::min((size_t)max, counting->text.size() - counting->offset);
    std::copy_n(counting->text.data() + counting->offset, n, (char32_t *)out);
    counting->offset += n;
    *read = (PB_INT)n;
    return (int)counting->asks.size() != counting->failAtCall;
}

TEST_F(LineStreamTest, NlfSourceReadsAtMostOncePer1024AndReportsFailure)
{
    for (pbNlfFlags flags : {LF, LF | CRLF}) {
        CountingSource cs;
        for (int i = 0; i < 5000; i++) cs.text += (i % 37 == 0) ? U'\r' : (i % 41 == 0) ? U'\n' : U'q';
        counting = &cs;
        pb::Ref<pbCharSource> src = pb::adopt(pb___CharSourceCreate(countingRead, nullptr));
        pb::Ref<pbNlfLineSource> nls = pb::adopt(pbNlfLineSourceCreate(src.get(), flags));
        EXPECT_EQ(pbNlfLineSourceNlfFlags(nls.get()), flags);
        LineSource ls = pb::adopt(pbNlfLineSourceLineSource(nls.get()));
        pb::Ref<pbVector> lines = pb::adopt(pbLineSourceReadLines(ls.get(), -1));
        EXPECT_GT(pbVectorLength(lines.get()), 100);
        EXPECT_LE(cs.asks.size(), 5000 / 1023 + 2u) << flags;
        for (PB_INT ask : cs.asks) EXPECT_TRUE(ask == 1024 || ask == 1023) << ask;
    }

    // A failing character source: the text read so far is the last line, and both latches set.
    CountingSource failing;
    failing.text = U"one\ntwo\nthr" + std::u32string(2000, U'e');
    failing.failAtCall = 2;
    counting = &failing;
    pb::Ref<pbCharSource> src = pb::adopt(pb___CharSourceCreate(countingRead, nullptr));
    pb::Ref<pbNlfLineSource> nls = pb::adopt(pbNlfLineSourceCreate(src.get(), LF));
    LineSource ls = pb::adopt(pbNlfLineSourceLineSource(nls.get()));
    pb::Ref<pbVector> none = pb::adopt(pbLineSourceReadLines(ls.get(), 0));
    EXPECT_EQ(pbVectorLength(none.get()), 0);
    EXPECT_TRUE(failing.asks.empty());
    pb::Ref<pbVector> lines = pb::adopt(pbLineSourceReadLines(ls.get(), -1));
    ASSERT_EQ(pbVectorLength(lines.get()), 3);
    EXPECT_EQ(pbStringLength(pbStringFrom(pbVectorBacking(lines.get())[2])), 2003);
    EXPECT_TRUE(pbLineSourceEnd(ls.get()));
    EXPECT_TRUE(pbLineSourceError(ls.get()));
    EXPECT_EQ(pbLineSourceLinesRead(ls.get()), 3);
}

std::u32string written(pbNlfFlags flags, const std::vector<std::string> &lines)
{
    pb::Ref<pbStringCharSink> scs = pb::adopt(pbStringCharSinkCreate());
    pb::Ref<pbCharSink> cs = pb::adopt(pbStringCharSinkCharSink(scs.get()));
    pb::Ref<pbNlfLineSink> nls = pb::adopt(pbNlfLineSinkCreate(cs.get(), flags));
    LineSink ls = pb::adopt(pbNlfLineSinkLineSink(nls.get()));
    for (const std::string &line : lines) EXPECT_TRUE(pbLineSinkWriteCstr(ls.get(), line.c_str(), -1));
    EXPECT_EQ(pbLineSinkLinesWritten(ls.get()), (PB_INT)lines.size());
    EXPECT_TRUE(pbLineSinkFlush(ls.get()));
    return u32(Str(pb::adopt(pbStringCharSinkString(scs.get()))).get());
}

TEST_F(LineStreamTest, NlfSinkAndNewlineStrings)
{
    EXPECT_EQ(written(CR | LF, {"a", "b"}), U"a\nb\n");
    EXPECT_EQ(written(CRLF, {"a"}), U"a\r\n");
    EXPECT_EQ(written(CRLF | PB_NLF_FLAG_PS, {"a"}), U"a\r\n");
    EXPECT_EQ(written(PB_NLF_FLAG_LS | PB_NLF_FLAG_PS, {"a", ""}), U"a\u2028\u2028");
    EXPECT_EQ(written(0, {"a", "b"}), U"ab");
    EXPECT_EQ(written(256 | PB_NLF_FLAG_NEL, {"a"}), U"a\x85");

    struct Case {
        pbNlfFlags flags;
        std::u32string nlf;
        const char *names;
    } cases[] = {
        {0, U"", ""},
        {LF | CR, U"\n", "PB_NLF_FLAG_LF|PB_NLF_FLAG_CR"},
        {CR | CRLF, U"\r", "PB_NLF_FLAG_CR|PB_NLF_FLAG_CRLF"},
        {CRLF, U"\r\n", "PB_NLF_FLAG_CRLF"},
        {PB_NLF_FLAG_NEL, U"\x85", "PB_NLF_FLAG_NEL"},
        {PB_NLF_FLAG_VT, U"\v", "PB_NLF_FLAG_VT"},
        {PB_NLF_FLAG_LS | PB_NLF_FLAG_FF, U"\f", "PB_NLF_FLAG_FF|PB_NLF_FLAG_LS"},
        {PB_NLF_FLAG_PS | 0x300, U"\u2029", "PB_NLF_FLAG_PS"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(u32(Str(pb::adopt(pbNlfFlagsNlfString(c.flags))).get()), c.nlf) << c.flags;
        EXPECT_EQ(pbtest::utf8(Str(pb::adopt(pbNlfFlagsToString(c.flags))).get()), c.names);
        EXPECT_EQ(pbNlfFlagsFromString(str(c.names).get()), pbNlfFlagsNormalize(c.flags));
    }
    EXPECT_EQ(pbNlfFlagsNormalize(-1), 255);
}

TEST_F(LineStreamTest, MeasuringHelpers)
{
    struct Case {
        std::u32string text;
        pbNlfFlags flags;
        PB_INT chars;
        pbNlfFlags matched;
        PB_INT nonNlf;
    } cases[] = {
        {U"", PB_NLF_FLAGS_ALL, 0, 0, 0},
        {U"\r\nx", CRLF, 2, CRLF, 0},
        {U"\r\nx", CR | LF, 1, CR, 0},
        {U"\rx", CRLF, 0, 0, 2},
        {U"\rx", CRLF | CR, 1, CR, 0},
        {U"\r", CRLF, 0, 0, 1},
        {U"\n", CR, 0, 0, 1},
        {U"ab\n", LF, 0, 0, 2},
        {U"ab\r\n", CRLF, 0, 0, 2},
        {U"\x85", PB_NLF_FLAG_NEL, 1, PB_NLF_FLAG_NEL, 0},
        {U"\v\f", PB_NLF_FLAG_FF, 0, 0, 1},
        {U"\u2028", PB_NLF_FLAG_LS, 1, PB_NLF_FLAG_LS, 0},
        {U"x\u2029", PB_NLF_FLAG_PS, 0, 0, 1},
        {U"x\u2029", PB_NLF_FLAG_LS, 0, 0, 2},
    };
    for (const Case &c : cases) {
        pbNlfFlags matched = -1;
        EXPECT_EQ(pb___NlfFlagsSkipCharsNlf((const PB_CHAR *)c.text.data(), (PB_INT)c.text.size(), c.flags, &matched), c.chars);
        EXPECT_EQ(matched, c.matched);
        EXPECT_EQ(pb___NlfFlagsSkipCharsNonNlf((const PB_CHAR *)c.text.data(), (PB_INT)c.text.size(), c.flags), c.nonNlf);

        // The same on UTF-8: byte lengths of the forms, and a form cut short does not count.
        Str s = chars(c.text);
        PB_INT length = 0;
        char *utf8 = pbStringConvertToUtf8(s.get(), false, &length);
        const PB_INT bytes = c.matched == PB_NLF_FLAG_NEL ? 2 : (c.matched == PB_NLF_FLAG_LS || c.matched == PB_NLF_FLAG_PS) ? 3 : c.chars;
        matched = -1;
        EXPECT_EQ(pb___NlfFlagsSkipUtf8BytesNlf((const uint8_t *)utf8, length, c.flags, &matched), bytes);
        EXPECT_EQ(matched, c.matched);
        PB_INT nonBytes = 0;
        for (size_t k = 0; k < (size_t)c.nonNlf; k++) nonBytes += c.text[k] < 0x80 ? 1 : c.text[k] < 0x800 ? 2 : 3;
        EXPECT_EQ(pb___NlfFlagsSkipUtf8BytesNonNlf((const uint8_t *)utf8, length, c.flags), nonBytes);
        if (bytes > 1) {
            EXPECT_EQ(pb___NlfFlagsSkipUtf8BytesNlf((const uint8_t *)utf8, bytes - 1, c.flags, nullptr), 0);
        }
        pbMemFree(utf8);
    }
}

/* A line sink stub that records lines and fails from a given line on. */
struct LineStub {
    std::vector<std::string> lines;
    int flushes = 0;
    int failAt = -1;
};
LineStub *lineStub = nullptr;

PB_BOOL stubWriteLine(pbObj *, pbString *line)
{
    lineStub->lines.push_back(pbtest::utf8(line));
    return (int)lineStub->lines.size() != lineStub->failAt;
}

PB_BOOL stubFlushLines(pbObj *)
{
    lineStub->flushes++;
    return true;
}

TEST_F(LineStreamTest, LineSinkFormsAndLatch)
{
    LineStub stub;
    lineStub = &stub;
    LineSink ls = pb::adopt(pb___LineSinkCreate(stubWriteLine, stubFlushLines, nullptr));
    Str s = str("abcdef");
    const PB_CHAR wide[] = {'w', 'i'};
    EXPECT_TRUE(pbLineSinkWrite(ls.get(), s.get()));
    EXPECT_TRUE(pbLineSinkWriteWcstr(ls.get(), wide, 2));
    EXPECT_TRUE(pbLineSinkWriteFormatCstr(ls.get(), "n=%i", -1, (PB_INT)5));
    EXPECT_TRUE(pbLineSinkWriteFormat(ls.get(), str("[%s]").get(), s.get()));
    const PB_CHAR wfmt[] = {'%', 'i', '!'};
    EXPECT_TRUE(pbLineSinkWriteFormatWcstr(ls.get(), wfmt, 3, (PB_INT)9));
    EXPECT_TRUE(pbLineSinkWriteLeading(ls.get(), s.get(), 2));
    EXPECT_TRUE(pbLineSinkWriteTrailing(ls.get(), s.get(), 2));
    EXPECT_TRUE(pbLineSinkWriteInner(ls.get(), s.get(), 1, 2));
    EXPECT_TRUE(pbLineSinkWriteOuter(ls.get(), s.get(), 1, 2));
    pb::Ref<pbVector> vec = pb::adopt(pbVectorCreate());
    for (const char *t : {"v0", "v1", "v2", "v3"}) pbVectorAppendStringCstr(vec.ptr(), t, -1);
    EXPECT_TRUE(pbLineSinkWriteLines(ls.get(), vec.get()));
    EXPECT_TRUE(pbLineSinkWriteLinesLeading(ls.get(), vec.get(), 1));
    EXPECT_TRUE(pbLineSinkWriteLinesTrailing(ls.get(), vec.get(), 1));
    EXPECT_TRUE(pbLineSinkWriteLinesInner(ls.get(), vec.get(), 1, 2));
    EXPECT_TRUE(pbLineSinkWriteLinesOuter(ls.get(), vec.get(), 1, 2));
    EXPECT_TRUE(pbLineSinkWriteLines(ls.get(), pb::adopt(pbVectorCreate()).get()));
    const std::vector<std::string> expected = {"abcdef", "wi", "n=5", "[abcdef]", "9!", "ab", "ef", "bc", "adef",
                                               "v0", "v1", "v2", "v3", "v0", "v3", "v1", "v2", "v0", "v3"};
    EXPECT_EQ(stub.lines, expected);
    EXPECT_EQ(pbLineSinkLinesWritten(ls.get()), (PB_INT)expected.size());

    // The second line of a vector fails: the first is written and counted, the rest not.
    ls.reset();
    EXPECT_EQ(stub.flushes, 1);  // a healthy sink flushes on its last release

    LineStub failing;
    failing.failAt = 2;
    lineStub = &failing;
    ls = pb::adopt(pb___LineSinkCreate(stubWriteLine, stubFlushLines, nullptr));
    EXPECT_FALSE(pbLineSinkWriteLines(ls.get(), vec.get()));
    EXPECT_EQ(failing.lines, (std::vector<std::string>{"v0", "v1"}));
    EXPECT_EQ(pbLineSinkLinesWritten(ls.get()), 1);
    EXPECT_TRUE(pbLineSinkError(ls.get()));
    const std::vector<std::function<PB_BOOL()>> later = {
        [&] { return pbLineSinkWrite(ls.get(), s.get()); },
        [&] { return pbLineSinkWriteCstr(ls.get(), "x", -1); },
        [&] { return pbLineSinkWriteLines(ls.get(), vec.get()); },
        [&] { return pbLineSinkWriteLines(ls.get(), pb::adopt(pbVectorCreate()).get()); },
        [&] { return pbLineSinkFlush(ls.get()); },
    };
    for (const auto &call : later) EXPECT_FALSE(call());
    EXPECT_EQ(failing.lines.size(), 2u);
    ls.reset();
    EXPECT_EQ(failing.flushes, 0);
}

TEST_F(LineStreamTest, NlfSinkFailsWithItsCharSink)
{
    static int calls;
    calls = 0;
    auto failSecond = [](pbObj *, const PB_CHAR *, PB_INT) -> PB_BOOL { return ++calls != 2; };
    auto flush = [](pbObj *) -> PB_BOOL { return true; };
    pb::Ref<pbCharSink> cs = pb::adopt(pb___CharSinkCreate(failSecond, flush, nullptr));
    pb::Ref<pbNlfLineSink> nls = pb::adopt(pbNlfLineSinkCreate(cs.get(), CRLF));
    EXPECT_EQ(pbNlfLineSinkNlfFlags(nls.get()), CRLF);
    LineSink ls = pb::adopt(pbNlfLineSinkLineSink(nls.get()));
    EXPECT_FALSE(pbLineSinkWriteCstr(ls.get(), "a", -1));  // the CR fails, so no LF follows
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(pbLineSinkError(ls.get()));
    EXPECT_EQ(pbLineSinkLinesWritten(ls.get()), 0);
}

TEST(LineStreamDeathTest, Preconditions)
{
    struct Case {
        const char *file;
        const char *expression;
        std::function<void()> run;
    } cases[] = {
        {"pb_line_sink", "writeFunc", [] { pb___LineSinkCreate(nullptr, stubFlushLines, nullptr); }},
        {"pb_line_sink", "flushFunc", [] { pb___LineSinkCreate(stubWriteLine, nullptr, nullptr); }},
        {"pb_line_source", "readFunc", [] { pb___LineSourceCreate(nullptr, nullptr); }},
        {"pb_line_sink", "pbs",
         [] { LineSink s = pb::adopt(pb___LineSinkCreate(stubWriteLine, stubFlushLines, nullptr)); pbLineSinkWrite(s.get(), nullptr); }},
        {"pb_line_sink", "item && pbObjSort( item ) == pbStringSort()",
         [] {
             LineSink s = pb::adopt(pb___LineSinkCreate(stubWriteLine, stubFlushLines, nullptr));
             pb::Ref<pbVector> v = pb::adopt(pbVectorCreate());
             pbVectorAppendInt(v.ptr(), 1);
             pbLineSinkWriteLines(s.get(), v.get());
         }},
        {"pb_line_source", "maxLineCount >= -1",
         [] {
             pb::Ref<pbNlfLineSource> n = pb::adopt(pbNlfLineSourceCreateFromString(str("a").get(), LF));
             LineSource s = pb::adopt(pbNlfLineSourceLineSource(n.get()));
             pb::Ref<pbVector> v = pb::adopt(pbLineSourceReadLines(s.get(), -2));
         }},
        {"pb_nlf_line_source", "src", [] { pbNlfLineSourceCreate(nullptr, LF); }},
        {"pb_nlf_line_sink", "dest", [] { pbNlfLineSinkCreate(nullptr, LF); }},
        {"pb_nlf_flags", "pbs", [] { pbNlfFlagsFromString(nullptr); }},
        {"pb_nlf_flags", "length == 0 || units", [] { pb___NlfFlagsSkipCharsNlf(nullptr, 1, LF, nullptr); }},
        {"pb_nlf_flags", "length >= 0", [] { pb___NlfFlagsSkipUtf8BytesNonNlf((const uint8_t *)"", -1, LF); }},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport(std::string("source/pb/io/") + c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_line_stream_test
