/* Buffers: the bit family, deletions off the byte grid and alignment. */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_buffer_private.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace pb_buffer_bit_test {

namespace {

using Buf = pb::Ref<pbBuffer>;

// Keeps the lowest count bits of value, the highest of those first, so bits(0x7, 3) holds 111. A
// value with its top bit set passes through the cast as a negative number but keeps its bit
// pattern.
Buf bits(uint64_t value, PB_INT count) { return pb::adopt(pbBufferCreateFromBits((PB_INT)value, count)); }

std::string text(pbBuffer *buf)
{
    auto s = pb::adopt(pbBufferToString(buf));
    return pbtest::utf8(s.get());
}

TEST(BufferBitTest, FieldsAreMostSignificantBitFirst)
{
    Buf b = bits(0x00, 8);
    // Bits 4 to 6 take the value 5 as 101 and bit 7 keeps its zero, so the byte becomes 0000 1010.
    pbBufferBitWriteBits(b.ptr(), 4, 5, 3);
    EXPECT_EQ(text(b.get()), "[0a]");
    Buf c = bits(0xabcd, 16);
    EXPECT_EQ(pbBufferBitReadBits(c.get(), 4, 8), 0xbc);
    EXPECT_EQ(pbBufferBitReadByte(c.get(), 4), 0xbc);
    EXPECT_EQ(pbBufferBitReadBits(c.get(), 3, 0), 0);

    Buf all = bits(0xfedcba9876543210, 64);
    EXPECT_EQ(pbBufferBitReadBits(all.get(), 0, 64), (PB_INT)0xfedcba9876543210);
    // A 64-bit field fills the whole PB_INT, so a leading 1 bit lands in the sign and the result
    // is negative.
    EXPECT_LT(pbBufferBitReadBits(all.get(), 0, 64), 0);
    // One extra bit in front moves the field to bits 1 to 64, which touch nine content bytes
    // instead of eight.
    pbBufferBitPrependBits(all.ptr(), 1, 1);
    EXPECT_EQ(pbBufferBitReadBits(all.get(), 1, 64), (PB_INT)0xfedcba9876543210);

    uint8_t two[2];
    pbBufferBitReadBytes(c.get(), 4, two, 1);
    EXPECT_EQ(two[0], 0xbc);
}

TEST(BufferBitTest, SourcesOfTheBitFamily)
{
    Buf src = bits(0xb5, 8);  // 1011 0101
    // Every operation starts from 111. InsertInner takes bits 2 to 5 of src, 1101, and puts them
    // after the first bit: 1 1101 11 is ee/7. An Outer source is what remains around the given
    // range, so WriteOuter with offset 2 and count 5 writes 10 followed by 1. AppendByte uses only
    // the low eight bits of 0x1ab.
    struct Case {
        const char *what;
        std::function<void(pbBuffer **)> op;
        const char *expected;
    } cases[] = {
        {"AppendLeading", [&](pbBuffer **b) { pbBufferBitAppendLeading(b, src.get(), 3); }, "[f4/6]"},
        {"AppendTrailing", [&](pbBuffer **b) { pbBufferBitAppendTrailing(b, src.get(), 2); }, "[e8/5]"},
        {"InsertInner", [&](pbBuffer **b) { pbBufferBitInsertInner(b, 1, src.get(), 2, 4); }, "[ee/7]"},
        {"PrependOuter", [&](pbBuffer **b) { pbBufferBitPrependOuter(b, src.get(), 1, 6); }, "[f8/5]"},
        {"WriteOuter", [&](pbBuffer **b) { pbBufferBitWriteOuter(b, 0, src.get(), 2, 5); }, "[a0/3]"},
        {"AppendByte", [&](pbBuffer **b) { pbBufferBitAppendByte(b, 0x1ab); }, "[f5 60/3]"},
        {"InsertByteRun", [&](pbBuffer **b) { pbBufferBitInsertByteRun(b, 2, 0x0f, 2); }, "[c3 c3 e0/3]"},
        {"WriteZero", [&](pbBuffer **b) { pbBufferBitWriteZero(b, 1, 2); }, "[80/3]"},
        {"InsertOne", [&](pbBuffer **b) { pbBufferBitInsertOne(b, 1, 10); }, "[ff f8/5]"},
        {"Prepend", [&](pbBuffer **b) { pbBufferBitPrepend(b, src.get()); }, "[b5 e0/3]"},
    };
    for (const Case &c : cases) {
        Buf b = bits(0x7, 3);  // 111
        c.op(b.ptr());
        EXPECT_EQ(text(b.get()), c.expected) << c.what;
    }
}

TEST(BufferBitTest, BytesAtABitPositionStraddleTwoContentBytes)
{
    Buf b = bits(0xffff, 16);
    pbBufferBitInsertBytes(b.ptr(), 3, "\x00\x81", 2);
    // 111 00000000 10000001 11111 1111 1111
    EXPECT_EQ(pbBufferBitLength(b.get()), 32);
    // Fields shorter than a PB_INT are not sign-extended: 32 bits with a leading 1 come back as a
    // positive number.
    EXPECT_EQ(pbBufferBitReadBits(b.get(), 0, 32), 0xe0103fff);
    // Bits 5 to 12 become 1010 0101, so the bytes e0 10 turn into e5 28 and the last two bytes
    // stay 3f ff.
    pbBufferBitWriteBytes(b.ptr(), 5, "\xa5", 1);
    EXPECT_EQ(pbBufferBitReadBits(b.get(), 0, 32), 0xe5283fff);
}

TEST(BufferBitTest, DeletingOffTheByteGrid)
{
    Buf b = bits(0xab, 8);
    pbBufferBitDelLeading(b.ptr(), 3);
    EXPECT_EQ(text(b.get()), "[58/5]");
    // Front slack has to be a whole number of bytes. Content that now begins at bit 3 of a byte
    // cannot be described by moving the bound to 643, so it is shifted into place behind the
    // standard 640 bits.
    EXPECT_EQ(b->bitFspace, 640u) << "rebuilt in a new layout";

    Buf c = bits(0xabcd, 16);
    // Bits 4 to 8 go. What remains, 1010 and 1001101, closes up to 1010 1001 101.
    pbBufferBitDelInner(c.ptr(), 4, 5);
    EXPECT_EQ(text(c.get()), "[a9 a0/3]");

    // Trailing bits only shorten the length.
    Buf d = bits(0xabcd, 16);
    const uint8_t *storage = d->storage;
    pbBufferBitDelTrailing(d.ptr(), 3);
    EXPECT_EQ(text(d.get()), "[ab c8/5]");
    EXPECT_EQ(d->storage, storage);
    EXPECT_EQ(d->bitFspace, 640u);
    // The three deleted bits simply join the 1280 bits of back slack.
    EXPECT_EQ(d->bitBspace, 1283u);

    // An outer range at a bit offset is rebuilt; at a byte offset only the bounds move.
    Buf e = bits(0xabcdef, 24);
    pbBuffer *before = e.get();
    // The range names what is kept: bits 3 to 14 are 0101 1110 0110, which gives 5e 60/4.
    pbBufferBitDelOuter(e.ptr(), 3, 12);
    EXPECT_EQ(text(e.get()), "[5e 60/4]");
    EXPECT_NE(e.get(), before);
    Buf f = bits(0xabcdef, 24);
    before = f.get();
    storage = f->storage;
    pbBufferBitDelOuter(f.ptr(), 8, 12);
    EXPECT_EQ(text(f.get()), "[cd e0/4]");
    EXPECT_EQ(f.get(), before);
    EXPECT_EQ(f->storage, storage);
    // Starting at bit 8 adds one byte to the front slack, and the four bits cut off after bit 19
    // go to the back slack.
    EXPECT_EQ(f->bitFspace, 648u);
    EXPECT_EQ(f->bitBspace, 1280u + 4);
}

TEST(BufferBitTest, InsertingOffTheByteGridRebuilds)
{
    Buf b = bits(0xabcd, 16);
    pbBuffer *before = b.get();
    pbBufferBitInsertZero(b.ptr(), 5, 3);
    EXPECT_EQ(b.get(), before) << "a private buffer keeps its object";
    EXPECT_EQ(text(b.get()), "[a8 79 a0/3]");  // 10101 000 01111001101
    EXPECT_EQ(b->bitFspace, 640u);
    // The 243 bytes are 80 in front, 3 for the 19 content bits and 160 behind. The five unused
    // bits of the third content byte count as back slack, giving 1285.
    EXPECT_EQ(b->bitBspace, 8u * 243 - 640 - 19);

    Buf shared = b;
    // With a second holder the change must go to a new object, so shared still shows the old bits
    // afterwards.
    pbBufferBitPrependOne(b.ptr(), 1);
    EXPECT_EQ(text(shared.get()), "[a8 79 a0/3]");
    EXPECT_EQ(text(b.get()), "[d4 3c d0/4]");
}

TEST(BufferBitTest, Alignment)
{
    // The number of zero bits depends on the total length alone, four for 12 bits and five for 3
    // bits; the position only decides where they go. Inserting at bit 3 of abc gives 101 0000 0
    // 1011 1100, which is a0 bc.
    struct Case {
        const char *what;
        uint64_t value;
        int count;
        std::function<void(pbBuffer **)> op;
        const char *expected;
    } cases[] = {
        {"append to 12 bits", 0xabc, 12, [](pbBuffer **b) { pbBufferBitAppendAlignment(b); }, "[ab c0]"},
        {"prepend to 12 bits", 0xabc, 12, [](pbBuffer **b) { pbBufferBitPrependAlignment(b); }, "[0a bc]"},
        {"byte insert at 1", 0xabc, 12, [](pbBuffer **b) { pbBufferInsertAlignment(b, 1); }, "[ab 0c]"},
        {"bit insert at 3", 0xabc, 12, [](pbBuffer **b) { pbBufferBitInsertAlignment(b, 3); }, "[a0 bc]"},
        {"append to 3 bits", 0x7, 3, [](pbBuffer **b) { pbBufferAppendAlignment(b); }, "[e0]"},
        {"prepend to 3 bits", 0x7, 3, [](pbBuffer **b) { pbBufferPrependAlignment(b); }, "[07]"},
    };
    for (const Case &c : cases) {
        Buf b = bits(c.value, c.count);
        c.op(b.ptr());
        EXPECT_EQ(text(b.get()), c.expected) << c.what;
    }
    // Aligned buffers are left alone, shared or not.
    Buf b = bits(0xabcd, 16);
    Buf shared = b;
    pbBufferBitAppendAlignment(b.ptr());
    pbBufferBitPrependAlignment(b.ptr());
    pbBufferInsertAlignment(b.ptr(), 1);
    pbBufferBitInsertAlignment(b.ptr(), 3);
    EXPECT_EQ(b.get(), shared.get());
}

TEST(BufferBitDeathTest, PreconditionsNameTheBitArguments)
{
    // The expected text is the failing condition as the library spells it, including its parameter
    // names, so renaming a parameter or rewording a check there means changing this table too.
    struct Case {
        const char *expression;
        std::function<void()> run;
    } cases[] = {
        {"PB___INT_UNSIGNED_FROM_PB_INT_CONV_OK( bitIdx )", [] { Buf b = bits(0, 8); pbBufferBitWriteZero(b.ptr(), -1, 1); }},
        {"PB___INT_UNSIGNED_FROM_PB_INT_CONV_OK( bitOffset )", [] { Buf b = bits(0, 8); pbBufferBitDelInner(b.ptr(), -1, 1); }},
        {"PB___INT_UNSIGNED_FROM_PB_INT_CONV_OK( bitCount )", [] { Buf b = bits(0, 8); pbBufferBitAppendOne(b.ptr(), -1); }},
        {"bitCount <= (*buf)->bitLength", [] { Buf b = bits(0, 8); pbBufferBitDelTrailing(b.ptr(), 9); }},
        {"bitCount <= src->bitLength", [] { Buf b = bits(0, 8); pbBufferBitAppendTrailing(b.ptr(), b.get(), 9); }},
        {"bitIdx + bitCount <= (*buf)->bitLength", [] { Buf b = bits(0, 8); pbBufferBitWriteBits(b.ptr(), 7, 0, 2); }},
        {"atBit <= (*buf)->bitLength", [] { Buf b = bits(0, 7); pbBufferBitInsertAlignment(b.ptr(), 8); }},
        {"bitOffset + bitCount <= (*buf)->bitLength", [] { Buf b = bits(0, 8); pbBufferBitDelOuter(b.ptr(), 3, 6); }},
        {"bitCount <= PB_INT_BITS", [] { Buf b = bits(0, 80); pbBufferBitReadBits(b.get(), 0, 65); }},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport("source/pb/base/pb_buffer", c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_buffer_bit_test
