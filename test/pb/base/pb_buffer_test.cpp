/* Buffers: layout and slack numbers, copy on write, borrowed and adopted memory, byte operations,
   compare, text form and the checks that abort. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_buffer_private.h"
#include "pb/runtime/pb_obj_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"
#include "support/pb_test_support.h"

namespace pb_buffer_test {

namespace {

using Buf = pb::Ref<pbBuffer>;

Buf bytesBuf(std::vector<uint8_t> bytes)
{
    return pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
}

// Built by appending to the empty buffer, so tests can count on the standard slack around the
// content: zeros(10) has 80 bytes in front and 160 behind, 250 in total.
Buf zeros(PB_INT byteCount)
{
    Buf b = pb::adopt(pbBufferCreate());
    pbBufferAppendZero(b.ptr(), byteCount);
    return b;
}

std::string text(pbBuffer *buf)
{
    auto s = pb::adopt(pbBufferToString(buf));
    return pbtest::utf8(s.get());
}

// Returns whole bytes only; bits after the last full byte are left out.
std::vector<uint8_t> bytesOf(pbBuffer *buf)
{
    std::vector<uint8_t> out((size_t)pbBufferLength(buf));
    pbBufferReadBytes(buf, 0, out.data(), (PB_INT)out.size());
    return out;
}

PB_INT allocated(pbBuffer *buf) { return pb___ObjDbgAllocationSize(pbBufferObj(buf)); }
PB_INT retainCount(pbObj *obj) { return PB___RETAIN_COUNT_VALUE(obj->retainCount); }

/* Front slack, content bits, back slack and the storage size the object layer was told. */
struct Layout {
    uint64_t fspace, length, bspace;
    PB_INT storageBytes;
    // EXPECT_EQ needs this comparison of all four fields, and the stream operator below lets a
    // failure print both layouts instead of raw bytes.
    bool operator==(const Layout &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Layout &l)
{
    return os << "{F " << l.fspace << ", L " << l.length << ", B " << l.bspace << ", size " << l.storageBytes << "}";
}
Layout layout(pbBuffer *b) { return {b->bitFspace, b->bitLength, b->bitBspace, allocated(b)}; }

TEST(BufferTest, FreshStorageGetsTheStandardSlack)
{
    // Fresh storage has 640 bits in front and 1280 behind, so one byte takes 80 + 1 + 160 = 241
    // bytes. Unused bits of the last content byte count as back slack: 3 bits leave 1280 + 5.
    // Content above 8388607 bits gets 1048576 bits behind instead, so the last case needs 80 +
    // 1048576 + 131072 = 1179728 bytes.
    struct Case {
        const char *what;
        std::function<Buf()> make;
        Layout expected;
    } cases[] = {
        {"one byte", [] { return pb::adopt(pbBufferCreateFromByte(7)); }, {640, 8, 1280, 241}},
        {"200 bytes", [] { return zeros(200); }, {640, 1600, 1280, 440}},
        {"3 bits", [] { return pb::adopt(pbBufferCreateFromBits(5, 3)); }, {640, 3, 1285, 241}},
        {"copy of a 3-byte buffer", [] { Buf s = zeros(3); return pb::adopt(pbBufferCreateFrom(s.get())); },
         {640, 24, 1280, 243}},
        {"read of 2 bytes", [] { Buf s = zeros(100); return pb::adopt(pbBufferRead(s.get(), 10, 2)); }, {640, 16, 1280, 242}},
        {"largest small length",
         [] { Buf b = pb::adopt(pbBufferCreate()); pbBufferBitAppendZero(b.ptr(), 8388607); return b; },
         {640, 8388607, 1281, 1048816}},
        {"one bit over it",
         [] { Buf b = pb::adopt(pbBufferCreate()); pbBufferBitAppendZero(b.ptr(), 8388608); return b; },
         {640, 8388608, 1048576, 1179728}},
    };
    for (const Case &c : cases) {
        Buf b = c.make();
        EXPECT_EQ(layout(b.get()), c.expected) << c.what;
    }
}

TEST(BufferTest, AppendingGrowsTheSlack)
{
    Buf b = pb::adopt(pbBufferCreate());
    pbBufferAppendByte(b.ptr(), 1);
    pbBuffer *first = b.get();
    // The first append allocated 241 bytes; these 160 use up the back slack to the last bit
    // without another allocation.
    for (int i = 1; i < 161; i++) pbBufferAppendByte(b.ptr(), i);
    EXPECT_EQ(layout(b.get()), (Layout{640, 161 * 8, 0, 241}));
    EXPECT_EQ(b.get(), first) << "a private buffer changes in place";
    // The 162nd byte finds no room, so the storage grows to 80 + 162 + 160 = 402 bytes.
    pbBufferAppendByte(b.ptr(), 0xee);
    EXPECT_EQ(layout(b.get()), (Layout{640, 162 * 8, 1280, 402}));
    EXPECT_EQ(pbBufferReadByte(b.get(), 161), 0xee);
    EXPECT_EQ(pbBufferReadByte(b.get(), 100), 100);

    // Past the small limit an append that grows the storage leaves half the new length as slack.
    Buf big = pb::adopt(pbBufferCreate());
    pbBufferBitAppendZero(big.ptr(), 8388607);
    // This bit still fits in the 1281 bits of back slack. Passing the limit therefore changes
    // nothing until the storage has to grow.
    pbBufferBitAppendOne(big.ptr(), 1);
    EXPECT_EQ(layout(big.get()), (Layout{640, 8388608, 1280, 1048816}));
    // 1600 bits do not fit into 1280. The new length is 8390208 bits, and half of it, 4195104,
    // becomes back slack.
    pbBufferAppendOne(big.ptr(), 200);
    EXPECT_EQ(layout(big.get()), (Layout{640, 8390208, 4195104, 1573244}));
    // Deleting compacts it to the standard 128 KiB.
    pbBufferDelTrailing(big.ptr(), 1);
    EXPECT_EQ(layout(big.get()), (Layout{640, 8390200, 1048576, 1179927}));
}

/* Appending 64 KiB pieces to 32 MiB grows the storage a logarithmic number of times, not once per
   128 KiB (which copied the whole content each time). */
TEST(BufferTest, AppendingGrowsTheStorageGeometrically)
{
    const std::vector<uint8_t> piece(64 * 1024, 0xa5);
    Buf b = pb::adopt(pbBufferCreate());
    int grown = 0;
    for (PB_INT last = 0, i = 0; i < 512; i++) {
        pbBufferAppendBytes(b.ptr(), piece.data(), (PB_INT)piece.size());
        // A changed allocation size counts as one growth. Up to 1 MiB the slack of 160 bytes is
        // far smaller than a piece, so each of the first 16 appends grows the storage. After that
        // each growth reserves half the length again, a factor of 1.5, and about nine such steps
        // lead from 1 MiB to 32 MiB.
        grown += allocated(b.get()) != last;
        last = allocated(b.get());
    }
    EXPECT_EQ(pbBufferLength(b.get()), 32 * 1024 * 1024);
    EXPECT_LE(grown, 32) << "16 below 1 MiB, then about 9";
    EXPECT_EQ(pbBufferReadByte(b.get(), 32 * 1024 * 1024 - 1), 0xa5);
}

TEST(BufferTest, PrependingUsesTheFrontSlackFirst)
{
    Buf b = zeros(10);  // F 640, B 1280, 250 bytes
    // 80 bytes are exactly the 640 bits of front slack, so neither the back slack nor the
    // allocation changes.
    pbBufferPrependByteRun(b.ptr(), 0x11, 80);
    EXPECT_EQ(layout(b.get()), (Layout{0, 720, 1280, 250}));
    // No front slack left: the content moves back into the back slack.
    pbBufferPrependByteRun(b.ptr(), 0x22, 100);
    EXPECT_EQ(layout(b.get()), (Layout{0, 1520, 480, 250}));
    // Neither suffices: the storage grows and the content starts at byte 80 + the room.
    pbBufferPrependByteRun(b.ptr(), 0x33, 61);
    EXPECT_EQ(layout(b.get()), (Layout{640, 2008, 1280, 80 + 251 + 160}));
    std::vector<uint8_t> expected(61, 0x33);
    // Each prepend goes before the previous one, so the runs appear in reverse order of the calls.
    expected.insert(expected.end(), 100, 0x22);
    expected.insert(expected.end(), 80, 0x11);
    expected.insert(expected.end(), 10, 0x00);
    EXPECT_EQ(bytesOf(b.get()), expected);
}

TEST(BufferTest, InsertingInsideMovesTheSmallerWay)
{
    // 162 bytes with 8 bytes of back slack left.
    std::vector<uint8_t> content;
    for (int i = 0; i < 162; i++) content.push_back((uint8_t)i);
    Buf b = bytesBuf({content.begin(), content.begin() + 10});
    // Takes 1216 of the 1280 bits behind the first ten bytes, which leaves the 64 bits this test
    // needs.
    pbBufferAppendBytes(b.ptr(), content.data() + 10, 152);
    ASSERT_EQ(layout(b.get()), (Layout{640, 162 * 8, 64, 250}));

    // Room for 10 bytes at byte 5: 2 bytes from the front slack, 8 from the back.
    const uint8_t *storage = b->storage;
    uint8_t ten[10] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9};
    // Neither side has to hold the whole gap: the five bytes before it move two towards the front,
    // and the 157 after it move eight towards the back. Together that opens ten bytes without new
    // storage.
    pbBufferInsertBytes(b.ptr(), 5, ten, 10);
    EXPECT_EQ(layout(b.get()), (Layout{624, 172 * 8, 0, 250}));
    EXPECT_EQ(b->storage, storage);
    std::vector<uint8_t> expected(content.begin(), content.begin() + 5);
    expected.insert(expected.end(), ten, ten + 10);
    expected.insert(expected.end(), content.begin() + 5, content.end());
    EXPECT_EQ(bytesOf(b.get()), expected);

    // With slack only behind, the tail moves back.
    Buf c = zeros(4);
    pbBufferInsertByte(c.ptr(), 2, 0xff);
    EXPECT_EQ(layout(c.get()), (Layout{640, 40, 1272, 244}));
    EXPECT_EQ(text(c.get()), "[00 00 ff 00 00]");

    // Without room: regrow with the content at byte 80.
    Buf d = zeros(3);
    // 400 bytes exceed the 240 bytes of slack on both sides together.
    pbBufferInsertZero(d.ptr(), 1, 400);
    EXPECT_EQ(layout(d.get()), (Layout{640, 403 * 8, 1280, 80 + 403 + 160}));
}

TEST(BufferTest, DeletingCompactsOnlyPastTwiceTheSlack)
{
    // Slack may grow to twice its standard size before the content is moved to fresh storage.
    // Deleting 80 leading bytes gives 640 + 640 = 1280 bits in front, which is still allowed; 81
    // bytes give 1288, so the remaining 19 bytes move to 80 + 19 + 160 = 259 bytes. Behind the
    // content the limit is 2560 bits.
    struct Case {
        const char *what;
        PB_INT size;
        std::function<void(pbBuffer **)> del;
        Layout expected;
    } cases[] = {
        {"80 leading bytes stay as slack", 100, [](pbBuffer **b) { pbBufferDelLeading(b, 80); },
         {1280, 160, 1280, 340}},
        {"81 leading bytes compact", 100, [](pbBuffer **b) { pbBufferDelLeading(b, 81); }, {640, 152, 1280, 259}},
        {"all but a few of a large buffer", 10000, [](pbBuffer **b) { pbBufferDelLeading(b, 9990); },
         {640, 80, 1280, 250}},
        {"trailing: 160 bytes stay as slack", 200, [](pbBuffer **b) { pbBufferDelTrailing(b, 160); },
         {640, 320, 2560, 440}},
        {"trailing: 161 bytes compact", 200, [](pbBuffer **b) { pbBufferDelTrailing(b, 161); },
         {640, 312, 1280, 279}},
        {"inner", 10000, [](pbBuffer **b) { pbBufferDelInner(b, 2, 9990); }, {640, 80, 1280, 250}},
        {"outer", 10000, [](pbBuffer **b) { pbBufferDelOuter(b, 5000, 10); }, {640, 80, 1280, 250}},
    };
    for (const Case &c : cases) {
        Buf b = zeros(c.size);
        c.del(b.ptr());
        EXPECT_EQ(layout(b.get()), c.expected) << c.what;
    }
}

TEST(BufferTest, LargeBuffersUseTheLargeThresholds)
{
    // 2,000,000 bytes: 80 + 2,000,000 + 131,072 bytes of storage.
    Buf b = zeros(2000000);
    ASSERT_EQ(layout(b.get()), (Layout{640, 16000000, 1048576, 2131152}));
    pbBufferDelTrailing(b.ptr(), 100000);  // back slack 1,848,576 bits: kept
    EXPECT_EQ(layout(b.get()), (Layout{640, 15200000, 1848576, 2131152}));
    pbBufferDelTrailing(b.ptr(), 50000);  // 2,248,576 bits: past 2,097,152
    EXPECT_EQ(layout(b.get()), (Layout{640, 14800000, 1048576, 1850000 + 80 + 131072}));
    // Leaves 8,000,000 bits, under the 8388607 limit, so the length after the deletion decides
    // which slack is used, not the length before it.
    pbBufferDelTrailing(b.ptr(), 850000);  // now small: the small thresholds and slack apply
    EXPECT_EQ(layout(b.get()), (Layout{640, 8000000, 1280, 1000000 + 80 + 160}));
}

TEST(BufferTest, DeletingEverythingGivesTheSharedEmptyBuffer)
{
    // Every way of emptying a buffer is expected to end at this very object, so the loop compares
    // pointers and not just lengths. The outer deletion gets there by keeping zero bytes at offset
    // 2.
    Buf empty = pb::adopt(pbBufferCreate());
    std::function<void(pbBuffer **)> dels[] = {
        [](pbBuffer **b) { pbBufferDelLeading(b, 5); },
        [](pbBuffer **b) { pbBufferDelTrailing(b, 5); },
        [](pbBuffer **b) { pbBufferDelInner(b, 0, 5); },
        [](pbBuffer **b) { pbBufferDelOuter(b, 2, 0); },
        [](pbBuffer **b) { pbBufferClear(b); },
    };
    for (auto &del : dels) {
        Buf b = zeros(5);
        del(b.ptr());
        EXPECT_EQ(b.get(), empty.get());
    }
    EXPECT_EQ(pbBufferBacking(empty.get()), nullptr);
    EXPECT_EQ(allocated(empty.get()), 0);
}

TEST(BufferTest, SharedBuffersNeverChange)
{
    Buf a = bytesBuf({1, 2, 3});
    // Both variables now refer to one object, so the append below has to give b a copy of its own.
    Buf b = a;
    pbBufferAppendByte(b.ptr(), 4);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(text(a.get()), "[01 02 03]");
    EXPECT_EQ(text(b.get()), "[01 02 03 04]");

    // Changes that change nothing keep the shared buffer.
    Buf c = a;
    Buf none = pb::adopt(pbBufferCreate());
    pbBufferAppend(c.ptr(), none.get());
    pbBufferInsertZero(c.ptr(), 1, 0);
    // A position equal to the length is valid when nothing is written, and the null pointer is
    // accepted because the count is 0.
    pbBufferWriteBytes(c.ptr(), 3, nullptr, 0);
    // The range covers all three bytes of the source, so nothing remains around it to append.
    pbBufferAppendOuter(c.ptr(), a.get(), 0, 3);
    pbBufferDelInner(c.ptr(), 1, 0);
    pbBufferDelOuter(c.ptr(), 0, 3);
    EXPECT_EQ(c.get(), a.get());

    // Deleting from a shared buffer copies it first.
    Buf d = a;
    pbBufferDelLeading(d.ptr(), 1);
    EXPECT_EQ(text(a.get()), "[01 02 03]");
    EXPECT_EQ(text(d.get()), "[02 03]");
    // The copy first gets standard slack around three bytes, 243 in total. The deletion then moves
    // the start by 8 bits, from 640 to 648.
    EXPECT_EQ(layout(d.get()), (Layout{648, 16, 1280, 243}));
}

TEST(BufferTest, SourceMayBeTheChangedBuffer)
{
    Buf a = bytesBuf({1, 2, 3});
    pbBufferAppend(a.ptr(), a.get());
    EXPECT_EQ(text(a.get()), "[01 02 03 01 02 03]");
    Buf b = bytesBuf({1, 2, 3});
    // The source must be read as it was before the gap opened: 01, then all of 01 02 03, then the
    // old tail 02 03.
    pbBufferInsert(b.ptr(), 1, b.get());
    EXPECT_EQ(text(b.get()), "[01 01 02 03 02 03]");
    Buf c = bytesBuf({1, 2, 3, 4});
    // Source bytes 1 to 3 and target bytes 0 to 2 overlap. The last byte is not written and keeps
    // its 04.
    pbBufferWriteInner(c.ptr(), 0, c.get(), 1, 3);
    EXPECT_EQ(text(c.get()), "[02 03 04 04]");
    Buf d = bytesBuf({1, 2, 3, 4});
    // Without the range of two bytes at offset 1, the source is 01 04, and that goes before the
    // unchanged content.
    pbBufferPrependOuter(d.ptr(), d.get(), 1, 2);
    EXPECT_EQ(text(d.get()), "[01 04 01 02 03 04]");
}

TEST(BufferTest, BytesFromTheBuffersOwnStorage)
{
    // The back slack is used up, so appending reallocates the storage the bytes come from.
    Buf b = zeros(1);
    for (int i = 1; i < 161; i++) pbBufferAppendByte(b.ptr(), i);
    ASSERT_EQ(b->bitBspace, 0u);
    // The pointer leads into storage that this very call has to replace, so the bytes must be
    // taken over before the old block is gone.
    pbBufferAppendBytes(b.ptr(), pbBufferBacking(b.get()) + 1, 4);
    EXPECT_EQ(pbBufferLength(b.get()), 165);
    EXPECT_EQ(pbBufferReadBits(b.get(), 161, 32), 0x01020304);
    // Overlapping ranges of one buffer.
    pbBufferWriteBytes(b.ptr(), 2, pbBufferBacking(b.get()) + 1, 4);
    EXPECT_EQ(pbBufferReadBits(b.get(), 0, 48), 0x000101020304);
}

TEST(BufferTest, BorrowedMemoryIsReadInPlaceAndNeverWritten)
{
    Buf owner = bytesBuf({1, 2, 3, 4, 5, 6});
    const uint8_t *memory = pbBufferBacking(owner.get());
    PB_INT before = retainCount(pbBufferObj(owner.get()));
    Buf b = pb::adopt(pbBufferCreateFromBytesUseWithRef(memory + 1, 4, pbBufferObj(owner.get())));
    EXPECT_EQ(retainCount(pbBufferObj(owner.get())), before + 1) << "the owner is kept alive";
    // Borrowed memory counts as having no slack and no allocation, since it belongs to the owner.
    EXPECT_EQ(layout(b.get()), (Layout{0, 32, 0, 0}));
    EXPECT_EQ(pbBufferBacking(b.get()), memory + 1);

    // Bounds move without a copy.
    pbBufferDelLeading(b.ptr(), 1);
    pbBufferDelTrailing(b.ptr(), 1);
    // The bytes cut off become slack of 8 bits on each side, but they are still the owner's memory
    // and must not be written.
    EXPECT_EQ(layout(b.get()), (Layout{8, 16, 8, 0}));
    EXPECT_EQ(pbBufferBacking(b.get()), memory + 2);
    EXPECT_EQ(text(b.get()), "[03 04]");
    Buf c = pb::adopt(pbBufferCreateFromBytesUseWithRef(memory, 6, pbBufferObj(owner.get())));
    pbBufferDelOuter(c.ptr(), 2, 3);
    EXPECT_EQ(pbBufferBacking(c.get()), memory + 2);
    EXPECT_EQ(text(c.get()), "[03 04 05]");

    // The first write copies; the memory stays as it was.
    pbBufferWriteByte(b.ptr(), 0, 0xff);
    EXPECT_EQ(text(b.get()), "[ff 04]");
    EXPECT_EQ(layout(b.get()), (Layout{640, 16, 1280, 242}));
    EXPECT_EQ(text(owner.get()), "[01 02 03 04 05 06]");
    EXPECT_EQ(retainCount(pbBufferObj(owner.get())), before + 1) << "c still borrows";
    c = nullptr;
    EXPECT_EQ(retainCount(pbBufferObj(owner.get())), before);

    // Inserting copies too; deleting inside copies.
    Buf d = pb::adopt(pbBufferCreateFromBytesUseWithRef(memory, 6, pbBufferObj(owner.get())));
    // Closing the gap would mean moving bytes within the borrowed memory, so the result goes to
    // own storage and ref is cleared.
    pbBufferDelInner(d.ptr(), 1, 2);
    EXPECT_EQ(text(d.get()), "[01 04 05 06]");
    EXPECT_EQ(d->ref, nullptr);
    EXPECT_EQ(text(owner.get()), "[01 02 03 04 05 06]");
}

TEST(BufferTest, AdoptedMemoryBecomesOwnStorage)
{
    // Ownership of the block passes to the buffer, so the test never frees it.
    uint8_t *block = (uint8_t *)pbMemAlloc(4);
    memcpy(block, "\x01\x02\x03\x04", 4);
    Buf b = pb::adopt(pbBufferCreateFromBytesUse(block, 4));
    // Unlike borrowed memory, the adopted block is reported as an allocation of 4 bytes, but it
    // starts without slack on either side.
    EXPECT_EQ(layout(b.get()), (Layout{0, 32, 0, 4}));
    EXPECT_EQ(pbBufferBacking(b.get()), block);
    pbBufferWriteByte(b.ptr(), 0, 9);
    EXPECT_EQ(pbBufferBacking(b.get()), block) << "written in place";
    pbBufferAppendByte(b.ptr(), 5);
    // Growing for an append adds room only behind the content. The front slack stays 0 where new
    // storage made for a copy would have 640.
    EXPECT_EQ(layout(b.get()), (Layout{0, 40, 1280, 5 + 160}));
    EXPECT_EQ(text(b.get()), "[09 02 03 04 05]");
    Buf none = pb::adopt(pbBufferCreateFromBytesUse(nullptr, 0));
    EXPECT_EQ(pbBufferBitLength(none.get()), 0);
}

TEST(BufferTest, LengthsAndQueries)
{
    Buf b = pb::adopt(pbBufferCreateFromBits(0xabc, 12));
    // Length in bytes is rounded down, so 12 bits count as one byte.
    EXPECT_EQ(pbBufferLength(b.get()), 1);
    EXPECT_EQ(pbBufferBitLength(b.get()), 12);
    EXPECT_FALSE(pbBufferBitIsAligned(b.get()));
    EXPECT_EQ(pbBufferSpace(b.get()), (PB_INT_MAX - 12) / 8);
    EXPECT_EQ(pbBufferBitSpace(b.get()), PB_INT_MAX - 12);
    EXPECT_EQ(pbBufferBacking(b.get()), pbBufferBitBacking(b.get()));
    // Removes the last eight bits, 4 to 11, and not the partial byte at the end. Only the first
    // four, 1010, remain.
    pbBufferDelTrailing(b.ptr(), 1);
    EXPECT_EQ(pbBufferBitLength(b.get()), 4);
    EXPECT_EQ(text(b.get()), "[a0/4]");
}

TEST(BufferTest, ReadingLeavesTheBufferAlone)
{
    Buf b = bytesBuf({0x12, 0x34, 0x56, 0x78});
    Buf whole = pb::adopt(pbBufferRead(b.get(), 0, 4));
    EXPECT_NE(whole.get(), b.get());
    EXPECT_TRUE(pbBufferEquals(whole.get(), b.get()));
    Buf none = pb::adopt(pbBufferRead(b.get(), 2, 0));
    Buf shared = pb::adopt(pbBufferCreate());
    // A read gives a new object even for zero bytes, whereas deleting everything leads to the
    // shared empty buffer.
    EXPECT_NE(none.get(), shared.get()) << "a new empty buffer";
    EXPECT_EQ(pbBufferBitLength(none.get()), 0);
    // The position is in bytes but the count is in bits: 12 bits from byte 1 are 34 and the upper
    // half of 56.
    EXPECT_EQ(pbBufferReadBits(b.get(), 1, 12), 0x345);
    EXPECT_EQ(pbBufferReadBits(b.get(), 1, 0), 0);
    EXPECT_EQ(pbBufferReadByte(b.get(), 3), 0x78);
    uint8_t two[2];
    pbBufferReadBytes(b.get(), 2, two, 2);
    EXPECT_EQ(two[0], 0x56);
    EXPECT_EQ(two[1], 0x78);
    // Reading nothing at the very end is valid and needs no destination.
    pbBufferReadBytes(b.get(), 4, nullptr, 0);
}

TEST(BufferTest, SourcesOfTheByteFamily)
{
    Buf src = bytesBuf({0xa1, 0xa2, 0xa3, 0xa4});
    // Positions and counts are in bytes here, with AppendBits as the exception: it appends the low
    // 4 bits of 0x1ff, so a partial byte f0/4 follows. InsertOuter skips a2 a3 and inserts a1 a4.
    // WriteByte drops the bits above the low eight, so 0x1ee is written as ee.
    struct Case {
        const char *what;
        std::function<void(pbBuffer **)> op;
        const char *expected;
    } cases[] = {
        {"Append", [&](pbBuffer **b) { pbBufferAppend(b, src.get()); }, "[01 02 a1 a2 a3 a4]"},
        {"AppendLeading", [&](pbBuffer **b) { pbBufferAppendLeading(b, src.get(), 1); }, "[01 02 a1]"},
        {"PrependTrailing", [&](pbBuffer **b) { pbBufferPrependTrailing(b, src.get(), 2); }, "[a3 a4 01 02]"},
        {"InsertInner", [&](pbBuffer **b) { pbBufferInsertInner(b, 1, src.get(), 1, 2); }, "[01 a2 a3 02]"},
        {"InsertOuter", [&](pbBuffer **b) { pbBufferInsertOuter(b, 1, src.get(), 1, 2); }, "[01 a1 a4 02]"},
        {"WriteOuter", [&](pbBuffer **b) { pbBufferWriteOuter(b, 0, src.get(), 0, 2); }, "[a3 a4]"},
        {"AppendBits", [&](pbBuffer **b) { pbBufferAppendBits(b, 0x1ff, 4); }, "[01 02 f0/4]"},
        {"WriteByte", [&](pbBuffer **b) { pbBufferWriteByte(b, 1, 0x1ee); }, "[01 ee]"},
        {"InsertByteRun", [&](pbBuffer **b) { pbBufferInsertByteRun(b, 1, 0x77, 3); }, "[01 77 77 77 02]"},
        {"PrependBytes", [&](pbBuffer **b) { pbBufferPrependBytes(b, "\xcc\xdd", 2); }, "[cc dd 01 02]"},
        {"WriteZero", [&](pbBuffer **b) { pbBufferWriteZero(b, 0, 2); }, "[00 00]"},
        {"AppendOne", [&](pbBuffer **b) { pbBufferAppendOne(b, 1); }, "[01 02 ff]"},
        {"WriteTrailing", [&](pbBuffer **b) { pbBufferWriteTrailing(b, 1, src.get(), 1); }, "[01 a4]"},
    };
    for (const Case &c : cases) {
        Buf b = bytesBuf({1, 2});
        c.op(b.ptr());
        EXPECT_EQ(text(b.get()), c.expected) << c.what;
    }
}

TEST(BufferTest, AppendingBytesAfterAPartialByte)
{
    Buf b = pb::adopt(pbBufferCreateFromBits(0x5, 3));
    // Byte functions also work on content that ends inside a byte: 101 11111111 00000000 regroups
    // to 1011 1111, 1110 0000 and 000.
    pbBufferAppendBytes(b.ptr(), "\xff\x00", 2);
    EXPECT_EQ(pbBufferBitLength(b.get()), 19);
    EXPECT_EQ(text(b.get()), "[bf e0 00/3]");
}

TEST(BufferTest, CompareAsBitStrings)
{
    // Order is decided by the first differing bit, and a proper prefix comes first. So abc in 12
    // bits is greater than ab in 8, and a single 0 bit is less than eight of them even though both
    // are zero as numbers.
    struct Case {
        uint64_t a;
        int aBits;
        uint64_t b;
        int bBits;
        PB_INT expected;
    } cases[] = {
        {0, 0, 0x00, 8, -1},     {0, 1, 0x00, 8, -1},       {0x7f, 8, 0x80, 8, -1},
        {0xab, 8, 0xab, 8, 0},   {0xabc, 12, 0xabd, 12, -1}, {0xabc, 12, 0xab, 8, 1},
        {0x5, 3, 0x4, 3, 1},     {0x1234, 16, 0x1235, 16, -1}, {0x0, 0, 0x0, 0, 0},
        {0x12, 8, 0x1, 4, 1},
    };
    for (const Case &c : cases) {
        Buf a = pb::adopt(pbBufferCreateFromBits((PB_INT)c.a, c.aBits));
        Buf b = pb::adopt(pbBufferCreateFromBits((PB_INT)c.b, c.bBits));
        EXPECT_EQ(pbBufferCompare(a.get(), b.get()), c.expected) << text(a.get()) << " " << text(b.get());
        // Swapping the arguments must exactly negate the result, so each row tests both
        // directions.
        EXPECT_EQ(pbBufferCompare(b.get(), a.get()), -c.expected) << text(b.get()) << " " << text(a.get());
    }
}

TEST(BufferTest, TextForm)
{
    // Missing low bits print as zeros: seven 1 bits become 1111 1110, hence fe/7.
    struct Case {
        uint64_t value;
        int bits;
        const char *expected;
    } cases[] = {
        {0, 0, "[]"},           {0x0a, 8, "[0a]"},         {0xff00, 16, "[ff 00]"},
        {0xabc, 12, "[ab c0/4]"}, {0x5, 3, "[a0/3]"},      {0x7f, 7, "[fe/7]"},
    };
    for (const Case &c : cases) {
        Buf b = pb::adopt(pbBufferCreateFromBits((PB_INT)c.value, c.bits));
        EXPECT_EQ(text(b.get()), c.expected);
    }
}

TEST(BufferDeathTest, PreconditionsAbortWithTheirText)
{
    // Byte arguments are checked before and after conversion to bits, so many conditions name bit
    // variables: writing at byte 2 of two bytes fails as 16 + 8 <= 16. The two overflow checks
    // differ. 2^61 bytes are 2^64 bits, too many for 64 unsigned bits, while 2^60 bytes are 2^63
    // bits, which fit unsigned but not in a PB_INT.
    struct Case {
        const char *expression;
        std::function<void()> run;
    } cases[] = {
        {"buf", [] { pbBufferAppendByte(nullptr, 1); }},
        {"*buf", [] { pbBuffer *none = nullptr; pbBufferAppendByte(&none, 1); }},
        {"src", [] { Buf b = zeros(1); pbBufferAppend(b.ptr(), nullptr); }},
        {"PB___INT_UNSIGNED_FROM_PB_INT_CONV_OK( byteIdx )", [] { Buf b = zeros(1); pbBufferInsertByte(b.ptr(), -1, 0); }},
        {"PB___INT_UNSIGNED_FROM_PB_INT_CONV_OK( byteCount )", [] { Buf b = zeros(1); pbBufferDelLeading(b.ptr(), -1); }},
        {"PB___INT_UNSIGNED_FROM_PB_INT_CONV_OK( byteOffset )", [] { Buf b = zeros(1); pbBufferDelInner(b.ptr(), -2, 0); }},
        {"BYTES_TO_BITS_OK( byteIdx )", [] { Buf b = zeros(1); pbBufferWriteByte(b.ptr(), (PB_INT)1 << 61, 0); }},
        {"BYTES_TO_BITS_OK( byteCount )", [] { Buf b = zeros(1); pbBufferAppendZero(b.ptr(), PB_INT_MAX); }},
        {"bitIdx + bitCount <= (*buf)->bitLength", [] { Buf b = zeros(2); pbBufferWriteByte(b.ptr(), 2, 0); }},
        {"bitIdx + BYTES_TO_BITS( byteCount ) <= (*buf)->bitLength",
         [] { Buf b = zeros(2); pbBufferWriteBytes(b.ptr(), 1, "ab", 2); }},
        {"bitOffset + bitCount <= src->bitLength", [] { Buf b = zeros(2); pbBufferAppendInner(b.ptr(), b.get(), 1, 2); }},
        {"bitOffset + bitCount <= (*buf)->bitLength", [] { Buf b = zeros(2); pbBufferDelInner(b.ptr(), 1, 2); }},
        {"atBit <= (*buf)->bitLength", [] { Buf b = zeros(2); pbBufferInsertByte(b.ptr(), 3, 0); }},
        {"bitCount <= src->bitLength", [] { Buf b = zeros(2); pbBufferAppendTrailing(b.ptr(), b.get(), 3); }},
        {"bitCount <= PB_INT_BITS", [] { Buf b = zeros(2); pbBufferAppendBits(b.ptr(), 0, 65); }},
        {"bitIdx + bitCount <= buf->bitLength", [] { Buf b = zeros(2); pbBufferReadBits(b.get(), 1, 9); }},
        {"bytes || !byteCount", [] { pbBufferCreateFromBytesCopy(nullptr, 1); }},
        {"bytes || byteCount == 0", [] { Buf b = zeros(2); pbBufferAppendBytes(b.ptr(), nullptr, 1); }},
        {"ref", [] { pbBufferCreateFromBytesUseWithRef("a", 1, nullptr); }},
        {"BYTES_TO_BITS( byteCount ) <= (*buf)->bitLength", [] { Buf b = zeros(2); pbBufferDelTrailing(b.ptr(), 3); }},
        {"PB___INT_UNSIGNED_TO_PB_INT_CONV_OK( BYTES_TO_BITS( byteCount ) )",
         [] { pbBufferCreateFromBytesUse((void *)"a", (PB_INT)1 << 60); }},
    };
    // Each call runs in a child process, so an abort ends only that child and the loop goes on
    // with the next row.
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport("source/pb/base/pb_buffer", c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_buffer_test
