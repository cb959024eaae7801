/*
 * Checks pbString from the inside and the outside: where the text lies in its storage after
 * creating, setting, inserting and deleting, and what the text and the object identity are after
 * edits, conversions and comparisons. A string keeps its code points in 64 slots inside the object
 * or in a heap block, with free slots before and after the text. layout() reads those numbers,
 * ofLength() builds a text whose letters tell their position, and the tests compare both with
 * tables. Edits take a pbString** because a shared string is replaced by a copy instead of being
 * changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/runtime/pb_obj_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"
#include "support/pb_test_support.h"

namespace pb_string_test {

namespace {

using Str = pb::Ref<pbString>;
using Chars = std::vector<PB_CHAR>;

Str make(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

/* A string of n code points 'a'.., built in one piece (so its storage is laid out anew). */
Str ofLength(PB_INT n)
{
    // The letters repeat after 26, so a text that was moved by a wrong distance shows up unless
    // the error is a multiple of 26.
    Chars chars((size_t)n);
    for (PB_INT i = 0; i < n; i++) chars[(size_t)i] = 'a' + (PB_CHAR)(i % 26);
    return pb::adopt(pbStringCreateFromCharsCopy(chars.data(), n));
}

/* The storage as the object layer reports it: heap slots are the allocation size / 4. */
struct Layout {
    // Counted in code points: the free slots before the text, the text, the free slots after it,
    // and the size of the heap block, which is 0 for inline text.
    PB_INT fspace, length, bspace, heapSlots;
    // Compares the four fields, which is what EXPECT_EQ needs to match a Layout against a table
    // row.
    bool operator==(const Layout &) const = default;
};

// Reads the storage and checks on the way that it is consistent: inline text goes with no heap
// allocation, and the three ranges fill the storage without a gap. It expects 64 inline slots, so
// it doesn't suit the longer inline blocks that pb___StringCreateFromLatin1 makes.
Layout layout(pbString *s)
{
    PB_INT bytes = pb___ObjDbgAllocationSize(pbStringObj(s));
    PB_INT heapSlots = bytes / (PB_INT)sizeof(PB_CHAR);
    bool isInline = s->chars == s->inlineChars;
    EXPECT_EQ(isInline, heapSlots == 0);
    EXPECT_EQ(s->fspace + s->length + s->bspace, isInline ? 64 : heapSlots);
    return {s->fspace, s->length, s->bspace, heapSlots};
}

// Found by googletest through the argument's namespace, so a mismatch prints these numbers instead
// of raw bytes.
std::ostream &operator<<(std::ostream &os, const Layout &l)
{
    return os << "{f " << l.fspace << ", l " << l.length << ", b " << l.bspace << ", heap " << l.heapSlots << "}";
}

// Tells whether the text is the pattern that ofLength(n) writes.
bool textIs(pbString *s, PB_INT n)
{
    for (PB_INT i = 0; i < n; i++)
        if (pbStringCharAt(s, i) != 'a' + (PB_CHAR)(i % 26)) return false;
    return pbStringLength(s) == n;
}

// Up to 64 code points go inline at the front. Longer texts get a block with 32 free slots before
// them and, after them, 32 up to a length of 65,535 and 131,072 from there on.
TEST(StringStorageTest, CreationLaysOutInlineOrWithSlack)
{
    // For 65 the block has 32 + 65 + 32 = 129 slots. In the last row 0x20020 is the front slack of
    // 32 plus the back slack of 0x20000.
    struct Case { PB_INT length; Layout expected; } cases[] = {
        {1, {0, 1, 63, 0}},
        {64, {0, 64, 0, 0}},
        {65, {32, 65, 32, 129}},
        {65535, {32, 65535, 32, 65599}},
        {65536, {32, 65536, 0x20000, 65536 + 0x20020}},
    };
    for (const Case &c : cases) {
        std::string utf8((size_t)c.length, 'x');
        EXPECT_EQ(layout(pb::adopt(pbStringCreateFromCstr(utf8.c_str(), -1)).get()), c.expected) << c.length;
        EXPECT_EQ(layout(ofLength(c.length).get()), c.expected) << c.length;
        // The source is a temporary that is gone before the layout is read, so the copy has to
        // have storage of its own.
        Str copy = pb::adopt(pbStringCreateFrom(ofLength(c.length).get()));
        EXPECT_EQ(layout(copy.get()), c.expected) << c.length;
    }
    // Multi-byte text: 65 code points from 130 bytes.
    std::string wide;
    for (int i = 0; i < 65; i++) wide += "\xC3\xA9";
    Str s = pb::adopt(pbStringCreateFromUtf8(wide.data(), (PB_INT)wide.size()));
    // The storage is sized by code points, not bytes: 65 letters of two bytes get the same block
    // as 65 ASCII letters.
    EXPECT_EQ(layout(s.get()), (Layout{32, 65, 32, 129}));
    EXPECT_EQ(pbStringCharAt(s.get(), 64), 0xE9u);

    // Long texts of few code points, and many code points of two bytes.
    std::string shorter, longer, stray(200, '\x80');
    // 40 code points take 80 bytes. The text must still end up inline, although its byte count is
    // above 64.
    for (int i = 0; i < 40; i++) shorter += "\xC3\xA9";
    // 140,000 bytes make 70,000 code points, above 65,535 by either count, so the large back slack
    // applies.
    for (int i = 0; i < 70000; i++) longer += "\xC3\xA9";
    EXPECT_EQ(layout(pb::adopt(pbStringCreateFromCstr(shorter.c_str(), -1)).get()), (Layout{0, 40, 24, 0}));
    EXPECT_EQ(layout(pb::adopt(pbStringCreateFromCstr(longer.c_str(), -1)).get()),
              (Layout{32, 70000, 0x20000, 70000 + 0x20020}));
    // The 200 stray continuation bytes are replaced as one run, so the result is a single U+FFFD
    // and fits inline.
    Str replaced = pb::adopt(pbStringCreateFromCstr(stray.c_str(), (PB_INT)stray.size()));
    EXPECT_EQ(layout(replaced.get()), (Layout{0, 1, 63, 0}));
    EXPECT_EQ(pbStringCharAt(replaced.get(), 0), 0xFFFDu);

    Str empty = pb::adopt(pbStringCreate());
    EXPECT_EQ(layout(empty.get()), (Layout{0, 0, 64, 0}));
}

/* A string no one else holds takes a new text in the storage it has while the text fits there, front
   slack included; a longer one grows it as an insertion would. */
TEST(StringStorageTest, SettingTheWholeTextReusesTheStorage)
{
    // A text that fits is put at slot 0 and the free slots gather behind it. After trimming 5 from
    // 65 the front slack is 37; setting 70 gives 0, 70 and 59 in the same 129 slots. A block isn't
    // given up for a short text, as the row from 65 to 1 shows, and 200 no longer fits and gets 32
    // on both sides.
    struct Case {
        PB_INT from, trimFront, length;
        Layout expected;
    } cases[] = {
        {10, 0, 0, {0, 0, 64, 0}},
        {10, 0, 64, {0, 64, 0, 0}},
        {64, 0, 3, {0, 3, 61, 0}},
        {10, 0, 65, {32, 65, 32, 129}},
        {65, 0, 129, {0, 129, 0, 129}},
        {65, 0, 1, {0, 1, 128, 129}},
        {65, 5, 70, {0, 70, 59, 129}},
        {65, 0, 200, {32, 200, 32, 264}},
    };
    for (const Case &c : cases) {
        Str s = ofLength(c.from);
        if (c.trimFront) pbStringDelLeading(s.ptr(), c.trimFront);
        Chars chars((size_t)c.length);
        for (PB_INT i = 0; i < c.length; i++) chars[(size_t)i] = 'a' + (PB_CHAR)(i % 26);
        // This call gets the string itself and not a pointer to it, so it can't swap in a copy;
        // the string must be private, as the one from ofLength is.
        pb___StringSetValidChars(s.get(), chars.data(), c.length);
        EXPECT_TRUE(textIs(s.get(), c.length)) << c.from << " -> " << c.length;
        EXPECT_EQ(layout(s.get()), c.expected) << c.from << " -> " << c.length;
    }
}

/* Bytes become the code points of the same value, in the object's one block (inline, however
   long), whose size stays a multiple of 16; the string then grows and shrinks like any other. */
TEST(StringStorageTest, FromLatin1BytesTheTextIsInline)
{
    // The lengths lie around 64, the usual inline limit, and far above it, since here the block
    // grows with the text instead.
    for (const PB_INT length : {0, 1, 63, 64, 65, 100, 1000}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> bytes((size_t)length);
        Chars chars((size_t)length);
        // The cast wraps the value to one byte before both sides receive it. From i = 9 on (9 * 7
        // + 0x41 = 128) the bytes leave ASCII, where reading them as UTF-8 would give another
        // text.
        for (PB_INT i = 0; i < length; i++) chars[(size_t)i] = bytes[(size_t)i] = (uint8_t)(i * 7 + 0x41);
        Str s = pb::adopt(pb___StringCreateFromLatin1(bytes.data(), length));
        EXPECT_TRUE(pbStringEqualsChars(s.get(), chars.data(), length));
        // The checks from here on concern the object's own block and need a text in it.
        if (length == 0) continue;
        EXPECT_EQ(s->chars, s->inlineChars);
        EXPECT_EQ(pb___ObjDbgAllocationSize(pbStringObj(s.get())), 0);
        EXPECT_EQ(pbStringObj(s.get())->size % 16, 0);
        // Rounding the object's size up may leave a few slots behind the text, and these have to
        // be counted as back slack.
        EXPECT_GE(s->bspace, 0);
        // U+20AC doesn't fit in a byte, so this shows that the slots hold full code points
        // although the source was bytes.
        pbStringAppendChar(s.ptr(), 0x20AC);
        chars.push_back(0x20AC);
        EXPECT_TRUE(pbStringEqualsChars(s.get(), chars.data(), length + 1));
        // Drops the whole original text and leaves the appended code point, which must be found at
        // index 0 again.
        pbStringDelLeading(s.ptr(), length);
        EXPECT_EQ(pbStringLength(s.get()), 1);
        EXPECT_EQ(pbStringCharAt(s.get(), 0), 0x20AC);
    }
}

// Where the run goes decides which slack is used. At the front it takes front slack, at the end
// back slack, and inside back slack first and then front slack. If that isn't enough, the text is
// shifted or laid out in a new block.
TEST(StringStorageTest, EachKindOfInsertionUsesSlackThenGrows)
{
    // Each case starts from a private string, optionally trimmed to give it front or back slack.
    struct Case {
        // In "inside from both slacks" 40 slots are needed: 32 come from the back and 8 from the
        // front, leaving 24. In "heap end never shifts" the slack is 52 + 32 = 84 for 40 code
        // points, yet a new block is made that keeps the 52 in front. An inline text does shift:
        // 10 free slots in front serve an append of 5.
        const char *what;
        PB_INT length, delFront, delBack;  // initial text
        PB_INT at, count;                  // at -1 = append
        Layout expected;
    } cases[] = {
        // At the front.
        {"front from front slack", 100, 10, 0, 0, 5, {37, 105, 32, 174}},
        {"front shifting the text", 10, 0, 0, 0, 20, {0, 30, 34, 0}},
        {"front into a new block", 60, 0, 0, 0, 10, {32, 70, 32, 134}},
        {"front of a heap block", 100, 0, 0, 0, 100, {32, 200, 32, 264}},
        // At the end.
        {"end from back slack", 100, 0, 0, -1, 32, {32, 132, 0, 164}},
        {"inline end shifting to the front", 54, 10, 0, -1, 5, {0, 59, 5, 0}},
        {"inline end growing", 64, 0, 0, -1, 1, {0, 65, 32, 97}},
        {"heap end keeps the front slack", 100, 0, 0, -1, 33, {32, 133, 32, 197}},
        {"heap end never shifts", 100, 20, 0, -1, 40, {52, 140, 32, 224}},
        {"end passing 65535", 65535, 0, 0, -1, 33, {32, 65568, 0x20000, 32 + 65568 + 0x20000}},
        // Inside.
        {"inside from back slack", 100, 0, 0, 50, 32, {32, 132, 0, 164}},
        {"inside from both slacks", 100, 0, 0, 50, 40, {24, 140, 0, 164}},
        {"inside into a new block", 100, 0, 0, 50, 100, {32, 200, 32, 264}},
        {"inside inline", 10, 0, 0, 5, 54, {0, 64, 0, 0}},
        {"inside inline both slacks", 20, 2, 0, 5, 43, {1, 63, 0, 0}},
        {"inside inline past both slacks", 20, 2, 0, 5, 45, {32, 65, 32, 129}},
    };
    for (const Case &c : cases) {
        // Builds the text longer by what is trimmed next, so that it has the length of the row
        // when the insertion starts and the trimmed slots are slack.
        Str s = ofLength(c.length + c.delFront + c.delBack);
        if (c.delFront) pbStringDelLeading(s.ptr(), c.delFront);
        if (c.delBack) pbStringDelTrailing(s.ptr(), c.delBack);
        PB_INT at = c.at < 0 ? c.length : c.at;
        pbStringInsertCharRun(s.ptr(), at, '*', c.count);
        EXPECT_EQ(layout(s.get()), c.expected) << c.what;
        // The text is the old one with the run at its place.
        for (PB_INT i = 0; i < pbStringLength(s.get()); i++) {
            // Before the run the old letters start delFront places into the pattern; behind it the
            // index is also reduced by the length of the run.
            PB_CHAR expected = i < at ? 'a' + (PB_CHAR)((i + c.delFront) % 26)
                               : i < at + c.count ? '*'
                                                  : 'a' + (PB_CHAR)((i - c.count + c.delFront) % 26);
            ASSERT_EQ(pbStringCharAt(s.get(), i), expected) << c.what << " at " << i;
        }
    }
}

// A deletion turns the freed slots into slack, and text on the heap is laid out anew when the
// slack on one side grows too large. Text that is already inline stays where it is.
TEST(StringStorageTest, DeletionCompacts)
{
    // A fresh block of 300 has 32 free slots in front. Deleting 32 there makes 64, which is kept;
    // deleting 33 makes 65, so the 267 left move to a block of 32 + 267 + 32 = 331. The large
    // texts follow the same front limit, but their back slack of 131,072 is normal for the size.
    struct Case {
        const char *what;
        PB_INT length, offset, count;
        bool outer;
        Layout expected;
    } cases[] = {
        {"front slack up to 64 stays", 300, 0, 32, false, {64, 268, 32, 364}},
        {"front slack above 64", 300, 0, 33, false, {32, 267, 32, 331}},
        {"200 from the front of 300", 300, 0, 200, false, {32, 100, 32, 164}},
        {"back slack above 64", 300, 200, 100, false, {32, 200, 32, 264}},
        {"middle to inline", 100, 10, 60, false, {0, 40, 24, 0}},
        {"inline never compacts", 60, 0, 30, false, {30, 30, 4, 0}},
        {"outer keeps a range", 300, 100, 100, true, {32, 100, 32, 164}},
        {"outer to inline", 300, 100, 50, true, {0, 50, 14, 0}},
        {"large within slack limits", 70000, 0, 32, false, {64, 69968, 0x20000, 70000 + 0x20020}},
        {"large front slack above 64", 70000, 0, 65, false, {32, 69935, 0x20000, 69935 + 0x20020}},
    };
    for (const Case &c : cases) {
        Str s = ofLength(c.length);
        // For DelOuter the offset and count name the range that stays, for DelInner the range that
        // goes.
        if (c.outer)
            pbStringDelOuter(s.ptr(), c.offset, c.count);
        else
            pbStringDelInner(s.ptr(), c.offset, c.count);
        EXPECT_EQ(layout(s.get()), c.expected) << c.what;
    }

    // The text after a front deletion into a new block starts at slot 32.
    Str s = ofLength(300);
    // Read before the deletion, while index 200 still names this code point; afterwards it is the
    // first of the text.
    PB_CHAR first = pbStringCharAt(s.get(), 200);
    pbStringDelLeading(s.ptr(), 200);
    EXPECT_EQ(s->chars[32], first);

    // A large string whose back slack grew past 262,144 is laid out anew.
    Str big = ofLength(400000);
    // The back slack becomes 131,072 + 200,000 = 331,072, which is over the limit, so the block is
    // replaced by one with the usual slack.
    pbStringDelTrailing(big.ptr(), 200000);
    EXPECT_EQ(layout(big.get()), (Layout{32, 200000, 0x20000, 200000 + 0x20020}));
}

// The interval between reallocations is the back slack plus one, because the append that finds no
// free slot is the one that reallocates.
TEST(StringStorageTest, AppendingOneCodePointReallocatesEvery33Appends)
{
    // Every change of the reported allocation is a reallocation; record the lengths where it
    // happens: inline up to 64, then 65, 98, 131 ... while the slack is 32, then 131,072.
    Str s = pb::adopt(pbStringCreate());
    std::vector<PB_INT> changes;
    PB_INT lastSize = 0;
    const PB_INT total = 200000;
    for (PB_INT i = 0; i < total; i++) {
        pbStringAppendChar(s.ptr(), 'a' + (PB_CHAR)(i % 26));
        PB_INT size = pb___ObjDbgAllocationSize(pbStringObj(s.get()));
        // The length is taken after the append, so it includes the code point that no longer
        // fitted.
        if (size != lastSize) changes.push_back(pbStringLength(s.get()));
        lastSize = size;
    }
    std::vector<PB_INT> expected;
    // The first loop leaves n at 65 + 1984 * 33 = 65,537, the first growth to get the large back
    // slack. The second loop starts from there, and the next entry is 65,537 + 131,073 = 196,610.
    PB_INT n = 65;
    for (; n <= 65535; n += 33) expected.push_back(n);
    for (; n <= total; n += 0x20001) expected.push_back(n);
    EXPECT_EQ(changes, expected);
    EXPECT_TRUE(textIs(s.get(), total));
    // The text started inline at slot 0, and growing at the end keeps the front slack it finds, so
    // none was ever added.
    EXPECT_EQ(s->fspace, 0);
}

// The front counterpart of the test before. Growth in front gives new slack on both sides, and the
// back slack is used too before another block is made.
TEST(StringStorageTest, PrependingUsesTheFrontSlack)
{
    Str s = pb::adopt(pbStringCreate());
    std::vector<PB_INT> changes;
    PB_INT lastSize = 0;
    for (PB_INT i = 0; i < 1000; i++) {
        pbStringPrependChar(s.ptr(), 'x');
        PB_INT size = pb___ObjDbgAllocationSize(pbStringObj(s.get()));
        if (size != lastSize) changes.push_back(pbStringLength(s.get()));
        lastSize = size;
    }
    // Inline to 64, then a new block at each exhaustion of slack: 32 prepends take the front
    // slack, 32 more shift the text into the back slack, the next one lays out a new block.
    EXPECT_EQ(changes.front(), 65);
    EXPECT_EQ(pbStringLength(s.get()), 1000);
    // 32 + 32 + 1 prepends lie between two blocks, so the lengths run 65, 130, 195 and on.
    for (size_t i = 1; i < changes.size(); i++) EXPECT_EQ(changes[i] - changes[i - 1], 65) << i;
}

// An edit of a string with more than one holder goes into a new object, which takes the place of
// the caller's pointer; the other holders keep the old one.
TEST(StringCopyOnWriteTest, SharedStringsNeverChange)
{
    using Edit = void (*)(pbString **);
    // "mutable backing" belongs here because the call has to make the copy before it returns the
    // pointer; the write that follows can't do it any more.
    struct Case { const char *what; Edit edit; const char *result; } cases[] = {
        {"append", [](pbString **s) { pbStringAppendCstr(s, "!", -1); }, "hello world!"},
        {"prepend", [](pbString **s) { pbStringPrependChar(s, '>'); }, ">hello world"},
        {"insert", [](pbString **s) { pbStringInsertCstr(s, 5, ",", -1); }, "hello, world"},
        {"delete", [](pbString **s) { pbStringDelInner(s, 0, 6); }, "world"},
        {"delete outer", [](pbString **s) { pbStringDelOuter(s, 6, 3); }, "wor"},
        {"set char", [](pbString **s) { pbStringSetCharAt(s, 0, 'j'); }, "jello world"},
        {"mutable backing", [](pbString **s) { pbStringMutableBacking(s)[0] = 'c'; }, "cello world"},
        {"clear", [](pbString **s) { pbStringClear(s); }, ""},
    };
    for (const Case &c : cases) {
        Str original = make("hello world");
        Str mine = original;  // shared: count 2
        c.edit(mine.ptr());
        // Different pointers prove that a copy was made, and the two text checks that the edit
        // landed in the right one.
        EXPECT_NE(mine.get(), original.get()) << c.what;
        EXPECT_EQ(pbtest::utf8(original.get()), "hello world") << c.what;
        EXPECT_EQ(pbtest::utf8(mine.get()), c.result) << c.what;
    }

    // A shared copy is laid out for the whole new text at once.
    Str original = ofLength(60);
    Str mine = original;
    pbStringAppendCharRun(mine.ptr(), '*', 10);
    EXPECT_EQ(layout(mine.get()), (Layout{32, 70, 32, 134}));
    EXPECT_EQ(layout(original.get()), (Layout{0, 60, 4, 0}));
}

// An edit with no effect on the text has to leave a shared string shared, which saves the copy.
TEST(StringCopyOnWriteTest, ChangesThatChangeNothingMakeNoCopy)
{
    using Edit = void (*)(pbString **);
    // With a count of 0 the code point isn't checked, so 0x110000 passes, and a null pointer is
    // accepted. DelOuter keeps the full range of 5, and SetCharAt writes the 'b' that is already
    // there.
    Edit edits[] = {
        [](pbString **s) { pbStringAppendCstr(s, "", -1); },
        [](pbString **s) { pbStringInsertChars(s, 3, nullptr, 0); },
        [](pbString **s) { pbStringPrependCharRun(s, 0x110000, 0); },
        [](pbString **s) { pbStringAppendWcstr(s, nullptr, 0); },
        [](pbString **s) { pbStringDelInner(s, 5, 0); },
        [](pbString **s) { pbStringDelOuter(s, 0, 5); },
        [](pbString **s) { pbStringSetCharAt(s, 1, 'b'); },
        [](pbString **s) { pbStringAppendInner(s, *s, 2, 0); },
    };
    for (Edit edit : edits) {
        Str original = make("abcde");
        Str mine = original;
        edit(mine.ptr());
        EXPECT_EQ(mine.get(), original.get());
        EXPECT_EQ(pbtest::utf8(original.get()), "abcde");
    }
}

// The source may be the destination itself, or point into its storage, and must be read as it was
// before the edit.
TEST(StringCopyOnWriteTest, InsertingAStringIntoItself)
{
    Str s = make("abc");
    // Holding a second reference makes this a copy on write; the private strings further down take
    // the path that changes the object in place.
    Str other = s;
    pbStringAppend(s.ptr(), s.get());
    EXPECT_EQ(pbtest::utf8(s.get()), "abcabc");
    EXPECT_EQ(pbtest::utf8(other.get()), "abc");

    // Private strings too: the source is read intact while the destination grows.
    Str p = ofLength(64);
    pbStringInsert(p.ptr(), 10, p.get());
    EXPECT_EQ(pbStringLength(p.get()), 128);
    Str q = ofLength(64);
    // Builds the expected text by hand from a separate string: the first 10 letters, the whole 64,
    // then the remaining 54, together 128.
    Str expected = ofLength(10);
    pbStringAppend(expected.ptr(), q.get());
    pbStringAppendTrailing(expected.ptr(), q.get(), 54);
    EXPECT_TRUE(pbStringEquals(p.get(), expected.get()));

    Str r = make("0123456789");
    // Outer takes the source without the range of 6 from offset 2, so "01" and "89" are inserted
    // after the first five digits.
    pbStringInsertOuter(r.ptr(), 5, r.get(), 2, 6);
    EXPECT_EQ(pbtest::utf8(r.get()), "01234" "0189" "56789");

    // Code points taken from the string's own storage survive its growth.
    Str t = ofLength(64);
    // The 64 inline slots are full, so this append has to move the text to a block while its
    // source pointer still refers to the old place.
    pbStringAppendChars(t.ptr(), pbStringBacking(t.get()), 64);
    EXPECT_EQ(pbStringLength(t.get()), 128);
    for (PB_INT i = 0; i < 64; i++) ASSERT_EQ(pbStringCharAt(t.get(), 64 + i), pbStringCharAt(t.get(), i));

    pbObj *obj = pbStringObj(s.get());
    pbStringAppendObj(s.ptr(), obj);
    EXPECT_EQ(pbtest::utf8(s.get()), "abcabcabcabc");
}

// The suffixes name the part of the source that is used: Inner a range, Leading and Trailing a
// count from one end, Outer everything but a range.
TEST(StringEditTest, InsertionFamilies)
{
    // Static so that the lambdas can use it without capturing, which would stop them from
    // converting to function pointers.
    static Str src = Str();
    src = make("XYZ");
    using Edit = void (*)(pbString **);
    // Cstr lengths count bytes: 3 bytes of the InsertCstr text are one two-byte letter and one
    // "x". Wcstr input replaces an invalid value with U+FFFD, while the Chars calls abort on it.
    // SetCharAt takes -1 and the length as well, and then prepends or appends.
    struct Case { const char *what; Edit edit; const char *result; } cases[] = {
        {"Insert", [](pbString **d) { pbStringInsert(d, 2, src.get()); }, "abXYZcd"},
        {"InsertInner", [](pbString **d) { pbStringInsertInner(d, 2, src.get(), 1, 1); }, "abYcd"},
        {"InsertLeading", [](pbString **d) { pbStringInsertLeading(d, 2, src.get(), 2); }, "abXYcd"},
        {"InsertTrailing", [](pbString **d) { pbStringInsertTrailing(d, 2, src.get(), 2); }, "abYZcd"},
        {"InsertOuter", [](pbString **d) { pbStringInsertOuter(d, 2, src.get(), 1, 1); }, "abXZcd"},
        {"InsertCharRun", [](pbString **d) { pbStringInsertCharRun(d, 2, '-', 3); }, "ab---cd"},
        {"InsertChars", [](pbString **d) { const PB_CHAR c[] = {0xE9, 0x1F600}; pbStringInsertChars(d, 2, c, 2); },
         "ab\xC3\xA9\xF0\x9F\x98\x80" "cd"},
        {"InsertChar", [](pbString **d) { pbStringInsertChar(d, 4, '!'); }, "abcd!"},
        {"InsertCstr", [](pbString **d) { pbStringInsertCstr(d, 0, "\xC3\xA9xx", 3); }, "\xC3\xA9x" "abcd"},
        {"InsertWcstr", [](pbString **d) { const PB_CHAR w[] = {'w', 0x110000, 0}; pbStringInsertWcstr(d, 1, w, -1); },
         "aw\xEF\xBF\xBD" "bcd"},
        {"InsertObj", [](pbString **d) { pbStringInsertObj(d, 1, pbStringObj(src.get())); }, "aXYZbcd"},
        {"Prepend", [](pbString **d) { pbStringPrepend(d, src.get()); }, "XYZabcd"},
        {"PrependInner", [](pbString **d) { pbStringPrependInner(d, src.get(), 0, 2); }, "XYabcd"},
        {"PrependLeading", [](pbString **d) { pbStringPrependLeading(d, src.get(), 1); }, "Xabcd"},
        {"PrependTrailing", [](pbString **d) { pbStringPrependTrailing(d, src.get(), 1); }, "Zabcd"},
        {"PrependOuter", [](pbString **d) { pbStringPrependOuter(d, src.get(), 0, 1); }, "YZabcd"},
        {"PrependCharRun", [](pbString **d) { pbStringPrependCharRun(d, '0', 2); }, "00abcd"},
        {"PrependChars", [](pbString **d) { const PB_CHAR c[] = {'<'}; pbStringPrependChars(d, c, 1); }, "<abcd"},
        {"PrependChar", [](pbString **d) { pbStringPrependChar(d, '>'); }, ">abcd"},
        {"PrependCstr", [](pbString **d) { pbStringPrependCstr(d, "\xC0\xAF", -1); }, "\xEF\xBF\xBD" "abcd"},
        {"PrependWcstr", [](pbString **d) { const PB_CHAR w[] = {'q'}; pbStringPrependWcstr(d, w, 1); }, "qabcd"},
        {"PrependObj", [](pbString **d) { pbStringPrependObj(d, pbStringObj(src.get())); }, "XYZabcd"},
        {"Append", [](pbString **d) { pbStringAppend(d, src.get()); }, "abcdXYZ"},
        {"AppendInner", [](pbString **d) { pbStringAppendInner(d, src.get(), 1, 2); }, "abcdYZ"},
        {"AppendLeading", [](pbString **d) { pbStringAppendLeading(d, src.get(), 0); }, "abcd"},
        {"AppendTrailing", [](pbString **d) { pbStringAppendTrailing(d, src.get(), 3); }, "abcdXYZ"},
        {"AppendOuter", [](pbString **d) { pbStringAppendOuter(d, src.get(), 2, 1); }, "abcdXY"},
        {"AppendCharRun", [](pbString **d) { pbStringAppendCharRun(d, 0x10FFFF, 1); }, "abcd\xF4\x8F\xBF\xBF"},
        {"AppendChars", [](pbString **d) { const PB_CHAR c[] = {'1', '2'}; pbStringAppendChars(d, c, 2); }, "abcd12"},
        {"AppendChar", [](pbString **d) { pbStringAppendChar(d, 0xD800); }, "abcd\xEF\xBF\xBD"},  // no UTF-8 form
        {"AppendCstr", [](pbString **d) { pbStringAppendCstr(d, "ef", -1); }, "abcdef"},
        {"AppendWcstr", [](pbString **d) { const PB_CHAR w[] = {'e', 0}; pbStringAppendWcstr(d, w, -1); }, "abcde"},
        {"AppendObj", [](pbString **d) { pbStringAppendObj(d, pbStringObj(src.get())); }, "abcdXYZ"},
        {"SetCharAt -1", [](pbString **d) { pbStringSetCharAt(d, -1, '^'); }, "^abcd"},
        {"SetCharAt length", [](pbString **d) { pbStringSetCharAt(d, 4, '$'); }, "abcd$"},
        {"SetCharAt inside", [](pbString **d) { pbStringSetCharAt(d, 2, 'C'); }, "abCd"},
        {"DelInner", [](pbString **d) { pbStringDelInner(d, 1, 2); }, "ad"},
        {"DelLeading", [](pbString **d) { pbStringDelLeading(d, 3); }, "d"},
        {"DelTrailing", [](pbString **d) { pbStringDelTrailing(d, 1); }, "abc"},
        {"DelOuter", [](pbString **d) { pbStringDelOuter(d, 1, 2); }, "bc"},
        {"DelTrailing all", [](pbString **d) { pbStringDelTrailing(d, 4); }, ""},
    };
    for (const Case &c : cases) {
        Str s = make("abcd");
        c.edit(s.ptr());
        EXPECT_EQ(pbtest::utf8(s.get()), c.result) << c.what;
    }
    // The static must not keep its string after the test.
    src = Str();
}

// Edits that leave nothing, and creation from no code points, give the one shared empty object, so
// pointers can be compared. The substring creators are the exception and make an object of their
// own.
TEST(StringEditTest, EmptyResultsAreTheSharedEmptyString)
{
    Str empty = pb::adopt(pbStringCreate());
    Str a = make("abc");
    pbStringDelInner(a.ptr(), 0, 3);
    EXPECT_EQ(a.get(), empty.get());
    Str b = make("abc");
    // A kept range of length 0 deletes the whole text.
    pbStringDelOuter(b.ptr(), 3, 0);
    EXPECT_EQ(b.get(), empty.get());
    Str c = make("abc");
    pbStringClear(c.ptr());
    EXPECT_EQ(c.get(), empty.get());
    const PB_CHAR none[1] = {0};
    EXPECT_EQ(Str::adopt(pbStringCreateFromCharsCopy(none, 0)).get(), empty.get());
    // Without code points there is no block to hand over, so null is accepted here.
    EXPECT_EQ(Str::adopt(pbStringCreateFromCharsUse(nullptr, 0)).get(), empty.get());

    // Substring creation always makes a new object.
    Str src = make("abc");
    Str made[] = {
        pb::adopt(pbStringCreateFrom(empty.get())),         pb::adopt(pbStringCreateFromInner(src.get(), 1, 0)),
        pb::adopt(pbStringCreateFromLeading(src.get(), 0)), pb::adopt(pbStringCreateFromTrailing(src.get(), 0)),
        pb::adopt(pbStringCreateFromOuter(src.get(), 0, 3)),
    };
    for (const Str &m : made) {
        EXPECT_NE(m.get(), empty.get());
        EXPECT_EQ(pbStringLength(m.get()), 0);
    }

    // Editing the shared empty string never touches it.
    Str e = pb::adopt(pbStringCreate());
    // Here e and empty are the same object, so the append has to give e a new one.
    pbStringAppendChar(e.ptr(), 'x');
    EXPECT_NE(e.get(), empty.get());
    EXPECT_EQ(pbStringLength(empty.get()), 0);
}

TEST(StringCreateTest, FromEveryForm)
{
    // With a length given, a 0 is an ordinary code point and stays in the text; with -1 the same
    // array ends at it and gives one code point. The value above 0x10FFFF is replaced by U+FFFD.
    const PB_CHAR wide[] = {'a', 0, 0x110000};
    Str fromWide = pb::adopt(pbStringCreateFromWcstr(wide, 3));
    EXPECT_TRUE(pbStringEqualsChars(fromWide.get(), Chars{'a', 0, 0xFFFD}.data(), 3));
    EXPECT_EQ(pbStringLength(pb::adopt(pbStringCreateFromWcstr(wide, -1)).get()), 1);
    // A byte above 0x7F isn't ASCII and is replaced, not read as Latin-1.
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbStringCreateFromAscii("a\xE9", -1)).get()), "a\xEF\xBF\xBD");
    EXPECT_EQ(pbStringLength(pb::adopt(pbStringCreateFromCstr("a\0b", 3)).get()), 3);

    Str src = make("hello world");
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbStringCreateFromInner(src.get(), 6, 3)).get()), "wor");
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbStringCreateFromLeading(src.get(), 5)).get()), "hello");
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbStringCreateFromTrailing(src.get(), 5)).get()), "world");
    // Leaves out 7 code points from offset 2, so "he" and "ld" are joined.
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbStringCreateFromOuter(src.get(), 2, 7)).get()), "held");
    Str copy = pb::adopt(pbStringCreateFrom(src.get()));
    EXPECT_NE(copy.get(), src.get());
    EXPECT_TRUE(pbStringEquals(copy.get(), src.get()));

    // A memory block handed over becomes the storage as it is.
    PB_CHAR *block = (PB_CHAR *)pbMemAllocN(3, sizeof(PB_CHAR));
    block[0] = 'x', block[1] = 'y', block[2] = 0x10FFFF;
    Str used = pb::adopt(pbStringCreateFromCharsUse(block, 3));
    EXPECT_EQ(pbStringBacking(used.get()), block);
    EXPECT_EQ(layout(used.get()), (Layout{0, 3, 0, 3}));
    pbStringAppendChar(used.ptr(), 'z');
    // The block had exactly 3 slots and no slack, so the first append reallocates: front slack
    // still 0, 4 code points and 32 free slots make 36.
    EXPECT_EQ(layout(used.get()), (Layout{0, 4, 32, 36}));

    // Long wide and ASCII texts go through the second conversion into a block.
    std::vector<PB_CHAR> longWide(100, 0x20AC);
    // Each of these is one unit per code point, so 100 of them exceed the 64 inline slots and get
    // the usual slack of 32 on both sides.
    Str w = pb::adopt(pbStringCreateFromWcstr(longWide.data(), 100));
    EXPECT_EQ(layout(w.get()), (Layout{32, 100, 32, 164}));
    EXPECT_EQ(pbStringCharAt(w.get(), 99), 0x20ACu);
    std::string longAscii(100, 'q');
    EXPECT_EQ(layout(pb::adopt(pbStringCreateFromAscii(longAscii.c_str(), -1)).get()), (Layout{32, 100, 32, 164}));
}

// The converted text comes in a block that the caller frees with pbMemFree, and the reported
// length includes the terminator when one is asked for.
TEST(StringConvertTest, ConversionOutIsSizedExactly)
{
    PB_INT length = -5;
    Str empty = pb::adopt(pbStringCreate());
    // An empty text without a terminator needs no bytes, so the result is null and there is
    // nothing to free.
    EXPECT_EQ(pbStringConvertToCstr(empty.get(), PB_FALSE, &length), nullptr);
    EXPECT_EQ(length, 0);
    char *nul = pbStringConvertToCstr(empty.get(), PB_TRUE, &length);
    ASSERT_NE(nul, nullptr);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(nul[0], '\0');
    pbMemFree(nul);

    // Has a code point of two bytes, an embedded 0 and one of four bytes, so that each target form
    // has something to treat specially.
    const PB_CHAR text[] = {'a', 0xE9, 0, 0x1F600};
    Str s = pb::adopt(pbStringCreateFromCharsCopy(text, 4));
    char *utf8 = pbStringConvertToUtf8(s.get(), PB_TRUE, &length);
    // 1 + 2 + 1 + 4 bytes and the terminator make 9. Both strings are built with a length, as they
    // would otherwise stop at the embedded 0.
    EXPECT_EQ(std::string(utf8, (size_t)length), std::string("a\xC3\xA9\0\xF0\x9F\x98\x80\0", 9));
    pbMemFree(utf8);
    char *ascii = pbStringConvertToAscii(s.get(), PB_FALSE, &length);
    // ASCII output writes one "?" for each code point it can't express, whatever its UTF-8 length,
    // and keeps the 0.
    EXPECT_EQ(std::string(ascii, (size_t)length), std::string("a?\0?", 4));
    pbMemFree(ascii);
    PB_CHAR *wide = pbStringConvertToWcstr(s.get(), PB_TRUE, nullptr);
    // The embedded 0 becomes U+FFFD here, so the first 0 that a reader meets is the terminator.
    EXPECT_EQ(Chars(wide, wide + 5), (Chars{'a', 0xE9, 0xFFFD, 0x1F600, 0}));
    pbMemFree(wide);
}

TEST(StringCompareTest, CodePointOrderThenLength)
{
    // The first difference decides, and if there is none the shorter text comes first. With 0x100
    // against 0x001, little-endian memory starts with the bytes 00 and 01, so comparing bytes
    // would give the opposite order.
    struct Case { Chars a, b; PB_INT result; } cases[] = {
        {{'a', 'b', 'c'}, {'a', 'b', 'd'}, -1},
        {{'a', 'b', 'c'}, {'a', 'b', 'c', 'd'}, -1},
        {{'b'}, {'a', 'b', 'c', 'd'}, 1},
        {{'a'}, {'a'}, 0},
        {{}, {}, 0},
        {{}, {0}, -1},
        {{0x10FFFF}, {0xD800}, 1},
        {{0xFFFF, 'a'}, {0x10000}, -1},  // unsigned code points, not UTF-16 order
        // A difference past the first eight, where byte order and code-point order disagree.
        {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x100, 'z'}, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x001, 'z'}, 1},
        {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g'},
         {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}, 1},
    };
    for (const Case &c : cases) {
        Str a = pb::adopt(c.a.empty() ? pbStringCreate() : pbStringCreateFromCharsCopy(c.a.data(), (PB_INT)c.a.size()));
        Str b = pb::adopt(c.b.empty() ? pbStringCreate() : pbStringCreateFromCharsCopy(c.b.data(), (PB_INT)c.b.size()));
        EXPECT_EQ(pbStringCompare(a.get(), b.get()), c.result);
        // Swapping the sides must flip the sign, which runs each row through both branches of the
        // comparison.
        EXPECT_EQ(pbStringCompare(b.get(), a.get()), -c.result);
        EXPECT_EQ(pbStringEquals(a.get(), b.get()), c.result == 0);
    }
}

// The other forms are compared by content and full length: a matching beginning isn't enough.
TEST(StringCompareTest, EqualityWithOtherForms)
{
    Str s = make("a\xC3\xA9");
    // The closing 0 has two roles: a length of 3 makes it a code point that the string lacks,
    // while -1 stops in front of it.
    const PB_CHAR chars[] = {'a', 0xE9, 0};
    EXPECT_TRUE(pbStringEqualsChars(s.get(), chars, 2));
    EXPECT_FALSE(pbStringEqualsChars(s.get(), chars, 3));
    EXPECT_TRUE(pbStringEqualsWcstr(s.get(), chars, -1));
    EXPECT_TRUE(pbStringEqualsCstr(s.get(), "a\xC3\xA9", -1));
    // The last byte differs, so the second letter is U+00E8 instead of U+00E9.
    EXPECT_FALSE(pbStringEqualsCstr(s.get(), "a\xC3\xA8", -1));
    EXPECT_FALSE(pbStringEqualsCstr(s.get(), "a", -1));
    EXPECT_TRUE(pbStringEqualsChar(pb::adopt(pbStringCreateFromCstr("x", -1)).get(), 'x'));
    EXPECT_FALSE(pbStringEqualsChar(s.get(), 'a'));
    std::string longText(300, 'z');
    Str l = pb::adopt(pbStringCreateFromCstr(longText.c_str(), -1));
    EXPECT_TRUE(pbStringEqualsCstr(l.get(), longText.c_str(), -1));
    // The only difference is in the last of 300 bytes, so the comparison has to run through to the
    // end.
    longText[299] = 'y';
    EXPECT_FALSE(pbStringEqualsCstr(l.get(), longText.c_str(), -1));
}

TEST(StringDeathTest, PreconditionsAbortWithTheirText)
{
    // Reached by the lambdas without a capture, as a plain function pointer can't carry one.
    static Str s;
    s = make("abc");
    // With length 3, index 3 is too far for reading but is still a place to insert, so the
    // insertion row uses 4. The range rows ask for 2 + 2 = 4 code points. The last row calls the
    // internal function directly, with a count whose sum with 3 would overflow.
    struct Case { void (*run)(); const char *expression; } cases[] = {
        {[] { pbStringCharAt(s.get(), 3); }, "idx < pbs->length"},
        {[] { pbStringInsertChar(s.ptr(), 4, 'x'); }, "idx <= (*dest)->length"},
        {[] { pbStringAppendInner(s.ptr(), s.get(), 2, 2); }, "offset + count <= src->length"},
        {[] { pbStringDelInner(s.ptr(), 2, 2); }, "offset + count <= (*pbs)->length"},
        {[] { pbStringDelOuter(s.ptr(), -1, 1); }, "offset >= 0"},
        {[] { pbStringAppendChar(s.ptr(), 0x110000); }, "PB_CHAR_OK( ch )"},
        {[] { pbStringSetCharAt(s.ptr(), 0, 0x110000); }, "PB_CHAR_OK( ch )"},
        {[] { pbStringAppendCharRun(s.ptr(), 0x110000, 1); }, "count == 0 || PB_CHAR_OK( ch )"},
        {[] { const PB_CHAR bad[] = {0x110000}; pbStringAppendChars(s.ptr(), bad, 1); }, "pbCharsAllOk( chs, chsLength )"},
        {[] { const PB_CHAR bad[] = {0x110000}; pbStringCreateFromCharsCopy(bad, 1); }, "pbCharsAllOk( chs, chsLength )"},
        {[] { pbStringAppendCharRun(s.ptr(), 'x', -1); }, "count >= 0"},
        {[] { pbStringAppend(nullptr, s.get()); }, "dest"},
        {[] { pbStringLength(nullptr); }, "pbs"},
        {[] { pbStringAppend(s.ptr(), nullptr); }, "src"},
        {[] { pbStringSetCharAt(s.ptr(), -2, 'x'); }, "idx >= -1"},
        {[] { pb___StringMakeRoom(s.get(), 0, PB_INT_MAX); }, "PB_INT_ADD_OK( pbs->length, count )"},
    };
    // Each abort happens in a child process of EXPECT_DEATH, so the string is still "abc" for the
    // next row.
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport("source/pb/base/pb_string", c.expression)) << c.expression;
    // Retaining null ends with a message of its own instead of the text of a precondition, so it
    // is matched apart from the table.
    EXPECT_DEATH(pbStringRetain(nullptr), pbtest::abortMessage("stdfunc retain"));
    s = Str();
}

}  // namespace

}  // namespace pb_string_test
