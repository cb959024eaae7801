/*
 * Checks the line-based text form of a store, in which a dotted path leads to a value, as in
 * "b.c=50%%". Small helpers turn string lists into a pbVector and back, and a recursive dump
 * renders a whole store as one string, so that trees compare with a single equality. Fixed cases
 * pin the exact lines written and what the lenient decoder makes of odd input. Seeded random
 * stores then go through a buffer and must come back equal from both the lenient and the strict
 * decoder.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../base/store_test_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/deprecated/pb_deprecated_store_private.h"

namespace pb_legacy_text_test {

namespace {

using pbtest::Store;
using pbtest::str;

pb::Ref<pbVector> linesOf(const std::vector<std::string> &lines)
{
    auto vec = pb::adopt(pbVectorCreate());
    for (const auto &l : lines) pbVectorAppendObj(vec.ptr(), pbStringObj(str(l).get()));
    return vec;
}

Store decodeLines(const std::vector<std::string> &lines)
{
    return pb::adopt(pbStoreLegacyTextDecodeFromStringVector(linesOf(lines).get()));
}

std::vector<std::string> encodeLines(pbStore *store)
{
    auto vec = pb::adopt(pbStoreLegacyTextEncodeToStringVector(store));
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++) out.push_back(pbtest::text(pb::adopt(pbVectorObjAt(vec.get(), i)).get()));
    return out;
}

/* address=value for values, address{...} for sub-stores, in store order. */
std::string dump(pbStore *store)
{
    std::string out;
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        if (i) out += ",";
        out += pbtest::addressAt(store, i);
        // The result is empty for a member that holds a value, and that decides between the two
        // forms: a sub-store recurses into "b{c=1}", a value gives "c=1".
        auto sub = pb::adopt(pbStoreStoreAt(store, i));
        if (sub)
            out += "{" + dump(sub.get()) + "}";
        else
            out += "=" + pbtest::utf8(pb::adopt(pbStoreValueAt(store, i)).get());
    }
    return out;
}

TEST(LegacyTextTest, WritesTheExample)
{
    Store s = pbtest::emptyStore();
    pbStoreSetValueCstr(s.ptr(), "a", -1, str("1").get());
    Store b = pbtest::emptyStore();
    pbStoreSetValueCstr(b.ptr(), "c", -1, str("50%").get());
    Store d = pbtest::emptyStore();
    // An empty sub-store has no value to carry its path, so it gets a line of its own ending in a
    // dot, "b.d.". Without that line it would be lost on reading back.
    pbStoreSetStoreCstr(b.ptr(), "d", -1, d.get());
    pbStoreSetStoreCstr(s.ptr(), "b", -1, b.get());
    // The dot belongs to the name here. It is written as "\." because a bare dot separates levels;
    // unescaped, the line would read back as y inside x.
    pbStoreSetValueCstr(s.ptr(), "x.y", -1, str("z").get());
    EXPECT_EQ(encodeLines(s.get()), (std::vector<std::string>{"a=1", "b.c=50%%", "b.d.", "x\\.y=z"}));
    EXPECT_EQ(dump(decodeLines(encodeLines(s.get())).get()), "a=1,b{c=50%,d{}},x.y=z");
    EXPECT_TRUE(encodeLines(pbtest::emptyStore().get()).empty());
    EXPECT_EQ(pbStoreLength(decodeLines({}).get()), 0);
}

TEST(LegacyTextTest, ReadsLines)
{
    // Spaces around the name go, those after the equals sign stay. Of two values the later wins,
    // but a sub-store beats a value in either order. Lines without a usable address are skipped.
    // An escape needs six hex digits up to 10FFFF, otherwise it stays as text; "%%41" gives "%41"
    // because the doubled percent is consumed first.
    const struct { std::vector<std::string> lines; const char *store; } cases[] = {
        {{"  a  = x"}, "a= x"},
        {{"a.b=1", "c=2", "a.d=3"}, "a{b=1,d=3},c=2"},
        {{"a=1", "a.b=2"}, "a{b=2}"},
        {{"a.b=2", "a=1"}, "a{b=2}"},
        {{"=x", "a\\b=1", "plain words", "a b=1", "\\"}, ""},
        {{"v=%zz", "w=%0000", "x=%110000", "y=%00000A", "z=%%41"}, "v=%zz,w=%0000,x=%110000,y=\n,z=%41"},
        {{"x\\.y=z"}, "x.y=z"},
        {{"k=1", "k=2"}, "k=2"},
        {{"a.", "a.b.", "c.d=1"}, "a{b{}},c{d=1}"},
    };
    for (const auto &c : cases) EXPECT_EQ(dump(decodeLines(c.lines).get()), c.store) << c.lines[0];
}

TEST(LegacyTextTest, DepthLimitDropsTheDeepestValue)
{
    std::string line;
    for (int i = 0; i <= 100; i++) line += "l" + std::to_string(i) + ".";
    // The loop left 101 names, l0 to l100, each with a dot. Turning the last dot into the equals
    // sign makes l100 the value's name below 100 nested stores.
    line.back() = '=';
    line += "x";
    Store s = decodeLines({line});
    pbStore *at = s.get();
    // Owns the sub-store that the raw pointer refers to. The next one is fetched before the
    // assignment releases the old one, so the pointer stays valid through each step.
    Store hold;
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(pbStoreLength(at), 1) << i;
        hold = pb::adopt(pbStoreStoreAt(at, 0));
        ASSERT_TRUE(hold) << i;
        at = hold.get();
    }
    // One hundred steps down is l99: the store itself was made, but its member l100 is gone.
    EXPECT_EQ(pbStoreLength(at), 0);
}

/* Controls, line and paragraph separators and surrogates are escaped: a value cannot end its
   line early, so it cannot forge members, and it reads back whole. */
TEST(LegacyTextTest, ValuesThatWouldSplitLinesAreEscaped)
{
    const PB_CHAR forged[] = {'x', 0x2028, 'a', 'd', 'm', 'i', 'n', '=', '1', 0x2029, 0xD800, '\n', 0x85, '%'};
    auto value = pb::adopt(pbStringCreateFromCharsCopy(forged, 14));
    Store s = pbtest::emptyStore();
    pbStoreSetValueCstr(s.ptr(), "v", -1, value.get());
    // Each escaped character becomes a percent sign and six lower-case hex digits, so 0x85 gives
    // %000085. The equals sign within the value stays bare, since the address has ended by then.
    EXPECT_EQ(encodeLines(s.get()),
              (std::vector<std::string>{"v=x%002028admin=1%002029%00d800%00000a%000085%%"}));
    auto buffer = pb::adopt(pbStoreLegacyTextTryEncodeToBuffer(s.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF));
    ASSERT_TRUE(buffer);
    // Reading accepts all newline kinds although writing used LF, so a separator left bare in the
    // value could split the line here.
    auto back = pb::adopt(pbStoreLegacyTextTryDecodeFromBuffer(buffer.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAGS_ALL));
    ASSERT_TRUE(back);
    EXPECT_EQ(pbStoreLength(back.get()), 1);
    auto read = pb::adopt(pbStoreValueCstr(back.get(), "v", -1));
    EXPECT_TRUE(pbStringEquals(read.get(), value.get()));
}

Store randomStore(std::mt19937 &rng, int depth)
{
    // Sixteen entries, to match the modulus used when drawing from it. They mix plain characters
    // with those that have a meaning in the format, line breaks and a lone surrogate.
    static const PB_CHAR alphabet[] = {'a', 'B', '9', '_', '-', '.', ' ', '=', '%', '\\', '\n', 0x7F, 0xE9, 0x2028, 0x10FFFF, 0xDFFF};
    Store s = pbtest::emptyStore();
    const int members = (int)(rng() % 5);
    for (int i = 0; i < members; i++) {
        std::string address = std::string(1, "abcxyz"[rng() % 6]) + (rng() % 2 ? ".q" : "") + std::to_string(rng() % 3);
        // Nesting ends at depth 4, where a store gets values alone, so the recursion is bounded.
        if (depth < 4 && rng() % 3 == 0) {
            pbStoreSetStoreCstr(s.ptr(), address.c_str(), -1, randomStore(rng, depth + 1).get());
        } else {
            std::vector<PB_CHAR> chs(rng() % 8);
            for (auto &c : chs) c = alphabet[rng() % 16];
            auto v = pb::adopt(pbStringCreateFromCharsCopy(chs.data(), (PB_INT)chs.size()));
            pbStoreSetValueCstr(s.ptr(), address.c_str(), -1, v.get());
        }
    }
    return s;
}

TEST(LegacyTextTest, RandomStoresRoundTrip)
{
    // A fixed seed repeats the same number sequence in each run, so the index printed on failure
    // leads back to the same store.
    std::mt19937 rng(3);
    for (int i = 0; i < 2000; i++) {
        Store s = randomStore(rng, 0);
        auto buffer = pb::adopt(pbStoreLegacyTextTryEncodeToBuffer(s.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF));
        ASSERT_TRUE(buffer);
        auto back = pb::adopt(pbStoreLegacyTextTryDecodeFromBuffer(buffer.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAGS_ALL));
        ASSERT_TRUE(back);
        ASSERT_EQ(dump(back.get()), dump(s.get())) << i;
        auto strict = pb::adopt(pb___StoreLegacyTextTryDecodeStrict(buffer.get()));
        ASSERT_TRUE(strict) << i;
        ASSERT_EQ(dump(strict.get()), dump(s.get())) << i;
    }
}

/* The strict reading finds a use for every line or refuses. */
TEST(LegacyTextTest, StrictReading)
{
    // A null store means the text must be refused, whereas "" means it is accepted and gives an
    // empty store. Blank lines and a leading byte order mark are allowed; a line without an equals
    // sign or a byte that is not UTF-8 spoils the whole text.
    const struct { std::string text; const char *store; } cases[] = {
        {"a=1\n\n  \r\nb.c=2\n", "a=1,b{c=2}"},
        {"\xEF\xBB\xBF" "a=1", "a=1"},
        {"a=1\nnot a line\n", nullptr},
        {"a.b \"x\"\n", nullptr},
        {"a=\xFF\n", nullptr},
        {"key    \"value\"\n", nullptr},
        {"", ""},
    };
    for (const auto &c : cases) {
        auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(c.text.data(), (PB_INT)c.text.size()));
        auto s = pb::adopt(pb___StoreLegacyTextTryDecodeStrict(buffer.get()));
        if (!c.store) {
            EXPECT_FALSE(s) << c.text;
            continue;
        }
        ASSERT_TRUE(s) << c.text;
        EXPECT_EQ(dump(s.get()), c.store);
    }
}

TEST(LegacyTextDeathTest, MisuseAborts)
{
    EXPECT_DEATH(pbStoreLegacyTextEncodeToStringVector(nullptr), pbtest::abortReport("source/pb/deprecated/pb_deprecated_store_text", "store"));
    // The element is a store where a string is required. The decoder checks the sort of each item
    // and aborts, unlike a malformed line, which it skips.
    EXPECT_DEATH(
        {
            auto vec = pb::adopt(pbVectorCreate());
            pbVectorAppendObj(vec.ptr(), pbStoreObj(pbtest::emptyStore().get()));
            pbStoreLegacyTextDecodeFromStringVector(vec.get());
        },
        pbtest::abortReport("source/pb/deprecated/pb_deprecated_store_text", "pbObjSort( item.get() ) == pbStringSort()"));
}

}  // namespace

}  // namespace pb_legacy_text_test
