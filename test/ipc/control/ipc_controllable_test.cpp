/* Controllables as their owner sees them, without a client: the table and identifiers, the update
   signal, the request queue, the feature and notify flag sets, the end after the module's halt,
   and the misuse that aborts. */
#include <stdlib.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ipc/control/ipc_control_notify_flags.h"
#include "ipc/control/ipc_controllable.h"
#include "ipc/control/ipc_controllable_features.h"
#include "ipc/control/ipc_controllable_table_private.h"
#include "ipc/ipc_private.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipc_controllable_test {
namespace {

// Drives controllables directly through their owner's functions, with no server and no client.
// Small helpers build a controllable over a string backend from a feature mask and ask the
// process-wide table whether it still finds one by its identifier. The tests share that table, so
// they look up particular identifiers and don't count its entries. Calls that abort, and the halt
// of the whole table, run in a child process, which leaves the table usable for the other tests.
pb::Ref<pbObj> backend()
{
    return pb::Ref<pbObj>::adopt(pbStringObj(pbStringCreateFromCstr("backend", -1)));
}

// The protocol name has to pass the name check at creation: upper case with an underscore does,
// while "not_a_name" in the misuse table aborts.
pb::Ref<ipcControllable> controllable(PB_INT features)
{
    return pb::adopt(ipcControllableCreateCstr("TEST_PROTOCOL", -1, features, backend().get(), nullptr));
}

pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

// Looks the controllable up by its own identifier. The reference the look-up returns is dropped at
// the end of the statement, so asking doesn't prolong the controllable's life.
bool inTable(ipcControllable *cbl)
{
    auto ident = pb::adopt(ipcControllableIdentifier(cbl));
    return pb::adopt(ipc___ControllableTableLookup(ident.get())).get() != nullptr;
}

TEST(ControllableTest, TableIdentifiersAndHalt)
{
    // Bit 64 lies outside the known features, whose full set is 15, so the features read back
    // below must be the state bit alone.
    auto one = controllable(IPC_CONTROLLABLE_FEATURE_STATE | 64);
    // Here the protocol name comes from a sort instead of a text; for the string sort it reads
    // "PB_STRING".
    auto two = pb::adopt(ipcControllableCreateSort(pbStringSort(), IPC_CONTROLLABLE_FEATURE_STATE, backend().get(),
                                                   nullptr));
    EXPECT_FALSE(pbIdentifierEquals(pb::adopt(ipcControllableIdentifier(one.get())).get(),
                                    pb::adopt(ipcControllableIdentifier(two.get())).get()));
    EXPECT_TRUE(inTable(one.get()));
    EXPECT_TRUE(inTable(two.get()));
    EXPECT_EQ(ipcControllableFeatures(one.get()), IPC_CONTROLLABLE_FEATURE_STATE);
    EXPECT_EQ(pbtest::textOf(ipcControllableProtocolName(two.get())), "PB_STRING");
    EXPECT_EQ(pbVectorLength(pb::adopt(ipcControllableSessions(one.get())).get()), 0);

    auto state = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(state.ptr(), "k", -1, str("v").get());
    ipcControllableSetState(one.get(), state.get());
    // The signal is registered before the halt, because the halt itself has to assert it. That is
    // how an owner waiting for updates learns of the end.
    auto end = pb::adopt(pbSignalCreate());
    auto woken = pb::adopt(pbSignalableCreateWithSignal(end.get()));
    ipcControllableUpdateAddSignalable(one.get(), woken.get());
    EXPECT_FALSE(ipcControllableEnd(one.get()));
    ipcControllableHalt(one.get());
    // A second halt must be harmless; the checks after it see the same ended state.
    ipcControllableHalt(one.get());
    EXPECT_TRUE(ipcControllableEnd(one.get()));
    EXPECT_TRUE(pbSignalAsserted(end.get()));
    EXPECT_FALSE(inTable(one.get()));
    // Halting one controllable must leave the other in the table.
    EXPECT_TRUE(inTable(two.get()));
    // The state stays readable after the halt.
    EXPECT_EQ(pb::adopt(ipcControllableState(one.get())).get(), state.get());
    // Releasing the owner's object halts the other.
    auto ident = pb::adopt(ipcControllableIdentifier(two.get()));
    // The identifier was fetched first because two is empty after the reset and can't be asked any
    // more.
    two.reset();
    EXPECT_EQ(pb::adopt(ipc___ControllableTableLookup(ident.get())).get(), nullptr);
}

/* Each change wakes every watcher once; a watcher registers again for the next. */
TEST(ControllableTest, ChangesWakeEveryWatcher)
{
    // The feature bits match the calls made below: setting a state, marking an update and asking
    // for termination each abort when their bit is missing.
    auto cbl = controllable(IPC_CONTROLLABLE_FEATURE_STATE | IPC_CONTROLLABLE_FEATURE_UPDATE |
                            IPC_CONTROLLABLE_FEATURE_TERMINATE);
    const std::function<void()> changes[] = {
        [&] { ipcControllableSetState(cbl.get(), pb::adopt(pbStoreCreate()).get()); },
        [&] { ipcControllableSetUpdated(cbl.get()); },
    };
    for (const auto &change : changes) {
        // The watchers hold their signalables; the update signal does not.
        pb::Ref<pbSignal> fired[3];
        pb::Ref<pbSignalable> watchers[3];
        // Three separate signals, so that a change which woke just the first or the last watcher
        // would fail.
        for (int i = 0; i < 3; i++) {
            fired[i] = pb::adopt(pbSignalCreate());
            watchers[i] = pb::adopt(pbSignalableCreateWithSignal(fired[i].get()));
            ipcControllableUpdateAddSignalable(cbl.get(), watchers[i].get());
        }
        change();
        for (auto &f : fired) EXPECT_TRUE(pbSignalAsserted(f.get()));
        // This watcher comes after the first change. It must stay quiet until the second one,
        // which shows that registering doesn't replay a change that has already happened.
        auto late = pb::adopt(pbSignalCreate());
        auto lateWatcher = pb::adopt(pbSignalableCreateWithSignal(late.get()));
        ipcControllableUpdateAddSignalable(cbl.get(), lateWatcher.get());
        EXPECT_FALSE(pbSignalAsserted(late.get()));
        change();
        EXPECT_TRUE(pbSignalAsserted(late.get()));
    }
    // Neither kind of change may count as a request to terminate.
    EXPECT_FALSE(ipcControllableIsTerminating(cbl.get()));
}

TEST(ControllableTest, EmptyRequestQueue)
{
    auto cbl = controllable(IPC_CONTROLLABLE_FEATURE_REQUEST);
    auto alert = pb::adopt(pbAlertCreate());
    auto alertable = pb::adopt(pbAlertableCreateWithAlert(alert.get()));
    // Registering on an empty queue must not set the alert, and neither must the receive below,
    // which returns null at once instead of waiting.
    ipcControllableRequestReceiveAddAlertable(cbl.get(), alertable.get());
    EXPECT_EQ(ipcControllableRequestReceive(cbl.get()), nullptr);
    EXPECT_FALSE(pbAlertIsSet(alert.get()));
}

TEST(ControllableTest, FlagSets)
{
    // One row takes a text to its flags and back: text is parsed to flags, and generated is what
    // those flags print as. The two texts may differ in order, blanks and unknown names.
    struct Case {
        PB_INT (*fromString)(pbString *);
        pbString *(*toString)(PB_INT);
        PB_INT (*normalize)(PB_INT);
        const char *text;
        PB_INT flags;
        const char *generated;
    };
    // The first row names request before state, parses to 9 and prints state first, so the output
    // order is fixed. "255" is read as a number and cut to the four known bits, 15. An unknown
    // name between two known ones is skipped and the rest still gives 17.
    const Case cases[] = {
        {ipcControllableFeaturesFromString, ipcControllableFeaturesToString, ipcControllableFeaturesNormalize,
         "IPC_CONTROLLABLE_FEATURE_REQUEST | IPC_CONTROLLABLE_FEATURE_STATE", 9,
         "IPC_CONTROLLABLE_FEATURE_STATE|IPC_CONTROLLABLE_FEATURE_REQUEST"},
        {ipcControllableFeaturesFromString, ipcControllableFeaturesToString, ipcControllableFeaturesNormalize, "255",
         15,
         "IPC_CONTROLLABLE_FEATURE_STATE|IPC_CONTROLLABLE_FEATURE_UPDATE|IPC_CONTROLLABLE_FEATURE_TERMINATE|"
         "IPC_CONTROLLABLE_FEATURE_REQUEST"},
        {ipcControlNotifyFlagsFromString, ipcControlNotifyFlagsToString, ipcControlNotifyFlagsNormalize,
         "IPC_CONTROL_NOTIFY_FLAG_STATE_FULL|IPC_CONTROL_NOTIFY_FLAG_STATE", 12,
         "IPC_CONTROL_NOTIFY_FLAG_STATE|IPC_CONTROL_NOTIFY_FLAG_STATE_FULL"},
        {ipcControlNotifyFlagsFromString, ipcControlNotifyFlagsToString, ipcControlNotifyFlagsNormalize,
         "IPC_CONTROL_NOTIFY_FLAG_END|NOT_A_FLAG|IPC_CONTROL_NOTIFY_FLAG_TERMINATE", 17,
         "IPC_CONTROL_NOTIFY_FLAG_END|IPC_CONTROL_NOTIFY_FLAG_TERMINATE"},
        {ipcControlNotifyFlagsFromString, ipcControlNotifyFlagsToString, ipcControlNotifyFlagsNormalize, "", 0, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.fromString(str(c.text).get()), c.flags) << c.text;
        // 1024 belongs to neither set. For the first row 9 | 1024 is 1033, which must print the
        // same two names and normalize to 9; for the empty text it must print nothing and give 0.
        EXPECT_EQ(pbtest::textOf(c.toString(c.flags | 1024)), c.generated) << c.text;
        EXPECT_EQ(c.normalize(c.flags | 1024), c.flags) << c.text;
    }
}

TEST(ControllableDeathTest, MisuseAborts)
{
    const std::string cbl = "source/ipc/control/ipc_controllable";
    const std::string imp = "source/ipc/control/ipc_controllable_imp";
    // Made without features, so the first four rows each fail the feature check of the function
    // they call. The row with a null store uses a controllable that has the state feature, so that
    // the store is what aborts.
    auto none = controllable(0);
    struct Case {
        std::string file;
        // The text of the failing condition as the abort report prints it, blanks included.
        std::string expression;
        std::function<void()> call;
    } cases[] = {
        {imp, "imp->fixFeatures & IPC_CONTROLLABLE_FEATURE_STATE",
         [&] { ipcControllableSetState(none.get(), pb::adopt(pbStoreCreate()).get()); }},
        {imp, "imp->fixFeatures & IPC_CONTROLLABLE_FEATURE_STATE", [&] { ipcControllableState(none.get()); }},
        {imp, "imp->fixFeatures & IPC_CONTROLLABLE_FEATURE_UPDATE",
         [&] { ipcControllableSetUpdated(none.get()); }},
        {imp, "imp->fixFeatures & IPC_CONTROLLABLE_FEATURE_TERMINATE",
         [&] { ipcControllableIsTerminating(none.get()); }},
        {imp, "store",
         [&] { ipcControllableSetState(controllable(IPC_CONTROLLABLE_FEATURE_STATE).get(), nullptr); }},
        {cbl, "pbNameOk( protocolName, PB_TRUE )",
         [] { ipcControllableCreateCstr("not_a_name", -1, 0, backend().get(), nullptr); }},
        {cbl, "backend", [] { ipcControllableCreateCstr("NAME", -1, 0, nullptr, nullptr); }},
        {imp, "sessionIdentifier", [&] { ipcControllableLookupSession(none.get(), nullptr); }},
    };
    // The call runs in the child process, so the abort doesn't end this one and none can serve
    // several rows.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

/* After the module's halt a controllable is still made, but the table no longer finds it (in a
   child: the halt is for good). */
TEST(ControllableDeathTest, AfterTheHaltNothingIsFound)
{
    // The child reports through its exit code: 0 when the look-up finds nothing, 1 when it does. A
    // crash in creating or halting the controllable after the table's halt would fail the test
    // too. _exit skips the exit handlers and static destructors the child inherited.
    EXPECT_EXIT(
        {
            ipc___ControllableTableHalt();
            auto cbl = controllable(IPC_CONTROLLABLE_FEATURE_STATE);
            const bool found = inTable(cbl.get());
            ipcControllableHalt(cbl.get());
            _exit(found ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ipc_controllable_test
