/* The object statistics: made from the running runtime with and without the object database, the
   restore that sorts and deduplicates whatever a store holds, and the text tables. */
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbg/dbg_private.h"
#include "dbg/dbg_statistics.h"
#include "dbg/dbg_statistics_module.h"
#include "dbg/dbg_statistics_sort.h"
#include "dbg/dbg_test_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_sort.h"
#include "support/pb_test_support.h"

namespace {

// The payload is never read; it gives the type a size of its own, which the object size figures
// are later checked against.
struct Thing {
    pbObj obj;
    PB_INT payload[5];
};

}  // namespace

// Stands outside the namespaces below. Its two arguments make up the name dbg___sort_DBGTEST_THING
// used by the create function, and the live test looks for the sort under the module "dbg"
// accordingly.
PB_SORT_DEFINE(dbg, DBGTEST_THING);

namespace dbg_statistics_test {

namespace {

PB_OBJ_CREATE_DEFINE(thingCreateObj, Thing, dbg___sort_DBGTEST_THING);

// Shared by collect and textOf; whoever writes through another sink with collect has to clear it
// first.
std::vector<std::string> written;

PB_BOOL collect(pbObj *, pbMessage *msg)
{
    written.push_back(pbtest::textOf(pbMessageText(msg)));
    return PB_TRUE;
}

PB_BOOL flushed(pbObj *) { return PB_TRUE; }

// Returns a copy of the lines, so a text taken earlier is not changed by the next call.
std::vector<std::string> textOf(dbgStatistics *st)
{
    written.clear();
    auto sink = pb::adopt(pb___MessageSinkCreate(collect, flushed, nullptr));
    dbg___StatisticsWriteText(st, sink.get());
    return written;
}

// Three right-aligned columns of 8, 10 and 10 characters, each followed by a blank, put the name
// at column 8+1+10+1+10+1 = 31. The buffer holds 127 characters and the terminator, so a name may
// have up to 96 before it is cut, as long as the figures fit their columns.
std::string rowOf(PB_INT objects, PB_INT objectSize, PB_INT allocationSize, const std::string &name)
{
    char line[128];
    snprintf(line, sizeof line, "%8lld %10lld %10lld %s", (long long)objects, (long long)objectSize,
             (long long)allocationSize, name.c_str());
    return line;
}

const std::string kRule(76, '-');

/* The lines of the text from the sort table's rule on. */
std::vector<std::string> sortTable(const std::vector<std::string> &text)
{
    // The first rule belongs to the module table and the second to the sort table. The loop leaves
    // i one past the second, so the result starts with the first sort row and not with the rule.
    // With fewer than two rules it is empty.
    size_t rules = 0, i = 0;
    for (; i < text.size() && rules < 2; i++)
        if (text[i] == kRule) rules++;
    return std::vector<std::string>(text.begin() + (long)i, text.end());
}

/* name(objects,objectSize,allocationSize) of a module with its sorts in brackets, modules joined
   by blanks after the totals. */
std::string describe(dbgStatistics *st)
{
    // The totals are read from the statistics and not added up from the modules, so a difference
    // between the two stays visible, as in "7,8,9: pb(1,2,3)[]".
    std::string out = std::to_string(dbgStatisticsObjects(st)) + "," + std::to_string(dbgStatisticsObjectSize(st)) +
                      "," + std::to_string(dbgStatisticsAllocationSize(st)) + ":";
    // Modules and sorts are listed in the order of their index, so comparing the string checks
    // their order too.
    for (PB_INT i = 0; i < dbgStatisticsModulesLength(st); i++) {
        auto stm = pb::adopt(dbgStatisticsModuleAt(st, i));
        out += " " + pbtest::textOf(dbgStatisticsModuleName(stm.get())) + "(" +
               std::to_string(dbgStatisticsModuleObjects(stm.get())) + "," +
               std::to_string(dbgStatisticsModuleObjectSize(stm.get())) + "," +
               std::to_string(dbgStatisticsModuleAllocationSize(stm.get())) + ")[";
        for (PB_INT j = 0; j < dbgStatisticsModuleSortsLength(stm.get()); j++) {
            auto sts = pb::adopt(dbgStatisticsModuleSortAt(stm.get(), j));
            out += (j ? " " : "") + pbtest::textOf(dbgStatisticsSortName(sts.get())) + "(" +
                   std::to_string(dbgStatisticsSortObjects(sts.get())) + "," +
                   std::to_string(dbgStatisticsSortObjectSize(sts.get())) + "," +
                   std::to_string(dbgStatisticsSortAllocationSize(sts.get())) + ")";
        }
        out += "]";
    }
    return out;
}

/* A record store: "name" (unless null), the figures as given (text values), then the array. */
pb::Ref<pbStore> record(const char *name, std::vector<const char *> figures, const char *arrayKey = nullptr,
                        std::vector<pb::Ref<pbStore>> items = {})
{
    // Figures go by position: {"1"} sets objects alone, and a null entry leaves its key out. They
    // are text so that a case can hold values that are no integers, such as "x" or "1.5".
    auto store = pb::adopt(pbStoreCreate());
    if (name) pbStoreSetValueCstr(store.ptr(), "name", -1, dbgtest::str(name).get());
    const char *keys[] = {"objects", "objectSize", "allocationSize"};
    for (size_t i = 0; i < figures.size(); i++)
        if (figures[i]) pbStoreSetValueCstr(store.ptr(), keys[i], -1, dbgtest::str(figures[i]).get());
    // Without a key the array is missing from the store; with a key and no items it is there but
    // empty.
    if (arrayKey) {
        auto array = pb::adopt(pbStoreCreateArray());
        for (auto &item : items) {
            // A null item becomes a plain value in the array, for the cases where a restore meets
            // something other than a store.
            if (item)
                pbStoreAppendStore(array.ptr(), item.get());
            else
                pbStoreAppendValue(array.ptr(), dbgtest::str("not a store").get());
        }
        pbStoreSetStoreCstr(store.ptr(), arrayKey, -1, array.get());
    }
    return store;
}

TEST(DbgStatisticsTest, WithoutTheDatabaseEveryLoadedModuleCountsZero)
{
    auto st = pb::adopt(dbgStatisticsCreate());
    auto modules = pb::adopt(pbRuntimeModulesVector());
    // Checked with an assertion that ends the test, because the loop below uses one index for both
    // lists.
    ASSERT_EQ(dbgStatisticsModulesLength(st.get()), pbVectorLength(modules.get()));
    std::vector<std::string> rows;
    for (PB_INT i = 0; i < pbVectorLength(modules.get()); i++) {
        auto stm = pb::adopt(dbgStatisticsModuleAt(st.get(), i));
        // Module i of the statistics has to be module i of the runtime, so the order of loading is
        // kept and not sorted by name.
        auto loaded = pb::adopt(pbModuleFrom(pbVectorObjAt(modules.get(), i)));
        const std::string name = pbtest::textOf(dbgStatisticsModuleName(stm.get()));
        EXPECT_EQ(name, pbtest::textOf(pbModuleName(loaded.get())));
        EXPECT_EQ(dbgStatisticsModuleSortsLength(stm.get()), 0);
        rows.push_back(rowOf(0, 0, 0, name));
    }
    // The runtime's own module comes first in that order.
    EXPECT_EQ(pbtest::textOf(dbgStatisticsModuleName(pb::adopt(dbgStatisticsModuleAt(st.get(), 0)).get())), "pb");

    const std::vector<std::string> text = textOf(st.get());
    // The full text is compared, blank lines included: the totals, the module table with one zero
    // row per module, then the sort table.
    std::vector<std::string> expected = {"",
                                         "Objects        : 0",
                                         "Object Size    : 0",
                                         "Allocation Size: 0",
                                         "",
                                         "             Object Allocation",
                                         " Objects       Size       Size Module",
                                         kRule};
    expected.insert(expected.end(), rows.begin(), rows.end());
    for (const char *line : {"", "             Object Allocation", " Objects       Size       Size Sort"})
        expected.push_back(line);
    // The text ends with this rule, since no module has a sort to list.
    expected.push_back(kRule);
    EXPECT_EQ(text, expected);
}

TEST(DbgStatisticsTest, RestoreSortsDeduplicatesAndClampsWhateverTheStoreHolds)
{
    using Items = std::vector<pb::Ref<pbStore>>;
    struct Case {
        const char *what;
        pb::Ref<pbStore> store;
        const char *expected;
    };
    // The names tell the order and the figures tell which record survived. In the case of the
    // sorts, ZZ_SORT comes with 1 and then 4 and keeps 1, "lower" is dropped, the -2 of MM becomes
    // 0 while its 5 and 6 stay, and the order becomes AA_SORT, MM, ZZ_SORT.
    const Case cases[] = {
        {"empty", pb::adopt(pbStoreCreate()), "0,0,0:"},
        {"totals as stored, not summed",
         record(nullptr, {"7", "8", "9"}, "modules", Items{record("pb", {"1", "2", "3"})}), "7,8,9: pb(1,2,3)[]"},
        {"modules sorted by name",
         record(nullptr, {}, "modules", Items{record("zz", {}), record("aa", {}), record("mm", {})}),
         "0,0,0: aa(0,0,0)[] mm(0,0,0)[] zz(0,0,0)[]"},
        {"the first of a name wins",
         record(nullptr, {}, "modules", Items{record("aa", {"1"}), record("aa", {"2"})}), "0,0,0: aa(1,0,0)[]"},
        {"negative and non-integer figures are 0",
         record(nullptr, {"-5", "x", "1.5"}, "modules", Items{record("aa", {"-1", "3", "-7"})}),
         "0,0,0: aa(0,3,0)[]"},
        {"bad module names and non-stores skipped",
         record(nullptr, {}, "modules",
                Items{record("Bad Name", {}), record(nullptr, {"1"}), nullptr, record("ok", {})}),
         "0,0,0: ok(0,0,0)[]"},
        {"sorts sorted, deduplicated, bad names skipped",
         record(nullptr, {}, "modules",
                Items{record("aa", {}, "sorts",
                             Items{record("ZZ_SORT", {"1"}), record("lower", {"2"}), record("AA_SORT", {"3"}),
                                   record("ZZ_SORT", {"4"}), nullptr, record("MM", {"-2", "5", "6"})})}),
         "0,0,0: aa(0,0,0)[AA_SORT(3,0,0) MM(0,5,6) ZZ_SORT(1,0,0)]"},
        {"modules not an array", record(nullptr, {"1"}), "1,0,0:"},
    };
    for (const Case &c : cases) {
        // Rebuilt from the case's store alone, so nothing of the running runtime enters the
        // expected strings.
        auto st = pb::adopt(dbgStatisticsRestore(c.store.get()));
        EXPECT_EQ(describe(st.get()), c.expected) << c.what;
        // What was restored stores and restores to itself.
        auto again = pb::adopt(dbgStatisticsRestore(pb::adopt(dbgStatisticsStore(st.get())).get()));
        EXPECT_EQ(describe(again.get()), c.expected) << c.what;
    }
}

TEST(DbgStatisticsTest, StoreFormKeysAndEmptyArraysPresent)
{
    // The record is a temporary that lives until the end of this statement; the restored
    // statistics are used after it is gone.
    auto st = pb::adopt(dbgStatisticsRestore(
        record(nullptr, {"1", "2", "3"}, "modules", {record("aa", {"1", "2", "3"}, "sorts", {}),
                                                      record("bb", {"4", "5", "6"}, "sorts",
                                                             {record("S", {"4", "5", "6"})})})
            .get()));
    auto store = pb::adopt(dbgStatisticsStore(st.get()));
    std::vector<std::string> addresses;
    for (PB_INT i = 0; i < pbStoreLength(store.get()); i++) addresses.push_back(pbtest::textOf(pbStoreAddressAt(store.get(), i)));
    // The addresses come in byte order, in which a capital sorts before a small letter:
    // "objectSize" stands before "objects". The outer store has no name, while the module's store
    // below has one.
    EXPECT_EQ(addresses, (std::vector<std::string>{"allocationSize", "modules", "objectSize", "objects"}));
    auto modules = pb::adopt(pbStoreStoreCstr(store.get(), "modules", -1));
    ASSERT_TRUE(modules);
    ASSERT_EQ(pbStoreLength(modules.get()), 2);
    // Index 0 is "aa", the module whose list of sorts is empty.
    auto first = pb::adopt(pbStoreStoreAt(modules.get(), 0));
    addresses.clear();
    for (PB_INT i = 0; i < pbStoreLength(first.get()); i++) addresses.push_back(pbtest::textOf(pbStoreAddressAt(first.get(), i)));
    EXPECT_EQ(addresses, (std::vector<std::string>{"allocationSize", "name", "objectSize", "objects", "sorts"}));
    auto sorts = pb::adopt(pbStoreStoreCstr(first.get(), "sorts", -1));
    // The array must be there even with nothing in it, so an empty list and a missing key are told
    // apart.
    ASSERT_TRUE(sorts);
    EXPECT_EQ(pbStoreLength(sorts.get()), 0);
    // Starts at -1, a value the store doesn't hold, so the comparison shows that the call really
    // wrote the figure.
    PB_INT objects = -1;
    EXPECT_TRUE(pbStoreValueIntCstr(store.get(), &objects, "objects", -1));
    EXPECT_EQ(objects, 1);
}

TEST(DbgStatisticsDeathTest, NullArgumentsAndBadNamesAbort)
{
    // Each statement runs in a child process that has to die; the second argument is a pattern
    // looked for in what the child writes to its error output, here the name of the null argument.
    EXPECT_DEATH(dbgStatisticsRestore(nullptr), "store");
    EXPECT_DEATH(dbgStatisticsModuleTryRestore(nullptr), "store");
    EXPECT_DEATH(dbgStatisticsSortTryRestore(nullptr), "store");
    EXPECT_DEATH(dbgStatisticsModuleCreate(nullptr), "module");
    EXPECT_DEATH(dbgStatisticsSortCreate(nullptr), "sort");
    EXPECT_DEATH(dbgStatisticsObjects(nullptr), "st");
}

// Runs inside the child process of the test below. A failed expectation doesn't stop it, it is
// recorded there and becomes the child's exit status.
void liveObjectsOfATestSort()
{
    {
        constexpr PB_INT kThings = 10000;
        std::vector<pb::Ref<Thing>> things;
        // The vector holds a reference to each object, so all of them are still alive when the
        // statistics are made.
        for (PB_INT i = 0; i < kThings; i++) things.push_back(pb::adopt(thingCreateObj()));
        auto bytes = pb::adopt(pbBufferCreate());
        // Gives the buffer 4096 bytes of content, a lower bound for the allocation size of its
        // sort.
        pbBufferAppendBytes(bytes.ptr(), std::string(4096, 'x').data(), 4096);
        // Made while the things and the buffer are alive. The copy that went through a store is
        // used for the text, so the tables below also show that the round trip keeps the figures.
        auto st = pb::adopt(dbgStatisticsCreate());
        auto stored = pb::adopt(dbgStatisticsRestore(pb::adopt(dbgStatisticsStore(st.get())).get()));
        bool sawThings = false, sawBuffer = false;
        // Adds up the modules' figures, to be compared with the total of the statistics.
        PB_INT objects = 0;
        for (PB_INT i = 0; i < dbgStatisticsModulesLength(st.get()); i++) {
            auto stm = pb::adopt(dbgStatisticsModuleAt(st.get(), i));
            objects += dbgStatisticsModuleObjects(stm.get());
            const std::string module = pbtest::textOf(dbgStatisticsModuleName(stm.get()));
            for (PB_INT j = 0; j < dbgStatisticsModuleSortsLength(stm.get()); j++) {
                auto sts = pb::adopt(dbgStatisticsModuleSortAt(stm.get(), j));
                const std::string sort = pbtest::textOf(dbgStatisticsSortName(sts.get()));
                if (module == "dbg" && sort == "DBGTEST_THING") {
                    sawThings = true;
                    // Exact, as nothing else in this test creates objects of this sort. The
                    // module's figure is a lower bound, since other objects of the module may be
                    // alive.
                    EXPECT_EQ(dbgStatisticsSortObjects(sts.get()), kThings);
                    EXPECT_EQ(dbgStatisticsSortObjectSize(sts.get()), kThings * (PB_INT)sizeof(Thing));
                    EXPECT_GE(dbgStatisticsModuleObjects(stm.get()), kThings);
                }
                if (module == "pb" && sort == "PB_BUFFER") {
                    sawBuffer = true;
                    // A lower bound, since other buffers may be alive as well.
                    EXPECT_GE(dbgStatisticsSortAllocationSize(sts.get()), 4096);
                }
            }
        }
        EXPECT_TRUE(sawThings);
        EXPECT_TRUE(sawBuffer);
        EXPECT_EQ(dbgStatisticsObjects(st.get()), objects);
        EXPECT_GE(objects, kThings);

        const std::vector<std::string> text = textOf(stored.get());
        auto modules = pb::adopt(dbgStatisticsModuleAt(stored.get(), 0));
        bool moduleRow = false, sortRow = false;
        // The name starts at column 31, as in rowOf. The length is tested first because substr
        // throws past the end, and the name before the number because stoll would throw on a
        // heading or a rule.
        for (const std::string &line : text)
            moduleRow = moduleRow || (line.size() > 31 && line.substr(31) == "dbg" && std::stoll(line.substr(0, 8)) >= kThings);
        // Searched after the second rule, so a row of the module table can't match. The allocation
        // size is 0 because a Thing owns no memory besides the object itself.
        for (const std::string &line : sortTable(text))
            sortRow = sortRow || line == rowOf(kThings, kThings * (PB_INT)sizeof(Thing), 0, "DBGTEST_THING");
        EXPECT_TRUE(moduleRow);
        EXPECT_TRUE(sortRow);
        things.clear();
    }
}

TEST(DbgStatisticsDatabaseDeathTest, LiveObjectsOfATestSortShowInBothTables)
{
    // Comes before the death test below, as it decides how the child of that test is started.
    pbtest::deathTestsInAFreshProgram();
    // Set before the child starts, because the child takes its environment from this process.
    setenv("ZN_DBG_TEST_OBJECT_DATABASE", "1", 1);
    // Expectations that fail in the child are not counted in the parent, so they are passed on as
    // exit code 1. Leaving by _exit skips the exit handlers and static destructors of the copied
    // program.
    EXPECT_EXIT(
        {
            liveObjectsOfATestSort();
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    // Taken back so that children of later tests don't inherit the setting.
    unsetenv("ZN_DBG_TEST_OBJECT_DATABASE");
}

}  // namespace

}  // namespace dbg_statistics_test
