/* The object table: Set and Delete, update brackets, the halt (in a child, as it is one-way), the
   record trace, the observer registries, and free functions that use the table. */
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/object/cs_object_domain_observer.h"
#include "cs/object/cs_object_domain_observer_private.h"
#include "cs/object/cs_object_domain_observer_map.h"
#include "cs/object/cs_object_multi_observer.h"
#include "cs/object/cs_object_multi_observer_private.h"
#include "cs/object/cs_object_observer.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"
#include "cs/sort/cs_sort_backend.h"
#include "cs_test_support.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "tr/tr_stream_internal.h"

namespace cs_object_table_test {

using cstest::str;
using cstest::thing;

namespace {

pb::Ref<csObjectRecord> record(const char *name, pbObj *object)
{
    return pb::adopt(csObjectRecordCreate(str(name).get(), object));
}

void set(const char *name, pbObj *object) { csObjectTableSet(record(name, object).get()); }

pbObj *lookup(const char *name) { return pb::adopt(csObjectTableLookupObjectByName(str(name).get())).get(); }

std::vector<std::string> tableNames()
{
    auto records = pb::adopt(csObjectTableRecordsVector());
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(records.get()); i++) {
        auto rec = pb::adopt(csObjectRecordFrom(pbVectorObjAt(records.get(), i)));
        out.push_back(cstest::text(pb::adopt(csObjectRecordName(rec.get())).get()));
    }
    return out;
}

/* Every test leaves the table empty. */
class ObjectTableTest : public ::testing::Test {
protected:
    void SetUp() override { csObjectTableUpdateAddSignalable(updates.signalable()); }
    void TearDown() override
    {
        csObjectTableUpdateDelSignalable(updates.signalable());
        for (const std::string &name : tableNames()) csObjectTableDelByName(str(name.c_str()).get());
    }
    /* Firings of the table's update signal since the last call; registers again. */
    int fired()
    {
        int n = updates.count() - seen;
        seen = updates.count();
        csObjectTableUpdateAddSignalable(updates.signalable());
        return n;
    }

    cstest::Counter updates;
    int seen = 0;
};

TEST_F(ObjectTableTest, SetReplacesByNameAndByObject)
{
    auto a = thing(cstest::stackSort(), 1), b = thing(cstest::filterSort(), 2);
    set("one", a.get());
    EXPECT_EQ(fired(), 1);
    EXPECT_EQ(lookup("one"), a.get());
    EXPECT_EQ(cstest::text(pb::adopt(csObjectTableLookupNameByObject(a.get())).get()), "one");

    // The name taken: the old object leaves the table.
    set("one", b.get());
    EXPECT_EQ(lookup("one"), b.get());
    EXPECT_EQ(csObjectTableLookupRecordByObject(a.get()), nullptr);
    // The object under another name: the other name goes.
    set("two", b.get());
    EXPECT_EQ(tableNames(), std::vector<std::string>{"two"});
    // Two changes, one registration: the signal is one-shot.
    EXPECT_EQ(fired(), 1);

    set("one", a.get());
    EXPECT_EQ(tableNames(), (std::vector<std::string>{"one", "two"}));
    // Sort checks are exact: an IN_FILTER object is no IN_STACK object.
    EXPECT_EQ(pb::adopt(csObjectTableLookupObjectByNameAndSort(str("two").get(), cstest::stackSort())).get(), nullptr);
    EXPECT_EQ(pb::adopt(csObjectTableLookupObjectByNameAndSort(str("two").get(), cstest::filterSort())).get(), b.get());
    auto bySort = pb::adopt(csObjectTableRecordsVectorBySort(cstest::stackSort()));
    EXPECT_EQ(pbVectorLength(bySort.get()), 1);

    // The name of one record and the object of another: both records go.
    set("one", b.get());
    EXPECT_EQ(tableNames(), std::vector<std::string>{"one"});
    EXPECT_EQ(lookup("one"), b.get());
    EXPECT_EQ(csObjectTableLookupRecordByObject(a.get()), nullptr);
    EXPECT_EQ(cstest::text(pb::adopt(csObjectTableLookupNameByObject(b.get())).get()), "one");
}

TEST_F(ObjectTableTest, DeletesOfAbsentEntriesChangeNothing)
{
    auto a = thing(cstest::stackSort()), b = thing(cstest::stackSort());
    set("a", a.get());
    fired();
    csObjectTableDelByName(str("b").get());
    csObjectTableDelByObject(b.get());
    EXPECT_EQ(fired(), 0);
    EXPECT_EQ(tableNames(), std::vector<std::string>{"a"});
    csObjectTableDelByObject(a.get());
    EXPECT_EQ(fired(), 1);
    EXPECT_TRUE(tableNames().empty());
}

TEST_F(ObjectTableTest, NestedUpdatesPublishAtTheOutermostEnd)
{
    auto a = thing(cstest::stackSort());
    cs___ObjectTableUpdateBegin();
    cs___ObjectTableUpdateBegin();
    set("a", a.get());
    EXPECT_EQ(lookup("a"), a.get());  // the table changes at once
    cs___ObjectTableUpdateEnd();
    EXPECT_EQ(fired(), 0);
    cs___ObjectTableUpdateEnd();
    EXPECT_EQ(fired(), 1);
    // An update that changed nothing still signals.
    cs___ObjectTableUpdateBegin();
    cs___ObjectTableUpdateEnd();
    EXPECT_EQ(fired(), 1);
    EXPECT_DEATH(cs___ObjectTableUpdateEnd(),
                 pbtest::abortReport("source/cs/object/cs_object_table", "cs___UpdateInProgress > 0"));
}

/* Free functions that use the table run outside its monitor, whatever drops the object. */
TEST_F(ObjectTableTest, DroppedObjectsMayUseTheTableInTheirFreeFunction)
{
    int freed = 0;
    auto usesTable = [&freed](cstest::Thing *) {
        freed++;
        pb::adopt(csObjectTableRecordsVector());
        pb::adopt(csObjectTableLookupRecordByName(str("other").get()));
    };
    // Observers of the changed name and of others keep nothing dropped past the change.
    auto ofX = pb::adopt(csObjectObserverCreate());
    csObjectObserverSetObservedName(ofX.get(), str("x").get());
    auto ofOther = pb::adopt(csObjectObserverCreateWithRequiredSort(cstest::stackSort()));
    csObjectObserverSetObservedName(ofOther.get(), str("other").get());
    auto multi = pb::adopt(csObjectMultiObserverCreate());
    csObjectMultiObserverSetObservedName(multi.get(), str("other").get());
    set("x", thing(cstest::stackSort(), 1, usesTable).get());
    set("x", thing(cstest::stackSort(), 2, usesTable).get());  // Set replaces
    EXPECT_EQ(freed, 1);
    csObjectTableDelByName(str("x").get());  // Delete
    EXPECT_EQ(freed, 2);
    cs___ObjectTableUpdateBegin();
    set("y", thing(cstest::stackSort(), 3, usesTable).get());
    set("y", thing(cstest::stackSort(), 4, usesTable).get());
    csObjectTableDelByName(str("y").get());
    cs___ObjectTableUpdateEnd();  // an update's end
    EXPECT_EQ(freed, 4);
}

/* Random Sets and Deletes against a model, in batches of one change (outside an update, each
   published), of a few and of many changes per update: after each batch the name order, both
   lookups and what an observer of every name was handed agree with the model. */
TEST_F(ObjectTableTest, ChangesInBatchesAgreeWithAModel)
{
    constexpr int kNames = 150, kObjects = 100, kChanges = 400;
    std::vector<std::string> names;
    for (int i = 0; i < kNames; i++) names.push_back("n" + std::to_string(1000 + i * 7919 % kNames));
    std::vector<pb::Ref<pbObj>> objects;
    for (int i = 0; i < kObjects; i++) objects.push_back(thing(cstest::stackSort(), i));
    auto observed = pb::adopt(pbVectorCreate());
    for (const std::string &name : names) pbVectorAppendString(observed.ptr(), str(name.c_str()).get());
    const auto observe = [&] {
        auto observer = pb::adopt(csObjectMultiObserverCreate());
        csObjectMultiObserverSetObservedNamesVector(observer.get(), observed.get());
        return observer;
    };

    // Changes between checks, in one update or one by one; with an observer throughout, or only
    // one made at each check (the table's name dictionary then waits for it).
    const struct Case {
        int batch;
        bool bracket, observing;
    } cases[] = {{1, false, true}, {8, true, true}, {100, true, true}, {kChanges, true, true},
                 {100, false, true}, {1, false, false}, {100, false, false}, {kChanges, true, false}};
    for (const Case &c : cases) {
        const int batch = c.batch;
        SCOPED_TRACE("batch " + std::to_string(batch) + (c.bracket ? " in an update" : "") +
                     (c.observing ? " observed" : ""));
        pb::Ref<csObjectMultiObserver> observer;
        if (c.observing) observer = observe();
        std::map<std::string, int> model;  // name -> object index
        std::mt19937 random((unsigned)batch);
        auto check = [&] {
            if (!c.observing) observer = observe();
            std::vector<std::string> expected;
            for (const auto &[name, object] : model) expected.push_back(name);
            auto seen = pb::adopt(csObjectMultiObserverObjectsDict(observer.get()));
            ASSERT_EQ(pbDictLength(seen.get()), (PB_INT)model.size());
            for (const auto &[name, object] : model) EXPECT_TRUE(pbDictHasObjKey(seen.get(), objects[(size_t)object].get()));
            EXPECT_EQ(tableNames(), expected);
            for (const std::string &name : names) {
                auto it = model.find(name);
                EXPECT_EQ(lookup(name.c_str()), it == model.end() ? nullptr : objects[(size_t)it->second].get()) << name;
            }
            for (int i = 0; i < kObjects; i++) {
                auto name = pb::adopt(csObjectTableLookupNameByObject(objects[(size_t)i].get()));
                auto it = std::find_if(model.begin(), model.end(), [i](const auto &pair) { return pair.second == i; });
                EXPECT_EQ(name ? cstest::text(name.get()) : "", it == model.end() ? "" : it->first) << i;
            }
        };
        for (int done = 0; done < kChanges; done += batch) {
            if (c.bracket) cs___ObjectTableUpdateBegin();
            for (int i = 0; i < batch; i++) {
                const std::string &name = names[random() % kNames];
                const int object = (int)(random() % kObjects);
                auto holder = std::find_if(model.begin(), model.end(), [&](const auto &pair) { return pair.second == object; });
                switch (random() % 5) {
                case 0:
                    csObjectTableDelByName(str(name.c_str()).get());
                    model.erase(name);
                    break;
                case 1:
                    csObjectTableDelByObject(objects[(size_t)object].get());
                    if (holder != model.end()) model.erase(holder);
                    break;
                default:
                    set(name.c_str(), objects[(size_t)object].get());
                    if (holder != model.end()) model.erase(holder);
                    model[name] = object;
                }
            }
            if (c.bracket) cs___ObjectTableUpdateEnd();
            check();
            if (!c.observing) observer = {};
        }
        for (const std::string &name : tableNames()) csObjectTableDelByName(str(name.c_str()).get());
    }
}

/* The halt is one-way, so each case runs in a child that exits 0 when the checks hold. */
void inHaltedChild(const std::function<bool()> &before, const std::function<bool()> &after)
{
    auto body = [&] {
        bool ok = before();
        cs___ObjectTableHalt();
        ok = ok && after();
        fprintf(stderr, ok ? "halt ok\n" : "halt checks failed\n");
        _exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "halt ok");
}

TEST_F(ObjectTableTest, HaltEmptiesTheTableForGood)
{
    static int freed;
    freed = 0;
    auto usesTable = [](cstest::Thing *) {
        freed++;
        pb::adopt(csObjectTableRecordsVector());
    };
    inHaltedChild(
        [&] {
            set("a", thing(cstest::stackSort(), 1, usesTable).get());
            return fired() == 1;
        },
        [&] {
            trtest::RecordingBackend rec(0);
            rec.clear();
            auto late = thing(cstest::stackSort());
            set("b", late.get());
            // Emptied, its objects freed; later Sets change nothing and make no stream; no signal
            // either way.
            return freed == 1 && tableNames().empty() && lookup("b") == nullptr && fired() == 0 && rec.lines().empty();
        });
    EXPECT_DEATH(
        {
            cs___ObjectTableHalt();
            cs___ObjectTableHalt();
        },
        pbtest::abortReport("source/cs/object/cs_object_table", "!cs___Halted"));
}

/* The multi and domain registries: each registered observer follows every change outside an update
   and the end of an update; a halted one is left alone. */
TEST_F(ObjectTableTest, MultiAndDomainRegistriesGetEveryDictionary)
{
    auto multi = pb::adopt(csObjectMultiObserverCreate());
    auto domain = pb::adopt(csObjectDomainObserverCreate());
    csObjectMultiObserverSetObservedName(multi.get(), str("a").get());
    csObjectDomainObserverSetObservedName(domain.get(), str("a").get());
    auto objects = [&] { return pbVectorLength(pb::adopt(csObjectMultiObserverObjectsVector(multi.get())).get()); };
    auto mapped = [&] {
        auto map = pb::adopt(csObjectDomainObserverMap(domain.get()));
        return pb::adopt(csObjectDomainObserverMapObject(map.get(), cstest::stackSort())).get();
    };
    auto a = thing(cstest::stackSort());
    set("a", a.get());
    EXPECT_EQ(objects(), 1);
    EXPECT_EQ(mapped(), a.get());
    cs___ObjectTableUpdateBegin();
    csObjectTableDelByName(str("a").get());
    EXPECT_EQ(objects(), 1) << "not before the update ends";
    cs___ObjectTableUpdateEnd();
    EXPECT_EQ(objects(), 0);
    EXPECT_EQ(mapped(), nullptr);

    auto multiImp = pb::adopt(cs___ObjectMultiObserverImpCreate());
    auto domainImp = pb::adopt(cs___ObjectDomainObserverImpCreate());
    const std::string file = "source/cs/object/cs_object_table";
    EXPECT_DEATH(cs___ObjectTableObjectMultiObserverImpRegister(multiImp.get()),
                 pbtest::abortReport(file, "!pbDictHasObjKey( cs___ObjectMultiObserverImpsDict, "
                                           "cs___ObjectMultiObserverImpObj( imp ) )"));
    cs___ObjectMultiObserverImpHalt(multiImp.get());
    cs___ObjectDomainObserverImpHalt(domainImp.get());
    EXPECT_DEATH(cs___ObjectTableObjectDomainObserverImpUnregister(domainImp.get()),
                 pbtest::abortReport(file, "pbDictHasObjKey( cs___ObjectDomainObserverImpsDict, "
                                           "cs___ObjectDomainObserverImpObj( imp ) )"));
}

/* The trace: the table's stream linked from "cs", one record stream per Set with its properties,
   linked from the table (flags 2, the record's name as annotation) and to the object's stream
   (flags 4) through the sort's backend. */
pb::Ref<trStream> objectStream;

void completeWithObjectStream(pbObj *, pbObj *, trAnchor *anchor) { trAnchorComplete(anchor, objectStream.get()); }

using trtest::matching;

TEST_F(ObjectTableTest, RecordTrace)
{
    objectStream = pb::adopt(trStreamCreateCstr("IN_STACK", -1));
    const std::string objectIdx = std::to_string(tr___StreamIndex(objectStream.get()));
    auto backend = pb::adopt(csSortBackendCreate(cstest::stackSort(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 completeWithObjectStream, nullptr));
    trtest::RecordingBackend rec(0);
    auto all = rec.take();
    auto csStart = matching(matching(all, "streamStart"), " cs");
    auto tableStart = matching(all, "CS_OBJECT_TABLE");
    ASSERT_EQ(csStart.size(), 1u);
    ASSERT_EQ(tableStart.size(), 1u);
    const std::string csIdx = csStart[0].substr(12, csStart[0].find(' ', 12) - 12);
    const std::string tableIdx = tableStart[0].substr(12, tableStart[0].find(' ', 12) - 12);
    EXPECT_EQ(matching(all, "setLink " + csIdx + " - " + tableIdx), std::vector<std::string>{"setLink " + csIdx + " - " + tableIdx + " - 1"});

    auto object = thing(cstest::stackSort());
    auto r = record("obj-1", object.get());
    csObjectRecordSetComment(r.ptr(), str("note").get());
    csObjectRecordSetTrMark(r.ptr(), PB_TRUE);
    for (int round = 0; round < 2; round++) {
        csObjectTableSet(r.get());
        auto lines = rec.take();
        auto starts = matching(lines, "streamStart");
        ASSERT_EQ(starts.size(), 1u) << round;
        const std::string idx = starts[0].substr(12, starts[0].find(' ', 12) - 12);
        EXPECT_EQ(starts[0], "streamStart " + idx + " CS_OBJECT_RECORD");
        const std::vector<std::string> props = {
            "setProperty " + idx + " csObjectRecordName=\"obj-1\"",
            "setProperty " + idx + " csObjectRecordVisible=true",
            "setProperty " + idx + " csObjectRecordProtected=false",
            "setProperty " + idx + " csObjectRecordTrMark=true",
            "setProperty " + idx + " csObjectRecordComment=\"note\"",
            "setProperty " + idx + " csObjectRecordObjectSort=\"IN_STACK\"",
        };
        for (const std::string &p : props) EXPECT_EQ(matching(lines, p).size(), 1u) << p;
        EXPECT_EQ(matching(lines, "setProperty " + idx + " csObjectRecordMetaData=").size(), 1u);
        EXPECT_EQ(matching(lines, "setLink " + tableIdx + " obj-1 " + idx + " - 2").size(), 1u);
        EXPECT_EQ(matching(lines, "setLink " + idx + " - " + objectIdx + " - 4").size(), 1u);
        // The second Set of the same record ends the first record stream.
        if (round == 1) {
            EXPECT_EQ(matching(lines, "streamEnd").size(), 1u);
        }
    }
    csObjectTableDelByName(str("obj-1").get());
    EXPECT_EQ(matching(rec.take(), "streamEnd").size(), 1u);
    backend.reset();
    objectStream.reset();
}

/* The fixture as a death suite: its death tests fork. */
using ObjectTableDeathTest = ObjectTableTest;

TEST_F(ObjectTableDeathTest, MisuseAborts)
{
    const std::string file = "source/cs/object/cs_object_table";
    struct Case {
        const char *expression;
        std::function<void()> call;
    } cases[] = {
        {"rec", [] { csObjectTableSet(nullptr); }},
        {"csObjectRecordNameOk( name )", [] { csObjectTableLookupRecordByName(str("a b").get()); }},
        {"csObjectRecordNameOk( name )", [] { csObjectTableDelByName(str("").get()); }},
        {"object", [] { csObjectTableDelByObject(nullptr); }},
        {"object", [] { csObjectTableLookupRecordByObject(nullptr); }},
        {"sort", [] { csObjectTableRecordsVectorBySort(nullptr); }},
        {"sort", [] { csObjectTableLookupObjectByNameAndSort(str("a").get(), nullptr); }},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace cs_object_table_test
