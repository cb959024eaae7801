/* Priority maps: order, moves, neighbours and copy on write, and random edits against a
   std::map model. */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>

#include "pb/base/pb_priority_map.h"
#include "pb/base/pb_priority_map_private.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace pb_priority_map_test {

namespace {

using PMap = pb::Ref<pbPriorityMap>;
using Str = pb::Ref<pbString>;
using Obj = pb::Ref<pbObj>;

// Makes a new string object on each call. The tests use this to get objects that are equal but not
// identical; adopt takes over the reference that the create call returns.
Str str(const std::string &text) { return pb::adopt(pbStringCreateFromCstr(text.c_str(), -1)); }
pbObj *obj(pbString *s) { return pbStringObj(s); }
// The cast is unchecked, so pass only string objects or null. Null becomes "(null)", the text the
// neighbour cases expect when there is no neighbour.
std::string textOf(pbObj *o) { return o ? pbtest::utf8((pbString *)o) : "(null)"; }

/* The objects in order as "priority:text". */
std::string order(pbPriorityMap *map)
{
    std::string out;
    for (PB_INT i = 0; i < pbPriorityMapLength(map); i++) {
        // The value comes back with a reference of its own, which Obj releases at the end of each
        // round.
        Obj v = pb::adopt(pbPriorityMapValueAt(map, i));
        out += (i ? " " : "") + std::to_string(pbPriorityMapPriorityAt(map, i)) + ":" + textOf(v.get());
    }
    return out;
}

TEST(PriorityMapTest, SettingMovesAndEqualObjectsCountOnce)
{
    Str a = str("a"), b = str("b"), c = str("c"), otherA = str("a");
    PMap m = pb::adopt(pbPriorityMapCreate());
    // Entries sort by priority and then by the objects' own order: a and c share 7, so a comes
    // first, and b at -3 precedes both.
    pbPriorityMapSet(m.ptr(), 7, obj(a.get()));
    pbPriorityMapSet(m.ptr(), -3, obj(b.get()));
    pbPriorityMapSet(m.ptr(), 7, obj(c.get()));
    EXPECT_EQ(order(m.get()), "-3:b 7:a 7:c");
    // Setting an object already in the map moves its entry; the length stays 3.
    pbPriorityMapSet(m.ptr(), 10, obj(a.get()));
    EXPECT_EQ(order(m.get()), "-3:b 7:c 10:a");

    // Same priority: nothing changes, not even for an equal but different object.
    PMap shared = m;
    // The map has two holders here, so a write would have to split off a copy. The unchanged
    // pointer shows that no write took place.
    pbPriorityMapSet(m.ptr(), 10, obj(otherA.get()));
    EXPECT_EQ(m.get(), shared.get());
    // Index 2 is the entry 10:a, which must still hold the first object and not otherA.
    Obj stored = pb::adopt(pbPriorityMapValueAt(m.get(), 2));
    EXPECT_EQ(stored.get(), obj(a.get()));
    // A real change through an equal object: the entry is found by equality and moved, and m
    // becomes a separate map while shared keeps the old order.
    pbPriorityMapSet(m.ptr(), 0, obj(otherA.get()));
    EXPECT_EQ(order(m.get()), "-3:b 0:a 7:c");
    EXPECT_EQ(order(shared.get()), "-3:b 7:c 10:a");
    EXPECT_TRUE(pbPriorityMapHas(m.get(), obj(a.get())));
    EXPECT_EQ(pbPriorityMapIndexOf(m.get(), obj(c.get())), 2);

    Str missing = str("zz");
    // A second holder again: deleting an absent object must leave m the same map, while the two
    // deletions that follow must not show in before.
    PMap before = m;
    pbPriorityMapDel(m.ptr(), obj(missing.get()));
    EXPECT_EQ(m.get(), before.get());
    EXPECT_EQ(pbPriorityMapIndexOf(m.get(), obj(missing.get())), -1);
    pbPriorityMapDel(m.ptr(), obj(a.get()));
    // With a gone the order is "-3:b 7:c", so index 0 is b.
    pbPriorityMapDelAt(m.ptr(), 0);
    EXPECT_EQ(order(m.get()), "7:c");
    EXPECT_EQ(order(before.get()), "-3:b 0:a 7:c");
}

TEST(PriorityMapTest, NeighboursAndEnds)
{
    Str a = str("A"), b = str("B"), z = str("Z");
    PMap m = pb::adopt(pbPriorityMapCreate());
    // A start value other than 0 shows that the call on an empty map writes the priority as well
    // as returning null.
    PB_INT prio = 99;
    Obj none = pb::adopt(pbPriorityMapLowest(m.get(), &prio));
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(prio, 0);
    // B goes in before A at the same priority, so the order found below comes from the objects and
    // not from insertion.
    pbPriorityMapSet(m.ptr(), 5, obj(b.get()));
    pbPriorityMapSet(m.ptr(), 5, obj(a.get()));
    // Each call returns a new reference and writes the priority through its argument. An object at
    // the end of the order and an object not in the map both give null and 0.
    struct Case {
        const char *what;
        std::function<pbObj *(PB_INT *)> get;
        const char *value;
        PB_INT priority;
    } cases[] = {
        {"lowest", [&](PB_INT *p) { return pbPriorityMapLowest(m.get(), p); }, "A", 5},
        {"highest", [&](PB_INT *p) { return pbPriorityMapHighest(m.get(), p); }, "B", 5},
        {"higher of A", [&](PB_INT *p) { return pbPriorityMapHigher(m.get(), obj(a.get()), p); }, "B", 5},
        {"lower of A", [&](PB_INT *p) { return pbPriorityMapLower(m.get(), obj(a.get()), p); }, "(null)", 0},
        {"lower of B", [&](PB_INT *p) { return pbPriorityMapLower(m.get(), obj(b.get()), p); }, "A", 5},
        {"higher of B", [&](PB_INT *p) { return pbPriorityMapHigher(m.get(), obj(b.get()), p); }, "(null)", 0},
        {"higher of absent", [&](PB_INT *p) { return pbPriorityMapHigher(m.get(), obj(z.get()), p); }, "(null)", 0},
    };
    for (const Case &c : cases) {
        // 42 must be overwritten in every case, also where no neighbour exists.
        PB_INT p = 42;
        Obj v = pb::adopt(c.get(&p));
        EXPECT_EQ(textOf(v.get()), c.value) << c.what;
        EXPECT_EQ(p, c.priority) << c.what;
        // The priority pointer is optional; without it the same object must come back.
        Obj again = pb::adopt(c.get(nullptr));
        EXPECT_EQ(again.get(), v.get());
    }
    auto values = pb::adopt(pbPriorityMapValuesVector(m.get()));
    ASSERT_EQ(pbVectorLength(values.get()), 2);
    Obj first = pb::adopt(pbVectorObjAt(values.get(), 0));
    EXPECT_EQ(first.get(), obj(a.get()));
}

TEST(PriorityMapTest, CompareCopyClearAndSelf)
{
    Str a = str("a"), b = str("b");
    PMap x = pb::adopt(pbPriorityMapCreate());
    PMap y = pb::adopt(pbPriorityMapCreate());
    EXPECT_EQ(pbPriorityMapCompare(x.get(), y.get()), 0);
    pbPriorityMapSet(x.ptr(), 1, obj(a.get()));
    EXPECT_EQ(pbPriorityMapCompare(x.get(), y.get()), 1);
    // Both maps now have one entry at priority 1, so the objects decide: a before b gives -1.
    pbPriorityMapSet(y.ptr(), 1, obj(b.get()));
    EXPECT_EQ(pbPriorityMapCompare(x.get(), y.get()), -1);
    // Moves b to priority 0. Now 1:a is compared with 0:b, and the priority outranks the object,
    // giving 1.
    pbPriorityMapSet(y.ptr(), 0, obj(b.get()));
    EXPECT_EQ(pbPriorityMapCompare(x.get(), y.get()), 1);
    PMap copy = pb::adopt(pbPriorityMapCreateFrom(x.get()));
    EXPECT_TRUE(pbPriorityMapEquals(copy.get(), x.get()));
    // Looks at the private field, since sharing cannot be seen through the public calls. The edit
    // of copy below must then leave x at "1:a".
    EXPECT_EQ(copy->orderedIndex, x->orderedIndex) << "copies share the indexes";
    pbPriorityMapSet(copy.ptr(), 2, obj(b.get()));
    EXPECT_EQ(order(x.get()), "1:a");
    pbPriorityMapClear(copy.ptr());
    EXPECT_EQ(pbPriorityMapLength(copy.get()), 0);

    // The map set into itself is the map as it was.
    pbPriorityMapSet(x.ptr(), 9, pbPriorityMapObj(x.get()));
    ASSERT_EQ(pbPriorityMapLength(x.get()), 2);
    // Index 1 is the entry at priority 9. The map inside it has only 1:a; a map holding itself
    // would be a reference cycle that counting never frees.
    Obj inner = pb::adopt(pbPriorityMapValueAt(x.get(), 1));
    EXPECT_EQ(order((pbPriorityMap *)inner.get()), "1:a");
}

TEST(PriorityMapTest, AgreesWithAnOrderedModel)
{
    // The fixed seed repeats the same edits on every run, so a failure at a given step can be
    // reproduced.
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Str> names;
    for (int i = 0; i < 20; i++) names.push_back(str("k" + std::to_string(i)));
    PMap m = pb::adopt(pbPriorityMapCreate());
    std::map<std::string, PB_INT> byName;  // the model
    // Earlier states of the map, each with its text at that time; the held reference forces later
    // edits of m to copy.
    std::vector<std::pair<PMap, std::string>> kept;
    for (int step = 0; step < 3000; step++) {
        int k = pick(0, 19);
        std::string name = "k" + std::to_string(k);
        // Of ten values, 0 to 5 set, 6 and 7 delete by object, 8 deletes by index, and 9 takes a
        // snapshot, as does 8 when the map is empty.
        int op = pick(0, 9);
        if (op < 6) {
            PB_INT p = pick(-5, 5);
            Str fresh = str(name);  // an equal, distinct object
            // Half the time the object is a distinct equal one, so lookup by pointer instead of by
            // equality would soon leave duplicates.
            pbPriorityMapSet(m.ptr(), p, obj(pick(0, 1) ? names[k].get() : fresh.get()));
            byName[name] = p;
        } else if (op < 8) {
            // The object may be absent; then neither the map nor the model changes.
            pbPriorityMapDel(m.ptr(), obj(names[k].get()));
            byName.erase(name);
        } else if (op < 9 && !byName.empty()) {
            PB_INT idx = pick(0, (int)byName.size() - 1);
            Obj v = pb::adopt(pbPriorityMapValueAt(m.get(), idx));
            // The index counts in priority order, which byName does not follow, so the name has to
            // be read from the map before the entry is deleted.
            byName.erase(textOf(v.get()));
            pbPriorityMapDelAt(m.ptr(), idx);
        } else {
            kept.emplace_back(m, order(m.get()));
            if (kept.size() > 3) kept.erase(kept.begin());
        }
        // Sorting by priority and then name rebuilds the expected order from the model. Names
        // compare as text, so "k10" comes before "k2", as it must in the map.
        std::map<std::pair<PB_INT, std::string>, int> sorted;
        for (auto &[n, p] : byName) sorted[{p, n}] = 0;
        std::string expected;
        for (auto &[key, unused] : sorted) expected += (expected.empty() ? "" : " ") + std::to_string(key.first) + ":" + key.second;
        ASSERT_EQ(order(m.get()), expected) << "step " << step;
        // Runs after every step, so an edit that leaks into a shared snapshot is caught at once.
        for (auto &[km, korder] : kept) ASSERT_EQ(order(km.get()), korder);
    }
}

TEST(PriorityMapDeathTest, PreconditionsAbort)
{
    // Each case builds its own map, and the expression is the text of the failed check that the
    // abort report must contain.
    struct Case {
        const char *expression;
        std::function<void()> run;
    } cases[] = {
        {"obj", [] { PMap m = pb::adopt(pbPriorityMapCreate()); pbPriorityMapSet(m.ptr(), 1, nullptr); }},
        {"idx >= 0 && idx < pbDictLength(map->orderedIndex)", [] { PMap m = pb::adopt(pbPriorityMapCreate()); pbPriorityMapValueAt(m.get(), 0); }},
        {"map", [] { pbPriorityMapLength(nullptr); }},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport("source/pb/base/pb_priority_map", c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_priority_map_test
