/*
 * Checks how runtime modules are loaded, registered and unloaded, both in this process and in a
 * probe program run as a child. The in-process tests compare two things after each step: the
 * loaded modules in their order, and the journal to which the test modules write their hook calls.
 * Loaded modules and journal outlive a single test, so the fixture unloads everything and empties
 * the journal afterwards. Expected aborts run as death tests. Behaviour that depends on the
 * runtime's start flags is checked through the output lines of the probe.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_child.h"
#include "pb/runtime/pb_runtime_version_private.h"
#include "support/pb_test_support.h"
#include "tm_journal.h"
#include "zn_product.h"

namespace pb_runtime_load_test {

namespace {

/* The test modules (test/testmodules) are found through QJ_ZENTRELAD_BIN_PATH, which the test
   main points at the build's binary directory. Each test starts from pb alone and unloads what
   it loaded. */
class RuntimeLoadTest : public ::testing::Test {
protected:
    // Drops entries left by whatever ran before, since the tests compare the journal as a whole.
    void SetUp() override { tmJournalText(1); }
    void TearDown() override
    {
        // Unloading must come before the journal is emptied, because the unload itself adds halt,
        // shutdown and wait entries.
        pbRuntimeUnloadAllModules();
        tmJournalText(1);
    }
    // Reading also empties the journal, so each comparison covers only the hook calls since the
    // previous one. An extra call to this function would take entries away from the next
    // expectation.
    static std::string journal() { return tmJournalText(1); }
    // Takes one or more module names separated by spaces and is false as soon as one of them
    // cannot be loaded.
    static bool load(const char *names) { return pbRuntimeTryLoadModulesCstr(names, -1); }
};

// Joins the names in the order the runtime lists them, which is the order of loading, for example
// "pb tma tmb". The expectations rely on that order, not just on the set of names.
std::string moduleNames()
{
    auto modules = pb::adopt(pbRuntimeModulesVector());
    std::string names;
    for (PB_INT i = 0; i < pbVectorLength(modules.get()); i++) {
        auto module = pb::adopt(pbVectorObjAt(modules.get(), i));
        // Only the element fetched from the vector is adopted. The result of pbModuleFrom() is the
        // same object seen as a module and must not be released a second time.
        auto name = pb::adopt(pbModuleName(pbModuleFrom(module.get())));
        names += (i ? " " : "") + pbtest::utf8(name.get());
    }
    return names;
}

// Linux lists the files mapped into the process in /proc/self/maps, so a library that is still
// loaded appears there by name. If the file cannot be opened the text is empty and the answer is
// false.
bool mapped(const std::string &library)
{
    std::ifstream maps("/proc/self/maps");
    std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find(library) != std::string::npos;
}

TEST_F(RuntimeLoadTest, DependenciesFirstExtensionsLastUnloadNewestFirst)
{
    EXPECT_EQ(moduleNames(), "pb");
    auto tmtop = pb::adopt(pbStringCreateFromCstr("tmtop", -1));
    ASSERT_TRUE(pbRuntimeTryLoadModule(tmtop.get()));
    // tmtop needs tmb and tmc, both need tma; its extensions tmext (needing tmd, bringing tmext2)
    // and tmnoext, which does not exist and is passed over.
    EXPECT_EQ(moduleNames(), "pb tma tmb tmc tmtop tmd tmext tmext2");
    // Each module starts once, after its dependencies: tmb brings tma, tmc finds tma already
    // there, then tmtop follows. The extensions come after tmtop's own startup, and tmext has tmd
    // started before itself and tmext2 after. pb writes no entry.
    EXPECT_EQ(journal(), "tma:startup tmb:startup tmc:startup tmtop:startup tmd:startup tmext:startup "
                         "tmext2:startup");
    auto module = pb::adopt(pbRuntimeModule(tmtop.get()));
    ASSERT_TRUE(module);
    EXPECT_TRUE(pbModuleHasExtension(module.get(), pb::adopt(pbStringCreateFromCstr("tmext", -1)).get()));

    // Loading again calls no hook.
    EXPECT_TRUE(pbRuntimeTryLoadModule(tmtop.get()));
    // Naming loaded modules counts as success, also in the list form.
    EXPECT_TRUE(load("tma tmb"));
    EXPECT_EQ(journal(), "");

    pbRuntimeUnloadAllModules();
    EXPECT_EQ(moduleNames(), "pb");
    // Unloading makes two passes, each from the newest module to the oldest. First every module is
    // halted, and only then is each one shut down and waited for, so no module shuts down while
    // another has not yet been halted. tma, on which others depend, goes last in both passes.
    EXPECT_EQ(journal(), "tmext2:halt tmext:halt tmd:halt tmtop:halt tmc:halt tmb:halt tma:halt "
                         "tmext2:shutdown tmext2:wait tmext:shutdown tmext:wait tmd:shutdown tmd:wait "
                         "tmtop:shutdown tmtop:wait tmc:shutdown tmc:wait tmb:shutdown tmb:wait "
                         "tma:shutdown tma:wait");
    // Only pb: nothing to do.
    pbRuntimeUnloadAllModules();
    EXPECT_EQ(journal(), "");

    // After an unload modules load again, their hooks called again.
    EXPECT_TRUE(load("tmb"));
    // Only tmb was asked for; tma is started again as its dependency, which shows that the unload
    // forgot both.
    EXPECT_EQ(journal(), "tma:startup tmb:startup");
}

TEST_F(RuntimeLoadTest, FailingStartupIsNotRegisteredAndRetried)
{
    // The control stays in force until it is set back to 0 below, so both attempts in between fail
    // in the startup hook.
    tmSetControl("tmfail:fail", 1);
    EXPECT_FALSE(load("tmfail"));
    EXPECT_EQ(moduleNames(), "pb tma");  // the dependency stays
    EXPECT_EQ(journal(), "tma:startup tmfail:startup");
    EXPECT_FALSE(load("tmfail"));
    // tma remained loaded after the first attempt, so only tmfail's hook runs again. Its presence
    // in the journal shows that the failure was not remembered and the hook is really retried.
    EXPECT_EQ(journal(), "tmfail:startup");
    tmSetControl("tmfail:fail", 0);
    EXPECT_TRUE(load("tmfail"));
    EXPECT_EQ(journal(), "tmfail:startup");
    EXPECT_EQ(moduleNames(), "pb tma tmfail");
}

TEST_F(RuntimeLoadTest, RefusedLibraries)
{
    // Another build's record, a record naming another module, no library, a missing dependency.
    EXPECT_FALSE(load("tmother"));
    EXPECT_FALSE(load("tmwrong"));
    // Returning false is not enough: a library that was opened and then refused must also be
    // closed again, or it would stay mapped for the life of the process.
    EXPECT_FALSE(mapped("libzentrelad-tmwrong.so"));
    EXPECT_FALSE(mapped("libzentrelad-tmother.so"));
    EXPECT_FALSE(load("tmnowhere"));
    EXPECT_FALSE(load("tmmissing"));
    EXPECT_EQ(moduleNames(), "pb");
    // The vector form stops at the first failure; modules loaded before it stay.
    EXPECT_FALSE(load("tma tmnowhere tmd"));
    EXPECT_EQ(moduleNames(), "pb tma");
    auto none = pb::adopt(pbVectorCreate());
    // An empty list has nothing that could fail and therefore counts as success.
    EXPECT_TRUE(pbRuntimeTryLoadModulesVector(none.get()));
}

TEST_F(RuntimeLoadTest, RegisterModuleInMemory)
{
    // Record and module are static because the runtime keeps the pointer itself, as the identity
    // check below shows, and uses it until TearDown() unloads the modules. Local objects would be
    // gone by then. The product fields and the build time are those of this build, since a record
    // from another build is refused.
    static const pb___ModuleRecord record = {
        2, ZN_PRODUCT_NAME, ZN_PRODUCT_FRIENDLY_NAME, ZN_PRODUCT_VERSION_MAJOR, ZN_PRODUCT_VERSION_MINOR,
        ZN_PRODUCT_VERSION_RELEASE, pb___RuntimeVersionProductBuildTimeCstr(), ZN_PRODUCT_VENDOR_NAME, ZN_PRODUCT_COPYRIGHT,
        "tmlinked", "Linked Test Module", "1.0", "tma", "tmd"};
    static pb___Module module = {PB___OBJ_STATIC_HEADER(PB___OBJ_TYPE_MODULE), &record, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 0, nullptr, nullptr};
    EXPECT_TRUE(pbRuntimeTryRegisterModule(&module));
    // The record names tma as dependency and tmd as extension, so tma is loaded before tmlinked is
    // entered and tmd after it.
    EXPECT_EQ(moduleNames(), "pb tma tmlinked tmd");
    auto name = pb::adopt(pbStringCreateFromCstr("tmlinked", -1));
    auto found = pb::adopt(pbRuntimeModule(name.get()));
    // Compares addresses: the lookup gives back the registered object, not a copy of it.
    EXPECT_EQ(found.get(), &module);
    // Registering a name twice is a programming error and aborts, unlike loading a loaded module
    // again, which simply succeeds.
    EXPECT_DEATH(pbRuntimeTryRegisterModule(&module),
                 pbtest::abortReport("source/pb/runtime/pb_runtime",
                                     "!pbDictHasStringKey( pb___RuntimeLoadedModulesDict, moduleName )"));
}

TEST(RuntimeLoadDeathTest, DependencyCycleAborts)
{
    // A module's name stands in the loading dictionary while its dependencies are being loaded.
    // Here the dependencies lead back to tmcyca while it is still entered, and the condition stops
    // what would otherwise be an endless recursion.
    EXPECT_DEATH(pbRuntimeTryLoadModulesCstr("tmcyca", -1),
                 pbtest::abortReport("source/pb/runtime/pb_runtime",
                                     "!pbDictHasStringKey( pb___RuntimeLoadingDict, moduleName )"));
}

TEST(RuntimeLoadDeathTest, ModuleKeepingAnObjectAbortsAfterTheTimeout)
{
    pbtest::deathTestsInAFreshProgram();
    EXPECT_DEATH(
        {
            pbRuntimeShutdown();
            pbRuntimeStartup(0, 200, nullptr, nullptr, nullptr, nullptr);
            if (!pbRuntimeTryLoadModulesCstr("tmkeep", -1)) _exit(3);
            auto start = std::chrono::steady_clock::now();
            pbRuntimeUnloadAllModules();
            (void)start;
        },
        // The sort it waited for is named before the report.
        "sort with objects: TM_KEEP \\(1\\)\n(.|\n)*" + pbtest::abortMessage("tmkeep") + "    " +
            pbtest::abortReport("source/pb/runtime/pb_runtime", "msecs <= pb___RuntimeUnloadModuleTimeout"));
}

TEST(RuntimeLoadChildTest, SnapshotInsteadOfAbortWithSnapshotFlags)
{
    // The object goes after 12.5 s: a snapshot at 10050 ms of waiting, the next would come at 20100.
    const std::string dir = pbtest::makeTempDir("snapshot");
    auto start = std::chrono::steady_clock::now();
    auto child = pbtest::runChild({pbtest::binDir() + "/zentrelad-pb-probe", "0x90", "-1", "load:tmkeep", "unload",
                                   "journal"},
                                  {"QJ_ZENTRELAD_BIN_PATH=" + pbtest::binDir(), "QJ_ZENTRELAD_DATA_PATH=" + dir,
                                   "TM_KEEP_RELEASE_MS=12500"});
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.status, 0) << child.out;
    // The unload cannot finish before the object is released at 12.5 s. The limit lies half a
    // second lower to leave room for inaccuracies in timing.
    EXPECT_GE(seconds, 12.0);
    auto out = pbtest::lines(child.out);
    const std::string rule(90, '-');
    // One snapshot per 10050 ms of waiting: one on an idle machine, more only where the release came late.
    const auto snapshots = std::count(out.begin(), out.end(), "Product   : " ZN_PRODUCT_NAME);
    EXPECT_GE(snapshots, 1) << child.out;
    // The measured time includes the start of the child, so it is never shorter than the wait and
    // the bound is not too strict. A run of 12.6 s gives 1.25 and allows one snapshot, one of 20.5
    // s gives 2.04 and allows two.
    EXPECT_LE(snapshots, (long)(seconds / 10.05)) << child.out;
    // Every snapshot must list the kept object exactly once.
    EXPECT_EQ(std::count(out.begin(), out.end(), "TM_KEEP (1)"), snapshots) << child.out;
    auto product = std::find(out.begin(), out.end(), "Product   : " ZN_PRODUCT_NAME);
    ASSERT_NE(product, out.end());
    // The lines are checked relative to the product line, and the one before it is read as well,
    // so it must not be the first line of the output.
    ASSERT_NE(product, out.begin());
    EXPECT_EQ(*(product - 1), rule);
    EXPECT_EQ(*(product + 1), "Friendly  : " ZN_PRODUCT_FRIENDLY_NAME);
    EXPECT_EQ(*(product + 2), "Version   : " ZN_PRODUCT_VERSION_TEXT);
    EXPECT_EQ(*(product + 6), std::string("Build Time: ") + pb___RuntimeVersionProductBuildTimeCstr());
    EXPECT_EQ(*(product + 7), rule);
    EXPECT_EQ(*(product + 8), "TM_KEEP (1)");
    // The wait entry shows that the unload went on to its regular end once the object was gone, in
    // spite of the snapshots.
    EXPECT_NE(std::find(out.begin(), out.end(), "journal tmkeep:startup tmkeep:shutdown tmkeep:wait"), out.end());
}

TEST(RuntimeLoadChildTest, NoExtensionsAndDebugLines)
{
    const std::string dir = pbtest::makeTempDir("debug");
    const std::vector<std::string> env = {"QJ_ZENTRELAD_BIN_PATH=" + pbtest::binDir(), "QJ_ZENTRELAD_DATA_PATH=" + dir};
    auto child = pbtest::runChild(
        {pbtest::binDir() + "/zentrelad-pb-probe", "0x5000", "-1", "load:tmb", "load:tmother", "modules", "unload"},
        env);
    ASSERT_EQ(child.status, 0) << child.out;
    // The line for tmb precedes that of tma because it is printed on entry, before the
    // dependencies are loaded, while the module list shows tma first. For tmother the library is
    // opened, but its record fails the compatibility check.
    EXPECT_EQ(pbtest::lines(child.out), (std::vector<std::string>{
                                            "[pb___RuntimeTryLoadModule()] module: tmb",
                                            "[pb___RuntimeTryLoadModule()] module: tma",
                                            "load ok",
                                            "[pb___RuntimeTryLoadModule()] module: tmother",
                                            "[pb___RuntimePlatformLoadModule()] pb___ModuleCheckCompatibility(): false",
                                            "load fail",
                                            "modules pb tma tmb",
                                            "[pbRuntimeUnloadAllModules()] module: tmb",
                                            "[pbRuntimeUnloadAllModules()] module: tma",
                                            "end"}));

    // With these flags the dependencies and extensions read from the record are printed too.
    // tmext2 is announced as an extension, yet the module list ends with tmext: extensions are not
    // loaded here, unlike in the in-process test, where tmext brings tmext2.
    child = pbtest::runChild({pbtest::binDir() + "/zentrelad-pb-probe", "0x7000", "-1", "load:tmext", "modules"}, env);
    ASSERT_EQ(child.status, 0) << child.out;
    auto out = pbtest::lines(child.out);
    EXPECT_NE(std::find(out.begin(), out.end(), "[pb___RuntimeTryRegisterModule()] dependencies: <tmd>"), out.end());
    EXPECT_NE(std::find(out.begin(), out.end(), "[pb___RuntimeTryRegisterModule()] extensions: <tmext2>"), out.end());
    EXPECT_NE(std::find(out.begin(), out.end(), "modules pb tmd tmext"), out.end()) << child.out;

    // A directory that does not exist makes the message of dlopen() predictable. It also shows how
    // the file name is formed: the binary path, then "libzentrelad-", the module name and ".so".
    child = pbtest::runChild({pbtest::binDir() + "/zentrelad-pb-probe", "0x1000", "-1", "load:tmnowhere"},
                             {"QJ_ZENTRELAD_DATA_PATH=" + dir, "QJ_ZENTRELAD_BIN_PATH=/nonexistent"});
    EXPECT_EQ(pbtest::lines(child.out)[1],
              "[pb___RuntimePlatformLoadModule()] dlopen(): null, dlerror(): /nonexistent/libzentrelad-tmnowhere.so: "
              "cannot open shared object file: No such file or directory");
}

TEST(RuntimeLoadChildTest, FinalLeakReport)
{
    const std::string dir = pbtest::makeTempDir("leak");
    // The probe leaks a string on purpose. In a build with AddressSanitizer the leak check at exit
    // would add its own report and change the exit status, so it is turned off.
    const std::vector<std::string> env = {"QJ_ZENTRELAD_DATA_PATH=" + dir, "ASAN_OPTIONS=detect_leaks=0"};
    auto child = pbtest::runChild({pbtest::binDir() + "/zentrelad-pb-probe", "0x1D0", "-1", "leak"}, env);
    ASSERT_EQ(child.status, 0) << child.out;
    auto out = pbtest::lines(child.out);
    const std::string rule(90, '-');
    // The checks below use fixed indices, so the number of lines must be right before they run.
    // The report has two rules with seven header lines between them, the count for each sort, an
    // empty line and the objects themselves; "end" comes from the probe.
    ASSERT_EQ(out.size(), 13u) << child.out;
    EXPECT_EQ(out[0], rule);
    EXPECT_EQ(out[1], "Product   : " ZN_PRODUCT_NAME);
    EXPECT_EQ(out[8], rule);
    EXPECT_EQ(out[9], "PB_STRING 1");
    EXPECT_EQ(out[10], "");
    EXPECT_EQ(out[11], "PB_STRING (1) \"leaked text\"");
    EXPECT_EQ(out[12], "end");

    // Without a snapshot flag there is no report.
    child = pbtest::runChild({pbtest::binDir() + "/zentrelad-pb-probe", "0x10", "-1", "leak"}, env);
    // The string is leaked just the same, but the probe's closing line is all that is printed.
    EXPECT_EQ(pbtest::lines(child.out), (std::vector<std::string>{"end"}));
}

}  // namespace

}  // namespace pb_runtime_load_test
