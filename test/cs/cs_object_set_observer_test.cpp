/* Domain and multi observers: their edge cases, a random model test of both against the object
   table, and the misuse that aborts. */
#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/object/cs_object_domain_observer.h"
#include "cs/object/cs_object_domain_observer_map.h"
#include "cs/object/cs_object_multi_observer.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"
#include "cs_test_support.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace cs_object_set_observer_test {
namespace {

using cstest::str;
using cstest::thing;
using Obj = pb::Ref<pbObj>;
using Domain = pb::Ref<csObjectDomainObserver>;
using Multi = pb::Ref<csObjectMultiObserver>;

void set(const char *name, pbObj *object)
{
    csObjectTableSet(pb::adopt(csObjectRecordCreate(str(name).get(), object)).get());
}

void del(const char *name) { csObjectTableDelByName(str(name).get()); }

pb::Ref<pbVector> names(std::initializer_list<const char *> list)
{
    auto v = pb::adopt(pbVectorCreate());
    for (const char *n : list) pbVectorAppendObj(v.ptr(), pbStringObj(str(n).get()));
    return v;
}

pb::Ref<pbVector> objects(std::initializer_list<pbObj *> list)
{
    auto v = pb::adopt(pbVectorCreate());
    for (pbObj *o : list) pbVectorAppendObj(v.ptr(), o);
    return v;
}

pbObj *mapped(csObjectDomainObserver *obs, pbSort *sort)
{
    auto map = pb::adopt(csObjectDomainObserverMap(obs));
    return pb::adopt(csObjectDomainObserverMapObject(map.get(), sort)).get();
}

std::vector<pbObj *> multiObjects(csObjectMultiObserver *obs)
{
    auto v = pb::adopt(csObjectMultiObserverObjectsVector(obs));
    std::vector<pbObj *> out;
    for (PB_INT i = 0; i < pbVectorLength(v.get()); i++) out.push_back(pb::adopt(pbVectorObjAt(v.get(), i)).get());
    return out;
}

/* The firings of an observer's update signal, counted and registered again at each read. */
template <class Observer, void (*Add)(Observer *, pbSignalable *)>
class Watch {
public:
    explicit Watch(Observer *obs) : obs_(obs) { Add(obs_, counter_.signalable()); }
    int fired()
    {
        const int n = counter_.count() - seen_;
        seen_ = counter_.count();
        Add(obs_, counter_.signalable());
        return n;
    }

private:
    Observer *obs_;
    cstest::Counter counter_;
    int seen_ = 0;
};
using DomainWatch = Watch<csObjectDomainObserver, csObjectDomainObserverUpdateAddSignalable>;
using MultiWatch = Watch<csObjectMultiObserver, csObjectMultiObserverUpdateAddSignalable>;

class ObserverTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        auto records = pb::adopt(csObjectTableRecordsVector());
        for (PB_INT i = 0; i < pbVectorLength(records.get()); i++) {
            auto rec = pb::adopt(csObjectRecordFrom(pbVectorObjAt(records.get(), i)));
            csObjectTableDelByName(pb::adopt(csObjectRecordName(rec.get())).get());
        }
    }
};

TEST_F(ObserverTest, NamesFollowTheTable)
{
    Domain domain = pb::adopt(csObjectDomainObserverCreate());
    Multi multi = pb::adopt(csObjectMultiObserverCreate());
    DomainWatch dw(domain.get());
    MultiWatch mw(multi.get());
    csObjectDomainObserverSetObservedNamesVector(domain.get(), names({"s", "t"}).get());
    csObjectMultiObserverSetObservedNamesVector(multi.get(), names({"s", "t"}).get());
    EXPECT_EQ(dw.fired(), 0) << "no record carries the names";
    EXPECT_EQ(mw.fired(), 0);
    EXPECT_EQ(mapped(domain.get(), cstest::stackSort()), nullptr);

    // Configured inside an update: seen when the update ends, with one firing.
    Obj a = thing(cstest::stackSort(), 1);
    cs___ObjectTableUpdateBegin();
    set("s", a.get());
    EXPECT_TRUE(multiObjects(multi.get()).empty());
    cs___ObjectTableUpdateEnd();
    EXPECT_EQ(dw.fired(), 1);
    EXPECT_EQ(mw.fired(), 1);
    EXPECT_EQ(mapped(domain.get(), cstest::stackSort()), a.get());
    EXPECT_EQ(multiObjects(multi.get()), std::vector<pbObj *>{a.get()});

    // Replaced by an object of another sort: the map moves from one sort to the other.
    Obj f = thing(cstest::filterSort(), 2);
    set("s", f.get());
    EXPECT_EQ(dw.fired(), 1);
    EXPECT_EQ(mw.fired(), 1);
    EXPECT_EQ(mapped(domain.get(), cstest::stackSort()), nullptr);
    EXPECT_EQ(mapped(domain.get(), cstest::filterSort()), f.get());

    // The same names again: nothing changes, nothing fires.
    csObjectDomainObserverSetObservedNamesVector(domain.get(), names({"t", "s"}).get());
    csObjectMultiObserverSetObservedNamesVector(multi.get(), names({"s", "t"}).get());
    EXPECT_EQ(dw.fired(), 0);
    EXPECT_EQ(mw.fired(), 0);
    EXPECT_EQ(csObjectDomainObserverObservedNamesLength(domain.get()), 2);
    EXPECT_EQ(cstest::text(pb::adopt(csObjectDomainObserverObservedNameAt(domain.get(), 1)).get()), "t");

    del("s");
    EXPECT_EQ(dw.fired(), 1);
    EXPECT_EQ(mw.fired(), 1);
    EXPECT_TRUE(multiObjects(multi.get()).empty());
}

TEST_F(ObserverTest, OneObjectPerSortFixedFirst)
{
    Obj a = thing(cstest::stackSort(), 1), b = thing(cstest::stackSort(), 2), fixed = thing(cstest::stackSort(), 3);
    set("a", a.get());
    set("b", b.get());
    Domain domain = pb::adopt(csObjectDomainObserverCreate());
    csObjectDomainObserverConfigure(domain.get(), names({"a", "b"}).get(), nullptr);
    pbObj *first = pbObjCompare(a.get(), b.get()) < 0 ? a.get() : b.get();
    EXPECT_EQ(mapped(domain.get(), cstest::stackSort()), first) << "the first in object order";
    DomainWatch dw(domain.get());
    csObjectDomainObserverSetFixedObject(domain.get(), fixed.get());
    EXPECT_EQ(dw.fired(), 1);
    EXPECT_EQ(mapped(domain.get(), cstest::stackSort()), fixed.get()) << "a fixed object wins";
    EXPECT_TRUE(csObjectDomainObserverHasFixedObject(domain.get(), fixed.get()));
    csObjectDomainObserverSetFixedObjectsVector(domain.get(), objects({fixed.get(), fixed.get()}).get());
    EXPECT_EQ(csObjectDomainObserverFixedObjectsLength(domain.get()), 1) << "duplicates collapse";
    EXPECT_EQ(dw.fired(), 0);
    csObjectDomainObserverClearFixedObjects(domain.get());
    EXPECT_EQ(dw.fired(), 1);
    EXPECT_EQ(mapped(domain.get(), cstest::stackSort()), first);
}

TEST_F(ObserverTest, RequiredSortFilters)
{
    Obj stack = thing(cstest::stackSort(), 1), filter = thing(cstest::filterSort(), 2);
    Obj fixedFilter = thing(cstest::filterSort(), 3);
    set("s", stack.get());
    set("f", filter.get());
    Multi multi = pb::adopt(csObjectMultiObserverCreateWithRequiredSort(cstest::stackSort()));
    MultiWatch mw(multi.get());
    csObjectMultiObserverConfigure(multi.get(), names({"s", "f"}).get(), objects({fixedFilter.get()}).get());
    EXPECT_EQ(mw.fired(), 1);
    EXPECT_EQ(multiObjects(multi.get()), std::vector<pbObj *>{stack.get()});
    EXPECT_TRUE(csObjectMultiObserverHasRequiredSort(multi.get()));
    csObjectMultiObserverDelRequiredSort(multi.get());
    EXPECT_EQ(mw.fired(), 1) << "widened";
    EXPECT_EQ(multiObjects(multi.get()).size(), 3u);
    EXPECT_EQ(pbDictLength(pb::adopt(csObjectMultiObserverObjectsDict(multi.get())).get()), 3);
    csObjectMultiObserverSetRequiredSort(multi.get(), cstest::filterSort());
    EXPECT_EQ(mw.fired(), 1);
    EXPECT_EQ(multiObjects(multi.get()).size(), 2u);
    EXPECT_EQ(pb::adopt(csObjectMultiObserverRequiredSort(multi.get())).get(), cstest::filterSort());
}

/* Random edits of names, fixed objects, the required sort and the table against a model of both
   results; each observer fires exactly when its result changed. */
TEST_F(ObserverTest, ModelOfBothObservers)
{
    std::mt19937 rng(20261213);
    const char *pool[] = {"n0", "n1", "n2", "n3", "n4"};
    std::vector<Obj> things;
    for (int i = 0; i < 8; i++) things.push_back(thing(i % 2 ? cstest::filterSort() : cstest::stackSort(), i));
    std::map<std::string, pbObj *> table;
    std::set<std::string> observed;
    std::vector<pbObj *> fixed;
    pbSort *required = nullptr;
    Domain domain = pb::adopt(csObjectDomainObserverCreate());
    Multi multi = pb::adopt(csObjectMultiObserverCreate());
    DomainWatch dw(domain.get());
    MultiWatch mw(multi.get());
    auto byObjectOrder = [](std::vector<pbObj *> v) {
        std::sort(v.begin(), v.end(), [](pbObj *x, pbObj *y) { return pbObjCompare(x, y) < 0; });
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    };
    auto expectedMulti = [&] {
        std::vector<pbObj *> all = fixed;
        for (const std::string &n : observed)
            if (table.count(n)) all.push_back(table[n]);
        std::vector<pbObj *> kept;
        for (pbObj *o : byObjectOrder(all))
            if (!required || pbObjSort(o) == required) kept.push_back(o);
        return kept;
    };
    auto expectedMap = [&](pbSort *sort) -> pbObj * {
        for (pbObj *o : byObjectOrder(fixed))
            if (pbObjSort(o) == sort) return o;
        std::vector<pbObj *> found;
        for (const std::string &n : observed)
            if (table.count(n)) found.push_back(table[n]);
        for (pbObj *o : byObjectOrder(found))
            if (pbObjSort(o) == sort) return o;
        return nullptr;
    };
    std::vector<pbObj *> lastMulti = expectedMulti();
    pbObj *lastMap[2] = {nullptr, nullptr};
    dw.fired();
    for (int step = 0; step < 400; step++) {
        SCOPED_TRACE(step);
        const char *name = pool[rng() % 5];
        pbObj *object = things[rng() % things.size()].get();
        switch (rng() % 9) {
        case 0:
            set(name, object);
            for (auto it = table.begin(); it != table.end();) it = it->second == object ? table.erase(it) : std::next(it);
            table[name] = object;
            break;
        case 1:
            del(name);
            table.erase(name);
            break;
        case 2:
            csObjectDomainObserverSetObservedName(domain.get(), str(name).get());
            csObjectMultiObserverSetObservedName(multi.get(), str(name).get());
            observed.insert(name);
            break;
        case 3:
            csObjectDomainObserverDelObservedName(domain.get(), str(name).get());
            csObjectMultiObserverDelObservedName(multi.get(), str(name).get());
            observed.erase(name);
            break;
        case 4:
            csObjectDomainObserverSetFixedObject(domain.get(), object);
            csObjectMultiObserverSetFixedObject(multi.get(), object);
            fixed.push_back(object);
            fixed = byObjectOrder(fixed);
            break;
        case 5:
            csObjectDomainObserverDelFixedObject(domain.get(), object);
            csObjectMultiObserverDelFixedObject(multi.get(), object);
            fixed.erase(std::remove(fixed.begin(), fixed.end(), object), fixed.end());
            break;
        case 6:
            required = rng() % 3 == 0 ? nullptr : rng() % 2 ? cstest::stackSort() : cstest::filterSort();
            if (required) csObjectMultiObserverSetRequiredSort(multi.get(), required);
            else csObjectMultiObserverDelRequiredSort(multi.get());
            break;
        case 7: {
            cs___ObjectTableUpdateBegin();
            set(name, object);
            del(pool[rng() % 5]);
            cs___ObjectTableUpdateEnd();
            table.clear();
            auto records = pb::adopt(csObjectTableRecordsVector());
            for (PB_INT i = 0; i < pbVectorLength(records.get()); i++) {
                auto rec = pb::adopt(csObjectRecordFrom(pbVectorObjAt(records.get(), i)));
                table[cstest::text(pb::adopt(csObjectRecordName(rec.get())).get())] =
                    pb::adopt(csObjectRecordObject(rec.get())).get();
            }
            break;
        }
        default:
            csObjectDomainObserverClearObservedNames(domain.get());
            csObjectMultiObserverClearObservedNames(multi.get());
            observed.clear();
            break;
        }
        const std::vector<pbObj *> nowMulti = expectedMulti();
        ASSERT_EQ(multiObjects(multi.get()), nowMulti);
        EXPECT_EQ(mw.fired(), nowMulti != lastMulti ? 1 : 0);
        lastMulti = nowMulti;
        pbObj *nowMap[2] = {expectedMap(cstest::stackSort()), expectedMap(cstest::filterSort())};
        ASSERT_EQ(mapped(domain.get(), cstest::stackSort()), nowMap[0]);
        ASSERT_EQ(mapped(domain.get(), cstest::filterSort()), nowMap[1]);
        // The domain observer also fires when only its fixed objects changed.
        const int domainFired = dw.fired();
        if (nowMap[0] != lastMap[0] || nowMap[1] != lastMap[1]) {
            EXPECT_EQ(domainFired, 1);
        }
        EXPECT_LE(domainFired, 1);
        lastMap[0] = nowMap[0];
        lastMap[1] = nowMap[1];
    }
}

TEST(ObserverDeathTest, MisuseAborts)
{
    // Argument checks, each before the observer is locked: a fork of this program serves them.
    const std::string domainFile = "source/cs/object/cs_object_domain_observer";
    const std::string multiFile = "source/cs/object/cs_object_multi_observer";
    const std::string shared = "source/cs/object/cs_object_set_observer";
    Domain domain = pb::adopt(csObjectDomainObserverCreate());
    Multi multi = pb::adopt(csObjectMultiObserverCreate());
    EXPECT_DEATH(csObjectDomainObserverClearObservedNames(nullptr), pbtest::abortReport(domainFile, "obs"));
    EXPECT_DEATH(csObjectMultiObserverObjectsVector(nullptr), pbtest::abortReport(multiFile, "obs"));
    EXPECT_DEATH(csObjectDomainObserverSetObservedNamesVector(domain.get(), nullptr), pbtest::abortReport(shared, "names"));
    EXPECT_DEATH(csObjectMultiObserverSetObservedNamesVector(multi.get(), names({"ok", "not ok"}).get()),
                 pbtest::abortReport(shared, "csObjectRecordNameOk( pbs )"));
    EXPECT_DEATH(csObjectMultiObserverSetFixedObjectsVector(multi.get(), nullptr), pbtest::abortReport(shared, "vec"));
    EXPECT_DEATH(csObjectMultiObserverCreateWithRequiredSort(nullptr), pbtest::abortReport(multiFile, "sort"));
    EXPECT_DEATH(csObjectMultiObserverSetRequiredSort(multi.get(), nullptr), pbtest::abortReport(multiFile, "sort"));
    auto map = pb::adopt(csObjectDomainObserverMap(domain.get()));
    EXPECT_DEATH(csObjectDomainObserverMapObject(map.get(), nullptr),
                 pbtest::abortReport("source/cs/object/cs_object_domain_observer_map", "sort"));
    EXPECT_DEATH(csObjectDomainObserverMapHasObject(nullptr, cstest::stackSort()),
                 pbtest::abortReport("source/cs/object/cs_object_domain_observer_map", "map"));
}

}  // namespace
}  // namespace cs_object_set_observer_test
