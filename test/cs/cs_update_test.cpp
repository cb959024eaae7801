/* Update documents, the update table and the component system's migrations: the document's edge
   cases, the table's order, and whole runs against a second implementation in Python
   (test/cs/cs_update_peer.py), which writes old configuration files and what they must become. */

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/cs_module.h"
#include "cs/object/cs_wrapped_options.h"
#include "cs/update/cs_update.h"
#include "cs/update/cs_update_backend.h"
#include "cs/update/cs_update_table.h"
#include "cs/update/cs_update_table_private.h"
#include "cs_test_support.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_standard.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace cs_update_test {
namespace {

using cstest::str;
using Store = pb::Ref<pbStore>;
using Update = pb::Ref<csUpdate>;
using Object = pb::Ref<struct csUpdateObject>;
using Objects = pb::Ref<struct csUpdateObjects>;

/* A store from its standard text; the test's own texts always decode. */
Store parse(const std::string &text)
{
    Store store = pbtest::storeFromText(text);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one. A text that fails to decode is reported here and the test goes on
    // with an empty store, so callers may pass get() on without a null check.
    EXPECT_TRUE(store) << text;
    return store ? std::move(store) : pb::adopt(pbStoreCreate());
}

std::string textOf(pbStore *store) { return pbtest::storeText(store); }

/* The text a store written in any spacing has when the encoder writes it. */
std::string canon(const char *text) { return textOf(parse(text).get()); }

std::string currentText(csUpdate *update) { return textOf(pb::adopt(csUpdateCurrent(update)).get()); }

/* What a whole run of the table makes of a store. */
std::string migrated(pbStore *store)
{
    Update update = pb::adopt(csUpdateCreate(store));
    // The run gets the address of the reference, since a migration that changes the document may
    // put another object there. The result must therefore be read from update after the call, not
    // from a pointer taken before it.
    csUpdateTableUpdate(update.ptr());
    return currentText(update.get());
}

// Takes over the reference it is given, so a getter's result can be passed in directly without
// leaking. A null version is a valid result and reads "(null)", which the rows below compare with.
std::string versionText(pb___ModuleVersion *adopted)
{
    auto version = pb::adopt(adopted);
    return version ? cstest::text(pb::adopt(pbModuleVersionToString(version.get())).get()) : "(null)";
}

/* "name:sort:mode" for each listed object. */
std::string listing(struct csUpdateObjects *adopted)
{
    // The list is adopted here, so callers pass the getter's result straight in. Sort and mode
    // come from the object, not from the raw entry: an entry of sort CS_WRAPPED around IN_STACK
    // shows as IN_STACK with mode 0 to 2, and an unwrapped one has mode -1.
    Objects objects = pb::adopt(adopted);
    std::string out;
    for (PB_INT i = 0; i < csUpdateObjectsLength(objects.get()); i++) {
        Object object = pb::adopt(csUpdateObjectsObjectAt(objects.get(), i));
        out += (i ? " " : "") + cstest::text(pb::adopt(csUpdateObjectsNameAt(objects.get(), i)).get()) + ":" +
               cstest::text(pb::adopt(csUpdateObjectSortName(object.get())).get()) + ":" +
               std::to_string(csUpdateObjectWrappedMode(object.get()));
    }
    return out;
}

// Three tests share this document, and their expected texts and counts depend on it. Five of its
// seven entries can be read as objects; noInnerSort, a wrapper without an inner sort, and value,
// which is no store, can't. A new readable entry changes the listings and the snapshot's length of
// 5.
const char *const kEntries = R"(objects {
    wrapped {
        sort "CS_WRAPPED"
        config {
            mode "CS_WRAPPED_MODE_DISABLED"
            sort "IN_STACK"
            config {
                port "5"
            }
        }
        protected true
        visible true
        metaData {}
        trMark true
    }
    noMode {
        sort "CS_WRAPPED"
        config {
            sort "IN_STACK"
        }
    }
    unknownMode {
        sort "CS_WRAPPED"
        config {
            mode "CS_WRAPPED_MODE_ELSEWHERE"
            sort "IN_FILTER"
        }
    }
    noInnerSort {
        sort "CS_WRAPPED"
        config {
            mode "CS_WRAPPED_MODE_DISABLED"
        }
    }
    plain {
        sort "IN_STACK"
        comment "c"
        trMark false
    }
    textFlags {
        sort "IN_FILTER"
        visible "maybe"
        protected "yes"
        metaData "none"
    }
    value "IN_STACK"
}
)";

TEST(UpdateTest, ModuleVersions)
{
    // Null covers a missing step of the path, a value where a store belongs, a store where the
    // value belongs, and a text that is no version. None of these may abort.
    struct Row {
        const char *store;
        const char *version;
    } rows[] = {
        {"", "(null)"},
        {"modules {}", "(null)"},
        {"modules {\n cs {}\n}", "(null)"},
        {"modules {\n cs {\n version \"x.y\"\n }\n}", "(null)"},
        {"modules {\n cs {\n version {}\n }\n}", "(null)"},
        {"modules {\n cs \"4.3\"\n}", "(null)"},
        {"modules \"cs\"", "(null)"},
        {"modules {\n cs {\n version \"4.3\"\n }\n}", "4.3"},
        {"modules {\n cs {\n version \"6#2.0\"\n }\n}", "6#2.0"},
    };
    for (const Row &row : rows) {
        // Lookup by module and by name must agree for each row. The parsed store is a temporary
        // that goes at the end of this statement, so the update has to hold a reference of its
        // own.
        Update update = pb::adopt(csUpdateCreate(parse(row.store).get()));
        EXPECT_EQ(versionText(csUpdateModuleVersion(update.get(), csModule())), row.version) << row.store;
        EXPECT_EQ(versionText(csUpdateModuleVersionByName(update.get(), str("cs").get())), row.version);
    }

    // Setting on an empty store makes the path and nothing else; deleting takes all of it away again.
    Update update = pb::adopt(csUpdateCreate(parse("").get()));
    auto v = pb::adopt(pbModuleVersionTryCreateFromCstr("1.0", -1));
    csUpdateSetModuleVersion(update.ptr(), csModule(), v.get());
    EXPECT_EQ(currentText(update.get()), canon("modules {\n cs {\n version \"1.0\"\n }\n}"));
    // Deleting takes along the stores it leaves empty: without version, cs is empty, and without
    // cs, modules is. The text is then empty and not "modules {}".
    csUpdateDelModuleVersion(update.ptr(), csModule());
    EXPECT_EQ(currentText(update.get()), "");

    // Other members of the module and of "modules" stay; a value under "modules" becomes a store.
    update = pb::adopt(csUpdateCreate(parse("modules {\n cs {\n config {}\n version \"0.0\"\n }\n in {}\n}").get()));
    // Here cs still has config after the version goes, so it stays. The empty store in stays as
    // well: pruning follows only the path of the deleted version and is no sweep for empty stores.
    csUpdateDelModuleVersionByName(update.ptr(), str("cs").get());
    EXPECT_EQ(currentText(update.get()), canon("modules {\n cs {\n config {}\n }\n in {}\n}"));
    csUpdateDelModuleVersionByName(update.ptr(), str("tr").get());
    csUpdateSetModuleVersionByName(update.ptr(), str("in").get(), v.get());
    EXPECT_EQ(versionText(csUpdateModuleVersionByName(update.get(), str("in").get())), "1.0");
    update = pb::adopt(csUpdateCreate(parse("modules \"x\"").get()));
    csUpdateSetModuleVersion(update.ptr(), csModule(), v.get());
    EXPECT_EQ(versionText(csUpdateModuleVersion(update.get(), csModule())), "1.0");
}

TEST(UpdateTest, ReadingAndListingEntries)
{
    Update update = pb::adopt(csUpdateCreate(parse(kEntries).get()));
    // The names come out sorted, not in the order of the document, where wrapped is first. noMode
    // and unknownMode both read mode 0, CS_WRAPPED_MODE_FALLBACK: a missing or unknown mode
    // doesn't make a wrapped entry unreadable, while a missing inner sort does.
    EXPECT_EQ(listing(csUpdateObjects(update.get())),
              "noMode:IN_STACK:0 plain:IN_STACK:-1 textFlags:IN_FILTER:-1 unknownMode:IN_FILTER:0 wrapped:IN_STACK:1");
    EXPECT_EQ(listing(csUpdateObjectsBySortName(update.get(), str("IN_STACK").get())),
              "noMode:IN_STACK:0 plain:IN_STACK:-1 wrapped:IN_STACK:1");
    // Nothing is listed under CS_WRAPPED, because a wrapped entry counts under its inner sort. A
    // migration that looks for IN_STACK thus finds the wrapped ones too.
    EXPECT_EQ(listing(csUpdateObjectsBySortName(update.get(), str("CS_WRAPPED").get())), "");
    EXPECT_EQ(listing(csUpdateObjectsBySort(update.get(), cstest::filterSort())),
              "textFlags:IN_FILTER:-1 unknownMode:IN_FILTER:0");
    EXPECT_FALSE(pb::adopt(csUpdateObject(update.get(), str("noInnerSort").get())));
    EXPECT_FALSE(pb::adopt(csUpdateObject(update.get(), str("value").get())));
    EXPECT_FALSE(pb::adopt(csUpdateObject(update.get(), str("missing").get())));
    EXPECT_EQ(listing(csUpdateObjects(pb::adopt(csUpdateCreate(parse("objects {}").get())).get())), "");
    EXPECT_EQ(listing(csUpdateObjects(pb::adopt(csUpdateCreate(parse("objects \"x\"").get())).get())), "");

    // Flags only from booleans: a missing or non-boolean "visible" reads true, "protected" false.
    struct Row {
        const char *name;
        bool isProtected, visible;
        const char *comment;
        const char *metaData;
    } rows[] = {
        {"wrapped", true, true, "(null)", ""},
        {"plain", false, true, "c", ""},
        {"textFlags", false, true, "(null)", ""},
        {"noMode", false, true, "(null)", ""},
    };
    for (const Row &row : rows) {
        Object object = pb::adopt(csUpdateObject(update.get(), str(row.name).get()));
        ASSERT_TRUE(object) << row.name;
        EXPECT_EQ(csUpdateObjectProtected(object.get()), row.isProtected) << row.name;
        EXPECT_EQ(csUpdateObjectVisible(object.get()), row.visible) << row.name;
        EXPECT_EQ(cstest::text(pb::adopt(csUpdateObjectComment(object.get())).get()), row.comment) << row.name;
        EXPECT_EQ(textOf(pb::adopt(csUpdateObjectMetaData(object.get())).get()), row.metaData) << row.name;
    }
    Object wrapped = pb::adopt(csUpdateObject(update.get(), str("wrapped").get()));
    EXPECT_EQ(textOf(pb::adopt(csUpdateObjectConfig(wrapped.get())).get()), "port \"5\"\n");
}

TEST(UpdateTest, WritingEntriesBack)
{
    struct Row {
        const char *name;
        const char *written;
    } rows[] = {
        // Unchanged: wrapped again, its "trMark" kept.
        {"wrapped", "config {\n    config {\n        port \"5\"\n    }\n    mode \"CS_WRAPPED_MODE_DISABLED\"\n"
                    "    sort \"IN_STACK\"\n}\nmetaData {}\nprotected true\nsort \"CS_WRAPPED\"\ntrMark true\n"
                    "visible true\n"},
        {"noMode", "config {\n    config {}\n    mode \"CS_WRAPPED_MODE_FALLBACK\"\n    sort \"IN_STACK\"\n}\n"
                   "metaData {}\nprotected false\nsort \"CS_WRAPPED\"\nvisible true\n"},
        {"plain", "comment \"c\"\nconfig {}\nmetaData {}\nprotected false\nsort \"IN_STACK\"\ntrMark false\n"
                  "visible true\n"},
        {"textFlags", "config {}\nmetaData {}\nprotected false\nsort \"IN_FILTER\"\nvisible true\n"},
    };
    Update update = pb::adopt(csUpdateCreate(parse(kEntries).get()));
    for (const Row &row : rows) {
        Object object = pb::adopt(csUpdateObject(update.get(), str(row.name).get()));
        // Writing fills in what the entry lacked: noMode gets its mode by name, an empty config
        // and metaData and both flags. The unusable flags and metaData of textFlags are replaced
        // by the defaults they were read as, so visible "maybe" becomes true.
        EXPECT_EQ(textOf(pb::adopt(csUpdateObjectStore(object.get())).get()), canon(row.written)) << row.name;
        Update copy = pb::retain(update.get());
        csUpdateSetObject(copy.ptr(), str(row.name).get(), object.get());
        Object back = pb::adopt(csUpdateObject(copy.get(), str(row.name).get()));
        EXPECT_EQ(textOf(pb::adopt(csUpdateObjectStore(back.get())).get()), canon(row.written)) << row.name;
    }

    // A new update object has no other members; setters and deleters change what is written.
    Object object = pb::adopt(csUpdateObjectCreate(str("IN_STACK").get()));
    EXPECT_EQ(textOf(pb::adopt(csUpdateObjectStore(object.get())).get()),
              canon("config {}\nmetaData {}\nprotected false\nsort \"IN_STACK\"\nvisible true\n"));
    // A mode is what makes an object wrapped. Its sort and config are then written inside the
    // wrapper's config, also when they are set after the mode, as here, while comment, flags and
    // metaData stay on the outer entry.
    csUpdateObjectSetWrappedMode(object.ptr(), CS_WRAPPED_MODE_DISABLED_HERE);
    csUpdateObjectSetProtected(object.ptr(), 7);
    csUpdateObjectSetVisible(object.ptr(), 0);
    csUpdateObjectSetComment(object.ptr(), str("x").get());
    csUpdateObjectSetSortName(object.ptr(), str("IN___Q").get());
    csUpdateObjectSetConfig(object.ptr(), parse("a \"1\"").get());
    csUpdateObjectSetMetaData(object.ptr(), parse("m {}").get());
    EXPECT_EQ(csUpdateObjectProtected(object.get()), PB_TRUE);
    EXPECT_TRUE(csUpdateObjectHasWrappedMode(object.get()));
    EXPECT_EQ(textOf(pb::adopt(csUpdateObjectStore(object.get())).get()),
              canon("comment \"x\"\nconfig {\n    config {\n        a \"1\"\n    }\n    mode \"CS_WRAPPED_MODE_DISABLED_HERE\"\n"
              "    sort \"IN___Q\"\n}\nmetaData {\n    m {}\n}\nprotected true\nsort \"CS_WRAPPED\"\nvisible false\n"));
    // Without its mode the object is written plain again: the sort IN___Q and the config with a
    // "1" move from the wrapper back to the top level, and CS_WRAPPED is gone.
    csUpdateObjectDelWrappedMode(object.ptr());
    csUpdateObjectDelComment(object.ptr());
    EXPECT_EQ(csUpdateObjectWrappedMode(object.get()), -1);
    EXPECT_FALSE(csUpdateObjectHasComment(object.get()));
    EXPECT_EQ(textOf(pb::adopt(csUpdateObjectStore(object.get())).get()),
              canon("config {\n    a \"1\"\n}\nmetaData {\n    m {}\n}\nprotected true\nsort \"IN___Q\"\nvisible false\n"));

    // Setting into a store without "objects" makes it; deleting the last object takes it away.
    Update empty = pb::adopt(csUpdateCreate(parse("other \"x\"").get()));
    csUpdateSetObject(empty.ptr(), str("a.b-c").get(), object.get());
    EXPECT_EQ(listing(csUpdateObjects(empty.get())), "a.b-c:IN___Q:-1");
    // Deleting a missing name leaves the one object in place. Only the second call empties
    // objects, which then goes as a whole, and other is untouched.
    csUpdateDelObject(empty.ptr(), str("missing").get());
    csUpdateDelObject(empty.ptr(), str("a.b-c").get());
    EXPECT_EQ(currentText(empty.get()), "other \"x\"\n");
}

TEST(UpdateTest, SettersCopyASharedValue)
{
    Update update = pb::adopt(csUpdateCreate(parse(kEntries).get()));
    Update other = pb::retain(update.get());
    const std::string before = currentText(update.get());
    auto v = pb::adopt(pbModuleVersionTryCreateFromCstr("2.0", -1));
    std::function<void(csUpdate **)> edits[] = {
        [&](csUpdate **u) { csUpdateSetModuleVersion(u, csModule(), v.get()); },
        [&](csUpdate **u) { csUpdateDelObject(u, str("plain").get()); },
        [&](csUpdate **u) { csUpdateSetCurrent(u, parse("a \"1\"").get()); },
        [&](csUpdate **u) {
            csUpdateSetObject(u, str("x").get(), pb::adopt(csUpdateObjectCreate(str("IN_STACK").get())).get());
        },
    };
    for (auto &edit : edits) {
        // mine points to the same object as update and other, so the setter must copy before it
        // writes. The checks are that mine now has a new object, that the edit took effect there,
        // and that a holder of the old one sees no change.
        Update mine = pb::retain(update.get());
        edit(mine.ptr());
        EXPECT_NE(mine.get(), update.get());
        EXPECT_NE(currentText(mine.get()), before);
        EXPECT_EQ(currentText(other.get()), before);
    }

    Object object = pb::adopt(csUpdateObject(update.get(), str("plain").get()));
    Object shared = pb::retain(object.get());
    // The same rule for update objects: the first setter puts a copy into shared, and the second
    // one works from that copy, so object keeps visible true and its empty config.
    csUpdateObjectSetVisible(shared.ptr(), PB_FALSE);
    csUpdateObjectSetConfig(shared.ptr(), parse("b \"2\"").get());
    EXPECT_NE(shared.get(), object.get());
    EXPECT_TRUE(csUpdateObjectVisible(object.get()));
    EXPECT_EQ(textOf(pb::adopt(csUpdateObjectConfig(object.get())).get()), "");

    // A list is a snapshot.
    Objects objects = pb::adopt(csUpdateObjects(update.get()));
    // The entry plain goes from update, but the list was made before and still counts five
    // objects, so a migration can walk a list while it deletes or replaces entries.
    csUpdateDelObject(update.ptr(), str("plain").get());
    EXPECT_EQ(csUpdateObjectsLength(objects.get()), 5);
}

/* Test migrations: each appends its closure's number to the log of the run. */
std::vector<PB_INT> runLog;

void logRun(pbObj *closure, csUpdate **)
{
    runLog.push_back(pbBoxedIntValue(pbBoxedIntFrom(closure)));
}

pb::Ref<csUpdateBackend> backend(const char *date, PB_INT n)
{
    auto closure = pb::adopt(pbBoxedIntCreate(n));
    // Creating a backend registers its migration and releasing it removes it again, so the caller
    // has to keep the result for as long as the migration should run. The local closure reference
    // ends with this function; the backend keeps the number alive for later runs.
    return pb::adopt(csUpdateBackendCreateCstr(date, -1, logRun, pbBoxedIntObj(closure.get())));
}

std::vector<PB_INT> run()
{
    runLog.clear();
    // On an empty document the cs module's own migrations run too, but they don't write to the
    // log, so the result holds the test's numbers only.
    Update update = pb::adopt(csUpdateCreate(parse("").get()));
    csUpdateTableUpdate(update.ptr());
    return runLog;
}

TEST(UpdateTableTest, DatesRunInCalendarOrder)
{
    // The count starts with the dates already registered, those of the cs module among them, so
    // the tests compare differences and not absolute numbers.
    const PB_INT dates = cs___UpdateTableDbgDatesCount();
    {
        auto late = backend("2024-04-02", 1);
        auto early = backend("2000-01-01", 2);
        const PB_CHAR wideDate[] = {'1', '9', '9', '9', '-', '1', '2', '-', '3', '1', 0};
        auto wide = pb::adopt(csUpdateBackendCreateWcstr(wideDate, -1, logRun,
                                                         pbBoxedIntObj(pb::adopt(pbBoxedIntCreate(3)).get())));
        auto timed = pb::adopt(pbTimeTryCreateFromString(str("2000-01-01 00:00:01").get()));
        ASSERT_TRUE(timed);
        auto afterMidnight = pb::adopt(
            csUpdateBackendCreate(timed.get(), logRun, pbBoxedIntObj(pb::adopt(pbBoxedIntCreate(4)).get())));
        // Registered as 1, 2, 3, 4 but run by date: 3 is of 1999-12-31, 2 of 2000-01-01, 4 one
        // second later and 1 of 2024-04-02. The time of day thus counts in the order as well as
        // the day.
        EXPECT_EQ(run(), (std::vector<PB_INT>{3, 2, 4, 1}));
        // The cs module's dates are among them.
        EXPECT_EQ(cs___UpdateTableDbgDatesCount(), dates + 2);
    }
    EXPECT_EQ(cs___UpdateTableDbgDatesCount(), dates);
    EXPECT_EQ(run(), std::vector<PB_INT>{});
}

TEST(UpdateTableTest, RegistrationsOfOneDate)
{
    const PB_INT dates = cs___UpdateTableDbgDatesCount();
    auto a = backend("2013-01-04", 1);
    auto b = backend("2013-01-04", 2);
    auto c = backend("2013-01-04", 3);
    EXPECT_EQ(cs___UpdateTableDbgDatesCount(), dates + 1);
    std::vector<PB_INT> first = run();
    std::vector<PB_INT> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    // The order within one date isn't fixed by this test, hence the sorted copy; it only has to be
    // the same from run to run, which the next check compares with first.
    EXPECT_EQ(sorted, (std::vector<PB_INT>{1, 2, 3}));
    EXPECT_EQ(run(), first);

    // A released backend's migration is out of the next run; the last one of a date takes the date.
    b.reset();
    // erase keeps the order of the other numbers, so taking 2 out of the table must not make 1 and
    // 3 change places.
    first.erase(std::find(first.begin(), first.end(), 2));
    EXPECT_EQ(run(), first);
    a.reset();
    c.reset();
    EXPECT_EQ(run(), std::vector<PB_INT>{});
    EXPECT_EQ(cs___UpdateTableDbgDatesCount(), dates);
}

TEST(UpdateTableTest, RunThatChangesNothingKeepsTheDocument)
{
    // 6.0 is above the 5.0 that the cs migrations end with, so they have nothing to do here.
    Store store = parse("modules {\n cs {\n version \"6.0\"\n }\n}\nobjects {\n a {\n sort \"CS_STUB\"\n }\n}");
    Update update = pb::adopt(csUpdateCreate(store.get()));
    csUpdate *before = update.get();
    csUpdateTableUpdate(update.ptr());
    // Pointers are compared, not texts, for the update and for the store inside it: a run that
    // made an equal copy would fail here.
    EXPECT_EQ(update.get(), before);
    EXPECT_EQ(pb::adopt(csUpdateCurrent(update.get())).get(), store.get());
}

/* The version a migration of 2000-01-02 sees: the one the first cs migration wrote. */
std::string seenVersion;

// Reads the version from *update when its turn comes, so it sees what earlier dates have written.
// It ignores the closure, which is why the probe below can be registered with nullptr.
void recordVersion(pbObj *, csUpdate **update) { seenVersion = versionText(csUpdateModuleVersion(*update, csModule())); }

TEST(UpdateMigrationTest, EdgeCases)
{
    struct Row {
        const char *in;
        const char *out;
    } rows[] = {
        // Version 6.0: nothing changes, not even the version.
        {"modules {\n cs {\n version \"6.0\"\n }\n}\nobjects {\n s {\n sort \"CS_STUB\"\n config {\n"
         " type \"CS_STUB_CONTAINER_TYPE_DISABLED_OBJECT\"\n content {\n sort \"IN_STACK\"\n }\n }\n }\n}",
         "modules {\n    cs {\n        version \"6.0\"\n    }\n}\nobjects {\n    s {\n        config {\n"
         "            content {\n                sort \"IN_STACK\"\n            }\n"
         "            type \"CS_STUB_CONTAINER_TYPE_DISABLED_OBJECT\"\n        }\n        sort \"CS_STUB\"\n    }\n}\n"},
        // No modules and no objects: the version alone.
        {"", "modules {\n    cs {\n        version \"5.0\"\n    }\n}\n"},
        // A disabled container becomes the contained entry, wrapped DISABLED, with the content's
        // members (its "trMark" among them), not the stub's.
        {"modules {\n cs {\n version \"0.0\"\n }\n}\nobjects {\n s {\n sort \"CS_STUB\"\n trMark true\n"
         " comment \"stub\"\n config {\n type \"CS_STUB_CONTAINER_TYPE_DISABLED_OBJECT\"\n content {\n"
         " sort \"IN_STACK\"\n config {\n port \"5\"\n }\n trMark false\n }\n }\n }\n"
         " t {\n sort \"CS_STUB\"\n config {\n type \"OTHER\"\n content {\n sort \"IN_STACK\"\n }\n }\n }\n}",
         "modules {\n    cs {\n        version \"5.0\"\n    }\n}\nobjects {\n    s {\n        config {\n"
         "            config {\n                port \"5\"\n            }\n            mode \"CS_WRAPPED_MODE_DISABLED\"\n"
         "            sort \"IN_STACK\"\n        }\n        metaData {}\n        protected false\n"
         "        sort \"CS_WRAPPED\"\n        trMark false\n        visible true\n    }\n    t {\n        config {\n"
         "            content {\n                sort \"IN_STACK\"\n            }\n            type \"OTHER\"\n"
         "        }\n        sort \"CS_STUB\"\n    }\n}\n"},
        // x-l-z gives X00 and leaves an empty nodeWizard; "trMark" survives the rewrite.
        {"objects {\n a {\n sort \"IN_STACK\"\n trMark true\n metaData {\n zentrelfe {\n nodeWizard {\n"
         " preset \"x-l-z\"\n }\n }\n }\n }\n}",
         "modules {\n    cs {\n        version \"5.0\"\n    }\n}\nobjects {\n    a {\n        config {}\n"
         "        metaData {\n            zentrelfe {\n                nodeWizard {}\n"
         "                objectInformationId \"X00\"\n            }\n        }\n        protected false\n"
         "        sort \"IN_STACK\"\n        trMark true\n        visible true\n    }\n}\n"},
        // An identifier already there keeps the preset; dashes alone give an empty identifier.
        {"modules {\n cs {\n version \"4.0\"\n }\n}\nobjects {\n a {\n sort \"IN_STACK\"\n metaData {\n"
         " zentrelfe {\n objectInformationId {}\n nodeWizard {\n preset \"abc\"\n }\n }\n }\n }\n"
         " b {\n sort \"IN_STACK\"\n metaData {\n zentrelfe {\n nodeWizard {\n preset \"---\"\n }\n }\n }\n }\n}",
         "modules {\n    cs {\n        version \"5.0\"\n    }\n}\nobjects {\n    a {\n        metaData {\n"
         "            zentrelfe {\n                nodeWizard {\n                    preset \"abc\"\n"
         "                }\n                objectInformationId {}\n            }\n        }\n"
         "        sort \"IN_STACK\"\n    }\n    b {\n        config {}\n        metaData {\n            zentrelfe {\n"
         "                nodeWizard {}\n                objectInformationId \"\"\n            }\n        }\n"
         "        protected false\n        sort \"IN_STACK\"\n        visible true\n    }\n}\n"},
        // abc-lz9 gives ABC009.
        {"modules {\n cs {\n version \"1.0\"\n }\n}\nobjects {\n a {\n sort \"IN_STACK\"\n metaData {\n"
         " zentrelfe {\n nodeWizard {\n preset \"abc-lz9\"\n }\n }\n }\n }\n}",
         "modules {\n    cs {\n        version \"5.0\"\n    }\n}\nobjects {\n    a {\n        config {}\n"
         "        metaData {\n            zentrelfe {\n                nodeWizard {}\n"
         "                objectInformationId \"ABC009\"\n            }\n        }\n        protected false\n"
         "        sort \"IN_STACK\"\n        visible true\n    }\n}\n"},
    };
    // An entry that a migration changes is written back in full, with config, protected and
    // visible filled in; one it leaves alone keeps its text, as entry a of version 4.0 does.
    // Identifiers lose the dashes, have l and z turned into 0 and are put in capitals: abc-lz9
    // becomes ABC, 0, 0, 9 and so ABC009.
    for (const Row &row : rows) EXPECT_EQ(migrated(parse(row.in).get()), canon(row.out)) << row.in;

    // Between the two, the document holds the first migration's version.
    auto probe = pb::adopt(csUpdateBackendCreateCstr("2000-01-02", -1, recordVersion, nullptr));
    migrated(parse("").get());
    EXPECT_EQ(seenVersion, "1.0");
    // 3.1 is already above 1.0, so the first migration leaves it and the probe sees the document's
    // own version.
    migrated(parse("modules {\n cs {\n version \"3.1\"\n }\n}").get());
    EXPECT_EQ(seenVersion, "3.1");
}

/* Old configuration files and what they must become, from the Python implementation: the fixed
   cases of every rule and 150 random documents (the peer's seed follows GoogleTest's; run with
   --gtest_random_seed=<n> for others, or raise the count here for a bigger sweep). */
TEST(UpdatePeerTest, WholeRunsMatchThePeer)
{
    // Each name stands for a pair of files in dir: the one ending in .old is fed to the table and
    // the one ending in .new is what must come out.
    const auto [dir, names] = pbtest::peerCaseFiles("test/cs/cs_update_peer.py", "cs_update_peer", 150);
    for (const std::string &name : names) {
        Store old = pbtest::storeFromFile(dir + "/" + name + ".old");
        Store expected = pbtest::storeFromFile(dir + "/" + name + ".new");
        ASSERT_TRUE(old && expected) << name;
        // Both sides go through the same encoder, so the spacing of the peer's files doesn't
        // matter.
        EXPECT_EQ(migrated(old.get()), textOf(expected.get())) << name;
    }
}

TEST(UpdateDeathTest, MisuseAborts)
{
    // No process or thread of the module at work, the update table touched by nothing else: a fork serves them.
    const std::string update = "source/cs/update/cs_update", object = "source/cs/update/cs_update_object",
                      backendFile = "source/cs/update/cs_update_backend";
    // file is the source path without its extension and expression the failed check as the source
    // spells it, blanks included; an argument renamed there must be renamed here. The calls are
    // kept as functions so that nothing runs while the table is built.
    struct Case {
        std::string file, expression;
        std::function<void()> call;
    } cases[] = {
        {backendFile, "date", [] { backend("2024-13-01", 1); }},
        {backendFile, "updateFunc",
         [] { csUpdateBackendCreateCstr("2024-01-01", -1, nullptr, nullptr); }},
        {update, "pbModuleNameOk( moduleName )",
         [] { csUpdateModuleVersionByName(pb::adopt(csUpdateCreate(parse("").get())).get(), str("Cs").get()); }},
        {update, "csObjectRecordNameOk( objectName )",
         [] { csUpdateObject(pb::adopt(csUpdateCreate(parse("").get())).get(), str("a b").get()); }},
        {update, "pbNameUpperCaseOk( sortName, PB_TRUE )",
         [] { csUpdateObjectsBySortName(pb::adopt(csUpdateCreate(parse("").get())).get(), str("In").get()); }},
        {object, "pbNameUpperCaseOk( sortName, PB_TRUE )", [] { csUpdateObjectCreate(str("IN STACK").get()); }},
        {object, "CS_WRAPPED_MODE_OK( mode )",
         [] {
             // Modes run from 0 to 2, so 3 is the first one past the end. Creating the object is
             // valid and must not be what aborts.
             Object o = pb::adopt(csUpdateObjectCreate(str("IN_STACK").get()));
             csUpdateObjectSetWrappedMode(o.ptr(), 3);
         }},
        {"source/cs/update/cs_update_table", "*update",
         [] {
             csUpdate *none = nullptr;
             csUpdateTableUpdate(&none);
         }},
    };
    // EXPECT_DEATH runs each call in a child process, so what a call registers or changes never
    // reaches this process's table.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace cs_update_test
