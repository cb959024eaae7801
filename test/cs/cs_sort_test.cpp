/* Sort backends and the sort table: registration, lookups, the record calls and their checks. */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/condition/cs_condition.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_stub.h"
#include "cs/object/cs_wrapped.h"
#include "cs/scheduler/cs_scheduler.h"
#include "cs/sort/cs_sort_record_private.h"
#include "cs/sort/cs_sort_table.h"
#include "cs/sort/cs_sort_table_private.h"
#include "cs_test_support.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "support/pb_test_support.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

namespace cs_sort_test {

using cstest::str;

namespace {

/* What the callbacks of the test backend saw, one line per call. */
std::vector<std::string> calls;
// Holds the backend that registeringCreate registers, so the registration outlives the callback.
// It is global and SetUp does not clear it, so the test that fills it must reset it.
pb::Ref<csSortBackend> nested;

// Prints the raw integers rather than true or false, so a flag that arrived as 2 or 9 would show
// up in the log.
std::string flags(PB_BOOL a, PB_BOOL b) { return std::to_string(a) + " " + std::to_string(b); }

// Logs which arguments were non-null, with "-" for a null one, and returns a new object with id 7.
// release() hands the reference to the caller, which has to adopt it.
pbObj *tryCreate(pbObj *userData, pbStore *config, trAnchor *anchor)
{
    calls.push_back(std::string("tryCreate ") + (userData ? "data" : "-") + (config ? " config" : " -") +
                    (anchor ? " anchor" : " -"));
    return cstest::thing(cstest::stackSort(), 7).release();
}

// Puts the object's id under the key "id" in a new store owned by the caller, so a test can tell
// that the result came from this callback and for which object.
pbStore *config(pbObj *, pbObj *object, PB_BOOL full, PB_BOOL includePrivateData)
{
    calls.push_back("config " + std::to_string(cstest::thingId(object)) + " " + flags(full, includePrivateData));
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueIntCstr(store.ptr(), "id", -1, cstest::thingId(object));
    return store.release();
}

void setConfig(pbObj *, pbObj *object, pbStore *) { calls.push_back("setConfig " + std::to_string(cstest::thingId(object))); }

// Returns the store it was given with one more reference. The caller can adopt the result while
// keeping its own reference, and a test can check for the same pointer.
pbStore *normalize(pbObj *, pbStore *config, PB_BOOL full, PB_BOOL includePrivateData)
{
    calls.push_back("normalize " + flags(full, includePrivateData));
    return pbStoreRetain(config);
}

// Leaves no line in calls, so expected logs have no entry for a status call.
csStatus *status(pbObj *, pbObj *) { return nullptr; }

void traceComplete(pbObj *, pbObj *object, trAnchor *) { calls.push_back("trace " + std::to_string(cstest::thingId(object))); }

pb::Ref<csSortBackend> fullBackend(pbSort *sort, pbObj *userData = nullptr)
{
    return pb::adopt(csSortBackendCreate(sort, tryCreate, config, setConfig, normalize, status, traceComplete, userData));
}

// Registers the sort with every callback null, for tests that need only the registration or the
// behaviour without callbacks.
pb::Ref<csSortBackend> emptyBackend(pbSort *sort)
{
    return pb::adopt(csSortBackendCreate(sort, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// Copies the table's sort names into plain strings, keeping their order, so that a test can
// compare the whole list at once.
std::vector<std::string> names()
{
    auto vec = pb::adopt(csSortTableSortNamesVector());
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++)
        out.push_back(cstest::text(pb::adopt(pbStringFrom(pbVectorObjAt(vec.get(), i))).get()));
    return out;
}

class SortTest : public ::testing::Test {
protected:
    // The log is shared by all tests in the process, so each one has to start with it empty.
    void SetUp() override { calls.clear(); }
};

TEST_F(SortTest, RegistrationLivesAsLongAsTheBackend)
{
    // Holds only if no earlier test left a backend for this sort alive, since registrations are
    // shared by the whole process.
    EXPECT_FALSE(csSortTableHasSortName(str("IN_STACK").get()));
    {
        auto backend = fullBackend(cstest::stackSort());
        EXPECT_TRUE(csSortTableHasSortName(str("IN_STACK").get()));
        EXPECT_TRUE(csSortTableHasSort(cstest::stackSort()));
        EXPECT_FALSE(csSortTableHasSort(cstest::filterSort()));
        // Internal names pass the name check.
        EXPECT_FALSE(csSortTableHasSortName(str("CS___SORT_RECORD").get()));
    }
    // The backend's last reference went with the inner scope, and that alone removed the entry;
    // there is no separate unregister call.
    EXPECT_FALSE(csSortTableHasSort(cstest::stackSort()));
    // Registered again after the first backend went.
    auto again = emptyBackend(cstest::stackSort());
    EXPECT_TRUE(csSortTableHasSort(cstest::stackSort()));
}

TEST_F(SortTest, ListsAreInNameOrder)
{
    // Registered out of name order, PB_STRING first and PB_DICT last, so the lists below cannot
    // pass by simply keeping the order of registration.
    auto b1 = emptyBackend(pbStringSort());
    auto b2 = emptyBackend(cstest::stackSort());
    auto b3 = emptyBackend(cstest::filterSort());
    auto b4 = emptyBackend(pbDictSort());
    // The module's own condition, scheduler, stub and wrapper sorts are registered from its start.
    EXPECT_EQ(names(), (std::vector<std::string>{"CS_CONDITION", "CS_SCHEDULER", "CS_STUB", "CS_WRAPPED", "IN_FILTER",
                                                 "IN_STACK", "PB_DICT", "PB_STRING"}));
    auto sorts = pb::adopt(csSortTableSortsVector());
    ASSERT_EQ(pbVectorLength(sorts.get()), 8);
    const pbSort *expected[] = {csConditionSort(),    csSchedulerSort(),   csStubSort(), csWrappedSort(),
                                cstest::filterSort(), cstest::stackSort(), pbDictSort(), pbStringSort()};
    // The sorts must line up with the names above: index 0 is the sort of CS_CONDITION and index 7
    // that of PB_STRING.
    for (int i = 0; i < 8; i++) EXPECT_EQ(pbSortFrom(pb::adopt(pbVectorObjAt(sorts.get(), i)).obj()), expected[i]) << i;
}

TEST_F(SortTest, RecordCallsPassUserDataAndFlagsAsZeroOrOne)
{
    auto userData = str("data");
    auto backend = fullBackend(cstest::stackSort(), pb::Ref<pbString>(userData).obj());
    auto rec = pb::adopt(cs___SortTableRecordBySortName(str("IN_STACK").get()));
    ASSERT_TRUE(rec);
    EXPECT_EQ(cs___SortRecordPbSort(rec.get()), cstest::stackSort());
    auto store = pb::adopt(pbStoreCreate());
    auto object = pb::adopt(cs___SortRecordTryCreate(rec.get(), store.get(), nullptr));
    EXPECT_EQ(cstest::thingId(object.get()), 7);
    // The 2 is deliberate: any non-zero flag has to reach the callback as 1, so the log reads
    // "config 7 1 0".
    auto config = pb::adopt(cs___SortRecordConfig(rec.get(), object.get(), 2, 0));
    PB_INT id = 0;
    EXPECT_TRUE(pbStoreValueIntCstr(config.get(), &id, "id", -1));
    EXPECT_EQ(id, 7);
    cs___SortRecordSetConfig(rec.get(), object.get(), store.get());
    // Goes through the table by sort instead of through rec, and passes 9 as the second flag,
    // which is logged as "normalize 0 1".
    pb::Ref<pbStore> normalized = pb::adopt(csSortNormalizeConfig(cstest::stackSort(), store.get(), 0, 9));
    // The callback returns its own argument, so the same pointer here shows that the table hands
    // on the callback's result and not a copy.
    EXPECT_EQ(normalized.get(), store.get());
    EXPECT_EQ(cs___SortRecordStatus(rec.get(), object.get()), nullptr);
    auto trs = pb::adopt(trStreamCreateCstr("TEST", -1));
    auto anchor = pb::adopt(trAnchorCreate(trs.get(), 9));
    cs___SortRecordTraceCompleteAnchor(rec.get(), object.get(), anchor.get());
    EXPECT_EQ(calls, (std::vector<std::string>{"tryCreate data config -", "config 7 1 0", "setConfig 7", "normalize 0 1",
                                               "trace 7"}));
}

TEST_F(SortTest, MissingCallbacksAndSortsGiveNothing)
{
    auto store = pb::adopt(pbStoreCreate());
    // The input needs an entry; otherwise an empty result could not be told apart from the input
    // handed back.
    pbStoreSetValueCstr(store.ptr(), "a", -1, str("b").get());
    // Unregistered: an empty store, never null.
    auto normalized = pb::adopt(csSortNormalizeConfig(cstest::stackSort(), store.get(), 1, 1));
    ASSERT_TRUE(normalized);
    EXPECT_EQ(pbStoreLength(normalized.get()), 0);
    EXPECT_EQ(cs___SortTableRecordBySort(cstest::stackSort()), nullptr);

    auto backend = emptyBackend(cstest::stackSort());
    auto rec = pb::adopt(cs___SortTableRecordBySort(cstest::stackSort()));
    auto object = cstest::thing(cstest::stackSort());
    EXPECT_EQ(cs___SortRecordTryCreate(rec.get(), nullptr, nullptr), nullptr);
    EXPECT_EQ(cs___SortRecordConfig(rec.get(), object.get(), 0, 0), nullptr);
    // There is no result to check: the call only has to return without aborting when the callback
    // is null.
    cs___SortRecordSetConfig(rec.get(), object.get(), store.get());
    EXPECT_EQ(cs___SortRecordNormalizeConfig(rec.get(), store.get(), 0, 0), nullptr);
    EXPECT_EQ(cs___SortRecordStatus(rec.get(), object.get()), nullptr);
    // With the sort registered but no normalize callback, the record call above gives null, while
    // this table call still gives an empty store.
    normalized = pb::adopt(csSortNormalizeConfig(cstest::stackSort(), store.get(), 1, 1));
    EXPECT_EQ(pbStoreLength(normalized.get()), 0);
}

/* A callback that reads the table and registers another backend: callbacks run outside its monitor. */
pbObj *registeringCreate(pbObj *, pbStore *, trAnchor *)
{
    // Replaces the log with the names as they are before the nested registration, which is why
    // IN_FILTER is absent from the expected list.
    calls = names();
    nested = emptyBackend(cstest::filterSort());
    calls.push_back(csSortTableHasSort(cstest::filterSort()) ? "registered" : "not registered");
    return nullptr;
}

TEST_F(SortTest, CallbacksMayUseTheTable)
{
    auto backend = pb::adopt(
        csSortBackendCreate(cstest::stackSort(), registeringCreate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    auto rec = pb::adopt(cs___SortTableRecordBySort(cstest::stackSort()));
    EXPECT_EQ(cs___SortRecordTryCreate(rec.get(), nullptr, nullptr), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"CS_CONDITION", "CS_SCHEDULER", "CS_STUB", "CS_WRAPPED", "IN_STACK",
                                               "registered"}));
    // Ends the nested registration. Left in place, it would make a later test that registers the
    // filter sort abort as a duplicate.
    nested.reset();
    EXPECT_FALSE(csSortTableHasSort(cstest::filterSort()));
}

TEST_F(SortTest, ReleasedBackendLeavesItsObjectsInTheTable)
{
    // Created outside the inner scope so that it outlives the backend; only the sort's
    // registration ends there, not the object.
    auto object = cstest::thing(cstest::stackSort(), 3);
    {
        auto backend = fullBackend(cstest::stackSort());
        auto rec = pb::adopt(csObjectRecordCreate(str("stack").get(), object.get()));
        csObjectTableSet(rec.get());
    }
    auto found = pb::adopt(csObjectTableLookupObjectByName(str("stack").get()));
    EXPECT_EQ(found.get(), object.get());
    auto records = pb::adopt(csObjectTableRecordsVectorBySort(cstest::stackSort()));
    EXPECT_EQ(pbVectorLength(records.get()), 1);
    // The object table is shared by the process too, so the record is removed here to keep "stack"
    // out of later tests.
    csObjectTableDelByObject(object.get());
}

/* The fixture as a death suite: its death tests fork. */
using SortDeathTest = SortTest;

TEST_F(SortDeathTest, MisuseAborts)
{
    auto store = pb::adopt(pbStoreCreate());
    // An object of another sort than the record's, for the cases that check pbObjSort( object )
    // against rec->pbSort.
    auto filter = cstest::thing(cstest::filterSort());
    // Keeps the stack sort registered through all the cases: the first one needs it to be a
    // duplicate, and rec is looked up from it.
    auto backend = emptyBackend(cstest::stackSort());
    auto rec = pb::adopt(cs___SortTableRecordBySort(cstest::stackSort()));
    const std::string table = "source/cs/sort/cs_sort_table", record = "source/cs/sort/cs_sort_record";
    // Pairs a call with the source file and the asserted expression its abort report must name, so
    // an abort from a different check does not pass.
    struct Case {
        std::string file, expression;
        std::function<void()> call;
    } cases[] = {
        {table, "!pbDictHasStringKey( cs___SortDict, sortName )", [] { emptyBackend(cstest::stackSort()); }},
        {"source/cs/sort/cs_sort_backend", "sort", [] { emptyBackend(nullptr); }},
        {table, "pbNameUpperCaseOk( sortName, PB_TRUE )", [] { csSortTableHasSortName(str("in_stack").get()); }},
        {table, "pbNameUpperCaseOk( sortName, PB_TRUE )", [] { cs___SortTableRecordBySortName(str("IN STACK").get()); }},
        {table, "sort", [&] { csSortNormalizeConfig(nullptr, store.get(), 0, 0); }},
        {table, "config", [] { csSortNormalizeConfig(cstest::stackSort(), nullptr, 0, 0); }},
        {record, "object", [&] { cs___SortRecordConfig(rec.get(), nullptr, 0, 0); }},
        {record, "pbObjSort( object ) == rec->pbSort", [&] { cs___SortRecordConfig(rec.get(), filter.get(), 0, 0); }},
        {record, "pbObjSort( object ) == rec->pbSort", [&] { cs___SortRecordStatus(rec.get(), filter.get()); }},
        {record, "config", [&] { cs___SortRecordSetConfig(rec.get(), cstest::thing(cstest::stackSort()).get(), nullptr); }},
        {record, "config", [&] { cs___SortRecordNormalizeConfig(rec.get(), nullptr, 0, 0); }},
        {record, "anchor",
         [&] { cs___SortRecordTraceCompleteAnchor(rec.get(), cstest::thing(cstest::stackSort()).get(), nullptr); }},
    };
    // Each call runs in a child process, so its abort leaves the table and the locals captured by
    // reference intact for the next case. The expression is streamed to show which case failed.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace cs_sort_test
