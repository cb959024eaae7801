/* pb::Closure: the hold halts once, before the release, and an all-zero hold frees cleanly. */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_closure.h"

namespace pb_closure_test {

namespace {

std::atomic<int> halts;
pbObj *halted;
PB_INT retainsAtHalt;

PB_INT count(pbObj *obj) { return PB___RETAIN_COUNT_VALUE(obj->retainCount); }

void recordHalt(pbObj *obj)
{
    halts++;
    halted = obj;
    retainsAtHalt = obj ? count(obj) : 0;
}

void recordStringHalt(pbString *s) { recordHalt(pbStringObj(s)); }

class ClosureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        halts = 0;
        halted = nullptr;
        retainsAtHalt = 0;
    }
};

/* What a record made by its sort's create looks like: zeroed behind the header. */
struct Record {
    pbObj obj;
    pb::Closure<> hold;
};

Record zeroed()
{
    Record record;
    memset(&record, 0, sizeof record);
    return record;
}

TEST_F(ClosureTest, RetainHaltsOnceThenReleases)
{
    auto s = pb::adopt(pbStringCreateFromCstr("closure", -1));
    pbObj *obj = pbStringObj(s.get());
    Record record = zeroed();
    record.hold.retain(obj, recordHalt);
    EXPECT_EQ(count(obj), 2);
    EXPECT_EQ(record.hold.get(), obj);

    record.hold.halt();
    record.hold.halt();
    EXPECT_EQ(halts, 1);
    EXPECT_EQ(halted, obj);
    EXPECT_EQ(count(obj), 2);

    record.hold.clear();
    EXPECT_EQ(halts, 1);
    EXPECT_EQ(count(obj), 1);
    EXPECT_EQ(record.hold.get(), nullptr);
}

TEST_F(ClosureTest, FreeHaltsWhileTheObjectIsStillHeld)
{
    auto s = pb::adopt(pbStringCreateFromCstr("closure", -1));
    pbObj *obj = pbStringObj(s.get());
    Record record = zeroed();
    record.hold.retain(obj, recordHalt);
    pb::closureFree<&Record::hold>(&record.obj);
    EXPECT_EQ(halts, 1);
    EXPECT_EQ(retainsAtHalt, 2);
    EXPECT_EQ(count(obj), 1);
}

TEST_F(ClosureTest, AdoptedTypedObjectGoesWithTheHold)
{
    // The leak check at exit fails if clear() lost the adopted reference.
    pb::Closure<pbString> hold{};
    hold.adopt(pbStringCreateFromCstr("imp", -1), recordStringHalt);
    EXPECT_EQ(count(pbStringObj(hold.get())), 1);
    hold.call([](pbString *s, PB_INT n) { EXPECT_EQ(pbStringLength(s), n); }, 3);
    hold.clear();
    EXPECT_EQ(halts, 1);
    EXPECT_EQ(retainsAtHalt, 1);
}

TEST_F(ClosureTest, EmptyHolds)
{
    struct Case {
        const char *name;
        bool withHalt;
        int halts;
    } cases[] = {
        {"all zero: a record whose creation stopped early", false, 0},
        {"no closure, a halt function: halted with null", true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Record record = zeroed();
        if (c.withHalt) record.hold.retain(nullptr, recordHalt);
        pb::closureFree<&Record::hold>(&record.obj);
        EXPECT_EQ(halts, c.halts);
        EXPECT_EQ(halted, nullptr);
    }
}

TEST_F(ClosureTest, ConcurrencyTwoHaltsRunOne)
{
    for (int round = 0; round < 50; round++) {
        halts = 0;
        Record record = zeroed();
        record.hold.retain(nullptr, [](pbObj *) { halts++; });
        std::atomic<bool> go{false};
        auto halt = [&] {
            while (!go) std::this_thread::yield();
            record.hold.halt();
        };
        std::thread a(halt), b(halt);
        go = true;
        a.join();
        b.join();
        ASSERT_EQ(halts, 1) << "round " << round;
    }
}

}  // namespace

}  // namespace pb_closure_test
