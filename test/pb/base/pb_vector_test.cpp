/*
 * The tests drive the pbVector API through its public calls and compare the results with expected
 * text, raw element pointers or the internal slot layout. Vectors are shared by reference and
 * copied on edit, so the editing calls take the address of the caller's variable and may point it
 * at another object. Several tests keep a second reference and check that it still shows the old
 * contents. The helpers build the inputs: a pool owns the string objects, vectorOf appends a slice
 * of it, and contents and layout read a vector back. The later tests add random edits against a
 * model, threads sharing one vector, and aborts on broken preconditions.
 */
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/runtime/pb_obj_private.h"

#include <algorithm>
#include <map>
#include <random>
#include <thread>

#include "pb/base/pb_boxed_bool.h"
#include "pb/base/pb_boxed_bool_private.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_boxed_null.h"
#include "pb/base/pb_boxed_null_private.h"
#include "pb/base/pb_boxed_real.h"
#include "pb/base/pb_string_private.h"
#include "pb/sys/pb_mem.h"

#include "container_test_support.h"

namespace pb_vector_test {

namespace {

using pbtest::str;
using pbtest::text;
using Vec = pb::Ref<pbVector>;
using Obj = pb::Ref<pbObj>;

class VectorTest : public pbtest::LiveObjectsTest {
protected:
    // Boxed null and boxed bool are not in this list. TypedShorthands shows that creating either
    // value again gives the very object the vector already holds.
    VectorTest() : LiveObjectsTest({pbVectorSort(), pbStringSort(), pbBoxedIntSort(), pbBoxedRealSort()}) {}
};

// Snapshot of how a vector uses its slots: free ones in front, items, free ones behind. Tests
// compare whole snapshots, so a change to the growth or compaction policy shows up here even when
// the elements are still right.
struct Layout {
    PB_INT fspace, length, bspace;
    bool inlined;
    // Slots in the separately allocated array, derived from the size the object reports. It is 0
    // while the items sit in the vector's inline room, and otherwise equals fspace + length +
    // bspace.
    PB_INT allocationSlots;
    bool operator==(const Layout &) const = default;
};

// GoogleTest picks this up by argument-dependent lookup to print a failed comparison, so it has to
// stay in the namespace of Layout.
std::ostream &operator<<(std::ostream &os, const Layout &l)
{
    return os << "{fspace " << l.fspace << ", length " << l.length << ", bspace " << l.bspace
              << (l.inlined ? ", inline" : ", separate") << ", reported slots " << l.allocationSlots << "}";
}

Layout layout(pbVector *v)
{
    // Storage is inline exactly when the items pointer refers to the array embedded in the object.
    // The reported size is in bytes, hence the division by the pointer size.
    return {v->fspace, v->length, v->bspace, v->items == v->inlineItems,
            pb___ObjDbgAllocationSize(&v->obj) / (PB_INT)sizeof(pbObj *)};
}

// The Ref takes over the reference the create call returns. Successive calls give the same shared
// empty object, which is why tests can compare pointers to recognise it; the first append then
// switches the variable to a private vector.
Vec emptyVector() { return pb::adopt(pbVectorCreate()); }

/* Strings "0" .. "n-1", one object each. */
std::vector<Obj> pool(int n)
{
    std::vector<Obj> items;
    // The pool keeps a reference to each string, so the raw pointers that tests store in models
    // stay valid as long as the pool is in scope. Separate objects also make pointer comparison an
    // exact check of which element sits where.
    for (int i = 0; i < n; i++) items.push_back(pb::adopt(&pbStringCreateFromCstr(std::to_string(i).c_str(), -1)->obj));
    return items;
}

std::vector<pbObj *> contents(pbVector *v)
{
    // The backing pointer addresses the first element, after any front slack, so index 0 is
    // element 0 whatever fspace is. The returned pointers carry no references; something else must
    // keep the objects alive.
    pbObj **b = pbVectorBacking(v);
    return std::vector<pbObj *>(b, b + pbVectorLength(v));
}

Vec vectorOf(const std::vector<Obj> &items, int from, int count)
{
    Vec v = emptyVector();
    // Appending singly is part of the contract of this helper, because the starting layouts in
    // other tests depend on it. For example 98 items end as {0, 98, 32} in 130 slots, and 200
    // items as {0, 200, 29} in 229; a bulk append could leave different slack.
    for (int i = from; i < from + count; i++) pbVectorAppendObj(v.ptr(), items[i].get());
    return v;
}

TEST_F(VectorTest, AppendingOneAtATimeGrowsAdditively)
{
    auto items = pool(130);
    Vec v = emptyVector();
    // The first append leaves 64 inline slots with the slack split 31 and 32. Back slack lasts up
    // to 33 items; the 34th slides the items to slot 0, leaving 64 - 34 = 30 behind. The 65th no
    // longer fits inline and gets 65 + 32 = 97 separate slots, and the 98th finds those full and
    // gets 98 + 32 = 130.
    std::map<int, Layout> expected = {
        {1, {31, 1, 32, true, 0}},      {33, {31, 33, 0, true, 0}},     {34, {0, 34, 30, true, 0}},
        {64, {0, 64, 0, true, 0}},      {65, {0, 65, 32, false, 97}},   {97, {0, 97, 0, false, 97}},
        {98, {0, 98, 32, false, 130}},  {130, {0, 130, 0, false, 130}},
    };
    for (int n = 1; n <= 130; n++) {
        pbVectorAppendObj(v.ptr(), items[n - 1].get());
        if (expected.count(n)) {
            EXPECT_EQ(layout(v.get()), expected[n]) << "after " << n << " appends";
        }
    }
    // The temporary vector lives until the end of the full expression, and the pool keeps its
    // elements alive after that, so the copied pointers can be compared.
    EXPECT_EQ(contents(v.get()), contents(vectorOf(items, 0, 130).get()));
    for (int i = 0; i < 130; i++) ASSERT_EQ(pbVectorBacking(v.get())[i], items[i].get());
}

TEST_F(VectorTest, PrependingOneAtATimeUsesFrontSlackThenRelocates)
{
    auto items = pool(130);
    Vec v = emptyVector();
    // Front slack lasts up to 32 items. From the 33rd on, the items move up into the back slack,
    // so bspace falls from 32 to 31 and reaches 0 at 64. The 65th prepend allocates 65 + 64 = 129
    // slots with 32 free on each side, unlike appending, which adds room behind only. The same
    // cycle then repeats: front used up at 97, full at 129, 130 + 64 = 194 next.
    std::map<int, Layout> expected = {
        {1, {31, 1, 32, true, 0}},         {32, {0, 32, 32, true, 0}},       {33, {0, 33, 31, true, 0}},
        {64, {0, 64, 0, true, 0}},         {65, {32, 65, 32, false, 129}},   {97, {0, 97, 32, false, 129}},
        {98, {0, 98, 31, false, 129}},     {129, {0, 129, 0, false, 129}},   {130, {32, 130, 32, false, 194}},
    };
    for (int n = 1; n <= 130; n++) {
        pbVectorPrependObj(v.ptr(), items[n - 1].get());
        if (expected.count(n)) {
            EXPECT_EQ(layout(v.get()), expected[n]) << "after " << n << " prepends";
        }
    }
    // Each prepend puts the newest item first, so the expected order is the pool reversed: slot 0
    // holds items[129].
    for (int i = 0; i < 130; i++) ASSERT_EQ(pbVectorBacking(v.get())[i], items[129 - i].get());
}

/* Each step starts from the layout the previous one left. */
TEST_F(VectorTest, InsertionRoomRules)
{
    auto items = pool(200);
    std::vector<pbObj *> model;
    Vec v = emptyVector();
    for (int i = 0; i < 10; i++) {
        pbVectorAppendObj(v.ptr(), items[i].get());
        model.push_back(items[i].get());
    }
    ASSERT_EQ(layout(v.get()), (Layout{31, 10, 23, true, 0}));

    // Applies one insertion to the vector and to the model, then compares them. The source vector
    // is a named local because the raw backing pointer is used in several statements and must
    // outlive them all.
    auto insert = [&](PB_INT idx, int from, int count) {
        Vec src = vectorOf(items, from, count);
        pbVectorInsertObjs(v.ptr(), idx, pbVectorBacking(src.get()), count);
        model.insert(model.begin() + idx, pbVectorBacking(src.get()), pbVectorBacking(src.get()) + count);
        EXPECT_EQ(contents(v.get()), model);
    };
    // The numbers follow from the slack. Inserting 30 into {31, 11, 22} takes all 22 slots behind
    // and 8 in front, leaving 23. The next 30 exceed those 23, so 41 + 30 + 64 = 135 slots are
    // allocated. Appending 40 past a back slack of 32 keeps the 32 in front: 32 + 111 + 32 = 175.
    // Later 40 at the front use 12 there and 28 behind, leaving 4, which is too few for the final
    // 5.
    struct Step { PB_INT idx; int from, count; Layout after; } steps[] = {
        {5, 10, 1, {31, 11, 22, true, 0}},          // middle, from the back slack
        {5, 11, 30, {23, 41, 0, true, 0}},          // middle, both slacks
        {1, 41, 30, {32, 71, 32, false, 135}},      // middle, new array length + count + 64
        {71, 71, 40, {32, 111, 32, false, 175}},    // append, separate array resized, front slack kept
        {0, 111, 20, {12, 131, 32, false, 175}},    // front, from the front slack
        {0, 131, 40, {0, 171, 4, false, 175}},      // front, both slacks
        {0, 171, 5, {32, 176, 32, false, 240}},     // front, new array length + count + 64
    };
    for (const Step &s : steps) {
        insert(s.idx, s.from, s.count);
        EXPECT_EQ(layout(v.get()), s.after) << "insert " << s.count << " at " << s.idx;
    }
    // Appending to the inline room beyond both slacks: a new array keeping the slot positions.
    Vec w = vectorOf(items, 0, 33);
    ASSERT_EQ(layout(w.get()), (Layout{31, 33, 0, true, 0}));
    // Total slack is 31, too little for 40 items. The new array keeps the 31 front slots and adds
    // 32 behind: 31 + 73 + 32 = 136. The temporary source vector survives until the call returns,
    // so its backing pointer is valid throughout.
    pbVectorAppendObjs(w.ptr(), pbVectorBacking(vectorOf(items, 33, 40).get()), 40);
    EXPECT_EQ(layout(w.get()), (Layout{31, 73, 32, false, 136}));
    EXPECT_EQ(contents(w.get()), contents(vectorOf(items, 0, 73).get()));
}

TEST_F(VectorTest, RemovalAndCompaction)
{
    auto items = pool(200);
    Vec empty = emptyVector();
    struct Case {
        const char *name;
        int initial;
        // A plain function pointer, so the lambdas in the table must not capture anything;
        // whatever an edit needs comes through its parameter.
        void (*edit)(pbVector **);
        // Compaction starts once slack on one side passes 64. Cutting 65 of 98 leaves 33 items,
        // which fit inline again; cutting 100 of 200 leaves 100, which do not, so they get 100 +
        // 64 = 164 slots. Cutting 30 from the end of 200 raises bspace from 29 to only 59 and
        // nothing moves, while cutting 60 makes it 89. An emptied 97-slot array is kept, with its
        // slack split 48 and 49.
        Layout after;
    } cases[] = {
        {"leading slack of 64 stays", 98, [](pbVector **v) { pbVectorDelLeading(v, 64); }, {64, 34, 32, false, 130}},
        {"slack of 65: back to the inline room", 98, [](pbVector **v) { pbVectorDelLeading(v, 65); }, {0, 33, 31, true, 0}},
        {"large vector gets length + 64", 200, [](pbVector **v) { pbVectorDelLeading(v, 100); }, {32, 100, 32, false, 164}},
        {"middle range raises bspace", 10, [](pbVector **v) { pbVectorDelInner(v, 3, 2); }, {31, 8, 25, true, 0}},
        {"trailing slack up to 64 stays", 200, [](pbVector **v) { pbVectorDelTrailing(v, 30); }, {0, 170, 59, false, 229}},
        {"trailing slack past 64", 200, [](pbVector **v) { pbVectorDelTrailing(v, 60); }, {32, 140, 32, false, 204}},
        {"outer keeps a range", 200, [](pbVector **v) { pbVectorDelOuter(v, 50, 20); }, {0, 20, 44, true, 0}},
        {"pop the last item: private empty", 1, [](pbVector **v) { pbObjRelease(pbVectorPop(v)); }, {32, 0, 32, true, 0}},
        {"unshift the last item: private empty", 1, [](pbVector **v) { pbObjRelease(pbVectorUnshift(v)); }, {32, 0, 32, true, 0}},
        {"empty separate array stays, slack split", 65,
         [](pbVector **v) { pbVectorDelLeading(v, 64); pbObjRelease(pbVectorPop(v)); }, {48, 0, 49, false, 97}},
    };
    for (const Case &c : cases) {
        Vec v = vectorOf(items, 0, c.initial);
        c.edit(v.ptr());
        EXPECT_EQ(layout(v.get()), c.after) << c.name;
        // Even the cases that end with no items keep their own object here, in contrast to the
        // deletions that switch the variable to the shared empty vector.
        EXPECT_NE(v.get(), empty.get()) << c.name;
    }
    Vec v = vectorOf(items, 0, 200);
    pbVectorDelOuter(v.ptr(), 50, 20);
    EXPECT_EQ(contents(v.get()), contents(vectorOf(items, 50, 20).get()));
}

TEST_F(VectorTest, DeletingEverythingLeavesTheSharedEmptyVector)
{
    auto items = pool(3);
    Vec empty = emptyVector();
    // Each entry removes all three items by another route. Keeping a range of zero items with the
    // outer form counts as removing everything.
    void (*edits[])(pbVector **) = {
        [](pbVector **v) { pbVectorDelInner(v, 0, 3); },
        [](pbVector **v) { pbVectorDelOuter(v, 1, 0); },
        [](pbVector **v) { pbVectorClear(v); },
        [](pbVector **v) { pbVectorDelLeading(v, 3); },
        [](pbVector **v) { pbVectorDelTrailing(v, 3); },
    };
    for (auto edit : edits) {
        Vec v = vectorOf(items, 0, 3);
        edit(v.ptr());
        EXPECT_EQ(v.get(), empty.get());
    }
    // The same rule holds for a vector made from one object and emptied by deleting at an index.
    // Shuffling an empty vector also leaves the variable on the shared object.
    Vec one = pb::adopt(pbVectorCreateFromObj(items[0].get()));
    pbVectorDelAt(one.ptr(), 0);
    EXPECT_EQ(one.get(), empty.get());
    Vec none = emptyVector();
    pbVectorShuffle(none.ptr());
    EXPECT_EQ(none.get(), empty.get());
}

TEST_F(VectorTest, OperationsThatChangeNothingDoNotCopy)
{
    auto items = pool(4);
    Vec other = vectorOf(items, 0, 4);
    Vec none = emptyVector();
    // Each call boils down to zero items inserted or removed: the outer insertion skips all 4
    // source items, and the outer deletion keeps items 0 and 1, which is the whole vector.
    void (*edits[])(pbVector **, pbVector *, pbVector *) = {
        [](pbVector **v, pbVector *src, pbVector *) { pbVectorInsertOuter(v, 1, src, 0, 4); },
        [](pbVector **v, pbVector *src, pbVector *) { pbVectorAppendInner(v, src, 2, 0); },
        [](pbVector **v, pbVector *src, pbVector *) { pbVectorPrependObjs(v, pbVectorBacking(src), 0); },
        [](pbVector **v, pbVector *, pbVector *) { pbVectorDelInner(v, 1, 0); },
        [](pbVector **v, pbVector *, pbVector *) { pbVectorDelOuter(v, 0, 2); },
        [](pbVector **v, pbVector *, pbVector *empty) { pbVectorAppend(v, empty); },
    };
    for (auto edit : edits) {
        Vec v = vectorOf(items, 0, 2);
        // The second reference makes the vector shared, so an edit that went ahead would have to
        // give v a copy. An unchanged pointer therefore shows that the call returned before
        // detaching.
        Vec holder = v;
        edit(v.ptr(), other.get(), none.get());
        EXPECT_EQ(v.get(), holder.get());
    }
    Vec single = pb::adopt(pbVectorCreateFromObj(items[0].get()));
    Vec holder = single;
    // Reversing or sorting a single element cannot change the order, so these too must leave the
    // shared object in place.
    pbVectorReverse(single.ptr());
    pbVectorQsort(single.ptr());
    EXPECT_EQ(single.get(), holder.get());
    Vec empty = emptyVector();
    pbVectorStringize(empty.ptr());
    pbVectorReverse(empty.ptr());
    EXPECT_EQ(empty.get(), pb::adopt(pbVectorCreate()).get());
}

TEST_F(VectorTest, SelfInsertion)
{
    auto items = pool(3);
    Vec v = vectorOf(items, 0, 3);
    Vec old = v;
    // The source is the vector being edited. The expected result is the old three items placed
    // after element 0, so the call must work from the contents as they were before any slot moved.
    pbVectorInsert(v.ptr(), 1, v.get());
    std::vector<pbObj *> a = {items[0].get(), items[1].get(), items[2].get()};
    EXPECT_EQ(contents(v.get()), (std::vector<pbObj *>{a[0], a[0], a[1], a[2], a[1], a[2]}));
    EXPECT_EQ(contents(old.get()), a);

    Vec w = vectorOf(items, 0, 2);
    // This raw pointer stays valid after w moves on, because the new vector holds the old one as
    // its third element. Appending to a copy is also what prevents a vector from containing
    // itself.
    pbVector *before = w.get();
    pbVectorAppendObj(w.ptr(), w.obj());
    ASSERT_EQ(pbVectorLength(w.get()), 3);
    EXPECT_NE(w.get(), before);
    EXPECT_EQ(pbVectorBacking(w.get())[2], &before->obj);
    EXPECT_EQ(text(w.obj()), "<0, 1, <0, 1>>");

    Vec s = vectorOf(items, 0, 2);
    pbVectorSetObjAt(s.ptr(), 0, s.obj());
    EXPECT_EQ(text(s.obj()), "<<0, 1>, 1>");

    // The source array may be the vector's own backing.
    auto many = pool(64);
    // Sixty-four items fill the inline room exactly, so the append has to move to a new array
    // while the source pointer still refers to the old slots. The 128 expected items are the
    // original 64 twice, hence i % 64.
    Vec b = vectorOf(many, 0, 64);
    pbVectorAppendObjs(b.ptr(), pbVectorBacking(b.get()), 64);
    ASSERT_EQ(pbVectorLength(b.get()), 128);
    for (int i = 0; i < 128; i++) ASSERT_EQ(pbVectorBacking(b.get())[i], many[i % 64].get());
}

TEST_F(VectorTest, SetObjAtEnds)
{
    auto items = pool(4);
    Vec v = vectorOf(items, 1, 2);
    // Index -1 prepends and an index equal to the length appends; anything between replaces.
    // Starting from <1, 2> the steps give <0, 1, 2>, then <0, 1, 2, 3>, then item 1 is replaced by
    // the string 2.
    pbVectorSetObjAt(v.ptr(), -1, items[0].get());
    pbVectorSetObjAt(v.ptr(), 3, items[3].get());
    pbVectorSetObjAt(v.ptr(), 1, items[2].get());
    EXPECT_EQ(text(v.obj()), "<0, 2, 2, 3>");
}

TEST_F(VectorTest, QueriesTextAndCompare)
{
    auto items = pool(3);
    Vec ab = emptyVector();
    pbVectorPush(ab.ptr(), str("a").obj());
    pbVectorPush(ab.ptr(), str("b").obj());
    EXPECT_EQ(text(ab.obj()), "<a, b>");
    EXPECT_EQ(text(emptyVector().obj()), "<>");
    Vec a = pb::adopt(pbVectorCreateFromLeading(ab.get(), 1));
    // The shorter vector is a prefix of the longer one and orders before it.
    EXPECT_EQ(pbVectorCompare(a.get(), ab.get()), -1);
    EXPECT_EQ(pbVectorCompare(ab.get(), a.get()), 1);
    EXPECT_TRUE(pbVectorEquals(ab.get(), pb::adopt(pbVectorCreateFrom(ab.get())).get()));

    // With no elements there is nothing to contradict the sort, so the answer is true for an empty
    // vector.
    EXPECT_TRUE(pbVectorContainsOnly(emptyVector().get(), pbVectorSort()));
    EXPECT_TRUE(pbVectorContainsOnly(ab.get(), pbStringSort()));
    // Shift adds at the front here and Unshift removes from it, the reverse of what these words
    // mean in some languages.
    pbVectorShift(ab.ptr(), a.obj());
    EXPECT_FALSE(pbVectorContainsOnly(ab.get(), pbStringSort()));
    EXPECT_EQ(pbVectorSortAt(ab.get(), 0), pbVectorSort());
    EXPECT_EQ(text(ab.obj()), "<<a>, a, b>");

    // A second string with the same text but a different address. With PB_FALSE the search
    // compares addresses and misses it; with PB_TRUE it compares by value and finds index 2.
    auto b2 = str("b");
    EXPECT_EQ(pbVectorIndexOfObj(ab.get(), b2.obj(), PB_FALSE), -1);
    EXPECT_EQ(pbVectorIndexOfObj(ab.get(), b2.obj(), PB_TRUE), 2);
    EXPECT_TRUE(pbVectorHasObj(ab.get(), a.obj(), PB_FALSE));
    // ObjAt hands out a reference that the caller must give back, so it is adopted; elements read
    // through the backing pointer are borrowed.
    Obj last = pb::adopt(pbVectorObjAt(ab.get(), 2));
    EXPECT_EQ(pbVectorIndexOfObj(ab.get(), last.get(), PB_FALSE), 2);

    Obj front = pb::adopt(pbVectorUnshift(ab.ptr()));
    Obj back = pb::adopt(pbVectorPop(ab.ptr()));
    EXPECT_EQ(front.get(), a.obj());
    EXPECT_EQ(text(back.get()), "b");
    EXPECT_EQ(text(ab.obj()), "<a>");
}

TEST_F(VectorTest, CreationFromRangesAndArrays)
{
    auto items = pool(10);
    Vec src = vectorOf(items, 0, 10);
    EXPECT_EQ(text(pb::adopt(pbVectorCreateFromInner(src.get(), 2, 3)).obj()), "<2, 3, 4>");
    EXPECT_EQ(text(pb::adopt(pbVectorCreateFromLeading(src.get(), 2)).obj()), "<0, 1>");
    EXPECT_EQ(text(pb::adopt(pbVectorCreateFromTrailing(src.get(), 2)).obj()), "<8, 9>");
    // The outer form leaves out the given range: 6 items from index 2 are skipped, so 0, 1, 8 and
    // 9 remain.
    EXPECT_EQ(text(pb::adopt(pbVectorCreateFromOuter(src.get(), 2, 6)).obj()), "<0, 1, 8, 9>");
    Vec copy = pb::adopt(pbVectorCreateFrom(src.get()));
    // A copy is laid out afresh instead of inheriting slack: 32 slots go behind and the remaining
    // 64 - 10 - 32 = 22 in front, whereas the appended source has 31 and 23.
    EXPECT_EQ(layout(copy.get()), (Layout{22, 10, 32, true, 0}));
    EXPECT_EQ(layout(pb::adopt(pbVectorCreateFromInner(src.get(), 0, 0)).get()), (Layout{32, 0, 32, true, 0}));

    pbObj **array = (pbObj **)pbMemAllocN(3, sizeof(pbObj *));
    // The vector takes over both the array and one reference per element. The elements are
    // therefore retained here, and the test neither frees the array nor releases them.
    for (int i = 0; i < 3; i++) array[i] = pbObjRetain(items[i].get());
    Vec used = pb::adopt(pbVectorCreateFromObjsUse(array, 3));
    EXPECT_EQ(pbVectorBacking(used.get()), array);
    EXPECT_EQ(layout(used.get()), (Layout{0, 3, 0, false, 3}));
    pbVectorAppendObj(used.ptr(), items[3].get());
    // The adopted array has exactly 3 slots and no slack, so the first append grows it to 4 + 32 =
    // 36.
    EXPECT_EQ(layout(used.get()), (Layout{0, 4, 32, false, 36}));
    EXPECT_EQ(text(used.obj()), "<0, 1, 2, 3>");

    // Here the array is copied, so it can live on the stack, but the references in it still pass
    // to the vector.
    pbObj *refs[2] = {pbObjRetain(items[4].get()), pbObjRetain(items[5].get())};
    Vec copied = pb::adopt(pbVectorCreateFromObjsCopy(refs, 2));
    EXPECT_NE(pbVectorBacking(copied.get()), refs);
    EXPECT_EQ(text(copied.obj()), "<4, 5>");
    EXPECT_EQ(pb::adopt(pbVectorCreateFromObjsUse(nullptr, 0)).get(), emptyVector().get());

    pbObj *pushed[2] = {pbObjRetain(items[6].get()), pbObjRetain(items[7].get())};
    Vec holder = copied;
    // Pushes items whose references the caller gives away. The variable still gets a private copy
    // first, since holder shares the vector.
    pb___VectorPushNoRetain(copied.ptr(), pushed, 2);
    EXPECT_EQ(text(copied.obj()), "<4, 5, 6, 7>");
    EXPECT_EQ(text(holder.obj()), "<4, 5>");
}

TEST_F(VectorTest, RangeInsertionFamilies)
{
    auto items = pool(6);
    Vec src = vectorOf(items, 0, 6);
    // In the Inner, Leading and Trailing forms the numbers select source items; in the Outer forms
    // they name the items left out. Outer with 1 and 4 thus inserts 0 and 5, and a count of 0
    // inserts all six.
    struct Case { void (*run)(pbVector **, pbVector *); const char *want; } cases[] = {
        {[](pbVector **v, pbVector *s) { pbVectorInsert(v, 1, s); }, "<a, 0, 1, 2, 3, 4, 5, b>"},
        {[](pbVector **v, pbVector *s) { pbVectorPrepend(v, s); }, "<0, 1, 2, 3, 4, 5, a, b>"},
        {[](pbVector **v, pbVector *s) { pbVectorAppend(v, s); }, "<a, b, 0, 1, 2, 3, 4, 5>"},
        {[](pbVector **v, pbVector *s) { pbVectorInsertInner(v, 1, s, 2, 2); }, "<a, 2, 3, b>"},
        {[](pbVector **v, pbVector *s) { pbVectorPrependInner(v, s, 4, 2); }, "<4, 5, a, b>"},
        {[](pbVector **v, pbVector *s) { pbVectorAppendInner(v, s, 0, 1); }, "<a, b, 0>"},
        {[](pbVector **v, pbVector *s) { pbVectorInsertLeading(v, 1, s, 2); }, "<a, 0, 1, b>"},
        {[](pbVector **v, pbVector *s) { pbVectorPrependLeading(v, s, 1); }, "<0, a, b>"},
        {[](pbVector **v, pbVector *s) { pbVectorAppendLeading(v, s, 3); }, "<a, b, 0, 1, 2>"},
        {[](pbVector **v, pbVector *s) { pbVectorInsertTrailing(v, 1, s, 2); }, "<a, 4, 5, b>"},
        {[](pbVector **v, pbVector *s) { pbVectorPrependTrailing(v, s, 1); }, "<5, a, b>"},
        {[](pbVector **v, pbVector *s) { pbVectorAppendTrailing(v, s, 3); }, "<a, b, 3, 4, 5>"},
        {[](pbVector **v, pbVector *s) { pbVectorInsertOuter(v, 1, s, 1, 4); }, "<a, 0, 5, b>"},
        {[](pbVector **v, pbVector *s) { pbVectorPrependOuter(v, s, 0, 5); }, "<5, a, b>"},
        {[](pbVector **v, pbVector *s) { pbVectorAppendOuter(v, s, 2, 0); }, "<a, b, 0, 1, 2, 3, 4, 5>"},
        {[](pbVector **v, pbVector *) { pbVectorInsertObj(v, 1, pbtest::str("x").obj()); }, "<a, x, b>"},
    };
    for (const Case &c : cases) {
        Vec v = emptyVector();
        pbVectorAppendObj(v.ptr(), str("a").obj());
        pbVectorAppendObj(v.ptr(), str("b").obj());
        Vec holder = v;
        c.run(v.ptr(), src.get());
        EXPECT_EQ(text(v.obj()), c.want);
        EXPECT_EQ(text(holder.obj()), "<a, b>");
    }
}

TEST_F(VectorTest, WholeVectorOperations)
{
    auto items = pool(40);
    Vec v = vectorOf(items, 0, 40);
    Vec holder = v;
    pbVectorShuffle(v.ptr());
    std::vector<pbObj *> got = contents(v.get());
    // The shuffled order is unpredictable, so both sides are sorted by address, which checks that
    // every object is still there exactly as often as before.
    std::sort(got.begin(), got.end());
    std::vector<pbObj *> want = contents(holder.get());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(text(holder.obj()), text(vectorOf(items, 0, 40).obj()));

    pbVectorQsort(v.ptr());
    for (PB_INT i = 1; i < pbVectorLength(v.get()); i++)
        EXPECT_LE(pbObjCompare(pbVectorBacking(v.get())[i - 1], pbVectorBacking(v.get())[i]), 0);

    Vec r = vectorOf(items, 0, 5);
    pbVectorReverse(r.ptr());
    EXPECT_EQ(text(r.obj()), "<4, 3, 2, 1, 0>");

    Vec nested = vectorOf(items, 0, 2);
    pbVectorAppendObj(nested.ptr(), r.obj());
    // Stringize replaces the nested vector with its text in a copy, so this second reference must
    // still find a vector at index 2.
    Vec before = nested;
    pbVectorStringize(nested.ptr());
    EXPECT_TRUE(pbVectorContainsOnly(nested.get(), pbStringSort()));
    EXPECT_EQ(text(nested.obj()), "<0, 1, <4, 3, 2, 1, 0>>");
    EXPECT_EQ(pbVectorSortAt(before.get(), 2), pbVectorSort());
}

TEST_F(VectorTest, TypedShorthands)
{
    const PB_CHAR wide[] = {'w', 'i', 'd', 'e', 0};
    Vec v = emptyVector();
    pbVectorAppendNull(v.ptr());
    // A nonzero argument is normalised: 5 ends up as the same object that boxing PB_TRUE returns,
    // checked by address below.
    pbVectorAppendBool(v.ptr(), 5);
    pbVectorAppendInt(v.ptr(), -42);
    pbVectorAppendReal(v.ptr(), 1.5);
    pbVectorAppendString(v.ptr(), str("s").get());
    // The length counts characters, so 4 cuts off the exclamation mark; -1 means up to the
    // terminator.
    pbVectorAppendStringCstr(v.ptr(), "cstr!", 4);
    pbVectorAppendStringWcstr(v.ptr(), wide, -1);
    // Integer arguments are cast because a variadic call does not convert them, and the format
    // reads a PB_INT.
    pbVectorAppendStringFormat(v.ptr(), str("%i|%s").get(), (PB_INT)7, str("x").get());
    pbVectorAppendStringFormatCstr(v.ptr(), "%lc", -1, "utf8");
    const PB_CHAR wideFormat[] = {'%', 'i', 0};
    pbVectorAppendStringFormatWcstr(v.ptr(), wideFormat, -1, (PB_INT)-3);
    EXPECT_EQ(text(v.obj()), "<null, true, -42, 1.500000, s, cstr, wide, 7|x, utf8, -3>");
    auto null = pb::adopt(pbBoxedNullCreate());
    auto yes = pb::adopt(pbBoxedBoolCreate(PB_TRUE));
    EXPECT_EQ(pbVectorBacking(v.get())[0], &null->obj);
    EXPECT_EQ(pbVectorBacking(v.get())[1], &yes->obj);
    EXPECT_EQ(pbVectorSortAt(v.get(), 2), pbBoxedIntSort());

    // The other three forms of each kind go through the same boxing.
    Vec w = emptyVector();
    pbVectorAppendInt(w.ptr(), 1);
    pbVectorPrependInt(w.ptr(), 0);
    pbVectorInsertBool(w.ptr(), 1, PB_FALSE);
    pbVectorSetRealAt(w.ptr(), -1, 0.25);
    // The vector holds 0.25, 0, false, 1 at this point, so index 4 equals the length and the null
    // is appended.
    pbVectorSetNullAt(w.ptr(), 4);
    pbVectorInsertStringCstr(w.ptr(), 0, "first", -1);
    pbVectorPrependStringFormatCstr(w.ptr(), "%i", -1, (PB_INT)99);
    pbVectorSetStringAt(w.ptr(), 2, str("replaced").get());
    pbVectorSetStringFormatAt(w.ptr(), 3, str("<%i>").get(), (PB_INT)0);
    // Seven items are present, so index 7 is the end, and the length of 2 takes just the first two
    // characters.
    pbVectorInsertStringWcstr(w.ptr(), 7, wide, 2);
    pbVectorPrependNull(w.ptr());
    EXPECT_EQ(text(w.obj()), "<null, 99, first, replaced, <0>, false, 1, null, wi>");
}

/* A long seeded run of random edits against a std::vector model, with copies taken along the way
   that must never change afterwards and with the vector inserted into itself now and then. */
TEST_F(VectorTest, RandomEditsMatchModel)
{
    auto items = pool(50);
    std::mt19937_64 rng(20240611);
    // The bound must be at least 1, as the modulo by zero would be undefined; hence the + 1 in
    // calls whose range may be empty.
    auto pick = [&](PB_INT n) { return (PB_INT)(rng() % (uint64_t)n); };
    using Model = std::vector<pbObj *>;
    Vec v = emptyVector();
    Model model;
    std::vector<std::pair<Vec, std::vector<Obj>>> copies;

    auto expectModel = [&](const char *what) {
        ASSERT_EQ(contents(v.get()), model) << what;
        Layout l = layout(v.get());
        // The inline room has 64 slots in total and a separate array has no slots unaccounted for,
        // so the three parts must add up exactly in either case.
        if (l.inlined) ASSERT_EQ(l.fspace + l.length + l.bspace, 64) << what;
        else ASSERT_EQ(l.allocationSlots, l.fspace + l.length + l.bspace) << what;
        ASSERT_GE(l.fspace, 0);
        ASSERT_GE(l.bspace, 0);
    };
    auto randomRange = [&](PB_INT n, PB_INT *offset, PB_INT *count) {
        *offset = pick(n + 1);
        *count = pick(n - *offset + 1);
    };

    for (int step = 0; step < 6000; step++) {
        const PB_INT n = (PB_INT)model.size();
        PB_INT idx = pick(n + 1), off, cnt;
        const bool self = pick(10) == 0;
        // The start is at most 39 and the count at most 10, so the slice stays within the pool of
        // 50. The holder keeps the source alive through the switch, while in the self case the
        // vector under test is its own source.
        Vec otherHolder = self ? Vec() : vectorOf(items, (int)pick(40), (int)pick(11));
        pbVector *other = self ? v.get() : otherHolder.get();
        // Taken before the edit, because when the source is v itself the edit changes what it
        // would read afterwards.
        Model src = contents(other);
        switch (pick(16)) {
        case 0: {
            pbObj *o = items[pick(50)].get();
            pbVectorInsertObj(v.ptr(), idx, o);
            model.insert(model.begin() + idx, o);
            break;
        }
        case 1:
            randomRange((PB_INT)src.size(), &off, &cnt);
            pbVectorInsertInner(v.ptr(), idx, other, off, cnt);
            model.insert(model.begin() + idx, src.begin() + off, src.begin() + off + cnt);
            break;
        case 2: {
            randomRange((PB_INT)src.size(), &off, &cnt);
            pbVectorInsertOuter(v.ptr(), idx, other, off, cnt);
            Model outer(src.begin(), src.begin() + off);
            outer.insert(outer.end(), src.begin() + off + cnt, src.end());
            model.insert(model.begin() + idx, outer.begin(), outer.end());
            break;
        }
        case 3:
            pbVectorAppend(v.ptr(), other);
            model.insert(model.end(), src.begin(), src.end());
            break;
        case 4:
            pbVectorPrependObjs(v.ptr(), pbVectorBacking(other), (PB_INT)src.size());
            model.insert(model.begin(), src.begin(), src.end());
            break;
        case 5:
            if (n == 0) break;
            randomRange(n, &off, &cnt);
            pbVectorDelInner(v.ptr(), off, cnt);
            model.erase(model.begin() + off, model.begin() + off + cnt);
            break;
        case 6:
            randomRange(n, &off, &cnt);
            pbVectorDelOuter(v.ptr(), off, cnt);
            model = Model(model.begin() + off, model.begin() + off + cnt);
            break;
        case 7:
            // Pop and Unshift abort on an empty vector. They return the removed item with its
            // reference, which is released at once.
            if (n == 0) break;
            pbObjRelease(pbVectorPop(v.ptr()));
            model.pop_back();
            break;
        case 8:
            if (n == 0) break;
            pbObjRelease(pbVectorUnshift(v.ptr()));
            model.erase(model.begin());
            break;
        case 9: {
            // Ranges from -1 to n, so prepending, replacing and appending are all reached.
            PB_INT at = pick(n + 2) - 1;
            pbObj *o = items[pick(50)].get();
            pbVectorSetObjAt(v.ptr(), at, o);
            if (at == -1) model.insert(model.begin(), o);
            else if (at == n) model.push_back(o);
            else model[at] = o;
            break;
        }
        case 10:
            pbVectorReverse(v.ptr());
            std::reverse(model.begin(), model.end());
            break;
        case 11:
            copies.push_back({v, {}});
            // The extra references keep the recorded elements alive independently of the copy, so
            // the final comparison works with valid pointers even if the copy were damaged.
            for (pbObj *o : model) copies.back().second.push_back(pb::retain(o));
            break;
        case 12:
            if (pick(8)) break;
            // Recorded before the call: the old vector becomes the new element, and afterwards v
            // refers to a different object.
            model.push_back(v.obj());
            pbVectorAppendObj(v.ptr(), v.obj());
            break;
        case 13:
            if (pick(20)) break;
            pbVectorQsort(v.ptr());
            for (PB_INT i = 1; i < n; i++) ASSERT_LE(pbObjCompare(pbVectorBacking(v.get())[i - 1], pbVectorBacking(v.get())[i]), 0);
            // The model cannot predict the order among elements that compare equal. So the vector
            // is first checked to be ordered, then to hold the same objects by address, and only
            // then does the model take over its order.
            std::sort(model.begin(), model.end());
            {
                Model sorted = contents(v.get());
                std::sort(sorted.begin(), sorted.end());
                ASSERT_EQ(sorted, model);
            }
            model = contents(v.get());
            break;
        case 14:
            // Removes less than half of a longer vector, which keeps repeated self-insertion in
            // check and exercises the compaction of large slack.
            if (n > 60) {
                PB_INT count = pick(n / 2);
                pbVectorDelLeading(v.ptr(), count);
                model.erase(model.begin(), model.begin() + count);
            }
            break;
        case 15:
            if (n > 60) {
                PB_INT count = pick(n / 2);
                pbVectorDelTrailing(v.ptr(), count);
                model.erase(model.end() - count, model.end());
            }
            break;
        }
        expectModel("step");
        if (copies.size() > 40) copies.erase(copies.begin());
    }
    for (auto &[copy, items2] : copies) {
        Model want;
        for (Obj &o : items2) want.push_back(o.get());
        EXPECT_EQ(contents(copy.get()), want);
    }
}

/* Threads edit their own variables that start out sharing one vector: the shared vector is only
   read, every edit goes to a private copy. */
TEST_F(VectorTest, ConcurrencySharedVectorNeverChanges)
{
    auto items = pool(100);
    Vec shared = vectorOf(items, 0, 100);
    const std::string before = text(shared.obj());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; round++) {
                // Each round starts from a new reference to the shared vector, so the first edit
                // has to detach and the following ones work on the private copy.
                Vec mine = shared;
                pbVectorAppendObj(mine.ptr(), items[t].get());
                pbVectorDelLeading(mine.ptr(), 10);
                pbObjRelease(pbVectorPop(mine.ptr()));
                pbVectorReverse(mine.ptr());
                // 100 + 1 - 10 - 1 = 90. The pop takes back the item just appended, so after
                // reversing, the first element is items[99] in each thread.
                EXPECT_EQ(pbVectorLength(mine.get()), 90);
                EXPECT_EQ(pbVectorBacking(mine.get())[0], items[99].get());
            }
        });
    }
    // The threads use locals of this test by reference, so they must finish before the shared
    // vector is read again and the locals go away.
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(text(shared.obj()), before);
}

TEST(VectorDeathTest, PreconditionsAbortWithTheirText)
{
    // Each case pairs a call that breaks one precondition with the condition text expected in the
    // abort report. The lambdas capture nothing and build their own vectors. The text pins which
    // check fires: with offset 1 and PB_INT_MAX, the overflow check must stop the call before the
    // sum is compared with the length.
    struct Case { void (*run)(); const char *expression; } cases[] = {
        {[] { pbVectorLength(nullptr); }, "vec"},
        {[] { pbVectorAppendObj(nullptr, nullptr); }, "vec"},
        {[] { pbVector *v = nullptr; pbVectorAppendObj(&v, nullptr); }, "*vec"},
        {[] { Vec v = emptyVector(); pbVectorAppendObj(v.ptr(), nullptr); }, "obj"},
        {[] { Vec v = emptyVector(); pbVectorObjAt(v.get(), 0); }, "idx < vec->length"},
        {[] { Vec v = emptyVector(); pbVectorObjAt(v.get(), -1); }, "idx >= 0"},
        {[] { Vec v = emptyVector(); pbVectorSetObjAt(v.ptr(), -2, str("x").obj()); }, "idx >= -1"},
        {[] { Vec v = emptyVector(); pbVectorSetObjAt(v.ptr(), 1, str("x").obj()); }, "idx <= (*vec)->length"},
        {[] { Vec v = emptyVector(); pbVectorInsertObj(v.ptr(), 1, str("x").obj()); }, "idx <= (*vec)->length"},
        {[] { Vec v = emptyVector(); pbVectorCreateFromInner(v.get(), 0, 1); }, "offset + count <= src->length"},
        {[] { Vec v = emptyVector(); pbVectorCreateFromInner(v.get(), -1, 0); }, "offset >= 0"},
        {[] { Vec v = emptyVector(); pbVectorDelInner(v.ptr(), 0, -1); }, "count >= 0"},
        {[] { Vec v = emptyVector(); pbVectorDelInner(v.ptr(), 1, PB_INT_MAX); }, "PB_INT_ADD_OK( offset, count )"},
        {[] { Vec v = emptyVector(); pbVectorDelTrailing(v.ptr(), 1); }, "count <= (*vec)->length"},
        {[] { Vec v = emptyVector(); pbObjRelease(pbVectorPop(v.ptr())); }, "(*vec)->length"},
        {[] { Vec v = emptyVector(); pbObjRelease(pbVectorUnshift(v.ptr())); }, "pbVectorLength( *vec )"},
        {[] { Vec v = emptyVector(); pbObj *objs[2] = {str("x").obj(), nullptr}; pbVectorAppendObjs(v.ptr(), objs, 2); }, "src[i-1]"},
        {[] { pbObj *objs[1] = {nullptr}; pbVectorCreateFromObjsCopy(objs, 1); }, "src[i]"},
        {[] { Vec v = emptyVector(); pbVectorAppend(v.ptr(), nullptr); }, "src"},
    };
    for (const auto &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport("source/pb/base/pb_vector", c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_vector_test
