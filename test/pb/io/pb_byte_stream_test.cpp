/*
 * Checks byte sinks and byte sources, first over stub functions and then over the adaptors that
 * write to and read from a buffer. The stubs record the calls they get, so the tests can compare
 * how a request was cut into calls as well as the bytes that came through. They find their state
 * through two file-wide pointers, which a test sets to its own local stub before it uses the
 * stream. A recurring theme is the latches: a failure or an end of data, once seen, decides what
 * later calls return. The last test runs forbidden calls and expects the process to abort.
 */
#include <functional>
#include <string>
#include <vector>

#include "pb/base/container_test_support.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_boxed_int_private.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/io/pb_buffer_byte_source.h"
#include "pb/io/pb_byte_sink_internal.h"
#include "pb/io/pb_byte_source_internal.h"

namespace pb_byte_stream_test {

namespace {

using Buf = pb::Ref<pbBuffer>;
using Sink = pb::Ref<pbByteSink>;
using Source = pb::Ref<pbByteSource>;

class ByteStreamTest : public pbtest::LiveObjectsTest {
protected:
    // Hands the base class the sorts of the objects that the tests below create: sinks, sources,
    // both buffer adaptors, buffers and boxed ints.
    ByteStreamTest()
        : LiveObjectsTest({pbByteSinkSort(), pbByteSourceSort(), pbBufferByteSinkSort(), pbBufferByteSourceSort(),
                           pbBufferSort(), pbBoxedIntSort()})
    {
    }
};

// The returned Buf owns its reference, so a temporary such as bytes("cd") lives until the end of
// the full expression that passes on its get().
Buf bytes(const std::string &text) { return pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size())); }

// Builds the string from pointer and length, so bytes of value 0 stay in the result.
std::string content(pbBuffer *buf)
{
    return std::string((const char *)pbBufferBacking(buf), (size_t)pbBufferLength(buf));
}

/* A sink stub that records every call and fails when told to. */
struct SinkStub {
    // One entry for each call, so a test sees where a write was split.
    std::vector<std::string> writes;
    int flushes = 0;
    bool failWrite = false;
    bool failFlush = false;
};
// The stub functions ignore their closure argument and reach their state through this pointer. A
// stub is declared before its sink: locals go in reverse order, so it is still alive when the
// release of the sink flushes into it.
SinkStub *sinkStub = nullptr;

PB_BOOL stubWrite(pbObj *, const uint8_t *b, PB_INT n)
{
    // Recorded before the result is chosen, so a write that is told to fail still appears in
    // writes.
    sinkStub->writes.emplace_back((const char *)b, (size_t)n);
    return !sinkStub->failWrite;
}

PB_BOOL stubFlush(pbObj *)
{
    // A failing flush is counted too.
    sinkStub->flushes++;
    return !sinkStub->failFlush;
}

/* A source stub over a text that records every ask and fails after a given number of calls. */
struct SourceStub {
    std::string data;
    size_t offset = 0;
    std::vector<PB_INT> asks;
    // Counts from 1. The default -1 never matches, because the call in progress is already in asks
    // when the two are compared.
    int failAtCall = -1;
};
// Set by a test before it reads, and set again when the test moves on to another stub.
SourceStub *sourceStub = nullptr;

PB_BOOL stubRead(pbObj *, uint8_t *b, PB_INT max, PB_INT *read)
{
    // The source must clear the count before it calls the read function, so a function that leaves
    // it alone reports 0 bytes.
    EXPECT_EQ(*read, 0);
    sourceStub->asks.push_back(max);
    // Gives what is left when that is less than max, and 0 once the data is used up. Running out
    // is no failure: the function still returns true.
    size_t n = std::min((size_t)max, sourceStub->data.size() - sourceStub->offset);
    memcpy(b, sourceStub->data.data() + sourceStub->offset, n);
    sourceStub->offset += n;
    *read = (PB_INT)n;
    // Compared after the bytes were delivered, so a failing call still hands over data. With
    // failAtCall = 2 the first call succeeds and the second copies its piece and then returns
    // false.
    return (int)sourceStub->asks.size() != sourceStub->failAtCall;
}

// Goes through the write forms on a working sink, then makes one write fail and checks that the
// sink stays failed even after the stub would succeed again.
TEST_F(ByteStreamTest, SinkWritesRangesAndLatchesTheFirstFailure)
{
    SinkStub stub;
    sinkStub = &stub;
    Sink sink = pb::adopt(pb___ByteSinkCreate(stubWrite, stubFlush, nullptr));
    Buf ten = bytes("0123456789");

    // Outer writes what lies around the range: offset 2 and count 3 leave out "234", so "01" and
    // "56789" go out as two calls.
    EXPECT_TRUE(pbByteSinkWriteOuter(sink.get(), ten.get(), 2, 3));
    EXPECT_EQ(stub.writes, (std::vector<std::string>{"01", "56789"}));
    stub.writes.clear();
    EXPECT_TRUE(pbByteSinkWriteOuter(sink.get(), ten.get(), 0, 10));  // nothing left to write
    EXPECT_TRUE(pbByteSinkWriteOuter(sink.get(), ten.get(), 0, 0));   // the whole buffer in one call
    // The inner form writes the range itself: offset 3 and count 2 give "34".
    EXPECT_TRUE(pbByteSinkWriteInner(sink.get(), ten.get(), 3, 2));
    EXPECT_TRUE(pbByteSinkWriteLeading(sink.get(), ten.get(), 1));
    EXPECT_TRUE(pbByteSinkWriteTrailing(sink.get(), ten.get(), 2));
    EXPECT_TRUE(pbByteSinkWriteBytes(sink.get(), "xy", 2));
    EXPECT_EQ(stub.writes, (std::vector<std::string>{"0123456789", "34", "0", "89", "xy"}));
    stub.writes.clear();

    // A 12-bit buffer writes one byte; an empty buffer and empty ranges succeed without a call.
    Buf twelve = pb::adopt(pbBufferCreateFromBits(0xABC, 12));
    EXPECT_TRUE(pbByteSinkWrite(sink.get(), twelve.get()));
    EXPECT_EQ(stub.writes.size(), 1u);
    EXPECT_EQ(stub.writes[0].size(), 1u);
    Buf empty = pb::adopt(pbBufferCreate());
    EXPECT_TRUE(pbByteSinkWrite(sink.get(), empty.get()));
    EXPECT_TRUE(pbByteSinkWriteOuter(sink.get(), empty.get(), 0, 0));
    // A null buffer is allowed here only because the count is 0; the death test below has the same
    // call with a count of 1.
    EXPECT_TRUE(pbByteSinkWriteInner(sink.get(), nullptr, 0, 0));
    EXPECT_TRUE(pbByteSinkWriteInner(sink.get(), ten.get(), 4, 0));
    EXPECT_TRUE(pbByteSinkWriteBytes(sink.get(), nullptr, 0));
    EXPECT_EQ(stub.writes.size(), 1u);
    EXPECT_FALSE(pbByteSinkError(sink.get()));

    // The first failure latches; nothing is called afterwards.
    stub.failWrite = true;
    // The failing call itself returns false and sets the error latch.
    EXPECT_FALSE(pbByteSinkWriteBytes(sink.get(), "z", 1));
    EXPECT_TRUE(pbByteSinkError(sink.get()));
    stub.failWrite = false;
    stub.writes.clear();
    // Holds calls with nothing to write as well. Those succeeded above without reaching the stub,
    // but on a failed sink they must return false too, so the latch has to be tested before the
    // shortcut for empty ranges.
    const std::vector<std::function<PB_BOOL()>> later = {
        [&] { return pbByteSinkWrite(sink.get(), ten.get()); },
        [&] { return pbByteSinkWrite(sink.get(), empty.get()); },
        [&] { return pbByteSinkWriteInner(sink.get(), ten.get(), 1, 0); },
        [&] { return pbByteSinkWriteOuter(sink.get(), ten.get(), 0, 0); },
        [&] { return pbByteSinkWriteLeading(sink.get(), ten.get(), 3); },
        [&] { return pbByteSinkWriteTrailing(sink.get(), ten.get(), 3); },
        [&] { return pbByteSinkWriteBytes(sink.get(), "a", 1); },
        [&] { return pbByteSinkWriteBytes(sink.get(), nullptr, 0); },
        [&] { return pbByteSinkFlush(sink.get()); },
    };
    for (const auto &call : later) EXPECT_FALSE(call());
    EXPECT_TRUE(stub.writes.empty());
    EXPECT_EQ(stub.flushes, 0);
    sink.reset();
    EXPECT_EQ(stub.flushes, 0);  // a failed sink is not flushed on its release either
}

// Ties the flush to the last reference of a sink, and checks that a failed flush latches just as a
// failed write does.
TEST_F(ByteStreamTest, SinkFlushesOnLastReleaseBeforeItsClosureGoes)
{
    SinkStub stub;
    sinkStub = &stub;
    pb::Ref<pbBoxedInt> closure = pb::adopt(pbBoxedIntCreate(7));
    Sink sink = pb::adopt(pb___ByteSinkCreate(stubWrite, stubFlush, pbBoxedIntObj(closure.get())));
    // One reference is held by the local closure and one by the sink.
    EXPECT_EQ(closure->obj.retainCount, 2);
    Sink other = sink;
    // Dropping one of two references must not flush; the sink is still in use.
    other.reset();
    EXPECT_EQ(stub.flushes, 0);
    sink.reset();
    EXPECT_EQ(stub.flushes, 1);
    // The sink gave its reference back, so only the local one is left.
    EXPECT_EQ(closure->obj.retainCount, 1);

    stub.failFlush = true;
    sink = pb::adopt(pb___ByteSinkCreate(stubWrite, stubFlush, nullptr));
    EXPECT_FALSE(pbByteSinkFlush(sink.get()));
    EXPECT_TRUE(pbByteSinkError(sink.get()));
    EXPECT_FALSE(pbByteSinkWriteBytes(sink.get(), "a", 1));
    // The count goes on from the 1 above. The failing flush made it 2, and the refused write added
    // nothing.
    EXPECT_EQ(stub.flushes, 2);
}

/* count asks of 1024, then the given ones. */
std::vector<PB_INT> pieces(size_t count, std::vector<PB_INT> then = {})
{
    std::vector<PB_INT> asks(count, 1024);
    // For example, pieces(1024, {5}) is 1024 asks of 1024 followed by one ask of 5.
    asks.insert(asks.end(), then.begin(), then.end());
    return asks;
}

// Compares the exact sizes asked of the read function. A piece that comes back shorter than asked
// marks the end: with 3000 bytes and no limit the third ask of 1024 gets 952, and no fourth call
// follows. With 2048 bytes the first two pieces are full, so a third ask, which gets 0, is needed
// to find the end.
TEST_F(ByteStreamTest, SourceReadsInPiecesOf1024)
{
    // Past 1 MiB the pieces reach the buffer in several appends: none may be lost or reordered.
    constexpr size_t kMiB = 1048576;
    struct Case {
        size_t size;
        // The limit of the read; -1 reads on until the end. A limit of 1500 is asked as 1024 and
        // then 476.
        PB_INT max;
        std::vector<PB_INT> asks;
        PB_INT result;
        // True just where a piece came back short. Reading 2048 of 2048 bytes with a limit of 2048
        // fills both pieces, so the source cannot know yet that nothing follows.
        bool end;
    } cases[] = {
        {3000, -1, {1024, 1024, 1024}, 3000, true},
        {2048, -1, {1024, 1024, 1024}, 2048, true},
        {2048, 2048, {1024, 1024}, 2048, false},
        {2048, 1500, {1024, 476}, 1500, false},
        {10, 20, {20}, 10, true},
        {0, 5, {5}, 0, true},
        {2 * kMiB + kMiB / 2 + 300, -1, pieces(2561), 2 * kMiB + kMiB / 2 + 300, true},
        {kMiB + 10, kMiB + 5, pieces(1024, {5}), kMiB + 5, false},
    };
    for (const Case &c : cases) {
        SourceStub stub;
        stub.data = std::string(c.size, 'q');
        // The letters repeat after 26, which does not divide 1024, so neighbouring pieces differ:
        // the first starts with 'a', the second with 'k'. A swapped or lost piece would show in
        // the comparison of the content.
        for (size_t i = 0; i < c.size; i++) stub.data[i] = (char)('a' + i % 26);
        sourceStub = &stub;
        Source src = pb::adopt(pb___ByteSourceCreate(stubRead, nullptr, nullptr));
        Buf buf = pb::adopt(pbBufferCreate());
        EXPECT_EQ(pbByteSourceRead(src.get(), buf.ptr(), c.max), c.result) << c.size << " " << c.max;
        EXPECT_EQ(stub.asks, c.asks) << c.size << " " << c.max;
        EXPECT_EQ(pbByteSourceEnd(src.get()), c.end) << c.size << " " << c.max;
        EXPECT_FALSE(pbByteSourceError(src.get()));
        EXPECT_EQ(content(buf.get()), stub.data.substr(0, (size_t)c.result));
        // Once the end is latched, reads and skips return 0 without calling the read function.
        if (c.end) {
            stub.asks.clear();
            EXPECT_EQ(pbByteSourceRead(src.get(), buf.ptr(), -1), 0);
            EXPECT_EQ(pbByteSourceSkip(src.get(), -1), 0);
            EXPECT_TRUE(stub.asks.empty());
        }
        // A limit of 0 reads nothing, whether or not the end was reached.
        EXPECT_EQ(pbByteSourceRead(src.get(), buf.ptr(), 0), 0);
    }
}

// Follows a failing read call through a read and through a skip. In both, the bytes of the failing
// call count in the result, and the end is set together with the error.
TEST_F(ByteStreamTest, SourceFailureAndSkipWithoutSkipFunction)
{
    SourceStub stub;
    stub.data = std::string(5000, 'x');
    // The second call fails after delivering its piece, so 2 * 1024 = 2048 of the 5000 bytes
    // arrive.
    stub.failAtCall = 2;
    sourceStub = &stub;
    Source src = pb::adopt(pb___ByteSourceCreate(stubRead, nullptr, nullptr));
    Buf buf = pb::adopt(pbBufferCreate());
    // The failing call delivered its bytes: they are appended, and both latches are set.
    EXPECT_EQ(pbByteSourceRead(src.get(), buf.ptr(), -1), 2048);
    EXPECT_EQ(pbBufferLength(buf.get()), 2048);
    EXPECT_TRUE(pbByteSourceEnd(src.get()));
    EXPECT_TRUE(pbByteSourceError(src.get()));

    // Skips without a skip function read and drop pieces of 1024.
    SourceStub skipStub;
    skipStub.data = std::string(5000, 'y');
    sourceStub = &skipStub;
    src = pb::adopt(pb___ByteSourceCreate(stubRead, nullptr, nullptr));
    // 3000 bytes are dropped as 1024 + 1024 + 952, which leaves 2000 unread and the end not yet
    // seen.
    EXPECT_EQ(pbByteSourceSkip(src.get(), 3000), 3000);
    EXPECT_EQ(skipStub.asks, (std::vector<PB_INT>{1024, 1024, 952}));
    EXPECT_FALSE(pbByteSourceEnd(src.get()));
    // The remaining 2000 come as 1024 and a short 976, and the short piece sets the end.
    EXPECT_EQ(pbByteSourceSkip(src.get(), -1), 2000);
    EXPECT_TRUE(pbByteSourceEnd(src.get()));
    EXPECT_FALSE(pbByteSourceError(src.get()));

    SourceStub failStub;
    failStub.data = std::string(5000, 'z');
    failStub.failAtCall = 1;
    sourceStub = &failStub;
    src = pb::adopt(pb___ByteSourceCreate(stubRead, nullptr, nullptr));
    // The first call fails but had delivered its 1024 bytes, so the skip stops there and returns
    // 1024 of the 3000 wanted.
    EXPECT_EQ(pbByteSourceSkip(src.get(), 3000), 1024);
    EXPECT_TRUE(pbByteSourceEnd(src.get()));
    EXPECT_TRUE(pbByteSourceError(src.get()));
}

TEST_F(ByteStreamTest, ReadBytesCallsOnceWhateverTheLatchesSay)
{
    SourceStub stub;
    stub.data = "abc";
    sourceStub = &stub;
    Source src = pb::adopt(pb___ByteSourceCreate(stubRead, nullptr, nullptr));
    uint8_t out[8];
    EXPECT_EQ(pbByteSourceReadBytes(src.get(), out, 2), 2);
    EXPECT_FALSE(pbByteSourceEnd(src.get()));
    // Only "c" is left, so 1 byte comes back for an ask of 8 and the end is latched.
    EXPECT_EQ(pbByteSourceReadBytes(src.get(), out, 8), 1);
    EXPECT_TRUE(pbByteSourceEnd(src.get()));
    // Unlike pbByteSourceRead, the array read asks the function again although the end is latched.
    EXPECT_EQ(pbByteSourceReadBytes(src.get(), out, 8), 0);
    EXPECT_EQ(pbByteSourceReadBytes(src.get(), nullptr, 0), 0);
    // The max goes through uncut. There are three entries for four reads, because the read of 0
    // bytes made no call.
    EXPECT_EQ(stub.asks, (std::vector<PB_INT>{2, 8, 8}));
}

// Covers the adaptors between streams and buffers: several sinks or sources made from one adaptor
// work on the same state.
TEST_F(ByteStreamTest, BufferAdaptors)
{
    pb::Ref<pbBufferByteSink> bbs = pb::adopt(pbBufferByteSinkCreate());
    Buf nothing = pb::adopt(pbBufferByteSinkBuffer(bbs.get()));
    Buf empty = pb::adopt(pbBufferCreate());
    // Compares pointers: an adaptor with nothing written and pbBufferCreate give the same empty
    // buffer object.
    EXPECT_EQ(nothing.get(), empty.get());

    // Two sinks append to the one buffer; a buffer taken out does not change afterwards.
    Sink a = pb::adopt(pbBufferByteSinkByteSink(bbs.get()));
    Sink b = pb::adopt(pbBufferByteSinkByteSink(bbs.get()));
    EXPECT_TRUE(pbByteSinkWriteBytes(a.get(), "ab", 2));
    // Taken between the two writes; it must still read "ab" after the other sink has appended
    // "cd".
    Buf early = pb::adopt(pbBufferByteSinkBuffer(bbs.get()));
    EXPECT_TRUE(pbByteSinkWrite(b.get(), bytes("cd").get()));
    EXPECT_TRUE(pbByteSinkFlush(a.get()));
    EXPECT_EQ(content(early.get()), "ab");
    EXPECT_EQ(content(pb::adopt(pbBufferByteSinkBuffer(bbs.get())).get()), "abcd");

    // The buffer source delivers whole bytes only and shares its offset between its sources.
    Buf bits = pb::adopt(pbBufferCreateFromBytesCopy("xyz", 3));
    // Three loose bits now follow the three whole bytes; the read below ends at "yz" without them.
    pbBufferBitAppendBits(bits.ptr(), 5, 3);
    pb::Ref<pbBufferByteSource> bsrc = pb::adopt(pbBufferByteSourceCreate(bits.get()));
    EXPECT_EQ(pb::adopt(pbBufferByteSourceBuffer(bsrc.get())).get(), bits.get());
    Source s1 = pb::adopt(pbBufferByteSourceByteSource(bsrc.get()));
    Source s2 = pb::adopt(pbBufferByteSourceByteSource(bsrc.get()));
    // s1 skips "x", so s2 begins at "y".
    EXPECT_EQ(pbByteSourceSkip(s1.get(), 1), 1);
    Buf got = pb::adopt(pbBufferCreate());
    EXPECT_EQ(pbByteSourceRead(s2.get(), got.ptr(), -1), 2);
    EXPECT_EQ(content(got.get()), "yz");
    EXPECT_TRUE(pbByteSourceEnd(s2.get()));
    // s2 used up the shared data, so s1 has nothing to skip and finds the end itself.
    EXPECT_EQ(pbByteSourceSkip(s1.get(), -1), 0);
    EXPECT_TRUE(pbByteSourceEnd(s1.get()));
}

TEST_F(ByteStreamTest, BufferSinkWriteFailsPastTheLargestLength)
{
    pb::Ref<pbBufferByteSink> bbs = pb::adopt(pbBufferByteSinkCreate());
    Sink sink = pb::adopt(pbBufferByteSinkByteSink(bbs.get()));
    // Only one byte stands behind the pointer, while the write claims PB_INT_MAX / 8 + 1. That
    // many bytes have more than PB_INT_MAX bits, and the refusal must come before a copy is tried,
    // which would read far past this byte.
    static const uint8_t one = 1;
    // A count beyond the buffer's space is refused before anything is appended.
    EXPECT_FALSE(pbByteSinkWriteBytes(sink.get(), &one, PB_INT_MAX / 8 + 1));
    EXPECT_TRUE(pbByteSinkError(sink.get()));
    EXPECT_EQ(pbBufferLength(pb::adopt(pbBufferByteSinkBuffer(bbs.get())).get()), 0);
}

// Breaks the rule that a read function reports at most max bytes. It leaves the array untouched,
// as the count alone has to trigger the abort.
PB_BOOL tooMany(pbObj *, uint8_t *, PB_INT max, PB_INT *read)
{
    *read = max + 1;
    return true;
}

// Reports a count below 0, the other bound that is checked after the read function returns.
PB_BOOL negative(pbObj *, uint8_t *, PB_INT, PB_INT *read)
{
    *read = -1;
    return true;
}

// Needs no stub, since the cases that name the stub functions are meant to abort on their
// arguments before a stub is reached. The cases with tooMany and negative do call the read
// function, because there its result is at fault.
TEST(ByteStreamDeathTest, Preconditions)
{
    struct Case {
        const char *file;
        // The text of the condition expected in the abort report. Sums have a check of their own:
        // offset 1 with count PB_INT_MAX overflows before it can be compared with the length, and
        // so does 2 - PB_INT_MIN in the trailing form.
        const char *expression;
        std::function<void()> run;
    } cases[] = {
        {"pb_byte_sink", "writeFunc", [] { pb___ByteSinkCreate(nullptr, stubFlush, nullptr); }},
        {"pb_byte_sink", "flushFunc", [] { pb___ByteSinkCreate(stubWrite, nullptr, nullptr); }},
        {"pb_byte_source", "readFunc", [] { pb___ByteSourceCreate(nullptr, nullptr, nullptr); }},
        {"pb_byte_sink", "byteOffset >= 0",
         [] { Sink s = pb::adopt(pb___ByteSinkCreate(stubWrite, stubFlush, nullptr)); pbByteSinkWriteInner(s.get(), bytes("a").get(), -1, 0); }},
        {"pb_byte_sink", "byteCount >= 0",
         [] { Sink s = pb::adopt(pb___ByteSinkCreate(stubWrite, stubFlush, nullptr)); pbByteSinkWriteOuter(s.get(), bytes("a").get(), 0, -1); }},
        {"pb_byte_sink", "byteCount == 0 || buf",
         [] { Sink s = pb::adopt(pb___ByteSinkCreate(stubWrite, stubFlush, nullptr)); pbByteSinkWriteInner(s.get(), nullptr, 0, 1); }},
        {"pb_byte_sink", "byteOffset + byteCount == 0 || byteOffset + byteCount <= pbBufferLength( buf )",
         [] { Sink s = pb::adopt(pb___ByteSinkCreate(stubWrite, stubFlush, nullptr)); pbByteSinkWriteInner(s.get(), bytes("ab").get(), 1, 2); }},
        {"pb_byte_sink", "PB_INT_ADD_OK( byteOffset, byteCount )",
         [] { Sink s = pb::adopt(pb___ByteSinkCreate(stubWrite, stubFlush, nullptr)); pbByteSinkWriteInner(s.get(), bytes("ab").get(), 1, PB_INT_MAX); }},
        {"pb_byte_sink", "PB_INT_SUB_OK( pbBufferLength( buf ), byteCount )",
         [] { Sink s = pb::adopt(pb___ByteSinkCreate(stubWrite, stubFlush, nullptr)); pbByteSinkWriteTrailing(s.get(), bytes("ab").get(), PB_INT_MIN); }},
        {"pb_byte_sink", "byteCount == 0 || bytes",
         [] { Sink s = pb::adopt(pb___ByteSinkCreate(stubWrite, stubFlush, nullptr)); pbByteSinkWriteBytes(s.get(), nullptr, 1); }},
        {"pb_byte_source", "maxByteCount >= 0",
         [] { Source s = pb::adopt(pb___ByteSourceCreate(stubRead, nullptr, nullptr)); uint8_t b[4]; pbByteSourceReadBytes(s.get(), b, -1); }},
        {"pb_byte_source", "maxByteCount >= -1",
         [] { Source s = pb::adopt(pb___ByteSourceCreate(stubRead, nullptr, nullptr)); pbByteSourceSkip(s.get(), -2); }},
        {"pb_byte_source", "*buffer",
         [] { Source s = pb::adopt(pb___ByteSourceCreate(stubRead, nullptr, nullptr)); pbBuffer *none = nullptr; pbByteSourceRead(s.get(), &none, 1); }},
        {"pb_byte_source", "bytesRead <= bytesToRead",
         [] { Source s = pb::adopt(pb___ByteSourceCreate(tooMany, nullptr, nullptr)); Buf b = pb::adopt(pbBufferCreate()); pbByteSourceRead(s.get(), b.ptr(), 5); }},
        {"pb_byte_source", "bytesRead >= 0",
         [] { Source s = pb::adopt(pb___ByteSourceCreate(negative, nullptr, nullptr)); pbByteSourceSkip(s.get(), 5); }},
        {"pb_byte_source", "bytesRead <= maxByteCount",
         [] { Source s = pb::adopt(pb___ByteSourceCreate(tooMany, nullptr, nullptr)); uint8_t b[8]; pbByteSourceReadBytes(s.get(), b, 4); }},
        {"pb_byte_source", "bytes || maxByteCount == 0",
         [] { Source s = pb::adopt(pb___ByteSourceCreate(stubRead, nullptr, nullptr)); pbByteSourceReadBytes(s.get(), nullptr, 4); }},
        {"pb_buffer_byte_source", "src", [] { pbBufferByteSourceCreate(nullptr); }},
    };
    // EXPECT_DEATH runs the call in a child process, so one abort does not end the loop. The
    // streamed expression tells which row failed.
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport(std::string("source/pb/io/") + c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_byte_stream_test
