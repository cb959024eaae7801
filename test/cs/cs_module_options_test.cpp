/* The module options and their installation: the trace, the maintenance status item, the update
   signal, the module's own backend, and the start-up-complete signal. */
#include <stdlib.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/base/cs_options.h"
#include "cs/cs_module.h"
#include "cs/module/cs_module_backend.h"
#include "cs/status/cs_status.h"
#include "cs/status/cs_status_item.h"
#include "cs/status/cs_status_items.h"
#include "cs_test_support.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace cs_module_options_test {
namespace {

using cstest::str;

// The form an identifier's text must have: 32 hexadecimal digits in upper case. The restore cases
// below show that lower case or 31 digits are refused.
const char kId[] = "0123456789ABCDEF0123456789ABCDEF";

// Each call makes a new object, so two results with the same identifier still count as different
// options when installed.
pb::Ref<csOptions> options(const char *id = kId)
{
    auto identifier = pb::adopt(pbIdentifierTryCreateFromString(str(id).get()));
    return pb::adopt(csOptionsCreate(identifier.get()));
}

std::string idText(csOptions *opt)
{
    auto id = pb::adopt(csOptionsSystemIdentifier(opt));
    return cstest::text(pb::adopt(pbIdentifierString(id.get())).get());
}

// Values go in as strings, flags too: "true" below is text that the restore has to read as a
// boolean.
pb::Ref<pbStore> store(std::initializer_list<std::pair<const char *, const char *>> values)
{
    auto s = pb::adopt(pbStoreCreate());
    for (auto &[key, value] : values) pbStoreSetValueCstr(s.ptr(), key, -1, str(value).get());
    return s;
}

using trtest::matching;

bool maintenanceItem()
{
    auto status = pb::adopt(csModuleCsStatus());
    auto items = pb::adopt(csStatusItems(status.get()));
    auto item = pb::adopt(csStatusItemsItemCstr(items.get(), "csMaintenanceModeActive", -1));
    // A missing item fails the test here, so the false returned below cannot pass for an item that
    // is false.
    EXPECT_TRUE(item);
    return item && csStatusItemBoolValue(item.get());
}

TEST(CsOptionsTest, CopyOnWriteAndIdentity)
{
    auto a = options();
    EXPECT_EQ(idText(a.get()), kId);
    EXPECT_FALSE(csOptionsHasComment(a.get()));
    EXPECT_FALSE(csOptionsIncludePrivateData(a.get()));
    EXPECT_FALSE(csOptionsMaintenanceMode(a.get()));
    auto shared = pb::retain(a.get());
    csOptionsSetComment(shared.ptr(), str("c").get());
    csOptionsSetMaintenanceMode(shared.ptr(), 7);
    // The shared instance was copied first; the copy keeps its booleans as 0 or 1.
    EXPECT_NE(shared.get(), a.get());
    EXPECT_FALSE(csOptionsHasComment(a.get()));
    EXPECT_EQ(csOptionsMaintenanceMode(shared.get()), PB_TRUE);
    csOptionsDelComment(shared.ptr());
    EXPECT_FALSE(csOptionsHasComment(shared.get()));
    // Equal content, other object: not equal.
    auto b = pb::adopt(csOptionsCreateFrom(a.get()));
    EXPECT_FALSE(csOptionsEquals(a.get(), b.get()));
    EXPECT_TRUE(csOptionsEquals(a.get(), a.get()));
}

TEST(CsOptionsTest, StoreAndRestore)
{
    auto full = options();
    csOptionsSetComment(full.ptr(), str("").get());
    csOptionsSetIncludePrivateData(full.ptr(), PB_TRUE);
    auto s = pb::adopt(csOptionsStore(full.get()));
    EXPECT_EQ(cstest::text(pb::adopt(pbStoreValueCstr(s.get(), "systemIdentifier", -1)).get()), kId);
    EXPECT_TRUE(pbStoreHasValueCstr(s.get(), "comment", -1));
    // The comment is stored only when set, whereas maintenanceMode is stored even when it is
    // false.
    auto bare = pb::adopt(csOptionsStore(options().get()));
    EXPECT_FALSE(pbStoreHasValueCstr(bare.get(), "comment", -1));
    EXPECT_TRUE(pbStoreHasValueCstr(bare.get(), "maintenanceMode", -1));

    struct Case {
        const char *what;
        pb::Ref<pbStore> in;
        bool restores;
        bool comment = false, priv = false, maint = false;
    } cases[] = {
        {"everything", pb::retain(s.get()), true, true, true, false},
        {"identifier alone", store({{"systemIdentifier", kId}}), true, false, false, false},
        {"lower-case identifier", store({{"systemIdentifier", "0123456789abcdef0123456789abcdef"}}), false},
        {"31 digits", store({{"systemIdentifier", "0123456789ABCDEF0123456789ABCDE"}}), false},
        {"no identifier", store({{"maintenanceMode", "true"}}), false},
        {"non-boolean flags",
         store({{"systemIdentifier", kId}, {"includePrivateData", "yes"}, {"maintenanceMode", "true"}}), true, false,
         false, true},
    };
    for (const Case &c : cases) {
        auto restored = pb::adopt(csOptionsTryRestore(c.in.get()));
        // In these cases the identifier alone decides whether a store restores; a flag that is no
        // boolean, such as "yes", counts as false and does not reject the rest.
        ASSERT_EQ(restored.get() != nullptr, c.restores) << c.what;
        if (!restored) continue;
        EXPECT_EQ(idText(restored.get()), kId) << c.what;
        EXPECT_EQ(csOptionsHasComment(restored.get()), c.comment) << c.what;
        EXPECT_EQ(csOptionsIncludePrivateData(restored.get()), c.priv) << c.what;
        EXPECT_EQ(csOptionsMaintenanceMode(restored.get()), c.maint) << c.what;
        // Storing again gives the same store.
        auto again = pb::adopt(csOptionsStore(restored.get()));
        // Compared with a second round rather than with the input, because an input such as the
        // bare identifier lacks the flags that storing adds.
        auto twice = pb::adopt(csOptionsStore(pb::adopt(csOptionsTryRestore(again.get())).get()));
        EXPECT_TRUE(pbStoreEquals(again.get(), twice.get())) << c.what;
    }
}

/* Restores the options the module had when the test began. */
class ModuleOptionsTest : public ::testing::Test {
protected:
    // Options are module-wide state, so each test puts back the very object it found. saved is
    // filled when the fixture is built, before the test body can install anything.
    void TearDown() override { csModuleSetOptions(saved.get()); }
    pb::Ref<csOptions> saved = pb::adopt(csModuleOptions());
};

TEST_F(ModuleOptionsTest, InstallingTracesPublishesAndFires)
{
    trtest::RecordingBackend rec(0);
    rec.take();
    cstest::Counter counter;
    csModuleUpdateAddSignalable(counter.signalable());
    // The installed object again: nothing traced, nothing fired.
    csModuleSetOptions(saved.get());
    EXPECT_TRUE(matching(rec.take(), "setProperty").empty());
    EXPECT_EQ(counter.count(), 0);

    // An equal object is a change: it fires (the trace system passes on changed values only).
    auto equal = pb::adopt(csOptionsCreateFrom(saved.get()));
    csModuleSetOptions(equal.get());
    EXPECT_EQ(counter.count(), 1);
    // The signal was replaced: the old registration does not fire again.
    auto next = options();
    csModuleSetOptions(next.get());
    EXPECT_EQ(counter.count(), 1);
    EXPECT_EQ(matching(rec.take(), "csSystemIdentifier=\"" + std::string(kId) + "\"").size(), 1u);
    // Registers on the new signal, as the earlier registration went with the old one; without this
    // the next install would not be counted.
    csModuleUpdateAddSignalable(counter.signalable());

    // The comment stays in the trace after it is removed; the maintenance item follows the flag.
    auto commented = options();
    csOptionsSetComment(commented.ptr(), str("lab").get());
    csOptionsSetMaintenanceMode(commented.ptr(), PB_TRUE);
    csModuleSetOptions(commented.get());
    EXPECT_EQ(counter.count(), 2);
    EXPECT_TRUE(csModuleMaintenanceModeActive());
    EXPECT_TRUE(maintenanceItem());
    EXPECT_EQ(matching(rec.take(), "csComment=\"lab\"").size(), 1u);
    // The second reference makes csOptionsDelComment copy, so uncommented becomes a new object.
    // Changing the installed object in place would make the next install look like no change, and
    // neither trace nor maintenance item would follow.
    auto uncommented = pb::retain(commented.get());
    csOptionsDelComment(uncommented.ptr());
    csOptionsSetMaintenanceMode(uncommented.ptr(), PB_FALSE);
    csModuleSetOptions(uncommented.get());
    EXPECT_TRUE(matching(rec.take(), "csComment").empty());
    EXPECT_FALSE(csModuleMaintenanceModeActive());
    EXPECT_FALSE(maintenanceItem());
    auto current = pb::adopt(csModuleOptions());
    EXPECT_EQ(current.get(), uncommented.get());
    csModuleUpdateDelSignalable(counter.signalable());
}

TEST_F(ModuleOptionsTest, TheModuleBackendCarriesTheOptions)
{
    auto opt = options();
    csOptionsSetComment(opt.ptr(), str("x").get());
    csModuleSetOptions(opt.get());
    auto expected = pb::adopt(csOptionsStore(opt.get()));
    // Whatever the flags, the same store.
    for (PB_BOOL full : {0, 1})
        for (PB_BOOL priv : {0, 1}) {
            auto config = pb::adopt(csModuleConfigByModuleName(str("cs").get(), full, priv));
            EXPECT_TRUE(pbStoreEquals(config.get(), expected.get())) << full << priv;
        }
    // A store without a valid identifier changes nothing.
    csModuleSetConfigByModule(csModule(), store({{"systemIdentifier", "0123456789abcdef0123456789abcdef"}}).get());
    // Compared by object: the refused store must leave the installed options object itself in
    // place, not an equal one.
    EXPECT_EQ(pb::adopt(csModuleOptions()).get(), opt.get());
    const char other[] = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
    csModuleSetConfigByModule(csModule(), store({{"systemIdentifier", other}}).get());
    auto now = pb::adopt(csModuleOptions());
    EXPECT_EQ(idText(now.get()), other);
    // The new configuration replaces the options as a whole. The comment "x" is gone because the
    // store had none; nothing is merged from the old options.
    EXPECT_FALSE(csOptionsHasComment(now.get()));
    auto status = pb::adopt(csModuleStatusByModule(csModule()));
    EXPECT_EQ(status.get(), pb::adopt(csModuleCsStatus()).get());
}

/* A death-test child runs the module's start-up afresh, so there the ten seconds start now. */
void startupCompleteBody()
{
    // Each exit code names the step that failed: 1 and 2 for completion too early, 3 for a signal
    // that did not come, 4 for wrong counts or state after the ten seconds, 5 for a late
    // signalable that did not fire at once.
    if (csStartupComplete()) exit(1);
    cstest::Counter kept, removed;
    csStartupCompleteAddSignalable(kept.signalable());
    csStartupCompleteAddSignalable(removed.signalable());
    csStartupCompleteDelSignalable(removed.signalable());
    // Moves the module's clock instead of sleeping. After 5000 of the 10000 milliseconds start-up
    // must not be complete; the second advance makes up the ten seconds.
    pb___TimestampDbgAdvance(5000);
    if (csStartupComplete()) exit(2);
    pb___TimestampDbgAdvance(5000);
    auto done = pb::adopt(pbSignalCreate());
    auto doneSignalable = pb::adopt(pbSignalableCreateWithSignal(done.get()));
    // Works in either order: if the timer has not run yet, it fires this signalable, and if it
    // has, adding it fires at once. The wait below therefore ends in both cases.
    csStartupCompleteAddSignalable(doneSignalable.get());
    // A limit on the wait, so that a signal that never comes gives exit code 3 and not a hanging
    // test.
    if (!pbSignalWaitTimed(done.get(), 60000)) exit(3);
    // The timer thread fires the signalables one after another.
    (void)pbtest::waitFor([&] { return kept.count() != 0; }, "the kept signalable");
    if (!csStartupComplete() || kept.count() != 1 || removed.count() != 0) exit(4);
    // Added afterwards, it fires at once.
    cstest::Counter late;
    csStartupCompleteAddSignalable(late.signalable());
    if (late.count() != 1) exit(5);
    fprintf(stderr, "startup complete ok\n");
    // EXPECT_EXIT needs the process itself to end with code 0 and the text above on stderr;
    // returning from the function would count as a failure.
    exit(0);
}

TEST(ModuleOptionsDeathTest, StartupCompleteAfterTenSeconds)
{
    // Has to come before EXPECT_EXIT: a child forked from the running program would carry over a
    // start-up that began earlier, and the two advances would no longer mark its ten seconds.
    pbtest::deathTestsInAFreshProgram();
    EXPECT_EXIT(startupCompleteBody(), ::testing::ExitedWithCode(0), "startup complete ok");
}

TEST(ModuleOptionsDeathTest, MisuseAborts)
{
    const std::string opt = "source/cs/base/cs_options", state = "source/cs/cs_module_state";
    auto o = options();
    struct Case {
        std::string file, expression;
        std::function<void()> call;
    } cases[] = {
        {state, "opt", [] { csModuleSetOptions(nullptr); }},
        {opt, "systemIdentifier", [] { csOptionsCreate(nullptr); }},
        {opt, "systemIdentifier", [&] { csOptionsSetSystemIdentifier(o.ptr(), nullptr); }},
        {opt, "comment", [&] { csOptionsSetComment(o.ptr(), nullptr); }},
        {opt, "store", [] { csOptionsTryRestore(nullptr); }},
        {"source/cs/module/cs_module_table", "config", [] { csModuleSetConfigByModule(csModule(), nullptr); }},
    };
    // o is shared by the lambdas; each call runs in its own child, so no case alters it for the
    // next.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace cs_module_options_test
