/*
 * Checks character sinks and sources in the same two ways as strings of whole characters: over
 * functions that record their calls, and over the adaptors that write to and read from a string.
 * On the sink side a stub keeps the text of each call. On the source side a wrapping source notes
 * the sizes asked and passes the request to a real string source. The recorders are reached
 * through file-wide pointers, which a test must set before it uses the stream. Failures and the
 * end of the text latch, and the last test expects forbidden calls to abort.
 */
#include <functional>
#include <string>
#include <vector>

#include "pb/base/container_test_support.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_boxed_int_private.h"
#include "pb/io/pb_char_sink_private.h"
#include "pb/io/pb_char_source_private.h"
#include "pb/io/pb_string_char_sink.h"
#include "pb/io/pb_string_char_source.h"

namespace pb_char_stream_test {

namespace {

using pbtest::str;
using Str = pb::Ref<pbString>;
using Sink = pb::Ref<pbCharSink>;
using Source = pb::Ref<pbCharSource>;

class CharStreamTest : public pbtest::LiveObjectsTest {
protected:
    // Names the sorts of the objects used below, strings and boxed ints included, for the base
    // class.
    CharStreamTest()
        : LiveObjectsTest({pbCharSinkSort(), pbCharSourceSort(), pbStringCharSinkSort(), pbStringCharSourceSort(),
                           pbStringSort(), pbBoxedIntSort()})
    {
    }
};

struct SinkStub {
    // One entry for each call, held as 32-bit characters, so a character beyond 16 bits counts as
    // one.
    std::vector<std::u32string> writes;
    int flushes = 0;
    bool failWrite = false;
};
// Points to the stub of the running test. The stub is declared before the sink, so that it
// outlives a flush made when the sink is released.
SinkStub *sinkStub = nullptr;

PB_BOOL stubWrite(pbObj *, const PB_CHAR *chars, PB_INT n)
{
    // The cast reads PB_CHAR as char32_t, which needs both to have the same width. The entry is
    // stored before the result is chosen, so failed writes are recorded too.
    sinkStub->writes.emplace_back((const char32_t *)chars, (size_t)n);
    return !sinkStub->failWrite;
}

PB_BOOL stubFlush(pbObj *)
{
    sinkStub->flushes++;
    return true;
}

// Uses the stored length instead of looking for a terminator, so characters of value 0 would be
// kept.
std::u32string u32(pbString *pbs) { return std::u32string((const char32_t *)pbStringBacking(pbs), (size_t)pbStringLength(pbs)); }

// Sends text through the twelve write forms and compares the calls that reach the stub. Eleven of
// them make one call and the outer form makes two, hence thirteen expected entries. Formatted text
// also arrives whole, not in fragments.
TEST_F(CharStreamTest, SinkWriteForms)
{
    SinkStub stub;
    sinkStub = &stub;
    Sink sink = pb::adopt(pb___CharSinkCreate(stubWrite, stubFlush, nullptr));
    Str s = str("abcdefghij");
    // The second character does not fit in 16 bits and has to arrive as a single one. The array
    // has no terminator, so its length is passed along.
    const PB_CHAR wide[] = {'w', 0x1F600};
    EXPECT_TRUE(pbCharSinkWrite(sink.get(), s.get()));
    // The two bytes C3 A9 are UTF-8 for U+00E9, so three bytes become two characters. The length
    // -1 lets the call find the end of the literal.
    EXPECT_TRUE(pbCharSinkWriteCstr(sink.get(), "h\xC3\xA9", -1));
    EXPECT_TRUE(pbCharSinkWriteWcstr(sink.get(), wide, 2));
    // A variadic argument is not converted to the type the format reads, so the cast to PB_INT is
    // needed.
    EXPECT_TRUE(pbCharSinkWriteFormatCstr(sink.get(), "<%i>", -1, (PB_INT)42));
    EXPECT_TRUE(pbCharSinkWriteFormat(sink.get(), str("%s|%s").get(), s.get(), s.get()));
    const PB_CHAR wfmt[] = {'%', 'i'};
    EXPECT_TRUE(pbCharSinkWriteFormatWcstr(sink.get(), wfmt, 2, (PB_INT)-3));
    EXPECT_TRUE(pbCharSinkWriteLeading(sink.get(), s.get(), 2));
    EXPECT_TRUE(pbCharSinkWriteTrailing(sink.get(), s.get(), 3));
    EXPECT_TRUE(pbCharSinkWriteInner(sink.get(), s.get(), 4, 2));
    // Leaves out "cde" and writes the text on both sides of it, "ab" and "fghij", as two calls.
    EXPECT_TRUE(pbCharSinkWriteOuter(sink.get(), s.get(), 2, 3));
    EXPECT_TRUE(pbCharSinkWriteChars(sink.get(), wide, 1));
    EXPECT_TRUE(pbCharSinkWriteChar(sink.get(), 0x2028));
    const std::vector<std::u32string> expected = {U"abcdefghij", U"h\u00e9", U"w\U0001F600", U"<42>", U"abcdefghij|abcdefghij",
                                                  U"-3", U"ab", U"hij", U"ef", U"ab", U"fghij", U"w", U"\u2028"};
    EXPECT_EQ(stub.writes, expected);
    stub.writes.clear();

    // Empty ranges succeed without a call; the outer write of the whole range writes nothing.
    Str empty = pb::adopt(pbStringCreate());
    EXPECT_TRUE(pbCharSinkWrite(sink.get(), empty.get()));
    EXPECT_TRUE(pbCharSinkWriteInner(sink.get(), s.get(), 3, 0));
    EXPECT_TRUE(pbCharSinkWriteOuter(sink.get(), s.get(), 0, 10));
    EXPECT_TRUE(pbCharSinkWriteChars(sink.get(), nullptr, 0));
    EXPECT_TRUE(pbCharSinkWriteCstr(sink.get(), "", 0));
    EXPECT_TRUE(stub.writes.empty());
    // An empty range leaves out nothing, so the whole string goes out, and in one call.
    EXPECT_TRUE(pbCharSinkWriteOuter(sink.get(), s.get(), 0, 0));
    EXPECT_EQ(stub.writes, (std::vector<std::u32string>{U"abcdefghij"}));
}

// Uses one sink that fails and one that works, both with the same closure, to show that only the
// working one is flushed on its last release.
TEST_F(CharStreamTest, SinkLatchesTheFirstFailureAndFlushesOnRelease)
{
    SinkStub stub;
    sinkStub = &stub;
    pb::Ref<pbBoxedInt> closure = pb::adopt(pbBoxedIntCreate(1));
    Sink sink = pb::adopt(pb___CharSinkCreate(stubWrite, stubFlush, pbBoxedIntObj(closure.get())));
    Str s = str("abc");
    stub.failWrite = true;
    EXPECT_FALSE(pbCharSinkWriteOuter(sink.get(), s.get(), 1, 1));  // the first part fails: no second call
    EXPECT_EQ(stub.writes.size(), 1u);
    EXPECT_TRUE(pbCharSinkError(sink.get()));
    stub.failWrite = false;
    // Includes writes of nothing and a flush, which must also return false once the sink has
    // failed. The stub would succeed by now, so the refusal comes from the latch.
    const std::vector<std::function<PB_BOOL()>> later = {
        [&] { return pbCharSinkWrite(sink.get(), s.get()); },
        [&] { return pbCharSinkWriteInner(sink.get(), s.get(), 0, 0); },
        [&] { return pbCharSinkWriteCstr(sink.get(), "x", 1); },
        [&] { return pbCharSinkWriteFormatCstr(sink.get(), "%i", -1, (PB_INT)1); },
        [&] { return pbCharSinkWriteChar(sink.get(), 'x'); },
        [&] { return pbCharSinkWriteChars(sink.get(), nullptr, 0); },
        [&] { return pbCharSinkWriteOuter(sink.get(), s.get(), 0, 0); },
        [&] { return pbCharSinkFlush(sink.get()); },
    };
    for (const auto &call : later) EXPECT_FALSE(call());
    EXPECT_EQ(stub.writes.size(), 1u);
    EXPECT_EQ(stub.flushes, 0);
    sink.reset();
    // The release of a failed sink does not flush.
    EXPECT_EQ(stub.flushes, 0);

    sink = pb::adopt(pb___CharSinkCreate(stubWrite, stubFlush, pbBoxedIntObj(closure.get())));
    EXPECT_TRUE(pbCharSinkWriteChar(sink.get(), 'x'));
    sink.reset();
    EXPECT_EQ(stub.flushes, 1);
    // Both sinks have given back their reference to the closure, the failed one included; only the
    // local reference is left.
    EXPECT_EQ(closure->obj.retainCount, 1);
}

/* Counts the calls of a string source's read function through a wrapping source. */
struct CountingSource {
    // The source that really delivers; the calls it gets come from countingRead.
    Source inner;
    std::vector<PB_INT> asks;
};
// Set anew for each case, before the wrapping source is read.
CountingSource *counting = nullptr;

PB_BOOL countingRead(pbObj *, PB_CHAR *chars, PB_INT max, PB_INT *read)
{
    // Noted before the request is passed on, so asks that deliver nothing are seen as well.
    counting->asks.push_back(max);
    *read = pbCharSourceReadChars(counting->inner.get(), chars, max);
    // Hands on a failure of the inner source. A short count is passed through unchanged and the
    // result stays true, so the wrapping source has to recognise the end by itself.
    return !pbCharSourceError(counting->inner.get());
}

// Checks the sizes asked for 3000 characters. Without a limit the third ask of 1024 gets 952, and
// this short piece marks the end. With a limit of 3000 the last ask is for exactly 952 and is
// filled, so the end stays unknown.
TEST_F(CharStreamTest, SourceReadsInPiecesOf1024)
{
    std::u32string text(3000, U'a');
    // Every seventh character, starting with the first, is moved beyond 16 bits: index 0 gives
    // U+1F061, index 1 a plain 'b'. The pattern does not repeat in step with 1024, so neighbouring
    // pieces differ and a swap would show.
    for (size_t i = 0; i < text.size(); i++) text[i] = U'a' + (char32_t)(i % 26) + (i % 7 == 0 ? 0x1F000 : 0);
    Str s = pb::adopt(pbStringCreateFromCharsCopy((const PB_CHAR *)text.data(), (PB_INT)text.size()));
    struct Case {
        PB_INT max;
        std::vector<PB_INT> asks;
        PB_INT result;
        bool end;
    } cases[] = {
        {-1, {1024, 1024, 1024}, 3000, true},
        {3000, {1024, 1024, 952}, 3000, false},
        {100, {100}, 100, false},
    };
    for (const Case &c : cases) {
        // Each case needs a new string source, since the old one has moved its offset.
        pb::Ref<pbStringCharSource> scs = pb::adopt(pbStringCharSourceCreate(s.get()));
        CountingSource cs{pb::adopt(pbStringCharSourceCharSource(scs.get())), {}};
        // cs is declared before src and so outlives it.
        counting = &cs;
        Source src = pb::adopt(pb___CharSourceCreate(countingRead, nullptr));
        Str got = pb::adopt(pbStringCreate());
        EXPECT_EQ(pbCharSourceRead(src.get(), got.ptr(), c.max), c.result);
        EXPECT_EQ(cs.asks, c.asks);
        EXPECT_EQ(pbCharSourceEnd(src.get()), c.end);
        EXPECT_EQ(u32(got.get()), text.substr(0, (size_t)c.result));
        // Cleared so that only the calls made after the main read are compared.
        cs.asks.clear();
        if (c.end) {
            // The end is latched, so this read returns 0 without an ask.
            EXPECT_EQ(pbCharSourceRead(src.get(), got.ptr(), -1), 0);
            EXPECT_TRUE(cs.asks.empty());
            // The array read still calls, also for a count of 0.
            PB_CHAR one[1];
            EXPECT_EQ(pbCharSourceReadChars(src.get(), one, 1), 0);
            EXPECT_EQ(pbCharSourceReadChars(src.get(), nullptr, 0), 0);
            // Both array reads reached the function although the end is latched. The ask of 0 is
            // there too, whereas the array read of a byte source makes no call for 0 bytes.
            EXPECT_EQ(cs.asks, (std::vector<PB_INT>{1, 0}));
        } else if (c.max == 3000) {
            // Exactly what remained: the end shows at the next read, which delivers nothing.
            EXPECT_EQ(pbCharSourceRead(src.get(), got.ptr(), 5), 0);
            EXPECT_TRUE(pbCharSourceEnd(src.get()));
        }
    }
}

// Delivers up to three characters and reports failure in the same call, so a caller has to deal
// with data and error together.
PB_BOOL failingRead(pbObj *, PB_CHAR *chars, PB_INT max, PB_INT *read)
{
    for (PB_INT i = 0; i < max && i < 3; i++) chars[i] = 'f';
    *read = max < 3 ? max : 3;
    return false;
}

TEST_F(CharStreamTest, SourceFailureAndSharedAdaptors)
{
    Source src = pb::adopt(pb___CharSourceCreate(failingRead, nullptr));
    Str got = pb::adopt(pbStringCreate());
    // The read asks for a whole piece, gets three characters with the failure, keeps them and
    // stops. The end and the error are both set.
    EXPECT_EQ(pbCharSourceRead(src.get(), got.ptr(), -1), 3);
    EXPECT_EQ(pbtest::utf8(got.get()), "fff");
    EXPECT_TRUE(pbCharSourceEnd(src.get()));
    EXPECT_TRUE(pbCharSourceError(src.get()));

    // Two sinks share one destination; two sources share one offset.
    pb::Ref<pbStringCharSink> scs = pb::adopt(pbStringCharSinkCreate());
    Sink a = pb::adopt(pbStringCharSinkCharSink(scs.get()));
    Sink b = pb::adopt(pbStringCharSinkCharSink(scs.get()));
    EXPECT_TRUE(pbCharSinkWriteCstr(a.get(), "one", -1));
    // Taken after the first write; it must stay "one" while both sinks go on writing.
    Str early = pb::adopt(pbStringCharSinkString(scs.get()));
    EXPECT_TRUE(pbCharSinkWriteCstr(b.get(), "two", -1));
    EXPECT_TRUE(pbCharSinkWriteCstr(a.get(), "three", -1));
    EXPECT_TRUE(pbCharSinkFlush(b.get()));
    EXPECT_EQ(pbtest::utf8(early.get()), "one");
    // The pieces stand in the order of the calls, whichever sink they came through.
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbStringCharSinkString(scs.get())).get()), "onetwothree");

    Str text = str("abcdef");
    pb::Ref<pbStringCharSource> strSource = pb::adopt(pbStringCharSourceCreate(text.get()));
    // Compares pointers: the adaptor gives back the very string it was made from.
    EXPECT_EQ(pb::adopt(pbStringCharSourceString(strSource.get())).get(), text.get());
    Source s1 = pb::adopt(pbStringCharSourceCharSource(strSource.get()));
    Source s2 = pb::adopt(pbStringCharSourceCharSource(strSource.get()));
    PB_CHAR buf[4];
    // Takes "abcd" through s1, so s2 starts at "ef".
    EXPECT_EQ(pbCharSourceReadChars(s1.get(), buf, 4), 4);
    Str rest = pb::adopt(pbStringCreate());
    EXPECT_EQ(pbCharSourceRead(s2.get(), rest.ptr(), -1), 2);
    EXPECT_EQ(pbtest::utf8(rest.get()), "ef");
}

// Reports one character more than asked and writes none, so the count check has to stop the read.
PB_BOOL tooMany(pbObj *, PB_CHAR *, PB_INT max, PB_INT *read)
{
    *read = max + 1;
    return true;
}

// Expects an abort for each broken rule. tooMany also serves the cases with a bad argument, where
// the argument check has to fire before the function is called.
TEST(CharStreamDeathTest, Preconditions)
{
    struct Case {
        const char *file;
        // The condition expected in the abort report. "offset >= 0" appears twice: once for an
        // offset of -1 passed in directly, and once for the trailing form, where the last 3
        // characters of "ab" would start at 2 - 3 = -1.
        const char *expression;
        // The lambda creates its own sink or source, so a case does not depend on the ones before
        // it.
        std::function<void()> run;
    } cases[] = {
        {"pb_char_sink", "writeFunc", [] { pb___CharSinkCreate(nullptr, stubFlush, nullptr); }},
        {"pb_char_sink", "flushFunc", [] { pb___CharSinkCreate(stubWrite, nullptr, nullptr); }},
        {"pb_char_source", "readFunc", [] { pb___CharSourceCreate(nullptr, nullptr); }},
        {"pb_char_sink", "offset >= 0",
         [] { Sink s = pb::adopt(pb___CharSinkCreate(stubWrite, stubFlush, nullptr)); pbCharSinkWriteInner(s.get(), str("a").get(), -1, 0); }},
        {"pb_char_sink", "count >= 0",
         [] { Sink s = pb::adopt(pb___CharSinkCreate(stubWrite, stubFlush, nullptr)); pbCharSinkWriteLeading(s.get(), str("a").get(), -1); }},
        {"pb_char_sink", "count == 0 || pbs",
         [] { Sink s = pb::adopt(pb___CharSinkCreate(stubWrite, stubFlush, nullptr)); pbCharSinkWriteInner(s.get(), nullptr, 0, 1); }},
        {"pb_char_sink", "offset + count == 0 || offset + count <= pbStringLength( pbs )",
         [] { Sink s = pb::adopt(pb___CharSinkCreate(stubWrite, stubFlush, nullptr)); pbCharSinkWriteOuter(s.get(), str("ab").get(), 1, 2); }},
        {"pb_char_sink", "offset >= 0",
         [] { Sink s = pb::adopt(pb___CharSinkCreate(stubWrite, stubFlush, nullptr)); pbCharSinkWriteTrailing(s.get(), str("ab").get(), 3); }},
        {"pb_char_sink", "count == 0 || chars",
         [] { Sink s = pb::adopt(pb___CharSinkCreate(stubWrite, stubFlush, nullptr)); pbCharSinkWriteChars(s.get(), nullptr, 2); }},
        {"pb_char_source", "maxCharCount >= 0",
         [] { Source s = pb::adopt(pb___CharSourceCreate(tooMany, nullptr)); PB_CHAR b[2]; pbCharSourceReadChars(s.get(), b, -1); }},
        {"pb_char_source", "maxCharCount >= -1",
         [] { Source s = pb::adopt(pb___CharSourceCreate(tooMany, nullptr)); Str t = str(""); pbCharSourceRead(s.get(), t.ptr(), -2); }},
        {"pb_char_source", "charsRead <= charsToRead",
         [] { Source s = pb::adopt(pb___CharSourceCreate(tooMany, nullptr)); Str t = str(""); pbCharSourceRead(s.get(), t.ptr(), 3); }},
        {"pb_char_source", "charsRead <= maxCharCount",
         [] { Source s = pb::adopt(pb___CharSourceCreate(tooMany, nullptr)); PB_CHAR b[8]; pbCharSourceReadChars(s.get(), b, 3); }},
        {"pb_char_source", "chars || maxCharCount == 0",
         [] { Source s = pb::adopt(pb___CharSourceCreate(tooMany, nullptr)); pbCharSourceReadChars(s.get(), nullptr, 3); }},
        {"pb_string_char_source", "src", [] { pbStringCharSourceCreate(nullptr); }},
    };
    // Each call runs in a child process of the test, so the loop goes on after an abort, and the
    // streamed expression names the row that failed.
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport(std::string("source/pb/io/") + c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_char_stream_test
