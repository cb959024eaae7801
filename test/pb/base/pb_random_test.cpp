/*
 * Checks the pool of random bytes, the numbers drawn from it, and identifiers in their text and
 * buffer forms. The pool keeps its bytes from one draw to the next, so tests that count refills
 * first call drainPool and then compare the refill counter with its earlier value. The number
 * tests check bounds, evenness and behaviour across fork. The identifier tests go from creation to
 * text or buffer and back, and check that order and equality agree with the printed text.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_random.h"
#include "pb/base/pb_random_internal.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace pb_random_test {

namespace {

const std::string kRandomFile = "source/pb/base/pb_random_unix";

// Draws exactly what is left, so the pool ends empty without a refill. The sink has the size of
// one refill, 128 bytes, the most the pool is expected to hold.
void drainPool()
{
    unsigned char sink[128];
    pbRandomBytes(sink, pb___RandomDbgPoolLength());
    ASSERT_EQ(pb___RandomDbgPoolLength(), 0);
}

TEST(RandomTest, PoolIsRefilledInSteps)
{
    drainPool();
    // The counter runs on from earlier draws, so only differences from this value mean anything.
    const PB_INT refills = pb___RandomDbgRefills();
    unsigned char bytes[300] = {};
    pbRandomBytes(bytes, 300);  // 128 + 128 + 44 of a third refill
    EXPECT_EQ(pb___RandomDbgRefills(), refills + 3);
    // Three refills bring 384 bytes; 300 are used and 84 stay.
    EXPECT_EQ(pb___RandomDbgPoolLength(), 84);
    // Takes the rest exactly. Reaching zero must not cause a refill; that waits for the next draw.
    pbRandomBytes(bytes, 84);
    EXPECT_EQ(pb___RandomDbgRefills(), refills + 3);
    EXPECT_EQ(pb___RandomDbgPoolLength(), 0);
    for (int i = 0; i < 16; i++) pbIdentifierRelease(pbIdentifierCreate());  // 16 x 16 bytes
    // 256 bytes from an empty pool are two more refills, 3 + 2 = 5.
    EXPECT_EQ(pb___RandomDbgRefills(), refills + 5);
    // A null target is allowed when no bytes are asked for, and even an empty pool is then left
    // alone.
    pbRandomBytes(nullptr, 0);
    EXPECT_EQ(pb___RandomDbgRefills(), refills + 5);
}

TEST(RandomTest, AppendsToABuffer)
{
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy("ab", 2));
    // Appends behind the existing content: 2 + 300 = 302 bytes, with 'a' still first.
    pbRandom(buf.ptr(), 300);
    EXPECT_EQ(pbBufferLength(buf.get()), 302);
    EXPECT_EQ(pbBufferReadByte(buf.get(), 0), 'a');
    // Drawing zero bytes accepts a null buffer and does not create one; any other count aborts.
    pbBuffer *none = nullptr;
    pbRandom(&none, 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_DEATH(pbRandom(&none, 1), pbtest::abortReport(kRandomFile, "*buf || byteCount == 0"));
}

TEST(RandomTest, BitsAndRanges)
{
    EXPECT_EQ(pbRandomBits(0), 0);
    bool negative = false;
    std::set<PB_INT> seen[4];
    for (int i = 0; i < 200; i++) {
        for (PB_INT bits : {1, 5, 31, 63}) {
            PB_INT v = pbRandomBits(bits);
            EXPECT_GE(v, 0);
            // Compared as unsigned because for 63 bits the limit is 2^63, one more than the
            // largest PB_INT.
            EXPECT_LT((PB___INT_UNSIGNED)v, (PB___INT_UNSIGNED)1 << bits);
        }
        negative |= pbRandomBits(64) < 0;
        EXPECT_GE(pbRandomNonNegativeInt(), 0);
        // The widest range: it has 2^63 values, a count that does not fit in a PB_INT.
        EXPECT_GE(pbRandomNonNegativeIntRange(0, PB_INT_MAX), 0);
        seen[0].insert(pbRandomBit());
        seen[1].insert(pbRandomNonNegativeIntRange(0, 1));
        seen[2].insert(pbRandomNonNegativeIntRange(10, 3));  // bounds in either order
        // At the top of the range a careless sum of bound and span would overflow.
        seen[3].insert(pbRandomNonNegativeIntRange(PB_INT_MAX - 2, PB_INT_MAX));
        EXPECT_LT(pbRandomByte(), 256);
    }
    EXPECT_TRUE(negative);  // a full 64-bit draw keeps the sign bit
    EXPECT_EQ(seen[0], (std::set<PB_INT>{0, 1}));
    EXPECT_EQ(seen[1], (std::set<PB_INT>{0, 1}));
    // Both bounds are included. With 200 draws over eight values, missing one by chance is
    // practically impossible.
    EXPECT_EQ(seen[2], (std::set<PB_INT>{3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(seen[3], (std::set<PB_INT>{PB_INT_MAX - 2, PB_INT_MAX - 1, PB_INT_MAX}));

    // With the pool empty, even a single byte drawn would show up in the refill counter.
    drainPool();
    const PB_INT refills = pb___RandomDbgRefills();
    EXPECT_EQ(pbRandomNonNegativeIntRange(7, 7), 7);  // draws nothing
    EXPECT_EQ(pb___RandomDbgRefills(), refills);
}

/* A range that is not a power of two: each value about equally often (a range far from a power
   of two shows a folded-over draw at once: here values 0..2 of 0..4 would come up twice as often). */
TEST(RandomTest, RangeIsUniform)
{
    constexpr int kDraws = 50000;
    int counts[5] = {};
    for (int i = 0; i < kDraws; i++) counts[pbRandomNonNegativeIntRange(0, 4)]++;
    for (int c : counts) {
        // About 10000 draws per value are expected and 9001 to 10999 pass. The standard deviation
        // is near 89, so chance alone does not reach these limits.
        EXPECT_GT(c, kDraws / 5 * 9 / 10);
        EXPECT_LT(c, kDraws / 5 * 11 / 10);
    }
}

/* A span of three times 2^61: a draw of 63 bits folded by modulo would land below 2^61 half the
   time; drawn without bias, a third of the time. */
TEST(RandomTest, RangeHasNoModuloBias)
{
    constexpr int kDraws = 6000;
    constexpr PB_INT kThird = (PB_INT)1 << 61;
    int low = 0;
    // The upper bound is inclusive, hence the - 1 to make the span exactly 3 * 2^61. A 63-bit draw
    // covers four such parts, and modulo would fold the fourth onto the lowest.
    for (int i = 0; i < kDraws; i++) low += pbRandomNonNegativeIntRange(0, 3 * kThird - 1) < kThird;
    // Expected are 2000 of 6000, and the limits are 1800 and 2220; a folded draw would give about
    // 3000.
    EXPECT_GT(low, kDraws * 3 / 10);
    EXPECT_LT(low, kDraws * 37 / 100);
}

TEST(RandomTest, ForkedChildDoesNotRepeatTheParentsBytes)
{
    drainPool();
    unsigned char first[8];
    // Leaves bytes in the pool before the fork. Parent and child both inherit them, and would both
    // hand out the same next 16 if the fork went unnoticed.
    pbRandomBytes(first, sizeof first);  // the pool now holds 120 bytes
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        unsigned char bytes[16];
        pbRandomBytes(bytes, sizeof bytes);
        // _exit ends the child without running the exit handlers or flushing the stdio buffers it
        // inherited from the test runner.
        _exit(write(fds[1], bytes, sizeof bytes) == (ssize_t)sizeof bytes ? 0 : 1);
    }
    unsigned char parent[16], child[16] = {};
    pbRandomBytes(parent, sizeof parent);
    // Blocks until the child has written, so no other synchronisation is needed.
    ASSERT_EQ(read(fds[0], child, sizeof child), (ssize_t)sizeof child);
    int status = 0;
    // Reaps the child so that it does not stay behind as a zombie.
    waitpid(pid, &status, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_NE(std::string((char *)parent, 16), std::string((char *)child, 16));
}

TEST(RandomDeathTest, MisuseAborts)
{
    // The first case passes a null buffer together with a negative count and expects the count to
    // be reported, so that check has to come first.
    struct Case {
        std::function<void()> call;
        std::string expression;
    } cases[] = {
        {[] { pbRandomBytes(nullptr, -1); }, "byteCount >= 0"},
        {[] { pbRandomBytes(nullptr, 1); }, "buf || byteCount == 0"},
        {[] { pbRandomBits(65); }, "bitCount >= 0 && bitCount <= 64"},
        {[] { pbRandomBits(-1); }, "bitCount >= 0 && bitCount <= 64"},
        {[] { pbRandomNonNegativeIntRange(-1, 5); }, "lowVal >= 0"},
        {[] { pbRandomNonNegativeIntRange(5, -1); }, "highVal >= 0"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(kRandomFile, c.expression)) << c.expression;
}

// True for exactly 32 digits in 0-9 and A-F; lower case is refused, as the parser refuses it too.
bool isIdentifierText(const std::string &text)
{
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

TEST(IdentifierTest, CreatedIdentifiersAreDistinctHexTexts)
{
    auto a = pb::adopt(pbIdentifierCreate());
    auto b = pb::adopt(pbIdentifierCreate());
    // The string reference lives to the end of this statement, long enough for utf8 to copy the
    // text out.
    const std::string textA = pbtest::utf8(pb::adopt(pbIdentifierString(a.get())).get());
    EXPECT_TRUE(isIdentifierText(textA)) << textA;
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbIdentifierToString(a.get())).get()), textA);
    EXPECT_NE(textA, pbtest::utf8(pb::adopt(pbIdentifierString(b.get())).get()));
    EXPECT_FALSE(pbIdentifierEquals(a.get(), b.get()));
}

TEST(IdentifierTest, ParsesExactlyTheTextItPrints)
{
    auto created = pb::adopt(pbIdentifierCreate());
    auto printed = pb::adopt(pbIdentifierString(created.get()));
    auto parsed = pb::adopt(pbIdentifierTryCreateFromString(printed.get()));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(pbIdentifierEquals(created.get(), parsed.get()));
    EXPECT_EQ(pbIdentifierCompare(created.get(), parsed.get()), 0);

    auto valid = pb::adopt(pbStringCreateFromCstr("0123456789ABCDEF0123456789ABCDEF", -1));
    auto fromValid = pb::adopt(pbIdentifierTryCreateFromString(valid.get()));
    ASSERT_TRUE(fromValid);
    auto held = pb::adopt(pbIdentifierString(fromValid.get()));
    EXPECT_EQ(held.get(), valid.get());  // the very string, not a copy

    // Wrong case, one digit short, one too many, a space, a letter past F, and the empty text. The
    // last one is 30 digits and a two-byte character: 32 bytes but only 31 characters, so counting
    // bytes would not be enough.
    const char *invalid[] = {
        "0123456789abcdef0123456789abcdef",  "0123456789ABCDEF0123456789ABCDE", "0123456789ABCDEF0123456789ABCDEF0",
        "0123456789ABCDEF 123456789ABCDEF", "0123456789ABCDEG0123456789ABCDEF", "",
        "0123456789ABCDEF0123456789ABCD\xc3\x84",
    };
    for (const char *text : invalid)
        EXPECT_EQ(pbIdentifierTryCreateFromString(pb::adopt(pbStringCreateFromCstr(text, -1)).get()), nullptr) << text;
    // A malformed text gives null, but a null string is a caller's error and aborts.
    EXPECT_DEATH(pbIdentifierTryCreateFromString(nullptr), pbtest::abortReport("source/pb/base/pb_identifier", "pbs"));
}

TEST(IdentifierTest, BufferRoundTrip)
{
    // The buffer form holds the 32 text characters, not the 16 bytes they stand for.
    const char text[] = "0123456789ABCDEFFEDCBA9876543210";
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy(text, 32));
    auto identifier = pb::adopt(pbIdentifierTryCreateFromBuffer(buf.get()));
    ASSERT_TRUE(identifier);
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbIdentifierString(identifier.get())).get()), text);
    auto back = pb::adopt(pbIdentifierBuffer(identifier.get()));
    ASSERT_EQ(pbBufferLength(back.get()), 32);
    EXPECT_EQ(std::string((const char *)pbBufferBacking(back.get()), 32), text);

    // Holds std::string and not a C string because one case has a zero byte in the middle; its
    // explicit length 32 keeps the text from ending there.
    struct Case {
        std::string bytes;
    } invalid[] = {
        {"0123456789abcdeffedcba9876543210"}, {"0123456789ABCDEFFEDCBA987654321"},
        {"0123456789ABCDEFFEDCBA98765432100"}, {std::string("0123456789ABCDEFFEDCBA987654321") + "\xc1"},
        {std::string("0123456789ABCDEF\0EDCBA9876543210", 32)},
    };
    for (const Case &c : invalid) {
        auto b = pb::adopt(pbBufferCreateFromBytesCopy(c.bytes.data(), (PB_INT)c.bytes.size()));
        EXPECT_EQ(pbIdentifierTryCreateFromBuffer(b.get()), nullptr) << c.bytes;
    }
    auto bits = pb::adopt(pbBufferCreateFromBytesCopy(text, 32));
    // The length in whole bytes is still 32 here, so the parser has to look at the leftover bits
    // as well.
    pbBufferAppendBits(bits.ptr(), 0, 4);  // 32 bytes and half a byte
    EXPECT_EQ(pbIdentifierTryCreateFromBuffer(bits.get()), nullptr);
}

// The values are 15, 2560 and one with its top bit set. Reading the bytes in reverse would put low
// above mid, and a signed comparison would put high below both.
TEST(IdentifierTest, OrderIsTheBigEndianNumber)
{
    auto make = [](const char *t) {
        return pb::adopt(pbIdentifierTryCreateFromString(pb::adopt(pbStringCreateFromCstr(t, -1)).get()));
    };
    auto low = make("0000000000000000000000000000000F");
    auto mid = make("00000000000000000000000000000A00");
    auto high = make("F0000000000000000000000000000000");
    EXPECT_LT(pbIdentifierCompare(low.get(), mid.get()), 0);
    EXPECT_LT(pbIdentifierCompare(mid.get(), high.get()), 0);
    EXPECT_GT(pbIdentifierCompare(high.get(), low.get()), 0);
}


// The text of a created identifier is made when first asked for: the order and equality must not
// wait for it, and threads asking at once must all get the one text kept.
TEST(IdentifierTest, OrderAndTextWithoutTheTextMadeFirst)
{
    std::vector<pb::Ref<pbIdentifier>> ids;
    for (int i = 0; i < 64; i++) ids.push_back(pb::adopt(pbIdentifierCreate()));
    std::vector<int> order;
    for (int i = 0; i < 64; i++) order.push_back(i);
    // Sorts indexes by identifier order before any text has been asked for, so the comparison
    // cannot lean on the texts.
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return pbIdentifierCompare(ids[a].get(), ids[b].get()) < 0; });
    std::vector<std::string> texts;
    for (int i : order) texts.push_back(pbtest::utf8(pb::adopt(pbIdentifierString(ids[i].get())).get()));
    // Digits come before capital letters in ASCII and all texts have equal length, so text order
    // and numeric order must agree.
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size());

    // Nobody has asked for this identifier's text yet, so the four threads compete to make it.
    auto fresh = pb::adopt(pbIdentifierCreate());
    pbString *seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read after the joins, so the array
    // needs no lock.
    for (auto &slot : seen) threads.emplace_back([&fresh, &slot] { slot = pbIdentifierString(fresh.get()); });
    for (auto &thread : threads) thread.join();
    for (pbString *text : seen) {
        // The pointers must match, not just the contents: one text is kept and all callers get it.
        EXPECT_EQ(text, seen[0]);
        // Every call returned a reference of its own, so the one string is released four times.
        pbStringRelease(text);
    }
    auto parsed = pb::adopt(pbIdentifierTryCreateFromString(pb::adopt(pbIdentifierString(fresh.get())).get()));
    // Compares an identifier made from random bytes with one made from text; both forms must lead
    // to the same value.
    EXPECT_EQ(pbIdentifierCompare(fresh.get(), parsed.get()), 0);
    // Takes the buffer of an identifier whose text was never requested; it must still hold 32
    // valid digits.
    auto back = pb::adopt(pbIdentifierBuffer(pb::adopt(pbIdentifierCreate()).get()));
    EXPECT_TRUE(isIdentifierText(std::string((const char *)pbBufferBacking(back.get()), 32)));
}

}  // namespace

}  // namespace pb_random_test
