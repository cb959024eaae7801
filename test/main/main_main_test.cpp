/* The main program in this process with a wait function in place of the wait for termination,
   its option errors through the probe, and its one-way termination in a child run of this
   program. */
#include <unistd.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/config/cs_config_store_internal.h"
#include "cs/status/cs_status_item.h"
#include "cs/status/cs_status_reporter.h"
#include "cs/update/cs_update.h"
#include "cs/update/cs_update_backend.h"
#include "main/base/main_main_private.h"
#include "main/base/main_options.h"
#include "main/base/main_terminate.h"
#include "main/main_module.h"
#include "main/main_private.h"
#include "main_test_support.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_sink.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_child.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace main_main_test {

using Store = pb::Ref<pbStore>;

// The two configuration files, as maintest::configFile names them, lie at fixed paths that the
// fixture's tests share, so each test has to start and end without them.
std::string mainFile() { return maintest::configFile(false); }
std::string backupFile() { return maintest::configFile(true); }

std::mutex migratedMutex;
int migrations = 0;

// Takes no action on its csUpdate argument and only counts the call. A test can therefore tell
// whether a load ran migrations without the configuration changing.
void countingMigration(pbObj *, csUpdate **)
{
    std::lock_guard<std::mutex> lock(migratedMutex);
    migrations++;
}

/* The messages of a run as "<level> <text>". */
std::mutex messagesMutex;
// Filled by writeMessage while a run is going on and emptied by run before the next one, so it
// holds the messages of one run at a time.
std::vector<std::string> messages;

// Message sink callback. The level goes in front as a number, so a message of level 3 with text
// "x" is kept as "3 x", the form the ERROR prefix is matched against.
PB_BOOL writeMessage(pbObj *, pbMessage *message)
{
    std::lock_guard<std::mutex> lock(messagesMutex);
    messages.push_back(std::to_string(pbMessageLevel(message)) + " " + pbtest::textOf(pbMessageText(message)));
    return PB_TRUE;
}

PB_BOOL flushNothing(pbObj *) { return PB_TRUE; }

bool waitReturned = false;
// Stands in for the wait for termination. It returns without waiting, so the program goes straight
// on to its end. It also checks that nothing has asserted the signal by the time the wait is
// reached.
void returnAtOnce(pbObj *, pbSignal *signal)
{
    waitReturned = true;
    EXPECT_FALSE(pbSignalAsserted(signal));
}

// Runs main___Main in this process. Each test gets a fresh migration count, a registered counting
// migration and no configuration files. What a run leaves behind in the process, the module's
// options among it, is put back in TearDown.
class MainProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unlink(mainFile().c_str()), unlink(backupFile().c_str());
        migrations = 0;
        migration_ = pb::adopt(csUpdateBackendCreateCstr("2099-01-01", -1, countingMigration, nullptr));
    }
    void TearDown() override
    {
        migration_.reset();
        unlink(mainFile().c_str()), unlink(backupFile().c_str());
        // A run leaves its options set in the module, so defaults are restored here. Otherwise the
        // flags or path of one test would still be seen by the next.
        mainModuleSetOptions(pb::adopt(mainOptionsCreate()).get());
    }

    /* Runs the program with args, its wait returning at once; the result. */
    bool run(const std::vector<std::string> &args, std::vector<std::string> *written = nullptr)
    {
        auto argv = pb::adopt(pbVectorCreate());
        // The vector holds the arguments alone, with no program name in front.
        for (const auto &arg : args) pbVectorAppendStringCstr(argv.ptr(), arg.c_str(), -1);
        {
            // The block ends the lock before main___Main is called. writeMessage takes the same
            // mutex, which is not recursive, so holding it across the run would deadlock on the
            // first message.
            std::lock_guard<std::mutex> lock(messagesMutex);
            messages.clear();
        }
        auto sink = pb::adopt(pb___MessageSinkCreate(writeMessage, flushNothing, nullptr));
        waitReturned = false;
        const bool result = main___Main(argv.get(), sink.get(), nullptr, returnAtOnce, nullptr);
        // A true result must mean the program got as far as its wait. A run that succeeded without
        // ever waiting fails here.
        if (result) EXPECT_TRUE(waitReturned);
        std::lock_guard<std::mutex> lock(messagesMutex);
        if (written) *written = messages;
        return result;
    }

    // Held from SetUp to TearDown, so the migration's backend object exists during each run of a
    // test.
    pb::Ref<csUpdateBackend> migration_;
};

// Level and space as writeMessage puts them before an error's text.
const std::string ERROR = "3 ";

// Saves a small valid store for the program to load. ASSERT_TRUE returns from this helper only, so
// after a failed save the calling test still goes on, already marked as failed.
void writeConfig(const std::string &file)
{
    Store store = pb::adopt(pbStoreCreate());
    maintest::setText(store.ptr(), "marker", "x");
    auto path = pb::adopt(pbPathTryDecodeCstr(file.c_str(), -1));
    ASSERT_TRUE(cs___ConfigStoreSaveToFile(store.get(), path.get()));
}

/* Whether a trace line holds the text, also inside an encoded value. */
bool traced(const std::vector<std::string> &lines, const std::string &text)
{
    std::string hex;
    // The unsigned type matters: a negative char would be widened to an int and print as ffffff..,
    // of which the buffer keeps only "ff". As an example, "CS" becomes "4353".
    for (unsigned char c : text) {
        char b[3];
        snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    for (const auto &line : lines)
        if (line.find(text) != std::string::npos || line.find(hex) != std::string::npos) return true;
    return false;
}

TEST_F(MainProgramTest, LoadsWithAndWithoutMigrations)
{
    writeConfig(mainFile());
    trtest::RecordingBackend rec(0);
    std::vector<std::string> written;
    EXPECT_TRUE(run({}, &written));
    // The count runs on through the three runs: 1 after the default run, still 1 after
    // --no-update, 2 after the run with an explicit file.
    EXPECT_EQ(migrations, 1);
    EXPECT_TRUE(written.empty()) << written.front();
    auto lines = rec.take();
    EXPECT_TRUE(traced(lines, "MAIN_CONFIG_FLAG_UPDATE"));
    // No path was given in this run, so the traced options must not mention one.
    EXPECT_FALSE(traced(lines, "configFilePath"));

    EXPECT_TRUE(run({"--no-update"}, &written));
    EXPECT_EQ(migrations, 1);
    EXPECT_EQ(mainOptionsConfigFlags(pb::adopt(mainModuleOptions()).get()), 0);

    const std::string explicitFile = maintest::newDirectory("main") + "/explicit.qjconfig";
    writeConfig(explicitFile);
    EXPECT_TRUE(run({"--configuration-file", explicitFile}, &written));
    // The rise to 2 also shows that --no-update from the run before did not carry over: each run
    // starts from default options.
    EXPECT_EQ(migrations, 2);
    auto options = pb::adopt(mainModuleOptions());
    EXPECT_EQ(pbtest::textOf(pbPathTryEncode(pb::adopt(mainOptionsConfigFilePath(options.get())).get())), explicitFile);
}

/* A refused file is said at level ERROR, so that nobody saves over it unaware; a first start
   without files stays silent. */
TEST_F(MainProgramTest, RefusedConfigurationIsReported)
{
    const std::string explicitFile = maintest::newDirectory("refused") + "/explicit.qjconfig";
    struct Case {
        const char *what;
        std::function<void()> files;
        std::vector<std::string> args;
        std::string message;
    };
    // Keeps the first half of a properly saved file, which leaves a beginning that looks right and
    // an end that is missing.
    auto cut = [](const std::string &file) {
        writeConfig(file);
        const std::string text = maintest::fileText(file);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() / 2);
    };
    const Case cases[] = {
        {"missing", [] {}, {}, ""},
        {"cut", [&] { cut(mainFile()); }, {}, ERROR + "configuration not loaded: " + mainFile() + ": not a store file"},
        {"foreign",
         [&] {
             writeConfig(mainFile());
             std::string text = maintest::fileText(mainFile());
             // Both names are nine characters long, so the rest of the file stays as it was and
             // only the type differs. If the saved text did not contain the name, replace would
             // throw and the test would fail.
             text.replace(text.find("CS_CONFIG"), 9, "NO_CONFIG");
             std::ofstream(mainFile(), std::ios::binary | std::ios::trunc) << text;
         },
         {},
         ERROR + "configuration not loaded: " + mainFile() + ": a store file of another type"},
        {"explicit missing", [] {}, {"--configuration-file", explicitFile}, ""},
        {"explicit cut", [&] { cut(explicitFile); }, {"--configuration-file", explicitFile},
         ERROR + "configuration not loaded: " + explicitFile + ": not a store file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The backup goes too, so that neither a file of the case before nor a backup can be
        // loaded in place of the one this case sets up.
        unlink(mainFile().c_str()), unlink(backupFile().c_str()), unlink(explicitFile.c_str());
        c.files();
        std::vector<std::string> written;
        // The result is true even for a refused file: the program reports it and still runs to its
        // wait.
        EXPECT_TRUE(run(c.args, &written));
        if (c.message.empty()) {
            EXPECT_TRUE(written.empty()) << written.front();
        } else {
            ASSERT_EQ(written.size(), 1u);
            // Only the beginning is compared, so text after the reason is allowed.
            EXPECT_EQ(written[0].substr(0, c.message.size()), c.message);
        }
    }
}

/* Through the probe, as a program runs the personality: each error is one message and false. */
TEST(MainProgramOptionsTest, ErrorsEndTheProgram)
{
    const std::string dir = maintest::newDirectory("options");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--configuration-file", "a", "--configuration-file", "b"}, "--configuration-file: multiple options disallowed"},
        {{"--no-update", "--no-update"}, "--no-update: multiple options disallowed"},
        {{"stray"}, "non-option argument disallowed"},
        {{"--configuration-file"}, "--configuration-file: argument missing"},
        {{"--configuration-file", "/.."}, "--configuration-file: path invalid"},
        {{"--verbose"}, "--verbose: option undefined"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // The personality's own arguments follow the probe's fixed ones.
        std::vector<std::string> argv = {pbtest::binDir() + "/zentrelad-pb-probe", "0", "-1", "personality:main"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto child = pbtest::runChild(argv, {"QJ_ZENTRELAD_BIN_PATH=" + pbtest::binDir(),
                                             "QJ_ZENTRELAD_DATA_PATH=" + dir});
        ASSERT_TRUE(child.started);
        // The probe itself ends with 0 in these cases; the failure shows in its "personality
        // false" line.
        EXPECT_EQ(child.status, 0) << child.out;
        auto lines = pbtest::lines(child.out);
        // The whole output is compared, so a second message or a missing "end" fails the case.
        std::vector<std::string> expected = {"PB_MESSAGE_LEVEL_ERROR " + c.message, "personality false", "end"};
        EXPECT_EQ(lines, expected) << child.out;
    }
}

/* Termination is one-way for a run of the module: it runs in a child run of this program. */
TEST(MainProgramTerminateTest, DISABLED_Child)
{
    auto reporter = pb::adopt(main___ModuleCsStatusReporter());
    // Fetches the item anew on each call, so that the checks after termination see the current
    // value and not an item obtained earlier.
    auto item = [&] { return pb::adopt(csStatusReporterItemCstr(reporter.get(), "mainTerminating", -1)); };
    ASSERT_TRUE(item());
    EXPECT_FALSE(csStatusItemBoolValue(item().get()));
    EXPECT_FALSE(mainTerminating());
    auto argv = pb::adopt(pbVectorCreate());
    auto sink = pb::adopt(pb___MessageSinkCreate(writeMessage, flushNothing, nullptr));
    auto abortSignal = pb::adopt(pbSignalCreate());
    // The abort signal asserted during the wait ends the program's own wait through mainTerminate.
    EXPECT_TRUE(main___Main(
        argv.get(), sink.get(), abortSignal.get(),
        [](pbObj *argument, pbSignal *signal) {
            // The argument is the abort signal, handed over as the last parameter of main___Main.
            // Asserting it must lead to the assertion of the signal waited for next; without that
            // link this wait would not end.
            pbSignalAssert(reinterpret_cast<pbSignal *>(argument));
            pbSignalWait(signal);
        },
        pbSignalObj(abortSignal.get())));
    EXPECT_TRUE(mainTerminating());
    EXPECT_TRUE(csStatusItemBoolValue(item().get()));
    // Again: the item stays true, a signalable added now fires at once.
    mainTerminate();
    auto after = pb::adopt(pbSignalCreate());
    auto afterSignalable = pb::adopt(pbSignalableCreateWithSignal(after.get()));
    mainTerminatingAddSignalable(afterSignalable.get());
    EXPECT_TRUE(pbSignalAsserted(after.get()));
    EXPECT_TRUE(csStatusItemBoolValue(item().get()));
    // Terminated before the program waits: its wait ends at once after the load.
    EXPECT_TRUE(main___Main(argv.get(), sink.get(), nullptr, nullptr, nullptr));
}

TEST(MainProgramTerminateTest, OneWayAndStatusItem)
{
    std::string out;
    const int status = pbtest::runArgv(pbtest::selfTestArgs("MainProgramTerminateTest.DISABLED_Child", {}), &out);
    EXPECT_EQ(status, 0) << out;
    // Status 0 alone would not prove much, since a filter that matches no test also ends with 0.
    // This line shows that the child test was really run.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(MainOptionsTest, StoreAndRestore)
{
    auto options = pb::adopt(mainOptionsCreate());
    Store expected = pb::adopt(pbStoreCreate());
    maintest::setText(expected.ptr(), "configFlags", "MAIN_CONFIG_FLAG_UPDATE");
    EXPECT_EQ(pbtest::storeText(pb::adopt(mainOptionsStore(options.get())).get()), pbtest::storeText(expected.get()));
    auto path = pb::adopt(pbPathTryDecodeCstr("/var/x.qjconfig", -1));
    mainOptionsSetConfigFilePath(options.ptr(), path.get());
    // Unknown bits are dropped: 0xff reads back as MAIN_CONFIG_FLAG_UPDATE alone, and the 1 set
    // next leaves no flag at all.
    mainOptionsSetConfigFlags(options.ptr(), 0xff);
    EXPECT_EQ(mainOptionsConfigFlags(options.get()), MAIN_CONFIG_FLAG_UPDATE);
    mainOptionsSetConfigFlags(options.ptr(), 1);
    Store stored = pb::adopt(mainOptionsStore(options.get()));
    auto restored = pb::adopt(mainOptionsRestore(stored.get()));
    EXPECT_EQ(pbObjCompare(mainOptionsObj(options.get()), mainOptionsObj(restored.get())), 0);
    EXPECT_TRUE(mainOptionsHasConfigFilePath(restored.get()));
    // An empty set of flags has to survive storing as empty. If it were left out of the store,
    // restoring would bring back the default, MAIN_CONFIG_FLAG_UPDATE, as the store without flags
    // at the end of this test shows.
    EXPECT_EQ(mainOptionsConfigFlags(restored.get()), 0);
    // Copy on write: the copy keeps the path after the original drops it.
    auto copy = pb::retain(options.get());
    // Both references share one object up to here, so the deletion must give options an object of
    // its own before changing it.
    mainOptionsDelConfigFilePath(options.ptr());
    EXPECT_TRUE(mainOptionsHasConfigFilePath(copy.get()));
    EXPECT_FALSE(mainOptionsHasConfigFilePath(options.get()));
    // A path that does not decode is ignored.
    Store odd = pb::adopt(pbStoreCreate());
    maintest::setText(odd.ptr(), "configFilePath", "/..");
    auto fromOdd = pb::adopt(mainOptionsRestore(odd.get()));
    EXPECT_FALSE(mainOptionsHasConfigFilePath(fromOdd.get()));
    EXPECT_EQ(mainOptionsConfigFlags(fromOdd.get()), MAIN_CONFIG_FLAG_UPDATE);
}

}  // namespace main_main_test
