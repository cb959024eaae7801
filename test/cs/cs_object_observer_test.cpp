/* Object observers: by name, with a fixed object, with a required sort; their one-shot signal. */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cs/object/cs_object_observer.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"
#include "cs_test_support.h"
#include "pb/base/pb_vector.h"
#include "support/pb_test_support.h"

namespace cs_object_observer_test {

using cstest::str;
using cstest::thing;

namespace {

void set(const char *name, pbObj *object)
{
    csObjectTableSet(pb::adopt(csObjectRecordCreate(str(name).get(), object)).get());
}

/* An observer with a counter registered on its signal; every test leaves the table empty. */
class ObjectObserverTest : public ::testing::Test {
protected:
    void SetUp() override { watch(); }
    void TearDown() override
    {
        auto records = pb::adopt(csObjectTableRecordsVector());
        for (PB_INT i = 0; i < pbVectorLength(records.get()); i++)
            csObjectTableDelByObject(
                pb::adopt(csObjectRecordObject(pb::adopt(csObjectRecordFrom(pbVectorObjAt(records.get(), i))).get()))
                    .get());
        observer.reset();
    }
    void watch() { csObjectObserverUpdateAddSignalable(observer.get(), counter.signalable()); }
    /* Firings since the last call; registers again. */
    int fired()
    {
        int n = counter.count() - seen;
        seen = counter.count();
        watch();
        return n;
    }
    pbObj *observed() { return pb::adopt(csObjectObserverObject(observer.get())).get(); }
    bool hasRecord() { return csObjectObserverHasRecord(observer.get()); }

    cstest::Counter counter;
    int seen = 0;
    pb::Ref<csObjectObserver> observer = pb::adopt(csObjectObserverCreate());
};

TEST_F(ObjectObserverTest, NewObserverObservesNothing)
{
    EXPECT_FALSE(csObjectObserverConfigured(observer.get()));
    EXPECT_FALSE(csObjectObserverHasObject(observer.get()));
    EXPECT_FALSE(hasRecord());
    EXPECT_FALSE(csObjectObserverHasRequiredSort(observer.get()));
    EXPECT_EQ(fired(), 0);
}

TEST_F(ObjectObserverTest, FollowsANameThroughTheTable)
{
    auto a = thing(cstest::stackSort()), b = thing(cstest::stackSort());
    csObjectObserverSetObservedName(observer.get(), str("stack").get());
    EXPECT_TRUE(csObjectObserverConfigured(observer.get()));
    EXPECT_EQ(observed(), nullptr);
    EXPECT_EQ(fired(), 0);
    set("stack", a.get());
    EXPECT_EQ(observed(), a.get());
    EXPECT_TRUE(hasRecord());
    EXPECT_EQ(fired(), 1);
    // The same object set again is a new record: the observer signals (owners compare objects).
    set("stack", a.get());
    EXPECT_EQ(fired(), 1);
    set("other", b.get());
    EXPECT_EQ(fired(), 0);
    csObjectTableDelByName(str("stack").get());
    EXPECT_EQ(observed(), nullptr);
    EXPECT_EQ(fired(), 1);
    EXPECT_EQ(cstest::text(pb::adopt(csObjectObserverObservedName(observer.get())).get()), "stack");
}

TEST_F(ObjectObserverTest, RequiredSortTreatsOtherSortsAsAbsent)
{
    observer = pb::adopt(csObjectObserverCreateWithRequiredSort(cstest::stackSort()));
    watch();
    EXPECT_EQ(pb::adopt(csObjectObserverRequiredSort(observer.get())).get(), cstest::stackSort());
    auto filter = thing(cstest::filterSort()), stack = thing(cstest::stackSort());
    csObjectObserverSetObservedName(observer.get(), str("x").get());
    set("x", filter.get());
    EXPECT_EQ(observed(), nullptr);
    set("x", filter.get());
    EXPECT_EQ(fired(), 0);
    csObjectObserverDelRequiredSort(observer.get());
    EXPECT_EQ(observed(), filter.get());
    EXPECT_EQ(fired(), 1);
    csObjectObserverSetRequiredSort(observer.get(), cstest::stackSort());
    EXPECT_EQ(observed(), nullptr);
    set("x", stack.get());
    EXPECT_EQ(observed(), stack.get());
    EXPECT_EQ(fired(), 1);
}

TEST_F(ObjectObserverTest, FixedObjectWinsOverTheName)
{
    auto named = thing(cstest::stackSort()), fixed = thing(cstest::stackSort());
    set("n", named.get());
    csObjectObserverSetObservedName(observer.get(), str("n").get());
    EXPECT_EQ(fired(), 1);
    csObjectObserverSetFixedObject(observer.get(), fixed.get());
    EXPECT_EQ(observed(), fixed.get());
    EXPECT_FALSE(hasRecord());
    EXPECT_EQ(fired(), 1);
    // The same fixed object again: no signal; table changes do not matter now.
    csObjectObserverSetFixedObject(observer.get(), fixed.get());
    set("n", named.get());
    EXPECT_EQ(fired(), 0);
    csObjectObserverDelFixedObject(observer.get());
    EXPECT_EQ(observed(), named.get());
    EXPECT_TRUE(hasRecord());
    EXPECT_EQ(fired(), 1);
    csObjectObserverConfigure(observer.get(), nullptr, nullptr);
    EXPECT_FALSE(csObjectObserverConfigured(observer.get()));
    EXPECT_EQ(observed(), nullptr);
    csObjectObserverConfigure(observer.get(), str("n").get(), fixed.get());
    EXPECT_EQ(observed(), fixed.get());
    EXPECT_TRUE(csObjectObserverHasFixedObject(observer.get()));
    EXPECT_TRUE(csObjectObserverHasObservedName(observer.get()));
    EXPECT_EQ(fired(), 1);
}

TEST_F(ObjectObserverTest, ASignalableHearsOneChange)
{
    auto a = thing(cstest::stackSort()), b = thing(cstest::stackSort());
    csObjectObserverSetObservedName(observer.get(), str("a").get());
    set("a", a.get());
    set("a", b.get());
    EXPECT_EQ(counter.count(), 1);
    csObjectObserverUpdateAddSignalable(observer.get(), counter.signalable());
    csObjectObserverUpdateDelSignalable(observer.get(), counter.signalable());
    set("a", a.get());
    EXPECT_EQ(counter.count(), 1);
}

TEST_F(ObjectObserverTest, UpdateBracketsSignalOnceAtTheEnd)
{
    auto a = thing(cstest::stackSort());
    csObjectObserverSetObservedName(observer.get(), str("a").get());
    cs___ObjectTableUpdateBegin();
    set("a", a.get());
    EXPECT_EQ(observed(), nullptr);
    cs___ObjectTableUpdateEnd();
    EXPECT_EQ(observed(), a.get());
    EXPECT_EQ(fired(), 1);
}

/* The fixture as a death suite: its death tests fork. */
using ObjectObserverDeathTest = ObjectObserverTest;

TEST_F(ObjectObserverDeathTest, MisuseAborts)
{
    const std::string file = "source/cs/object/cs_object_observer";
    struct Case {
        const char *expression;
        std::function<void()> call;
    } cases[] = {
        {"sort", [] { csObjectObserverCreateWithRequiredSort(nullptr); }},
        {"csObjectRecordNameOk( name )", [&] { csObjectObserverSetObservedName(observer.get(), str("a/b").get()); }},
        {"obj", [&] { csObjectObserverSetFixedObject(observer.get(), nullptr); }},
        {"!optionalName || csObjectRecordNameOk( optionalName )",
         [&] { csObjectObserverConfigure(observer.get(), str("").get(), nullptr); }},
        {"observer", [] { csObjectObserverObject(nullptr); }},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace cs_object_observer_test
