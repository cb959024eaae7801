/* Command options: defaults and their markers, the store form in full and in part, restore, and
   the round trip of every field. */
#include <string>

#include <gtest/gtest.h>

#include "pb/base/pb_store.h"
#include "support/pb_test_support.h"
#include "zna_admin/execute/zna_admin_execute_options.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_execute_options_test {
namespace {

using znatest::str;

// Checks that options tell a value that was set from one that is a default, and that this survives
// being stored and restored. The first test changes one object step by step, so its order matters:
// defaults, setters, round trip, then back to defaults. The others give restore hand-written
// stores and run misuse in death tests.
TEST(ZnaAdminExecuteOptionsTest, DefaultsAndStoreForms)
{
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(str("true").get()));
    EXPECT_EQ(znaAdminExecuteOptionsCharset(options.get()), PB_CHARSET_ASCII);
    EXPECT_TRUE(znaAdminExecuteOptionsCharsetDefault(options.get()));
    EXPECT_EQ(znaAdminExecuteOptionsNlfFlags(options.get()), PB_NLF_FLAG_LF);
    EXPECT_FALSE(znaAdminExecuteOptionsHasDaemonizeLog(options.get()));
    // With PB_FALSE the store leaves out what is still at its default, so the command alone
    // remains; PB_TRUE below writes charset and line end flags out as well.
    EXPECT_EQ(pbtest::storeText(pb::adopt(znaAdminExecuteOptionsStore(options.get(), PB_FALSE)).get()),
              "command \"true\"\n");
    auto full = pb::adopt(znaAdminExecuteOptionsStore(options.get(), PB_TRUE));
    EXPECT_EQ(pbtest::textOf(pbStoreValueCstr(full.get(), "charset", -1)), "PB_CHARSET_ASCII");
    EXPECT_TRUE(pbStoreHasValueCstr(full.get(), "charsetFlags", -1));
    EXPECT_EQ(pbtest::textOf(pbStoreValueCstr(full.get(), "nlfFlags", -1)), "PB_NLF_FLAG_LF");
    EXPECT_FALSE(pbStoreHasValueCstr(full.get(), "daemonize", -1));

    znaAdminExecuteOptionsSetCharset(options.ptr(), PB_CHARSET_UTF_8);
    znaAdminExecuteOptionsSetCharsetFlags(options.ptr(), 1);
    znaAdminExecuteOptionsSetNlfFlags(options.ptr(), PB_NLF_FLAG_CRLF | PB_NLF_FLAG_LS);
    znaAdminExecuteOptionsSetDaemonize(options.ptr(), PB_TRUE);
    znaAdminExecuteOptionsSetReplaceParent(options.ptr(), PB_TRUE);
    znaAdminExecuteOptionsSetDaemonizeLog(options.ptr(), str("/var/log/x").get());
    // Both forms must restore to an equal object, as every field that can be left out was set just
    // before.
    for (PB_BOOL f : {PB_FALSE, PB_TRUE}) {
        auto restored = pb::adopt(
            znaAdminExecuteOptionsTryRestore(pb::adopt(znaAdminExecuteOptionsStore(options.get(), f)).get()));
        ASSERT_TRUE(restored);
        EXPECT_TRUE(pbObjEquals(znaAdminExecuteOptionsObj(restored.get()), znaAdminExecuteOptionsObj(options.get())));
    }
    // Takes back the charset set above, so the marker must read as default again.
    znaAdminExecuteOptionsSetCharsetDefault(options.ptr());
    EXPECT_TRUE(znaAdminExecuteOptionsCharsetDefault(options.get()));
    znaAdminExecuteOptionsDelDaemonizeLog(options.ptr());
    EXPECT_FALSE(znaAdminExecuteOptionsHasDaemonizeLog(options.get()));
}

TEST(ZnaAdminExecuteOptionsTest, Restore)
{
    // A store without a command restores to null, however valid its other entries are.
    EXPECT_FALSE(pb::adopt(znaAdminExecuteOptionsTryRestore(pbtest::storeFromText("charset PB_CHARSET_UTF_8\n").get())));
    // An unknown charset name does not fail the restore: the charset stays ASCII and still counts
    // as default.
    auto options = pb::adopt(
        znaAdminExecuteOptionsTryRestore(pbtest::storeFromText("command ls\ncharset NO_SUCH\n").get()));
    ASSERT_TRUE(options);
    EXPECT_EQ(pbtest::textOf(znaAdminExecuteOptionsCommand(options.get())), "ls");
    EXPECT_EQ(znaAdminExecuteOptionsCharset(options.get()), PB_CHARSET_ASCII);
    EXPECT_TRUE(znaAdminExecuteOptionsCharsetDefault(options.get()));
}

TEST(ZnaAdminExecuteOptionsDeathTest, MisuseAborts)
{
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(str("true").get()));
    // 51 fails the charset check. The abort happens in the death test's child process, so the
    // options can be used again below.
    EXPECT_DEATH(znaAdminExecuteOptionsSetCharset(options.ptr(), 51),
                 pbtest::abortReport("source/zna_admin/execute/zna_admin_execute_options", "PB_CHARSET_OK( charset )"));
    // A null path aborts and does not clear the log; clearing is done with DelDaemonizeLog.
    EXPECT_DEATH(znaAdminExecuteOptionsSetDaemonizeLog(options.ptr(), nullptr),
                 pbtest::abortReport("source/zna_admin/execute/zna_admin_execute_options", "path"));
}

}  // namespace
}  // namespace zna_admin_execute_options_test
