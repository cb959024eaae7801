/*
 * Tables of small cases drive a big-endian byte Reader and Writer and compare values, offsets and
 * failure state. A reader case is a list of steps that run() performs in turn on one Reader, so an
 * early failure carries into the later steps; position and state are checked once after the last.
 * A writer case is a callback that fills a fresh Writer, whose taken buffer is then compared byte
 * for byte. The closing test joins both sides: it appends to an existing buffer and reads the
 * result back through nested readers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_bytes.h"
#include "pb/runtime/pb_ref.h"

namespace pb_bytes_test {

namespace {

using pb::bytes::Prefix;
using pb::bytes::Reader;
using pb::bytes::Writer;
using Bytes = std::vector<uint8_t>;

// The three Prefixed values differ only in the width of the length field handed to prefixed().
// Fail reads nothing: it stands for a caller that reports an error of its own.
enum class Op { U8, U16, U32, U64, UintOf, Bytes, Copy, Skip, Sub, Prefixed8, Prefixed16, Prefixed32, Fail };

/* One read: its count (bytes, skip, sub), whether it succeeds and what it gives: the number, the
   first byte of bytes, or a sub-reader's length. */
struct Step {
    Op op;
    // Used by UintOf, Copy and the counted reads named above; the fixed-width and prefixed steps
    // ignore it and carry 0 in the table.
    size_t count;
    bool ok;
    // Compared only when ok is true, so the 0 in a failing step is a filler and promises nothing
    // about the output.
    uint64_t value;
};

struct ReaderCase {
    const char *name;
    Bytes input;
    std::vector<Step> steps;
    // Bytes consumed after the last step. The expected remaining() is derived from it as input
    // size minus offset.
    size_t offset;
    bool failed;
    bool done;
};

// Performs one step and leaves its result, widened to 64 bits, in *value. Each comma expression
// finishes the read before it copies the local, because the read is what fills that local.
bool run(Reader &r, const Step &s, uint64_t *value)
{
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    std::span<const uint8_t> view;
    // A Copy step may ask for eight bytes at most, the size of this array.
    uint8_t copied[8] = {};
    Reader sub;
    bool ok = false;
    switch (s.op) {
        case Op::U8:
            ok = r.u8(&u8), *value = u8;
            break;
        case Op::U16:
            ok = r.u16(&u16), *value = u16;
            break;
        case Op::U32:
            ok = r.u32(&u32), *value = u32;
            break;
        case Op::U64:
            ok = r.u64(&u64), *value = u64;
            break;
        case Op::UintOf:
            ok = r.uintOf(s.count, &u64), *value = u64;
            break;
        case Op::Bytes:
            // A failed or zero-length read has no first byte, so the view is tested before it is
            // indexed.
            ok = r.bytes(s.count, &view), *value = view.empty() ? 0 : view[0];
            break;
        case Op::Copy:
            ok = r.copy(copied, s.count), *value = copied[0];
            break;
        case Op::Skip:
            // Skip gives no value; *value keeps the 0 the caller put there, which is why its table
            // entry says 0.
            ok = r.skip(s.count);
            break;
        case Op::Sub:
            ok = r.sub(s.count, &sub), *value = sub.remaining();
            break;
        case Op::Prefixed8:
            ok = r.prefixed(Prefix::U8, &sub), *value = sub.remaining();
            break;
        case Op::Prefixed16:
            ok = r.prefixed(Prefix::U16, &sub), *value = sub.remaining();
            break;
        case Op::Prefixed32:
            ok = r.prefixed(Prefix::U32, &sub), *value = sub.remaining();
            break;
        case Op::Fail:
            ok = r.fail();
            break;
    }
    return ok;
}

TEST(BytesReaderTest, Reads)
{
    // In "bytes in place, copied and skipped", Bytes 2 moves to offset 2, Skip 1 to 3 and Copy 1
    // takes 'd' and moves to 4; the second Bytes 2 finds one byte left and fails, so the offset
    // stays 4. A failed prefixed read also gives back its length field: {0x05, 0xAA} announces
    // five bytes, has one, and ends at offset 0. Once latched, even a skip of zero bytes fails.
    const ReaderCase cases[] = {
        {"big-endian numbers",
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
         {{Op::U8, 0, true, 0x01},
          {Op::U16, 0, true, 0x0203},
          {Op::U32, 0, true, 0x04050607},
          {Op::U64, 0, true, 0x08090A0B0C0D0E0F}},
         15,
         false,
         true},
        {"all ones", Bytes(8, 0xFF), {{Op::U64, 0, true, UINT64_MAX}}, 8, false, true},
        {"numbers of a given width",
         {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {{Op::UintOf, 0, true, 0}, {Op::UintOf, 3, true, 0x010203}, {Op::UintOf, 8, true, UINT64_MAX}},
         11,
         false,
         true},
        {"a number of a given width cut short", {0x01, 0x02}, {{Op::UintOf, 3, false, 0}}, 0, true, false},
        {"nothing to read is done", {}, {}, 0, false, true},
        {"a short read stays put and latches",
         {0x01, 0x02, 0x03},
         {{Op::U32, 0, false, 0}, {Op::U8, 0, false, 0}, {Op::Skip, 0, false, 0}},
         0,
         true,
         false},
        {"a failure at the end is not done", {0x07}, {{Op::U8, 0, true, 7}, {Op::U8, 0, false, 0}}, 1, true, false},
        {"bytes in place, copied and skipped",
         {'a', 'b', 'c', 'd', 'e'},
         {{Op::Bytes, 2, true, 'a'}, {Op::Skip, 1, true, 0}, {Op::Copy, 1, true, 'd'}, {Op::Bytes, 2, false, 0}},
         4,
         true,
         false},
        {"a sub-reader takes its bytes", {1, 2, 3, 4}, {{Op::Sub, 3, true, 3}, {Op::Sub, 2, false, 0}}, 3, true, false},
        {"one-byte prefix", {0x02, 0xAA, 0xBB, 0xCC}, {{Op::Prefixed8, 0, true, 2}}, 3, false, false},
        {"two-byte prefix", {0x00, 0x03, 1, 2, 3}, {{Op::Prefixed16, 0, true, 3}}, 5, false, true},
        {"four-byte prefix", {0x00, 0x00, 0x00, 0x01, 0xFF}, {{Op::Prefixed32, 0, true, 1}}, 5, false, true},
        {"empty prefixed part", {0x00}, {{Op::Prefixed8, 0, true, 0}}, 1, false, true},
        {"a prefix past the end is not taken", {0x05, 0xAA}, {{Op::Prefixed8, 0, false, 0}}, 0, true, false},
        {"a prefix cut short", {0x00}, {{Op::Prefixed16, 0, false, 0}}, 0, true, false},
        {"a four-byte prefix beyond any span",
         {0xFF, 0xFF, 0xFF, 0xFF, 0x00},
         {{Op::Prefixed32, 0, false, 0}},
         0,
         true,
         false},
        {"the caller's failure latches",
         {0x01, 0x02},
         {{Op::U8, 0, true, 1}, {Op::Fail, 0, false, 0}, {Op::U8, 0, false, 0}},
         1,
         true,
         false},
    };
    for (const ReaderCase &c : cases) {
        // Failures latch, so each case needs its own Reader.
        Reader r(c.input);
        for (size_t i = 0; i < c.steps.size(); i++) {
            uint64_t value = 0;
            EXPECT_EQ(run(r, c.steps[i], &value), c.steps[i].ok) << c.name << ", step " << i;
            if (c.steps[i].ok) EXPECT_EQ(value, c.steps[i].value) << c.name << ", step " << i;
        }
        EXPECT_EQ(r.offset(), c.offset) << c.name;
        // This holds for failed cases too, because a read that fails consumes nothing.
        EXPECT_EQ(r.remaining(), c.input.size() - c.offset) << c.name;
        EXPECT_EQ(r.failed(), c.failed) << c.name;
        EXPECT_EQ(r.done(), c.done) << c.name;
    }
}

/* A sub-reader counts offsets from the outermost start and latches apart from its parent. */
TEST(BytesReaderTest, SubReaders)
{
    // One byte to skip, a length of 3, the three body bytes, and one byte that belongs to the
    // parent alone.
    const Bytes input = {0xAA, 0x03, 0x10, 0x11, 0x12, 0xBB};
    Reader r(input);
    ASSERT_TRUE(r.skip(1));
    Reader sub;
    ASSERT_TRUE(r.prefixed(Prefix::U8, &sub));
    // The skipped byte and the length byte come before the body, so the sub-reader starts at 2 and
    // not at 0.
    EXPECT_EQ(sub.offset(), 2u);
    uint16_t value = 0;
    ASSERT_TRUE(sub.u16(&value));
    EXPECT_EQ(value, 0x1011);
    EXPECT_EQ(sub.offset(), 4u);
    // Only 0x12 is left, one byte short of a 16-bit number. The failed read leaves it in place, so
    // rest() still has size 1.
    EXPECT_FALSE(sub.u16(&value));
    EXPECT_TRUE(sub.failed());
    EXPECT_EQ(sub.rest().size(), 1u);
    EXPECT_FALSE(r.failed());
    uint8_t last = 0;
    // The parent moved past the whole body when it took the prefix, so its next byte is 0xBB
    // however much the sub-reader used.
    EXPECT_TRUE(r.u8(&last));
    EXPECT_EQ(last, 0xBB);
    EXPECT_TRUE(r.done());
}

struct WriterCase {
    const char *name;
    std::function<void(Writer &)> write;
    Bytes bytes;  // empty with ok false: take() gives null
    bool ok;
};

// Copies the bytes into a vector so that they can be compared and printed; the buffer is only
// borrowed.
Bytes contentOf(pbBuffer *buffer)
{
    const uint8_t *at = pbBufferBacking(buffer);
    return Bytes(at, at + pbBufferLength(buffer));
}

TEST(BytesWriterTest, Writes)
{
    // 256 bytes are one more than a one-byte length can hold (255), and the shortest content whose
    // two-byte length, 0x01 0x00, has a non-zero high byte.
    const Bytes filler(256, 0x5A);
    auto withPrefix = [](uint8_t first, uint8_t second) {
        Bytes out = {first, second};
        out.insert(out.end(), 256, 0x5A);
        return out;
    };
    const WriterCase cases[] = {
        {"big-endian numbers",
         [](Writer &w) {
             w.u8(0x01);
             w.u16(0x0203);
             w.u32(0x04050607);
             w.u64(0x08090A0B0C0D0E0F);
         },
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
         true},
        {"numbers of a given width",
         [](Writer &w) {
             // uintOf writes the low bytes of the value, as many as the width says, highest first:
             // width 0 writes nothing and width 3 gives 06 07 08.
             w.uintOf(0x0102030405060708, 0);
             w.uintOf(0x0102030405060708, 3);
             w.uintOf(0x0102030405060708, 8);
         },
         {0x06, 0x07, 0x08, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
         true},
        {"nested prefixes",
         [](Writer &w) {
             // The inner prefix is closed before the outer one. The outer length counts the inner
             // length byte as well: 0x01, 0x02, 'a', 'b' make 4.
             auto outer = w.open(Prefix::U16);
             w.u8(0x01);
             auto inner = w.open(Prefix::U8);
             w.bytes(Bytes{'a', 'b'});
             EXPECT_TRUE(w.close(inner));
             EXPECT_TRUE(w.close(outer));
         },
         {0x00, 0x04, 0x01, 0x02, 'a', 'b'},
         true},
        {"an empty four-byte prefix", [](Writer &w) { EXPECT_TRUE(w.close(w.open(Prefix::U32))); }, {0, 0, 0, 0}, true},
        {"a one-byte prefix at its most",
         [&](Writer &w) {
             auto mark = w.open(Prefix::U8);
             w.bytes(std::span(filler).first(pb::bytes::kPrefixU8Max));
             EXPECT_TRUE(w.close(mark));
         },
         [&] {
             Bytes out = {0xFF};
             out.insert(out.end(), 255, 0x5A);
             return out;
         }(),
         true},
        {"a one-byte prefix one past its most",
         [&](Writer &w) {
             auto mark = w.open(Prefix::U8);
             w.bytes(filler);
             // Too much content is noticed at close(), not while it is written. The failure then
             // latches: neither another write nor closing a new, empty prefix clears it.
             EXPECT_FALSE(w.close(mark));
             w.u8(1);
             EXPECT_FALSE(w.close(w.open(Prefix::U8)));
         },
         {},
         false},
        {"a two-byte prefix",
         [&](Writer &w) {
             auto m = w.open(Prefix::U16);
             w.bytes(filler);
             EXPECT_TRUE(w.close(m));
         },
         withPrefix(0x01, 0x00), true},
        {"a two-byte prefix one past its most",
         [](Writer &w) {
             auto mark = w.open(Prefix::U16);
             w.bytes(Bytes(pb::bytes::kPrefixU16Max + 1, 0));
             EXPECT_FALSE(w.close(mark));
         },
         {},
         false},
    };
    for (const WriterCase &c : cases) {
        Writer w;
        c.write(w);
        // The state is asked for before take() hands the buffer over, so this check does not
        // depend on what take() leaves in the writer.
        EXPECT_EQ(w.failed(), !c.ok) << c.name;
        auto out = w.take();
        ASSERT_EQ((bool)out, c.ok) << c.name;
        if (out) EXPECT_EQ(contentOf(out.get()), c.bytes) << c.name;
    }
}

TEST(BytesWriterTest, WidthOf)
{
    // The width is the least number of bytes that holds the value, so 0xFF needs one and 0x100
    // two. Zero needs none, which agrees with uintOf writing nothing for width 0.
    const struct {
        uint64_t value;
        size_t width;
    } cases[] = {{0, 0}, {1, 1}, {0xFF, 1}, {0x100, 2}, {0xFFFFFF, 3}, {0x1000000, 4}, {UINT64_MAX, 8}};
    for (const auto &c : cases) EXPECT_EQ(pb::bytes::widthOf(c.value), c.width) << c.value;
}

/* Appending to a caller's buffer leaves the caller's value as it was; what is written reads back. */
TEST(BytesWriterTest, AppendsAndReadsBack)
{
    auto start = pb::adopt(pbBufferCreateFromBytesCopy("\x7F", 1));
    Writer w(start.get());
    // The prefix will count 2 + 8 = 10 bytes, so the whole output is 0x7F, the length 00 00 00 0A,
    // BE EF and the eight bytes of 42.
    auto mark = w.open(Prefix::U32);
    w.u16(0xBEEF);
    w.u64(42);
    ASSERT_TRUE(w.close(mark));
    auto out = w.take();
    ASSERT_TRUE(out);
    EXPECT_EQ(contentOf(start.get()), Bytes{0x7F});

    Reader r(pbBufferBacking(out.get()), (size_t)pbBufferLength(out.get()));
    uint8_t first = 0;
    Reader body;
    uint16_t u16 = 0;
    uint64_t u64 = 0;
    // The reads run from left to right and stop at the first failure, so body is used only once
    // prefixed() has filled it.
    ASSERT_TRUE(r.u8(&first) && r.prefixed(Prefix::U32, &body) && body.u16(&u16) && body.u64(&u64));
    EXPECT_EQ(first, 0x7F);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(u64, 42u);
    EXPECT_TRUE(body.done());
    EXPECT_TRUE(r.done());
}

}  // namespace

}  // namespace pb_bytes_test
