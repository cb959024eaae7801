/* The module's configuration migration: which stored versions it rewrites, what it does to the
   clients' and servers' configurations and to nothing else, and a whole run of the update table
   after which a server restores the TLS stack an older configuration named. */
#include <string>

#include <gtest/gtest.h>

#include "cs/update/cs_update.h"
#include "cs/update/cs_update_table.h"
#include "ipc/csupdate/ipc_csupdate_private.h"
#include "ipc/server/ipc_server_options.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipc_csupdate_test {
namespace {

using Store = pb::Ref<pbStore>;

// Writes small configuration documents as text, runs them through the migration and compares the
// resulting stores as text again. The migration helper runs either the ipc step alone or the whole
// update table, so the row test sees the effect of that one step and the later test sees it
// together with the other modules. A text that doesn't parse is recorded as a failure and replaced
// by an empty store, so the code after it still has a store to work on.
Store parse(const std::string &text)
{
    Store store = pbtest::storeFromText(text);
    EXPECT_TRUE(store) << text;
    return store ? std::move(store) : pb::adopt(pbStoreCreate());
}

// A null store gives an empty Ref, so look-ups can be nested without a check at each level.
Store sub(pbStore *store, const char *key) { return store ? pb::adopt(pbStoreStoreCstr(store, key, -1)) : Store(); }

// A missing store reads as "(none)", so a comparison with it fails with a readable text.
std::string text(pbStore *store) { return store ? pbtest::storeText(store) : "(none)"; }

/* A document with the stored ipc version ("" for none) and the object "o". */
Store document(const std::string &version, const std::string &sort, const std::string &config)
{
    // Without a version the whole modules block is left out, not just the version key.
    const std::string modules = version.empty() ? "" : "modules {\n ipc {\n version \"" + version + "\"\n }\n}\n";
    return parse(modules + "objects {\n o {\n sort \"" + sort + "\"\n config {\n" + config + "\n }\n }\n}\n");
}

Store migrate(pbStore *store, bool wholeTable)
{
    // The update object carries the configuration through the run: the step works on it through
    // the handle's address, and the result is read from it afterwards.
    auto update = pb::adopt(csUpdateCreate(store));
    if (wholeTable)
        csUpdateTableUpdate(update.ptr());
    else
        ipc___Csupdate20220401Func(nullptr, update.ptr());
    return pb::adopt(csUpdateCurrent(update.get()));
}

TEST(IpcCsupdateTest, StoredVersionsAndConfigurations)
{
    const std::string old = "inTlsStackName \"tls\"";
    // The new key holds another value than the old one, so overwriting it with "tls" would show.
    const std::string both = "inTlsStackName \"tls\"\n insStackName \"new\"";
    const std::string moved = "inTlsStackName \"tls\"\n insStackName \"tls\"";
    struct Row {
        const char *what, *version, *sort;
        // Both are bodies of the object's config, before and after the step; versionAfter is the
        // ipc version stored in the result.
        std::string before, after;
        const char *versionAfter;
    } rows[] = {
        {"a server without a version gets the new key and keeps the old", "", "IPC_SERVER", old, moved, "3.0"},
        {"a client the same", "", "IPC_CLIENT", old, moved, "3.0"},
        {"a version before 3", "2.9", "IPC_SERVER", old, moved, "3.0"},
        {"a version that does not parse counts as none", "x", "IPC_CLIENT", old, moved, "3.0"},
        {"the new key stays as it is", "", "IPC_SERVER", both, both, "3.0"},
        {"3.0 is not touched", "3.0", "IPC_SERVER", old, old, "3.0"},
        {"nor a later version", "5.1", "IPC_CLIENT", old, old, "5.1"},
        {"other sorts are not touched", "", "IN_STACK", old, old, "3.0"},
        {"neither key: nothing to move", "", "IPC_SERVER", "port 1", "port 1", "3.0"},
        {"the old key as a store moves nothing", "", "IPC_SERVER", "inTlsStackName {\n }", "inTlsStackName {\n }", "3.0"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Store after = migrate(document(row.version, row.sort, row.before).get(), false);
        Store object = sub(sub(after.get(), "objects").get(), "o");
        // The expected text is parsed and written out again as well, so both sides have the same
        // layout and the blanks in the rows don't matter.
        EXPECT_EQ(text(sub(object.get(), "config").get()), text(parse(row.after).get()));
        auto sort = pb::adopt(pbStoreValueCstr(object.get(), "sort", -1));
        // The step must leave the object's sort alone; release() hands the reference to textOf().
        EXPECT_EQ(sort ? pbtest::textOf(sort.release()) : "", row.sort);
        // The version is raised to 3.0 even when no object was changed, as in the IN_STACK row,
        // but a later one such as 5.1 is not lowered.
        auto version = pb::adopt(pbStoreValueCstr(sub(sub(after.get(), "modules").get(), "ipc").get(), "version", -1));
        EXPECT_EQ(version ? pbtest::textOf(version.release()) : "(none)", row.versionAfter);
    }
}

/* With the secure networking module's own migration the old TLS stack becomes one of its stacks
   under its name, and the server's options name it. */
TEST(IpcCsupdateTest, WholeTableKeepsTheServersTlsStack)
{
    // The document has a version for "in" but none for "ipc", so the ipc step treats it like the
    // unversioned rows above.
    Store before = parse(
        "modules {\n in {\n version \"13.0\"\n }\n}\n"
        "objects {\n tls {\n sort \"IN_TLS_STACK\"\n config {\n }\n }\n"
        " srv {\n sort \"IPC_SERVER\"\n config {\n inTlsStackName \"tls\"\n port 7000\n }\n }\n}\n");
    Store after = migrate(before.get(), true);
    Store objects = sub(after.get(), "objects");
    auto sort = pb::adopt(pbStoreValueCstr(sub(objects.get(), "tls").get(), "sort", -1));
    ASSERT_TRUE(sort);
    EXPECT_EQ(pbtest::textOf(sort.release()), "INS_STACK");
    // Restores the options from the migrated config, which shows that the result can be loaded and
    // not just that the keys look right.
    auto options = pb::adopt(ipcServerOptionsRestore(sub(sub(objects.get(), "srv").get(), "config").get()));
    ASSERT_TRUE(options);
    // The old configuration had this name under inTlsStackName only, so "tls" here is the migrated
    // value; the port must come through unchanged.
    auto name = pb::adopt(ipcServerOptionsInsStackName(options.get()));
    ASSERT_TRUE(name);
    EXPECT_EQ(pbtest::textOf(name.release()), "tls");
    EXPECT_EQ(ipcServerOptionsPort(options.get()), 7000);
    // A second run changes nothing.
    EXPECT_EQ(text(migrate(after.get(), true).get()), text(after.get()));
}

TEST(IpcCsupdateDeathTest, NullUpdateAborts)
{
    EXPECT_DEATH(ipc___Csupdate20220401Func(nullptr, nullptr),
                 pbtest::abortReport("source/ipc/csupdate/ipc_csupdate", "update"));
    // The step checks the handle's address and the handle itself separately: the first call passes
    // no address, this one the address of a null handle.
    csUpdate *none = nullptr;
    EXPECT_DEATH(ipc___Csupdate20220401Func(nullptr, &none),
                 pbtest::abortReport("source/ipc/csupdate/ipc_csupdate", "*update"));
}

}  // namespace
}  // namespace ipc_csupdate_test
