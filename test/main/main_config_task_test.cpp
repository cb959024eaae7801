/* Configuration tasks on the test's data directory: every type, loads from the main file, the
   backup and an explicit path, the migrations, saves and their modes, the write lock's waits and
   the failures with their trace texts and end reasons. */
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <fstream>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "cs/config/cs_config.h"
#include "cs/config/cs_config_store_internal.h"
#include "cs/update/cs_update.h"
#include "cs/update/cs_update_backend.h"
#include "main/base/main_options.h"
#include "main/config/main_config_task.h"
#include "main/config/main_config_task_private.h"
#include "main/control/main_control.h"
#include "main/control/main_control_private.h"
#include "main/main_module.h"
#include "main_test_support.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace main_config_task_test {

using Control = pb::Ref<mainControl>;
using Task = pb::Ref<mainConfigTask>;
using Store = pb::Ref<pbStore>;

// The strongest writer the tests use: a control made with these flags becomes WRITE_ACTIVE, and a
// plain WRITE control made after it only gets WRITE_OTHER.
constexpr PB_INT kMain = MAIN_CONTROL_FLAG_WRITE | MAIN_CONTROL_FLAG_WRITE_OVERRIDE | MAIN_CONTROL_FLAG_WRITE_TAKE_CONTROL;

std::string mainFile() { return maintest::configFile(false); }
std::string backupFile() { return maintest::configFile(true); }
pb::Ref<pbPath> pathOf(const std::string &file) { return pb::adopt(pbPathTryDecodeCstr(file.c_str(), -1)); }

/* A configuration whose member "marker" names where it came from. */
Store markedStore(const std::string &marker)
{
    Store store = pb::adopt(pbStoreCreate());
    maintest::setText(store.ptr(), "marker", marker.c_str());
    return store;
}

// Writes through the store functions rather than through a task, so it needs neither a control nor
// the write lock and can prepare files while no writer exists.
void writeConfig(const std::string &file, const std::string &marker)
{
    ASSERT_TRUE(cs___ConfigStoreSaveToFile(markedStore(marker).get(), pathOf(file).get()));
}

// Leaves the first half of the file, which a load then refuses as "not a store file". The whole
// text has to be read before the stream opens, because opening with trunc empties the file.
void cutConfig(const std::string &file)
{
    const std::string text = maintest::fileText(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() / 2);
}

// Turns the file into a well-formed store of another type. The new name has the same nine
// characters as the old one, so nothing else in the file moves.
void makeForeign(const std::string &file)
{
    std::string text = maintest::fileText(file);
    const size_t at = text.find("CS_CONFIG");
    // Without this check, replace would throw out_of_range for npos.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 9, "NO_CONFIG");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The permission bits alone, without the file type: a regular file with st_mode 0100600 gives
// 0600. The result is -1 when stat fails, so the tests also use it to ask whether a file exists.
PB_INT fileMode(const std::string &file)
{
    struct stat st;
    return stat(file.c_str(), &st) == 0 ? (PB_INT)(st.st_mode & 07777) : -1;
}

/* What the test migration saw: the marker of each store it ran on. */
std::mutex migratedMutex;
// Guarded by the mutex because migrations run on a task's thread while the test goes on in its
// own.
std::string migrated;

// Only looks at the store and leaves *update as it is, so the load continues with the
// configuration it read.
void testMigration(pbObj *, csUpdate **update)
{
    Store current = pb::adopt(csUpdateCurrent(*update));
    auto marker = pb::adopt(pbStoreValueCstr(current.get(), "marker", -1));
    std::lock_guard<std::mutex> lock(migratedMutex);
    // Markers are joined with spaces, so a second run would show: two stores give "main backup". A
    // store without a marker adds "?", which keeps it apart from no run at all.
    migrated += (migrated.empty() ? "" : " ") + (marker ? pbtest::utf8(marker.get()) : std::string("?"));
}

// The main and backup file, the module's options, the migration record and the configuration
// version are shared by the whole process. The fixture resets the first three kinds of state
// around each test; the version keeps counting, so tests compare it with a value taken earlier,
// never with a fixed number.
class ConfigTaskTest : public ::testing::Test {
protected:
    // Removes the files here as well as in TearDown, since an aborted run may have left some
    // behind. unlink fails when there is nothing to remove, which is fine here.
    void SetUp() override
    {
        unlink(mainFile().c_str());
        unlink(backupFile().c_str());
        migrated.clear();
        // Creating the backend is all it takes to have testMigration run on loads; no further call
        // registers it. The member keeps it for the length of the test.
        migration_ = pb::adopt(csUpdateBackendCreateCstr("2099-01-01", -1, testMigration, nullptr));
        mainModuleSetOptions(pb::adopt(mainOptionsCreate()).get());
    }
    void TearDown() override
    {
        // Puts default options back, so that an explicit path set by this test does not redirect
        // the loads and saves of the next one.
        mainModuleSetOptions(pb::adopt(mainOptionsCreate()).get());
        migration_.reset();
        unlink(mainFile().c_str());
        unlink(backupFile().c_str());
    }

    // Builds a new options object each time, so nothing from an earlier call carries over. An
    // empty path leaves the path unset, and tasks then work on the main file and its backup.
    static void setOptions(PB_INT flags, const std::string &path)
    {
        auto options = pb::adopt(mainOptionsCreate());
        mainOptionsSetConfigFlags(options.ptr(), flags);
        if (!path.empty()) mainOptionsSetConfigFilePath(options.ptr(), pathOf(path).get());
        mainModuleSetOptions(options.get());
    }

    /* The task, once it ended. */
    static Task ended(mainConfigTask *adopted)
    {
        // Takes over the caller's reference, then blocks until the task has ended, so that error,
        // result and end reason can be read without polling.
        Task task = pb::adopt(adopted);
        main___ConfigTaskEndWait(task.get(), nullptr);
        EXPECT_TRUE(mainConfigTaskEnd(task.get()));
        return task;
    }

    // Returns a copy made under the lock, so the comparison in the test does not touch the shared
    // string.
    static std::string migratedMarkers()
    {
        std::lock_guard<std::mutex> lock(migratedMutex);
        return migrated;
    }

    pb::Ref<csUpdateBackend> migration_;
};

// One control runs the five types in turn. The order matters: SAVE creates the two files, and the
// marked file for LOAD is written over the main one only afterwards.
TEST_F(ConfigTaskTest, EveryTypeWithTheWriter)
{
    Control control = pb::adopt(mainControlCreate(kMain));
    Task read = ended(mainConfigTaskCreateConfig(control.get(), nullptr));
    EXPECT_FALSE(mainConfigTaskError(read.get()));
    EXPECT_TRUE(mainConfigTaskResultHasConfig(read.get()));
    EXPECT_EQ(mainConfigTaskResultConfigVersion(read.get()), csConfigVersion());
    EXPECT_EQ(mainConfigTaskType(read.get()), MAIN_CONFIG_TASK_TYPE_CONFIG);

    Task gather = ended(mainConfigTaskCreateGatherConfig(control.get(), nullptr));
    EXPECT_FALSE(mainConfigTaskError(gather.get()));
    // Gathering yields a version but no configuration, unlike the CONFIG task above.
    EXPECT_FALSE(mainConfigTaskResultHasConfig(gather.get()));
    EXPECT_EQ(mainConfigTaskResultConfigVersion(gather.get()), csConfigVersion());

    Store empty = pb::adopt(pbStoreCreate());
    Task set = ended(mainConfigTaskCreateSetConfig(control.get(), empty.get(), nullptr));
    EXPECT_FALSE(mainConfigTaskError(set.get()));
    // The task keeps its argument, so it can still be asked for after the end.
    EXPECT_TRUE(mainConfigTaskArgumentHasConfig(set.get()));
    EXPECT_EQ(mainConfigTaskResultConfigVersion(set.get()), csConfigVersion());

    // SAVE reports the version it saved, the current one, without making a new one.
    const PB_INT before = csConfigVersion();
    Task save = ended(mainConfigTaskCreateSaveConfig(control.get(), nullptr));
    EXPECT_FALSE(mainConfigTaskError(save.get()));
    EXPECT_EQ(mainConfigTaskResultConfigVersion(save.get()), before);
    EXPECT_EQ(csConfigVersion(), before);
    // Readable and writable for the owner alone; the exact comparison also fails on a mode that is
    // stricter or has other bits set.
    EXPECT_EQ(fileMode(mainFile()), 0600);
    EXPECT_EQ(fileMode(backupFile()), 0600);

    writeConfig(mainFile(), "main");
    Task load = ended(mainConfigTaskCreateLoadConfig(control.get(), nullptr));
    EXPECT_FALSE(mainConfigTaskError(load.get()));
    EXPECT_EQ(mainConfigTaskResultConfigVersion(load.get()), csConfigVersion());
    // The marker shows that the load read the file just written, and being the only entry it shows
    // that the tasks before it ran no migration on a store. The options are still the defaults
    // from SetUp, so migrations run under these too.
    EXPECT_EQ(migratedMarkers(), "main");
    // No task holds the lock any more.
    EXPECT_EQ(mainControlState(control.get()), MAIN_CONTROL_STATE_WRITE_ACTIVE);
}

TEST_F(ConfigTaskTest, ReadWorksForAnyControl)
{
    // A control with no flags and one that only asks to write. The cast gives both elements one
    // type, which a braced list in a range-for needs.
    for (PB_INT flags : {(PB_INT)0, MAIN_CONTROL_FLAG_WRITE}) {
        Control writer = pb::adopt(mainControlCreate(kMain));
        Control control = pb::adopt(mainControlCreate(flags));
        Task read = ended(mainConfigTaskCreateConfig(control.get(), nullptr));
        EXPECT_FALSE(mainConfigTaskError(read.get()));
        EXPECT_TRUE(mainConfigTaskResultHasConfig(read.get()));
        // Still active and not busy: the read by the other control has not disturbed the writer's
        // position.
        EXPECT_EQ(mainControlState(writer.get()), MAIN_CONTROL_STATE_WRITE_ACTIVE);
    }
}

/* Controls in state 0 or WRITE_OTHER fail every writing task at once, with the write-lock text. */
TEST_F(ConfigTaskTest, WritingTasksFailWithoutAPosition)
{
    // Created before the tasks, since it can only record trace lines written while it exists.
    trtest::RecordingBackend rec(0);
    Control writer = pb::adopt(mainControlCreate(kMain));
    Store empty = pb::adopt(pbStoreCreate());
    for (PB_INT flags : {(PB_INT)0, MAIN_CONTROL_FLAG_WRITE}) {
        Control control = pb::adopt(mainControlCreate(flags));
        EXPECT_EQ(mainControlState(control.get()),
                  flags ? MAIN_CONTROL_STATE_WRITE_OTHER | MAIN_CONTROL_STATE_WRITE_OTHER_PRIORITY : 0);
        // The four tasks are made before the first one is waited for. ended() then takes over one
        // reference per round, so none is left to release.
        mainConfigTask *made[] = {mainConfigTaskCreateGatherConfig(control.get(), nullptr),
                                  mainConfigTaskCreateSetConfig(control.get(), empty.get(), nullptr),
                                  mainConfigTaskCreateLoadConfig(control.get(), nullptr),
                                  mainConfigTaskCreateSaveConfig(control.get(), nullptr)};
        for (mainConfigTask *adopted : made) {
            Task task = ended(adopted);
            EXPECT_TRUE(mainConfigTaskError(task.get()));
            EXPECT_EQ(main___ConfigTaskEndReason(task.get()), MAIN___CONFIG_TASK_END_REASON_WRITE_LOCK);
            EXPECT_FALSE(mainConfigTaskResultHasConfigVersion(task.get()));
        }
    }
    // Two controls with four tasks each make eight refusals, one trace line per task.
    EXPECT_EQ(trtest::matching(rec.lines(), "[main___ConfigTaskImpProcessWriteLock()] "
                                            "main___ControlTryAcquireWriteLock(): false")
                  .size(),
              8u);
    // SetUp removed the file and nothing else here writes it, so its presence could only come from
    // a SAVE that went on without the lock.
    EXPECT_FALSE(fileMode(mainFile()) >= 0) << "a failed save wrote";
}

/* Where a load reads from: the main file, the backup when the main one is cut, an explicit path
   only (never the backup); the migrations only with UPDATE. */
TEST_F(ConfigTaskTest, LoadSources)
{
    const std::string explicitFile = maintest::newDirectory("load") + "/explicit.qjconfig";
    // One row prepares the files, sets the options and names the outcome. The migrated member
    // doubles as proof of the source, because the marker in it tells which file was loaded; trace
    // is null where the load succeeds.
    struct Case {
        const char *what;
        std::function<void()> files;
        PB_INT flags;
        bool explicitPath;
        bool fails;
        const char *migrated;
        const char *trace;
    };
    // Each file gets its own marker, so the backup row can only give "backup" if the cut main file
    // was really passed over. Without UPDATE no marker is reported, and that row shows only that
    // the load succeeds and runs no migration.
    const Case cases[] = {
        {"main file", [&] { writeConfig(mainFile(), "main"), writeConfig(backupFile(), "backup"); },
         MAIN_CONFIG_FLAG_UPDATE, false, false, "main", nullptr},
        {"backup when the main file is cut",
         [&] { writeConfig(mainFile(), "main"), cutConfig(mainFile()), writeConfig(backupFile(), "backup"); },
         MAIN_CONFIG_FLAG_UPDATE, false, false, "backup", nullptr},
        {"without UPDATE no migration runs", [&] { writeConfig(mainFile(), "main"); }, 0, false, false, "", nullptr},
        {"no file at all", [] {}, MAIN_CONFIG_FLAG_UPDATE, false, true, "",
         "[main___ConfigTaskImpProcessLoadConfig()] cs___ConfigStoreLoad(): false"},
        {"explicit path", [&] { writeConfig(explicitFile, "explicit"), writeConfig(mainFile(), "main"); },
         MAIN_CONFIG_FLAG_UPDATE, true, false, "explicit", nullptr},
        {"explicit path cut: never the backup",
         [&] {
             writeConfig(explicitFile, "explicit"), cutConfig(explicitFile), writeConfig(mainFile(), "main"),
                 writeConfig(backupFile(), "backup");
         },
         MAIN_CONFIG_FLAG_UPDATE, true, true, "",
         "[main___ConfigTaskImpProcessLoadConfig()] cs___ConfigStoreLoadFromFile(): false"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture and SetUp does not run between them, so the files of the
        // previous row have to go first.
        unlink(mainFile().c_str()), unlink(backupFile().c_str()), unlink(explicitFile.c_str());
        c.files();
        setOptions(c.flags, c.explicitPath ? explicitFile : "");
        migrated.clear();
        // A new recorder for each row, so the count of one trace line below cannot include a line
        // from an earlier row.
        trtest::RecordingBackend rec(0);
        Control control = pb::adopt(mainControlCreate(kMain));
        // Taken after the control exists and right before the task, so that any change in the
        // version comes from this load.
        const PB_INT before = csConfigVersion();
        Task load = ended(mainConfigTaskCreateLoadConfig(control.get(), nullptr));
        EXPECT_EQ(mainConfigTaskError(load.get()), c.fails);
        EXPECT_EQ(migratedMarkers(), c.migrated);
        if (c.fails) {
            EXPECT_EQ(main___ConfigTaskEndReason(load.get()), MAIN___CONFIG_TASK_END_REASON_LOAD);
            EXPECT_EQ(csConfigVersion(), before) << "a failed load changed the configuration";
            EXPECT_EQ(trtest::matching(rec.lines(), c.trace).size(), 1u);
        } else {
            // A load makes exactly one new version, also when a migration ran on the way.
            EXPECT_EQ(mainConfigTaskResultConfigVersion(load.get()), before + 1);
        }
    }
}

/* Why a load failed, for the main program's message: only a file that exists and was refused. */
TEST_F(ConfigTaskTest, LoadRefusals)
{
    const std::string explicitFile = maintest::newDirectory("refusal") + "/explicit.qjconfig";
    struct Case {
        const char *what;
        std::function<void()> files;
        bool explicitPath;
        // The expected beginning of the message: the path of the refused file and the reason.
        // "(null)" stands for no message, as textOf shows a null string that way.
        std::string refusal;
    };
    // The message names the file that was refused. When the main file is cut and there is no
    // backup, that is the main file; when only a cut backup exists, it is the backup. A file that
    // does not exist is no refusal, so those rows are silent although the load fails.
    const Case cases[] = {
        {"missing: silent", [] {}, false, "(null)"},
        {"main cut, no backup", [&] { writeConfig(mainFile(), "m"), cutConfig(mainFile()); }, false,
         mainFile() + ": not a store file"},
        {"main foreign", [&] { writeConfig(mainFile(), "m"), makeForeign(mainFile()); }, false,
         mainFile() + ": a store file of another type"},
        {"main missing, backup cut", [&] { writeConfig(backupFile(), "b"), cutConfig(backupFile()); }, false,
         backupFile() + ": not a store file"},
        {"explicit missing: silent", [] {}, true, "(null)"},
        {"explicit cut", [&] { writeConfig(explicitFile, "e"), cutConfig(explicitFile); }, true,
         explicitFile + ": not a store file"},
        {"explicit foreign", [&] { writeConfig(explicitFile, "e"), makeForeign(explicitFile); }, true,
         explicitFile + ": a store file of another type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(mainFile().c_str()), unlink(backupFile().c_str()), unlink(explicitFile.c_str());
        c.files();
        setOptions(MAIN_CONFIG_FLAG_UPDATE, c.explicitPath ? explicitFile : "");
        Control control = pb::adopt(mainControlCreate(kMain));
        Task load = ended(mainConfigTaskCreateLoadConfig(control.get(), nullptr));
        // Loads in all rows fail, the silent ones too; only the message differs. The file's text
        // is added to the output to show what the load was given.
        EXPECT_TRUE(mainConfigTaskError(load.get())) << maintest::fileText(c.explicitPath ? explicitFile : mainFile());
        const std::string refusal = pbtest::textOf(main___ConfigTaskLoadRefusal(load.get()));
        // Compares only as much as the row states, so the message may go on with more detail. A
        // shorter message is taken whole and then differs.
        EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal);
    }
}

TEST_F(ConfigTaskTest, SaveWritesBothFilesOrTheExplicitOne)
{
    const std::string dir = maintest::newDirectory("save");
    const std::string explicitFile = dir + "/explicit.qjconfig";
    Control control = pb::adopt(mainControlCreate(kMain));
    // No explicit path is set yet, so this save writes the main file and the backup.
    Task save = ended(mainConfigTaskCreateSaveConfig(control.get(), nullptr));
    EXPECT_FALSE(mainConfigTaskError(save.get()));
    EXPECT_EQ(fileMode(mainFile()), 0600);
    EXPECT_EQ(fileMode(backupFile()), 0600);

    // Removes what the first save wrote; only then does a mode of -1 below prove that the explicit
    // save left both files alone.
    unlink(mainFile().c_str()), unlink(backupFile().c_str());
    // The control was made before this change, and the next task still follows the new path, so
    // options apply without making a new control.
    setOptions(MAIN_CONFIG_FLAG_UPDATE, explicitFile);
    Task saveExplicit = ended(mainConfigTaskCreateSaveConfig(control.get(), nullptr));
    EXPECT_FALSE(mainConfigTaskError(saveExplicit.get()));
    EXPECT_EQ(fileMode(explicitFile), 0600);
    EXPECT_EQ(fileMode(mainFile()), -1);
    EXPECT_EQ(fileMode(backupFile()), -1);
    // Reads the file back with the store function, to show that it is a complete store and not
    // merely a file with the right mode.
    Store saved = pb::adopt(cs___ConfigStoreLoadFromFile(pathOf(explicitFile).get()));
    EXPECT_TRUE(saved);

    // A path that cannot be written: the save fails with its text.
    trtest::RecordingBackend rec(0);
    // The parent directories do not exist, and a save does not create them.
    setOptions(MAIN_CONFIG_FLAG_UPDATE, dir + "/no/such/dir/file.qjconfig");
    Task failed = ended(mainConfigTaskCreateSaveConfig(control.get(), nullptr));
    EXPECT_TRUE(mainConfigTaskError(failed.get()));
    EXPECT_EQ(main___ConfigTaskEndReason(failed.get()), MAIN___CONFIG_TASK_END_REASON_SAVE);
    EXPECT_EQ(trtest::matching(rec.lines(), "[main___ConfigTaskImpProcessSaveConfig()] "
                                            "cs___ConfigStoreSaveToFile(): false")
                  .size(),
              1u);
}

/* A migration that holds the load until the test lets it go. */
std::atomic<int> holdState{0};  // 0 off, 1 armed, 2 holding, 3 released

// Runs on the task's thread and keeps the load unfinished, with the write lock held, until the
// test sets 3. It asks again every millisecond.
void holdingMigration(pbObj *, csUpdate **)
{
    // Needs to be a variable, because a failed exchange writes the value it found into it.
    int armed = 1;
    // Only the step from 1 to 2 holds, and just one run can make it. Any run that finds 0, 2 or 3
    // returns at once, so a second load is not held by accident.
    if (!holdState.compare_exchange_strong(armed, 2)) return;
    while (holdState.load() == 2) usleep(1000);
}

/* Two tasks of one writer run one after the other; a waiting control's task starts once the
   busy writer's task released the lock; a released task still runs to its end. */
TEST_F(ConfigTaskTest, WriteLockWaits)
{
    // Has to stay alive while the first load runs, since it supplies the migration that holds it.
    auto holder = pb::adopt(csUpdateBackendCreateCstr("2099-02-01", -1, holdingMigration, nullptr));
    writeConfig(mainFile(), "main");
    // Plain WRITE, without the override and take-control flags, so that the preferred control made
    // later can wait for the position and win it.
    Control writer = pb::adopt(mainControlCreate(MAIN_CONTROL_FLAG_WRITE));
    // Armed before the task is made; otherwise the migration could already have run with 0 and
    // passed through.
    holdState = 1;
    Task first = pb::adopt(mainConfigTaskCreateLoadConfig(writer.get(), nullptr));
    // From here on the first task is known to be inside its load with the lock in its hands, so
    // the states checked below do not depend on timing.
    ASSERT_TRUE(pbtest::waitFor([] { return holdState.load() == 2; }, "the load to hold"));
    EXPECT_EQ(mainControlState(writer.get()), MAIN_CONTROL_STATE_WRITE_ACTIVE | MAIN_CONTROL_STATE_WRITE_ACTIVE_BUSY);

    Task second = pb::adopt(mainConfigTaskCreateGatherConfig(writer.get(), nullptr));
    // The preferred control cannot take over while a task of the writer is busy, so it reports
    // WRITE_WAIT instead of WRITE_ACTIVE.
    Control waiter = pb::adopt(mainControlCreate(MAIN_CONTROL_FLAG_WRITE | MAIN_CONTROL_FLAG_WRITE_PREFERRED));
    EXPECT_EQ(mainControlState(waiter.get()), MAIN_CONTROL_STATE_WRITE_WAIT);
    Task waiting = pb::adopt(mainConfigTaskCreateGatherConfig(waiter.get(), nullptr));
    // Gives the two queued tasks 20 ms in which they could wrongly run; both must still be open
    // afterwards.
    usleep(20000);
    EXPECT_FALSE(mainConfigTaskEnd(second.get()));
    EXPECT_FALSE(mainConfigTaskEnd(waiting.get()));

    // Released while holding: it still ends, and only then lets the waiter in.
    auto firstEnd = pb::adopt(pbSignalCreate());
    auto firstEndSignalable = pb::adopt(pbSignalableCreateWithSignal(firstEnd.get()));
    // Added while the test still has its reference, because after the reset there is no handle
    // left through which to learn of the end.
    mainConfigTaskEndAddSignalable(first.get(), firstEndSignalable.get());
    // Dropped before the hold is lifted, so the task has to finish its load without the test's
    // reference.
    first.reset();
    holdState = 3;
    pbSignalWait(firstEnd.get());
    // The waiter gets its position once the first task lets go of the lock, and its own task then
    // runs without a further call from the test.
    main___ConfigTaskEndWait(waiting.get(), nullptr);
    EXPECT_FALSE(mainConfigTaskError(waiting.get()));
    // The writer lost its position to the waiter: its queued task fails.
    main___ConfigTaskEndWait(second.get(), nullptr);
    // This task was queued before the waiter's, but the position is settled first: the busy writer
    // gives it up at the end of its first task, and the second finds no right to write.
    EXPECT_TRUE(mainConfigTaskError(second.get()));
    EXPECT_EQ(mainControlState(writer.get()),
              MAIN_CONTROL_STATE_WRITE_OTHER | MAIN_CONTROL_STATE_WRITE_OTHER_PRIORITY);
    // The variable outlives the test, so it goes back to off for whatever loads come next.
    holdState = 0;
}

// Unlike in the test above, no other control wants the position here, so the queued task of the
// same writer succeeds.
TEST_F(ConfigTaskTest, TwoTasksOfOneWriterRunInTurn)
{
    auto holder = pb::adopt(csUpdateBackendCreateCstr("2099-02-01", -1, holdingMigration, nullptr));
    writeConfig(mainFile(), "main");
    Control writer = pb::adopt(mainControlCreate(kMain));
    holdState = 1;
    Task first = pb::adopt(mainConfigTaskCreateLoadConfig(writer.get(), nullptr));
    ASSERT_TRUE(pbtest::waitFor([] { return holdState.load() == 2; }, "the load to hold"));
    // A SAVE is used because it reports the current version without making one, which lets the
    // last check show when it ran.
    Task second = pb::adopt(mainConfigTaskCreateSaveConfig(writer.get(), nullptr));
    usleep(20000);
    EXPECT_FALSE(mainConfigTaskEnd(second.get()));
    holdState = 3;
    // Waits for the second task only. That the first has ended by then is the proof of their
    // order.
    main___ConfigTaskEndWait(second.get(), nullptr);
    EXPECT_TRUE(mainConfigTaskEnd(first.get()));
    EXPECT_FALSE(mainConfigTaskError(first.get()));
    EXPECT_FALSE(mainConfigTaskError(second.get()));
    // The load made a new version and the save reports the same one, so the save ran after the
    // load had taken effect.
    EXPECT_EQ(mainConfigTaskResultConfigVersion(second.get()), mainConfigTaskResultConfigVersion(first.get()));
    holdState = 0;
}

// A plain TEST without the fixture, since the names depend on neither files nor options.
TEST(ConfigTaskTypeTest, Names)
{
    // The types are numbered 0 to 4, and each one has to survive the way to its name and back.
    for (PB_INT type = 0; type <= 4; type++) {
        auto name = pb::adopt(mainConfigTaskTypeToString(type));
        EXPECT_EQ(mainConfigTaskTypeFromString(name.get()), type);
    }
    // The round trip would also pass with a wrong name used in both directions, so one name is
    // compared literally.
    EXPECT_EQ(pbtest::textOf(mainConfigTaskTypeToString(MAIN_CONFIG_TASK_TYPE_LOAD_CONFIG)),
              "MAIN_CONFIG_TASK_TYPE_LOAD_CONFIG");
    // A name that belongs to no type gives -1, which is outside the numbers of the types.
    auto unknown = pb::adopt(pbStringCreateFromCstr("MAIN_CONFIG_TASK_TYPE_NONE", -1));
    EXPECT_EQ(mainConfigTaskTypeFromString(unknown.get()), -1);
}

}  // namespace main_config_task_test
