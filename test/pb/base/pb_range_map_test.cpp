/* Range maps: setting, deleting and collapsing against a plain array model over a small key
   universe, growth and shrink steps, copy on write, compare and text. */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pb/base/pb_range_map.h"
#include "pb/base/pb_range_map_private.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/runtime/pb_obj_private.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace pb_range_map_test {

namespace {

using Map = pb::Ref<pbRangeMap>;
using Str = pb::Ref<pbString>;

// Each call makes a new object, so two calls with the same text give distinct but equal strings,
// which the collapsing tests rely on.
Str str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }
pbObj *obj(pbString *s) { return pbStringObj(s); }

// Turns the whole map into text, so one comparison checks keys, objects and the number of entries
// together. The temporary string is owned by the adopted reference and goes away on return.
std::string text(pbRangeMap *map)
{
    auto s = pb::adopt(pbRangeMapToString(map));
    return pbtest::utf8(s.get());
}

// Reads the count straight from the object header. The tests compare it with an earlier reading,
// so the starting value does not matter.
PB_INT retainCount(pbObj *o) { return PB___RETAIN_COUNT_VALUE(o->retainCount); }

TEST(RangeMapTest, SettingSplitsAndReplaces)
{
    Str a = str("A"), b = str("B");
    Map m = pb::adopt(pbRangeMapCreate());
    pbRangeMapSetRangeKey(m.ptr(), 1, 10, obj(a.get()));
    // The new range lies inside [1,10], so the old entry is cut into [1,3] and [7,10], both still
    // holding A.
    pbRangeMapSetRangeKey(m.ptr(), 4, 6, obj(b.get()));
    EXPECT_EQ(text(m.get()), "{[1,3]=A, [4,6]=B, [7,10]=A}");
    pbRangeMapSetRangeKey(m.ptr(), 4, 6, obj(a.get()));
    EXPECT_EQ(text(m.get()), "{[1,3]=A, [4,6]=A, [7,10]=A}") << "no collapsing while it is off";
    // Switching the mode on also collapses what is already stored: 3 touches 4 and 6 touches 7
    // with equal objects, so three entries become one.
    pbRangeMapSetAutoCollapse(m.ptr(), PB_TRUE);
    EXPECT_EQ(text(m.get()), "{[1,10]=A}");

    Map auto1 = pb::adopt(pbRangeMapCreateAutoCollapsing());
    pbRangeMapSetRangeKey(auto1.ptr(), 1, 10, obj(a.get()));
    pbRangeMapSetRangeKey(auto1.ptr(), 4, 6, obj(b.get()));
    pbObj *first = pbRangeMapObjAt(auto1.get(), 0);
    pbObjRelease(first);
    // A second "A" object, equal to the first but not the same pointer. Merging has to go by
    // comparison, and the pointer check below tells which of the two objects survived.
    Str a2 = str("A");
    pbRangeMapSetRangeKey(auto1.ptr(), 4, 6, obj(a2.get()));
    EXPECT_EQ(text(auto1.get()), "{[1,10]=A}");
    // The map hands out a reference here that the caller has to release.
    pbObj *kept = pbRangeMapObjAt(auto1.get(), 0);
    EXPECT_EQ(kept, obj(a.get())) << "the first equal object stays";
    pbObjRelease(kept);

    Map c = pb::adopt(pbRangeMapCreate());
    pbRangeMapSetRangeKey(c.ptr(), 10, 20, obj(a.get()));
    pbRangeMapSetRangeKey(c.ptr(), 30, 40, obj(b.get()));
    // Covers both stored ranges and the gaps around them, so two entries are replaced by one and
    // nothing of [10,20] or [30,40] remains.
    pbRangeMapSetRangeKey(c.ptr(), 0, 100, obj(b.get()));
    EXPECT_EQ(text(c.get()), "{[0,100]=B}");
}

TEST(RangeMapTest, EqualNeighboursCollapseOnlyWhenAsked)
{
    Str five = str("5"), alsoFive = str("5");
    Map on = pb::adopt(pbRangeMapCreateAutoCollapsing());
    Map off = pb::adopt(pbRangeMapCreate());
    // The setters take the address of the map pointer because a change to a shared map replaces it
    // with a copy.
    for (pbRangeMap **m : {on.ptr(), off.ptr()}) {
        pbRangeMapSetIntKey(m, 5, obj(five.get()));
        pbRangeMapSetIntKey(m, 6, obj(alsoFive.get()));
    }
    EXPECT_EQ(pbRangeMapLength(on.get()), 1);
    EXPECT_EQ(pbRangeMapEndingKeyAt(on.get(), 0), 6);
    EXPECT_EQ(pbRangeMapLength(off.get()), 2);
    // Nobody else holds this map, so collapsing must work in place and leave the pointer as it
    // was.
    pbRangeMap *before = off.get();
    pbRangeMapCollapse(off.ptr());
    EXPECT_EQ(off.get(), before);
    EXPECT_EQ(text(off.get()), "{[5,6]=5}");
    // An explicit collapse is a single pass and does not switch the mode on.
    EXPECT_FALSE(pbRangeMapAutoCollapse(off.get()));
}

TEST(RangeMapTest, DeletingSplitsAndNeverCopiesForNothing)
{
    Str a = str("A");
    Map m = pb::adopt(pbRangeMapCreate());
    pbRangeMapSetRangeKey(m.ptr(), 1, 10, obj(a.get()));
    // A second reference to the same map. The next change through m has to copy first, or the
    // split would show up in shared as well.
    Map shared = m;
    pbRangeMapDelIntKey(m.ptr(), 5);
    EXPECT_EQ(text(m.get()), "{[1,4]=A, [6,10]=A}");
    EXPECT_EQ(text(shared.get()), "{[1,10]=A}");

    Map s2 = m;
    // None of these three deletions meets a stored key: 50 to 60 lies behind the last range, -5 to
    // 0 before the first, and 5 in the gap. As s2 shares the map, a needless copy would show as a
    // changed pointer.
    pbRangeMapDelRangeKey(m.ptr(), 50, 60);
    pbRangeMapDelRangeKey(m.ptr(), -5, 0);
    pbRangeMapDelIntKey(m.ptr(), 5);
    EXPECT_EQ(m.get(), s2.get());
    // Cuts the end of [1,4] and the start of [6,10] in one call, leaving [1,2] and [8,10].
    pbRangeMapDelRangeKey(m.ptr(), 3, 7);
    EXPECT_EQ(text(m.get()), "{[1,2]=A, [8,10]=A}");
    // The widest range there is. Its ends have no neighbouring key, so start - 1 or end + 1 would
    // overflow.
    pbRangeMapDelRangeKey(m.ptr(), PB_INT_MIN, PB_INT_MAX);
    EXPECT_EQ(text(m.get()), "{}");
}

TEST(RangeMapTest, ExtremeKeys)
{
    Str a = str("A"), b = str("B");
    Map m = pb::adopt(pbRangeMapCreateAutoCollapsing());
    // The ranges touch at -1/0 and at PB_INT_MAX - 2/PB_INT_MAX - 1, and the middle one is set
    // last, so it must join with both sides at once to leave a single entry.
    pbRangeMapSetRangeKey(m.ptr(), PB_INT_MIN, -1, obj(a.get()));
    pbRangeMapSetRangeKey(m.ptr(), PB_INT_MAX - 1, PB_INT_MAX, obj(a.get()));
    pbRangeMapSetRangeKey(m.ptr(), 0, PB_INT_MAX - 2, obj(a.get()));
    EXPECT_EQ(pbRangeMapLength(m.get()), 1);
    EXPECT_TRUE(pbRangeMapHasIntKey(m.get(), PB_INT_MIN));
    EXPECT_TRUE(pbRangeMapHasIntKey(m.get(), PB_INT_MAX));
    // Replaces only the two outermost keys, which trims the large range to PB_INT_MIN + 1 through
    // PB_INT_MAX - 1 and leaves three entries.
    pbRangeMapSetIntKey(m.ptr(), PB_INT_MAX, obj(b.get()));
    pbRangeMapSetIntKey(m.ptr(), PB_INT_MIN, obj(b.get()));
    EXPECT_EQ(pbRangeMapLength(m.get()), 3);
    pbRangeMapDelIntKey(m.ptr(), PB_INT_MAX);
    pbRangeMapDelIntKey(m.ptr(), PB_INT_MIN);
    EXPECT_EQ(pbRangeMapStartingKeyAt(m.get(), 0), PB_INT_MIN + 1);
    EXPECT_EQ(pbRangeMapEndingKeyAt(m.get(), 0), PB_INT_MAX - 1);
    // A lookup returns a reference owned by the caller, or null for a key that no range holds.
    auto found = pb::adopt(pbRangeMapIntKey(m.get(), 0));
    EXPECT_EQ(found.get(), obj(a.get()));
    EXPECT_EQ(pbRangeMapIntKey(m.get(), PB_INT_MAX), nullptr);
}

TEST(RangeMapTest, ArrayGrowsAndShrinksInFixedSteps)
{
    Str a = str("A");
    Map m = pb::adopt(pbRangeMapCreate());
    // Captures m by reference, so it reports on whatever map m points to at the time of the call.
    auto reported = [&] { return pb___ObjDbgAllocationSize(pbRangeMapObj(m.get())); };
    EXPECT_EQ(m->alloc, 0);
    // The first entry allocates room for itself and 32 more, hence 33.
    pbRangeMapSetIntKey(m.ptr(), 0, obj(a.get()));
    EXPECT_EQ(m->alloc, 33);
    // The even keys 2 to 64 leave gaps between the entries, so together with key 0 exactly 33
    // entries fill the array without another allocation.
    for (PB_INT k = 1; k < 33; k++) pbRangeMapSetIntKey(m.ptr(), 2 * k, obj(a.get()));
    EXPECT_EQ(m->alloc, 33);
    // The 34th entry no longer fits: 34 used and 32 free make 66.
    pbRangeMapSetIntKey(m.ptr(), 1000, obj(a.get()));
    EXPECT_EQ(m->alloc, 66) << "32 free after the insertion";
    EXPECT_EQ(reported(), 66 * 24);
    // Shrinks only with more than 64 entries and 64 of them free, by 64 per change.
    pbRangeMapDelRangeKey(m.ptr(), 0, 60);
    // The deletion takes the 31 even keys from 0 to 60 and leaves 62, 64 and 1000. That makes 66 -
    // 3 = 63 free slots, one short of shrinking.
    EXPECT_EQ(m->length, 3);
    EXPECT_EQ(m->alloc, 66);
    // Now 2 entries are left and 64 slots are free, so the array gives up 64 and keeps 2.
    pbRangeMapDelIntKey(m.ptr(), 62);
    EXPECT_EQ(m->alloc, 2);
    EXPECT_EQ(reported(), 2 * 24);
    pbRangeMapClear(m.ptr());
    EXPECT_EQ(m->alloc, 0);
}

TEST(RangeMapTest, MapsAreValues)
{
    Str a = str("A"), b = str("B");
    Map m = pb::adopt(pbRangeMapCreateAutoCollapsing());
    pbRangeMapSetRangeKey(m.ptr(), 1, 2, obj(a.get()));
    Map copy = pb::adopt(pbRangeMapCreateFrom(m.get()));
    EXPECT_TRUE(pbRangeMapAutoCollapse(copy.get()));
    EXPECT_TRUE(pbRangeMapEquals(copy.get(), m.get()));
    // Clearing the copy empties it and also resets its collapse mode, while m keeps both its entry
    // and its mode, as the later text shows.
    pbRangeMapClear(copy.ptr());
    EXPECT_FALSE(pbRangeMapAutoCollapse(copy.get()));
    EXPECT_EQ(text(copy.get()), "{}");

    // The map set into itself is the map as it was.
    pbRangeMapSetIntKey(m.ptr(), 5, pbRangeMapObj(m.get()));
    // The inner text lacks key 5: the stored object is the map before the change, so no map ends
    // up containing itself.
    EXPECT_EQ(text(m.get()), "{[1,2]=A, [5,5]={[1,2]=A}}");

    PB_INT before = retainCount(obj(b.get()));
    {
        Map n = pb::adopt(pbRangeMapCreate());
        pbRangeMapSetRangeKey(n.ptr(), 1, 10, obj(b.get()));
        pbRangeMapDelIntKey(n.ptr(), 5);
        // Deleting key 5 splits one range into two, and each part holds its own reference to b.
        // Both are given back when n goes out of scope.
        EXPECT_EQ(retainCount(obj(b.get())), before + 2);
    }
    EXPECT_EQ(retainCount(obj(b.get())), before);
}

TEST(RangeMapTest, CompareEntryByEntry)
{
    Str a = str("A"), b = str("B");
    // Builds the map without collapsing, so the entries compared are exactly the ranges listed.
    auto make = [&](std::vector<std::tuple<PB_INT, PB_INT, pbString *>> ranges) {
        Map m = pb::adopt(pbRangeMapCreate());
        for (auto &[s, e, o] : ranges) pbRangeMapSetRangeKey(m.ptr(), s, e, obj(o));
        return m;
    };
    // The first differing entry decides, by starting key, then ending key, then object: [0,2]=B
    // sorts before [1,2]=A although B is the greater object. If one map runs out first, it is the
    // smaller. Each pair is also compared the other way round, which must flip the sign.
    struct Case {
        Map x, y;
        PB_INT expected;
    } cases[] = {
        {make({}), make({}), 0},
        {make({}), make({{1, 1, a.get()}}), -1},
        {make({{1, 2, a.get()}}), make({{1, 2, a.get()}}), 0},
        {make({{0, 2, b.get()}}), make({{1, 2, a.get()}}), -1},
        {make({{1, 2, b.get()}}), make({{1, 3, a.get()}}), -1},
        {make({{1, 2, a.get()}}), make({{1, 2, b.get()}}), -1},
        {make({{1, 2, a.get()}, {5, 5, a.get()}}), make({{1, 2, a.get()}}), 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pbRangeMapCompare(c.x.get(), c.y.get()), c.expected) << text(c.x.get()) << " " << text(c.y.get());
        EXPECT_EQ(pbRangeMapCompare(c.y.get(), c.x.get()), -c.expected);
    }
}

/* Model: per key of a small universe, the value index (-1 for none) and the id of the range
   that holds it; the expected ranges are the runs of one id. */
class RangeModel {
public:
    // Key k sits at index k - kLow, so -16 is at 0, key 0 at 16 and key 16 at 32, the last of 33.
    static constexpr int kLow = -16, kHigh = 16, kSize = kHigh - kLow + 1;
    std::vector<int> value = std::vector<int>(kSize, -1);
    // Needed beside the value because equal neighbours stay separate ranges until they are
    // collapsed.
    std::vector<int> id = std::vector<int>(kSize, -1);
    bool autoCollapse = false;
    int nextId = 0;

    // The range gets a fresh id, and what it cuts off an older range keeps the old one. Setting 1
    // to 10 and then 4 to 6 gives the ids 0, 1, 0 in three runs, and so three ranges.
    void set(int s, int e, int v)
    {
        int fresh = nextId++;
        for (int k = s; k <= e; k++) value[k - kLow] = v, id[k - kLow] = fresh;
        if (autoCollapse) collapse();
    }
    // No collapse is needed afterwards, since a deletion only opens gaps and cannot make two
    // ranges touch.
    void del(int s, int e)
    {
        for (int k = s; k <= e; k++) value[k - kLow] = -1, id[k - kLow] = -1;
    }
    // Goes left to right and gives a run the id of its equal left neighbour, so a chain of
    // touching runs 3, 4, 5 with one value becomes 3, 3, 3 in a single pass. Deleted keys have id
    // -1 and keep runs apart.
    void collapse()
    {
        for (int i = 1; i < kSize; i++)
            if (id[i] >= 0 && id[i - 1] >= 0 && id[i] != id[i - 1] && value[i] == value[i - 1]) {
                int from = id[i];
                for (int j = i; j < kSize && id[j] == from; j++) id[j] = id[i - 1];
            }
    }
    struct Range {
        PB_INT s, e;
        int v;
    };
    std::vector<Range> ranges() const
    {
        std::vector<Range> out;
        for (int i = 0; i < kSize; i++) {
            if (id[i] < 0) continue;
            // An equal id on the key before means that key was already added, so out cannot be
            // empty here.
            if (i > 0 && id[i - 1] == id[i]) out.back().e++;
            else out.push_back({i + kLow, i + kLow, value[i]});
        }
        return out;
    }
};

TEST(RangeMapTest, AgreesWithAnArrayModel)
{
    // Values: three texts, each twice as distinct but equal objects.
    std::vector<Str> values;
    for (const char *t : {"x", "y", "z", "x", "y", "z"}) values.push_back(str(t));
    // Goes by comparison, so the objects at 3 to 5 give the same index as their equals at 0 to 2.
    // This is why the model stores v % 3.
    auto valueIndex = [&](pbObj *o) {
        for (int i = 0; i < 3; i++)
            if (pbObjCompare(o, obj(values[i].get())) == 0) return i;
        return -1;
    };
    // Fixed seeds make a run repeatable, so the seed and step in a failure message lead back to
    // the same sequence.
    for (unsigned seed = 1; seed <= 4; seed++) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        Map m = pb::adopt(pbRangeMapCreate());
        RangeModel model;
        std::vector<std::pair<Map, RangeModel>> kept;
        for (int step = 0; step < 3000; step++) {
            // The end is at least s, at most s + 8, and cut off at kHigh, so the precondition on
            // the key order holds and the model's arrays are not overrun.
            int s = pick(RangeModel::kLow, RangeModel::kHigh), e = pick(s, std::min(s + pick(0, 8), (int)RangeModel::kHigh));
            // Out of 100 draws, 50 set a range, 35 delete one, 7 switch the collapse mode, 3
            // collapse once and 5 keep a shared copy.
            int op = pick(0, 99);
            if (op < 50) {
                int v = pick(0, 5);
                pbRangeMapSetRangeKey(m.ptr(), s, e, obj(values[v].get()));
                model.set(s, e, v % 3);
            } else if (op < 85) {
                pbRangeMapDelRangeKey(m.ptr(), s, e);
                model.del(s, e);
            } else if (op < 92) {
                bool on = pick(0, 1);
                pbRangeMapSetAutoCollapse(m.ptr(), on);
                // While the mode is already on, the model is collapsed after every set, so only
                // the change from off to on has work to do.
                if (on && !model.autoCollapse) model.collapse();
                model.autoCollapse = on;
            } else if (op < 95) {
                pbRangeMapCollapse(m.ptr());
                model.collapse();
            } else {
                kept.emplace_back(m, model);  // a shared copy that must not change
                // Dropping the oldest copy also releases its map, which bounds the number of maps
                // kept alive at four.
                if (kept.size() > 4) kept.erase(kept.begin());
            }
            for (auto &[km, kmodel] : kept) {
                auto expected = kmodel.ranges();
                ASSERT_EQ(pbRangeMapLength(km.get()), (PB_INT)expected.size()) << "kept copy, seed " << seed;
            }
            auto expected = model.ranges();
            ASSERT_EQ(pbRangeMapLength(m.get()), (PB_INT)expected.size()) << "seed " << seed << " step " << step << " " << text(m.get());
            for (size_t i = 0; i < expected.size(); i++) {
                PB_INT start, end;
                // Returns the object with its two keys in one call. The reference is the caller's
                // and is released at the end of the loop body.
                pbObj *o = pb___RangeMapObjAt(m.get(), (PB_INT)i, &start, &end);
                ASSERT_EQ(start, expected[i].s) << "seed " << seed << " step " << step;
                ASSERT_EQ(end, expected[i].e);
                ASSERT_EQ(valueIndex(o), expected[i].v);
                pbObjRelease(o);
            }
            // Includes one key beyond either end of the universe, which must come back as absent.
            for (int k = RangeModel::kLow - 1; k <= RangeModel::kHigh + 1; k++) {
                int want = k < RangeModel::kLow || k > RangeModel::kHigh ? -1 : model.value[k - RangeModel::kLow];
                pbObj *o = pbRangeMapIntKey(m.get(), k);
                ASSERT_EQ(o ? valueIndex(o) : -1, want) << "key " << k;
                if (o) pbObjRelease(o);
            }
            // Checked after every step: the entries fit the array, and the reported size follows
            // it at 24 bytes a slot.
            ASSERT_GE(m->alloc, m->length);
            ASSERT_EQ(pb___ObjDbgAllocationSize(pbRangeMapObj(m.get())), m->alloc * 24);
        }
    }
}

// Each call runs in a child process, so an abort ends only that process. The expected report names
// the source file and the failed expression, which tells one precondition from another.
TEST(RangeMapDeathTest, PreconditionsAbort)
{
    struct Case {
        const char *expression;
        std::function<void()> run;
    } cases[] = {
        {"endingKey >= startingKey", [] { Map m = pb::adopt(pbRangeMapCreate()); Str a = str("a"); pbRangeMapSetRangeKey(m.ptr(), 2, 1, obj(a.get())); }},
        {"endingKey >= startingKey", [] { Map m = pb::adopt(pbRangeMapCreate()); pbRangeMapDelRangeKey(m.ptr(), 2, 1); }},
        {"obj", [] { Map m = pb::adopt(pbRangeMapCreate()); pbRangeMapSetIntKey(m.ptr(), 2, nullptr); }},
        {"idx < map->length", [] { Map m = pb::adopt(pbRangeMapCreate()); pbRangeMapStartingKeyAt(m.get(), 0); }},
        {"idx >= 0", [] { Map m = pb::adopt(pbRangeMapCreate()); pbRangeMapObjAt(m.get(), -1); }},
        {"map", [] { pbRangeMapLength(nullptr); }},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport("source/pb/base/pb_range_map", c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_range_map_test
