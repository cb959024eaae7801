#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_obj_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/sys/pb_unique_private.h"
#include "support/pb_test_support.h"

namespace pb_obj_test {

/* A module of the test program's own, with two sorts. */
extern "C" {
static const pb___ModuleRecord zntest___module_record = {2,  nullptr, nullptr, -1, -1, -1, nullptr, nullptr, nullptr,
                                                         "zntest", "Test", "0.0", "", ""};
pb___Module zntest___module = {PB___OBJ_STATIC_HEADER(PB___OBJ_TYPE_MODULE),
                               &zntest___module_record, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
}

namespace {

std::atomic<int> thingsFreed{0};

struct Thing {
    pbObj obj;
    int value;
};

void thingFree(pbObj *) { thingsFreed++; }

}  // namespace

PB_TYPE_DECLARE(zntest, ZNTEST_THING, zntestThing, Thing);
PB_TYPE_DEFINE(zntest, ZNTEST_THING, zntestThing, Thing, thingFree, nullptr, nullptr);
PB_TYPE_DECLARE(zntest, ZNTEST_AARDVARK, zntestAardvark, Thing);
PB_TYPE_DEFINE(zntest, ZNTEST_AARDVARK, zntestAardvark, Thing, nullptr, nullptr, nullptr);

namespace {

Thing *thingCreate(pbSort *sort = &zntest___sort_ZNTEST_THING)
{
    auto *t = (Thing *)pb___ObjCreate(sizeof(Thing), sort);
    t->value = 0;
    return t;
}

TEST(ObjTest, LifecycleCountsAndFreesOnce)
{
    int freedBefore = thingsFreed;
    EXPECT_EQ(pbSortObjects(&zntest___sort_ZNTEST_THING), 0);
    EXPECT_EQ(pb___ModuleSortsWithObjects(&zntest___module), 0);
    Thing *t = thingCreate();
    EXPECT_EQ(t->obj.retainCount, 1);
    EXPECT_EQ(t->obj.unique, -1);
    EXPECT_EQ(t->obj.type, PB___OBJ_TYPE_OBJECT);
    EXPECT_EQ(pb___ObjDbgObjectSize(&t->obj), (PB_INT)sizeof(Thing));
    EXPECT_EQ(pbSortObjects(&zntest___sort_ZNTEST_THING), 1);
    EXPECT_EQ(pb___ModuleSortsWithObjects(&zntest___module), 1);
    Thing *u = thingCreate();
    EXPECT_EQ(pb___ModuleSortsWithObjects(&zntest___module), 1);
    EXPECT_EQ(zntestThingRetain(t), t);
    zntestThingRelease(t);
    EXPECT_EQ(thingsFreed, freedBefore);
    zntestThingRelease(t);
    EXPECT_EQ(thingsFreed, freedBefore + 1);
    zntestThingRelease(u);
    EXPECT_EQ(thingsFreed, freedBefore + 2);
    EXPECT_EQ(pbSortObjects(&zntest___sort_ZNTEST_THING), 0);
    EXPECT_EQ(pb___ModuleSortsWithObjects(&zntest___module), 0);
}

/* A body larger than ASan's fill of fresh blocks would leave behind if it were not zeroed. */
struct Wide {
    pbObj obj;
    PB_INT words[40];
    pbString *name;
};

void wideFree(pbObj *obj) { EXPECT_EQ(((Wide *)obj)->name, nullptr); }

}  // namespace

PB_TYPE_DECLARE(zntest, ZNTEST_WIDE, zntestWide, Wide);
PB_TYPE_DEFINE(zntest, ZNTEST_WIDE, zntestWide, Wide, wideFree, nullptr, nullptr);

namespace {

/* A thread that runs what it is given, one task at a time, until it is told to end. */
class Worker {
public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker() { end(); }
    /* Runs task on the thread and waits for it. */
    void run(std::function<void()> task)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = std::move(task);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !task_; });
    }
    void end()
    {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return task_ || ending_; });
            if (!task_) return;
            task_();
            task_ = nullptr;
            changed_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool ending_ = false;
    std::thread thread_;
};

/* Each thread counts the objects it makes and frees on its own: the figures read are exact
   wherever the objects were made and freed, while those threads live and after they end, and
   when a thread frees objects as it ends, after its own counts were given up. */
TEST(ObjTest, CountsAreExactAcrossThreads)
{
    enum Where { kMain, kFirst, kSecond };
    const struct {
        const char *name;
        Where made, freed;
        bool firstEndsBetween;  // the first worker ends after the objects are made, before they are freed
    } cases[] = {
        {"made and freed on main", kMain, kMain, false},
        {"made on a worker, freed on main", kFirst, kMain, false},
        {"made on a worker that ended, freed on main", kFirst, kMain, true},
        {"made on main, freed on a worker", kMain, kFirst, false},
        {"made on one worker, freed on another", kFirst, kSecond, false},
        {"made on a worker that ended, freed on another", kFirst, kSecond, true},
    };
    constexpr int kObjects = 5;
    pbSort *const sort = &zntest___sort_ZNTEST_THING;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(pbSortObjects(sort), 0);
        Worker first, second;
        auto on = [&](Where where, const std::function<void()> &task) {
            if (where == kMain) task();
            else (where == kFirst ? first : second).run(task);
        };
        std::vector<Thing *> things;
        on(c.made, [&] {
            for (int i = 0; i < kObjects; i++) things.push_back(thingCreate());
        });
        EXPECT_EQ(pbSortObjects(sort), kObjects);
        EXPECT_EQ(pb___ModuleSortsWithObjects(&zntest___module), 1);
        if (c.firstEndsBetween) first.end();
        EXPECT_EQ(pbSortObjects(sort), kObjects);
        on(c.freed, [&] {
            zntestThingRelease(things[0]);
            zntestThingRelease(things[1]);
        });
        EXPECT_EQ(pbSortObjects(sort), kObjects - 2);
        on(c.freed, [&] {
            for (int i = 2; i < kObjects; i++) zntestThingRelease(things[(size_t)i]);
        });
        EXPECT_EQ(pbSortObjects(sort), 0);
        EXPECT_EQ(pb___ModuleSortsWithObjects(&zntest___module), 0);
        first.end();
        second.end();
        EXPECT_EQ(pbSortObjects(sort), 0);
    }
    // Freed by a thread's own destructors after its counts were given up at its end.
    static std::vector<Thing *> *lastOnes;
    struct FreesLast {
        ~FreesLast()
        {
            for (Thing *t : *lastOnes) zntestThingRelease(t);
        }
    };
    std::vector<Thing *> made;
    lastOnes = &made;
    std::thread([&] {
        static thread_local FreesLast freesLast;  // before the thread's first count, so it ends after it
        (void)&freesLast;
        for (int i = 0; i < kObjects; i++) made.push_back(thingCreate());
        made.push_back(thingCreate(&zntest___sort_ZNTEST_AARDVARK));
    }).join();
    EXPECT_EQ(pbSortObjects(sort), 0);
    EXPECT_EQ(pbSortObjects(&zntest___sort_ZNTEST_AARDVARK), 0);
    EXPECT_EQ(pb___ModuleSortsWithObjects(&zntest___module), 0);
    // And made there: they count until freed.
    struct MakesLast {
        ~MakesLast() { lastOnes->push_back(thingCreate()); }
    };
    made.clear();
    std::thread([&] {
        static thread_local MakesLast makesLast;
        (void)&makesLast;
        pb::adopt(thingCreate());
    }).join();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(pbSortObjects(sort), 1);
    EXPECT_EQ(pb___ModuleSortsWithObjects(&zntest___module), 1);
    zntestThingRelease(made[0]);
    EXPECT_EQ(pbSortObjects(sort), 0);
    EXPECT_EQ(pb___ModuleSortsWithObjects(&zntest___module), 0);
}

TEST(ObjTest, TypedCreateZeroesTheBody)
{
    for (int round = 0; round < 3; round++) {
        Wide *w = zntestWideCreateObj();
        EXPECT_EQ(pbObjSort(&w->obj), &zntest___sort_ZNTEST_WIDE);
        EXPECT_EQ(w->obj.retainCount, 1);
        EXPECT_EQ(pb___ObjDbgObjectSize(&w->obj), (PB_INT)sizeof(Wide));
        for (PB_INT word : w->words) EXPECT_EQ(word, 0);
        // The free function sees a half-built object as empty.
        zntestWideRelease(w);
    }
}

/* Objects made in memory of their own go back through their sort's deallocFunc, after the free
   function, and count like any other; many references can be taken and given back at once. */
TEST(ObjTest, OwnMemoryAndManyReferences)
{
    static std::vector<void *> given;
    zntest___sort_ZNTEST_AARDVARK.deallocFunc = [](pbObj *obj) { given.push_back(obj); };
    alignas(16) static unsigned char memory[2][sizeof(Thing)];
    auto *a = (Thing *)pb___ObjCreateAt(memory[0], sizeof(Thing), &zntest___sort_ZNTEST_AARDVARK);
    auto *b = (Thing *)pb___ObjCreateAt(memory[1], sizeof(Thing), &zntest___sort_ZNTEST_AARDVARK);
    EXPECT_EQ((void *)a, (void *)memory[0]);
    EXPECT_EQ(a->obj.retainCount, 1);
    EXPECT_EQ(pbSortObjects(&zntest___sort_ZNTEST_AARDVARK), 2);
    pb___ObjRetainN(&a->obj, 5);
    EXPECT_EQ(a->obj.retainCount, 6);
    pb___ObjReleaseN(&a->obj, 4);
    EXPECT_TRUE(given.empty());
    pbObjRelease(&a->obj);
    pb___ObjReleaseN(&a->obj, 1);
    EXPECT_EQ(given, std::vector<void *>{memory[0]});
    zntestAardvarkRelease(b);
    EXPECT_EQ(given, (std::vector<void *>{memory[0], memory[1]}));
    EXPECT_EQ(pbSortObjects(&zntest___sort_ZNTEST_AARDVARK), 0);
    zntest___sort_ZNTEST_AARDVARK.deallocFunc = nullptr;
}

TEST(ObjTest, DefaultOrderFollowsFirstUniqueNumbers)
{
    auto a = pb::adopt(thingCreate()), b = pb::adopt(thingCreate());
    // Numbers are taken at first use: printing b numbers b only. Which number each gets depends on
    // the numbers freed before (the free list is last in, first out), so the order is read back.
    auto text = pb::adopt(pbObjToString(b.obj()));
    EXPECT_NE(b->obj.unique, -1);
    EXPECT_EQ(a->obj.unique, -1);
    int bFirst = (int)pbObjCompare(b.obj(), a.obj());
    ASSERT_NE(a->obj.unique, -1);
    EXPECT_EQ(bFirst, b->obj.unique < a->obj.unique ? -1 : 1);
    EXPECT_EQ(pbObjCompare(a.obj(), b.obj()), -bFirst);
    EXPECT_EQ(pbObjCompare(a.obj(), a.obj()), 0);
    EXPECT_FALSE(zntestThingEquals(a.get(), b.get()));

    // A freed object's number is the next one handed out.
    PB_INT freedNumber = pb___ObjUnique(a.obj());
    a.reset();
    auto c = pb::adopt(thingCreate());
    EXPECT_EQ(pb___ObjUnique(c.obj()), freedNumber);
}

TEST(ObjTest, DefaultTextIsSortNameAndHexNumber)
{
    std::vector<pb::Ref<Thing>> keep;
    auto t = pb::adopt(thingCreate());
    while (pb___ObjUnique(t.obj()) < 26) {
        keep.push_back(t);
        t = pb::adopt(thingCreate());
    }
    if (pb___ObjUnique(t.obj()) == 26) {
        auto text = pb::adopt(zntestThingToString(t.get()));
        EXPECT_EQ(pbtest::utf8(text.get()), "ZNTEST_THING(1A)");
    }
    auto text = pb::adopt(pbObjToString(t.obj()));
    char expected[64];
    snprintf(expected, sizeof expected, "ZNTEST_THING(%llX)", (unsigned long long)pb___ObjUnique(t.obj()));
    EXPECT_EQ(pbtest::utf8(text.get()), expected);
}

TEST(ObjTest, DifferentSortsCompareBySortName)
{
    auto thing = pb::adopt(thingCreate());
    auto aardvark = pb::adopt(thingCreate(&zntest___sort_ZNTEST_AARDVARK));
    EXPECT_EQ(pbObjCompare(aardvark.obj(), thing.obj()), -1);
    EXPECT_EQ(pbObjCompare(thing.obj(), aardvark.obj()), 1);
    auto s = pb::adopt(pbStringCreateFromCstr("x", -1));
    auto v = pb::adopt(pbVectorCreate());
    EXPECT_EQ(pbObjCompare(s.obj(), v.obj()), -1);  // PB_STRING < PB_VECTOR
}

TEST(ObjTest, SortAndModuleRecordsAreObjectsToo)
{
    pbSort *sort = &zntest___sort_ZNTEST_THING;
    EXPECT_EQ(pbObjSort(&sort->obj), &pb___sort_PB_SORT);
    EXPECT_EQ(pbObjSort(&pb___module.obj), &pb___sort_PB_MODULE);
    EXPECT_EQ(pb___ObjUnique(&sort->obj), -1);
    EXPECT_EQ(pbSortModule(sort), &zntest___module);
    EXPECT_TRUE(pbSortHasModule(sort));
    auto name = pb::adopt(pbSortName(sort));
    EXPECT_EQ(pbtest::utf8(name.get()), "ZNTEST_THING");
    auto text = pb::adopt(pbSortToString(sort));
    EXPECT_EQ(pbtest::utf8(text.get()), "ZNTEST_THING");
    EXPECT_EQ(pbSortCompare(&pb___sort_PB_STRING, &pb___sort_PB_VECTOR), -1);
    EXPECT_EQ(pbSortFrom(&sort->obj), sort);
    EXPECT_EQ(pbSortRetain(sort), sort);
    pbSortRelease(sort);
    auto moduleText = pb::adopt(pbModuleToString(&pb___module));
    EXPECT_EQ(pbtest::utf8(moduleText.get()), "pb");
}

TEST(ObjTest, AllocationSize)
{
    auto t = pb::adopt(thingCreate());
    EXPECT_EQ(pb___ObjDbgAllocationSize(t.obj()), 0);
    pb___ObjDbgSetAllocationSizeN(t.obj(), 10, 4);
    EXPECT_EQ(pb___ObjDbgAllocationSize(t.obj()), 40);
    pb___ObjDbgSetAllocationSize(t.obj(), 0);
    EXPECT_EQ(pb___ObjDbgAllocationSize(t.obj()), 0);
}

TEST(ObjTest, WithoutDatabaseSnapshotsAreNull)
{
    EXPECT_FALSE(pb___ObjOdbEnabled());
    EXPECT_EQ(pbSortSnapshot(&zntest___sort_ZNTEST_THING), nullptr);
    EXPECT_EQ(pbModuleSnapshotSorts(&zntest___module), nullptr);
    EXPECT_EQ(pbModuleSnapshotObjects(&zntest___module), nullptr);
}

/* Runs body in a child whose runtime was restarted with the given flags. */
#define WITH_FLAGS(flags, body)                                                                    \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
            pbRuntimeShutdown();                                                                   \
            pbRuntimeStartup((flags), -1, nullptr, nullptr, nullptr, nullptr);                     \
            body;                                                                                  \
            _exit(::testing::Test::HasFailure() ? 1 : 0);                                          \
        },                                                                                         \
        ::testing::ExitedWithCode(0), "")

TEST(ObjTest, DatabaseListsLiveObjectsInCreationOrder)
{
    WITH_FLAGS(PB_RUNTIME_FLAG_OBJECT_DATABASE, {
        EXPECT_TRUE(pb___ObjOdbEnabled());
        auto a = pb::adopt(thingCreate());
        auto z = pb::adopt(thingCreate(&zntest___sort_ZNTEST_AARDVARK));
        auto b = pb::adopt(thingCreate());
        auto c = pb::adopt(thingCreate());
        b.reset();
        auto snap = pb::adopt(pbSortSnapshot(&zntest___sort_ZNTEST_THING));
        ASSERT_EQ(pbVectorLength(snap.get()), 2);
        auto first = pb::adopt(pbVectorObjAt(snap.get(), 0));
        EXPECT_EQ(first.get(), a.obj());
        EXPECT_EQ(a->obj.retainCount, 3);  // ours, the snapshot's and the one taken by ObjAt
        auto sorts = pb::adopt(pbModuleSnapshotSorts(&zntest___module));
        ASSERT_EQ(pbVectorLength(sorts.get()), 2);
        auto firstSort = pb::adopt(pbVectorObjAt(sorts.get(), 0));
        EXPECT_EQ(firstSort.get(), &zntest___sort_ZNTEST_THING.obj);
        auto objs = pb::adopt(pbModuleSnapshotObjects(&zntest___module));
        EXPECT_EQ(pbVectorLength(objs.get()), 3);  // two things, then the aardvark
        auto last = pb::adopt(pbVectorObjAt(objs.get(), 2));
        EXPECT_EQ(last.get(), z.obj());
        pb___ObjOdbLock();
        pb___ObjOdbUnlock();
    });
}

TEST(ObjTest, CreationLogHoldsTheCallStack)
{
    WITH_FLAGS(PB_RUNTIME_FLAG_OBJECT_DATABASE | PB_RUNTIME_FLAG_OBJECT_ORIGIN, {
        auto t = pb::adopt(thingCreate());
        auto log = pb::adopt(pb___ObjLog(t.obj()));
        ASSERT_TRUE(log);
        ASSERT_GE(pbVectorLength(log.get()), 2);
        auto lastLine = pb::adopt((pbString *)pbVectorObjAt(log.get(), pbVectorLength(log.get()) - 1));
        EXPECT_EQ(pbStringLength(lastLine.get()), 0);
        auto s = pb::adopt(pbStringCreateFromCstr("no log", -1));
        EXPECT_EQ(pb___ObjLog(s.obj()), nullptr);
        auto line = pb::adopt(pbStringCreateFromCstr("extra", -1));
        pb___ObjLogAppend(t.obj(), line.get());
        auto log2 = pb::adopt(pb___ObjLog(t.obj()));
        auto extra = pb::adopt((pbString *)pbVectorObjAt(log2.get(), pbVectorLength(log2.get()) - 1));
        EXPECT_EQ(pbtest::utf8(extra.get()), "extra");
    });
}

/* An object kept for reuse leaves the counts, the module's sorts with objects and the database's
   lists while it is retired and comes back to them; one with a unique number is not retired. */
TEST(ObjTest, RetiredObjectsLeaveTheCountsUntilRevived)
{
    auto retireAndRevive = [] {
        const int freedBefore = thingsFreed;
        Thing *t = thingCreate();
        auto other = pb::adopt(thingCreate(&zntest___sort_ZNTEST_AARDVARK));
        ASSERT_TRUE(pb___ObjRetire(&t->obj));
        EXPECT_EQ(pbSortObjects(&zntest___sort_ZNTEST_THING), 0);
        EXPECT_EQ(pb___ModuleSortsWithObjects(&zntest___module), 1);
        if (pb___ObjOdbEnabled()) {
            auto objs = pb::adopt(pbModuleSnapshotObjects(&zntest___module));
            EXPECT_EQ(pbVectorLength(objs.get()), 1);
        }
        pb___ObjRevive(&t->obj);
        EXPECT_EQ(pbSortObjects(&zntest___sort_ZNTEST_THING), 1);
        EXPECT_EQ(pb___ModuleSortsWithObjects(&zntest___module), 2);
        pb___ObjUnique(&t->obj);
        EXPECT_FALSE(pb___ObjRetire(&t->obj));
        EXPECT_EQ(pbSortObjects(&zntest___sort_ZNTEST_THING), 1);
        zntestThingRelease(t);
        EXPECT_EQ(thingsFreed, freedBefore + 1);
        EXPECT_EQ(pbSortObjects(&zntest___sort_ZNTEST_THING), 0);
    };
    retireAndRevive();
    WITH_FLAGS(PB_RUNTIME_FLAG_OBJECT_DATABASE, { retireAndRevive(); });
}

TEST(ObjTest, UniquePoolReusesMostRecentlyReturned)
{
    PB_INT used = pb___UniqueUsed();
    PB_INT a = pb___UniqueGet(), b = pb___UniqueGet();
    EXPECT_NE(a, b);
    pb___UniquePut(a);
    pb___UniquePut(b);
    EXPECT_EQ(pb___UniqueGet(), b);
    EXPECT_EQ(pb___UniqueGet(), a);
    pb___UniquePut(a);
    pb___UniquePut(b);
    EXPECT_EQ(pb___UniqueUsed(), used);
    // The pool grows past its first block.
    std::vector<PB_INT> taken;
    for (int i = 0; i < 5000; i++) taken.push_back(pb___UniqueGet());
    for (PB_INT n : taken) pb___UniquePut(n);
    EXPECT_EQ(pb___UniqueUsed(), used);
}

TEST(ObjConcurrencyTest, RetainReleaseFromManyThreads)
{
    int freedBefore = thingsFreed;
    Thing *t = thingCreate();
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; i++)
        threads.emplace_back([t] {
            for (int k = 0; k < 20000; k++) {
                zntestThingRetain(t);
                pb___ObjUnique(&t->obj);
                zntestThingRelease(t);
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(t->obj.retainCount, 1);
    zntestThingRelease(t);
    EXPECT_EQ(thingsFreed, freedBefore + 1);
}

/* Threads that come and go make and free objects, some freed by other threads, while the count
   is read: it never goes below what is certainly alive or above what was ever made, and is exact
   once they are done. */
TEST(ObjConcurrencyTest, CountsSumWhileThreadsComeAndGo)
{
    pbSort *const sort = &zntest___sort_ZNTEST_THING;
    const PB_INT before = pbSortObjects(sort);
    constexpr int kThreads = 6, kRounds = 40, kKept = 3;
    Thing *const kept = thingCreate();  // alive throughout
    std::mutex handedMutex;
    std::vector<Thing *> handed;  // made by one thread, freed by a later one
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            const PB_INT n = pbSortObjects(sort) - before;
            EXPECT_GE(n, 1);
            EXPECT_LE(n, 1 + kThreads * (2 + kKept) + kThreads * kRounds * kKept);
        }
    });
    for (int round = 0; round < kRounds; round++) {
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; i++)
            threads.emplace_back([&] {
                for (int k = 0; k < 2; k++) pb::adopt(thingCreate());
                std::vector<Thing *> mine;
                for (int k = 0; k < kKept; k++) mine.push_back(thingCreate());
                std::lock_guard<std::mutex> guard(handedMutex);
                for (size_t k = 0; k < mine.size() && !handed.empty(); k++) {
                    zntestThingRelease(handed.back());
                    handed.pop_back();
                }
                handed.insert(handed.end(), mine.begin(), mine.end());
            });
        for (auto &t : threads) t.join();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(pbSortObjects(sort), before + 1 + (PB_INT)handed.size());
    for (Thing *t : handed) zntestThingRelease(t);
    zntestThingRelease(kept);
    EXPECT_EQ(pbSortObjects(sort), before);
}

TEST(ObjConcurrencyTest, SnapshotsNeverResurrectObjectsBeingFreed)
{
    WITH_FLAGS(PB_RUNTIME_FLAG_OBJECT_DATABASE, {
        std::atomic<bool> stop{false};
        std::vector<std::thread> churn;
        for (int i = 0; i < 4; i++)
            churn.emplace_back([&] {
                while (!stop) pb::adopt(thingCreate());
            });
        for (int i = 0; i < 2000; i++) {
            auto snap = pb::adopt(pbSortSnapshot(&zntest___sort_ZNTEST_THING));
            for (PB_INT k = 0; k < pbVectorLength(snap.get()); k++) {
                auto obj = pb::adopt(pbVectorObjAt(snap.get(), k));
                EXPECT_GT(pb___RetainCountValue(&obj->retainCount), 0);
            }
        }
        stop = true;
        for (auto &t : churn) t.join();
    });
}

struct MisuseCase {
    void (*run)();
    const char *file;
    const char *message;
    const char *expression;
};

/* Each case aborts with its crash report: the message, or the file and the failed expression. */
void expectMisuseAborts(std::initializer_list<MisuseCase> cases)
{
    for (const MisuseCase &c : cases) {
        std::string pattern = c.message ? pbtest::abortMessage(c.message) + "    " : std::string();
        if (c.expression) pattern += pbtest::abortReport(c.file, c.expression);
        else pattern += "File      : " + pbtest::escape(c.file) + "\n";
        EXPECT_DEATH(c.run(), pattern) << (c.expression ? c.expression : c.message);
    }
}

TEST(ObjDeathTest, MisuseAborts)
{
    // Checks of arguments and flags, each before a lock: a fork of this program serves them.
    expectMisuseAborts({
        {[] { pb___ObjCreate(sizeof(Thing), nullptr); }, "source/pb/runtime/pb_obj", nullptr, "sort"},
        {[] { pbObjRetain(nullptr); }, "source/pb/runtime/pb_obj", nullptr, "obj"},
        {[] { pbObjRelease(nullptr); }, "source/pb/runtime/pb_obj", nullptr, "obj"},
        {[] { pb___ObjOdbLock(); }, "source/pb/runtime/pb_obj", nullptr, "odbEnabled"},
        {[] { pbObjCompare(nullptr, &pb___module.obj); }, "source/pb/runtime/pb_obj", nullptr, "objA"},
        {[] { zntestThingRetain(nullptr); }, "test/pb/runtime/pb_obj_test", "stdfunc retain", "obj"},
        {[] { zntestThingRelease(nullptr); }, "test/pb/runtime/pb_obj_test", "stdfunc release", "obj"},
        {[] { zntestThingToString(nullptr); }, "test/pb/runtime/pb_obj_test", "stdfunc tostring", "obj"},
        {[] { zntestThingCompare(nullptr, nullptr); }, "test/pb/runtime/pb_obj_test", "stdfunc compare a", "objA"},
        {[] { pbSortFrom(&pb___module.obj); }, "source/pb/runtime/pb_sort", "stdfunc from",
         "!obj || pbObjSort(obj)==&pb___sort_PB_SORT"},
        {[] { pb___sort_PB_SORT.freeFunc(&pb___sort_PB_SORT.obj); }, "source/pb/runtime/pb_sort", "sort free", nullptr},
        {[] { pb___sort_PB_MODULE.freeFunc(&pb___module.obj); }, "source/pb/runtime/pb_module", "module free", nullptr},
        {[] { pb___ObjDbgSetAllocationSizeN(&pb___module.obj, PB_INT_MAX, 2); }, "source/pb/runtime/pb_obj", nullptr,
         "PB_INT_MUL_OK( count, size )"},
        {[] { pb___ObjLogAppendCallStack(&pb___module.obj, PB_INT_MAX, 1); }, "source/pb/runtime/pb_obj", nullptr,
         "PB_INT_ADD_OK( skip, 1 )"},
    });
}

/* Objects made and the unique numbers taken in the statement itself: their locks are the runtime
   threads' too, which a fork could copy held. */
TEST(ObjDeathTest, MisuseOfMadeObjectsAndUniquesAborts)
{
    pbtest::deathTestsInAFreshProgram();
    expectMisuseAborts({
        {[] {
             Thing *t = thingCreate();
             zntestThingCompare(t, nullptr);
         },
         "test/pb/runtime/pb_obj_test", "stdfunc compare b", "objB"},
        {[] {
             auto s = pb::adopt(pbStringCreate());
             zntestThingFrom(s.obj());
         },
         "test/pb/runtime/pb_obj_test", "stdfunc from", "!obj || pbObjSort(obj)==&zntest___sort_ZNTEST_THING"},
        {[] {
             Thing *t = thingCreate();
             pb___ObjFree(&t->obj);
         },
         "source/pb/runtime/pb_obj", nullptr,
         "thisObj->type != PB___OBJ_TYPE_OBJECT || PB___RETAIN_COUNT_VALUE( thisObj->retainCount ) == 0"},
        {[] {
             pb___UniqueGet();
             pb___UniquePut(123456789);
         },
         "source/pb/sys/pb_unique", nullptr, "uni < uniListSize"},
        {[] {
             PB_INT n = pb___UniqueGet();
             pb___UniqueGet();
             pb___UniquePut(n);
             pb___UniquePut(n);
         },
         "source/pb/sys/pb_unique", nullptr, "uniList[uni] == IN_USE"},
    });
}

}  // namespace

}  // namespace pb_obj_test
