/* Product versions: the two parsers against a Python model over seeded outputs, and the loaders
   as stubs under the test's system root, in the binary directory the environment names for one
   product and in the fixed directory of older installations, there also at its real path on a
   tmpfs. */
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_stream.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/misc/zna_admin_versions_private.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_versions_test {
namespace {

using znatest::str;

/* The binary directory of "zentrelmon" as the runtime takes it at start-up. */
const char *const kBin = "/stub-bin/zentrelmon";
// An initializer at namespace scope runs before main, which puts the variable in place before the
// tests start. The 1 replaces a value inherited from the caller's environment. Nothing reads the
// bool; it exists only to have the call made here.
[[maybe_unused]] const bool binPathSet = setenv("QJ_ZENTRELMON_BIN_PATH", kBin, 1) == 0;

// Turns an answer into one comparable text: "-" for no store, otherwise version, os and cpu in
// this order with \x01 between them, and "(none)" for a missing key. A control character separates
// them because values can contain spaces and parentheses, as in "unknown (RISC)". The model's
// expected answers have the same form.
std::string answerOf(pbStore *store)
{
    if (!store) return "-";
    std::string out;
    for (const char *key : {"version", "os", "cpu"}) {
        auto value = pb::adopt(pbStoreValueCstr(store, key, -1));
        out += (value ? pbtest::utf8(value.get()) : "(none)") + "\x01";
    }
    // Removes the separator the loop put after the last value.
    out.pop_back();
    return out;
}

TEST(ZnaAdminVersionsTest, ParsersMatchTheModel)
{
    constexpr int kCases = 10000;
    // Handed to the model, so the same seed asks for the same cases again.
    const std::string seed = std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    pbtest::forEachPeerLine("test/zna_admin/misc/zna_admin_versions_model.py", {"cases", seed, std::to_string(kCases)},
                            kCases, [](const std::vector<std::string> &fields) {
                                // A line holds the product, the expected answers of the two
                                // parsers and then the output lines. Exactly three fields is a
                                // valid case, a loader that printed nothing. The check has to come
                                // before the fields are indexed.
                                ASSERT_GE(fields.size(), 3u);
                                auto lines = pb::adopt(pbVectorCreate());
                                for (size_t i = 3; i < fields.size(); i++)
                                    pbVectorAppendStringCstr(lines.ptr(), fields[i].c_str(), (PB_INT)fields[i].size());
                                auto product = str(fields[0]);
                                // Both parsers get the same lines, so each is also tried on output
                                // meant for the other and has to agree with the model there too.
                                auto special = pb::adopt(znaAdmin___VersionFromSpecialOutput(lines.get(), product.get(), nullptr));
                                auto simple = pb::adopt(znaAdmin___VersionFromSimpleOutput(lines.get(), product.get(), nullptr));
                                EXPECT_EQ(answerOf(special.get()), fields[1]) << ::testing::PrintToString(fields);
                                EXPECT_EQ(answerOf(simple.get()), fields[2]) << ::testing::PrintToString(fields);
                            });
}

// Provides two places for a loader, "own" in the directory from the environment and "fixed" in the
// older one, both under the test's system root. SetUp only works out the paths; a test decides
// with stub() which loaders exist, and calls() tells which ran and in what order.
class ZnaAdminVersionsStubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string &root = znatest::systemRoot();
        own = root + kBin + "/zentrelmon-ldr";
        fixed = root + "/opt/morvell/zentrelmon/bin/zentrelmon-ldr";
        log = znatest::tempDirectory("zna_versions") + "/calls";
    }
    // Attempts also calls this between its cases, when often just one of the files exists.
    // Removing a path that does not exist is no error for std::filesystem::remove.
    void TearDown() override
    {
        std::filesystem::remove(own);
        std::filesystem::remove(fixed);
    }

    /* A loader that logs how it was called and answers each option with its text. */
    void stub(const std::string &path, const std::string &special, const std::string &simple)
    {
        // The log line begins with $0, the path the loader was started by, which tells the two
        // places apart. The answers stand in single quotes in the script, so they must not contain
        // one. printf '%s' adds no line feed, so a text without a final one reaches the parser
        // that way.
        znatest::writeFile(path, "#!/bin/sh\necho \"$0 $*\" >> " + log +
                                     "\ncase \"$1\" in\n--runtime-version-information) printf '%s' '" + special +
                                     "' ;;\n--version) printf '%s' '" + simple + "' ;;\nesac\n",
                           0755);
    }

    // One element for each run, such as the loader's path followed by " --version".
    std::vector<std::string> calls() { return znatest::lines(znatest::readFile(log)); }

    std::string own, fixed, log;
};

// The tests make faulty outputs by cutting this text: from after the first line feed it lacks the
// product line, and up to "hardware" it lacks the last line. Changing the order of the lines would
// change what those cases check.
const std::string kSpecial =
    "productName: zentrelmon\nproductVersion: 14.2.0\nosIdentifier: debian13\nhardwareIdentifier: arm64\n";

// The option --runtime-version-information is tried first, and --version only when that gives no
// complete answer for the product. Each case checks the answer, the exact runs in order and, where
// one is named, a trace message.
TEST_F(ZnaAdminVersionsStubTest, Attempts)
{
    struct Case {
        const char *what;
        std::string ownSpecial, ownSimple;  // "" with fixedSpecial "": no loader there
        bool ownLoader;
        std::string fixedSpecial, fixedSimple;
        bool fixedLoader;
        bool friendly;
        std::string answer;
        std::vector<std::string> calls;  // the options, in order, "own" or "fixed"
        const char *traced;
    };
    // The parts between commas are product and version, system, and hardware. The version ends at
    // the space, so this gives "14.1.9", "debian13" and "arm64".
    const std::string simple = "zentrelmon/14.1.9 build 7,Debian 13,Generic ARM (arm64),x\n";
    // The fixed directory is used only with a friendly name: the same loader there answers in one
    // case and is not even started in another. In the last case the version is what follows the
    // first solidus, "b", although the product's name comes only at the end of the line.
    const Case cases[] = {
        {"the first attempt answers", kSpecial, "", true, "", "", false, true, "14.2.0\x01" "debian13\x01" "arm64",
         {"own --runtime-version-information"}, nullptr},
        {"the older option", "nothing\n", simple, true, "", "", false, true, "14.1.9\x01" "debian13\x01" "arm64",
         {"own --runtime-version-information", "own --version"}, "did not find version for zentrelmon"},
        {"another product's name", "productName: zentrel\n" + kSpecial.substr(kSpecial.find('\n') + 1), "", true, "",
         "", false, false, "-", {"own --runtime-version-information", "own --version"}, "wrong product zentrel (zentrelmon)"},
        {"no hardware line", kSpecial.substr(0, kSpecial.rfind("hardware")), "", true, "", "", false, false, "-",
         {"own --runtime-version-information", "own --version"}, "did not find cpu for zentrelmon"},
        {"the fixed directory", "", "", false, kSpecial, "", true, true, "14.2.0\x01" "debian13\x01" "arm64",
         {"fixed --runtime-version-information"}, nullptr},
        {"the fixed directory's older option", "", "", false, "", "zentrelmon/2 x,debian 12 ,RISC,", true, true,
         "2\x01" "debian12\x01" "unknown (RISC)", {"fixed --runtime-version-information", "fixed --version"}, nullptr},
        {"no fixed directory without a friendly name", "", "", false, kSpecial, "", true, false, "-", {}, nullptr},
        {"a solidus before the product", "", "a/b c,Debian 7,x86 (32 bit),zentrelmon\n", true, "", "", false, false,
         "b\x01" "debian7\x01" "x32", {"own --runtime-version-information", "own --version"}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(log);
        if (c.ownLoader) stub(own, c.ownSpecial, c.ownSimple);
        if (c.fixedLoader) stub(fixed, c.fixedSpecial, c.fixedSimple);
        // Created anew for each case, so that a message from an earlier one cannot satisfy the
        // check below.
        trtest::RecordingBackend rec(0);
        // The strings made by str() live until the end of this full expression, so the bare
        // pointers stay valid during the call.
        auto store = pb::adopt(znaAdmin___VersionProduct(str("zentrelmon").get(),
                                                         c.friendly ? str("zentrel monitor").get() : nullptr, nullptr));
        EXPECT_EQ(answerOf(store.get()), c.answer);
        std::vector<std::string> expected;
        // Replaces the leading word by the loader's path and keeps the rest from the space on:
        // "own --version" becomes the path in own followed by " --version", just as the stub logs
        // it.
        for (const std::string &call : c.calls)
            expected.push_back((call.rfind("own", 0) == 0 ? own : fixed) + call.substr(call.find(' ')));
        EXPECT_EQ(calls(), expected);
        if (c.traced) EXPECT_FALSE(trtest::matching(rec.take(), c.traced).empty()) << c.traced;
        // A loader left behind would take part in the next case; one in the own directory, for
        // example, could answer before the fixed one is reached.
        TearDown();
    }
}

/* No loader anywhere: the answer of every product is missing, and the store is empty. */
TEST_F(ZnaAdminVersionsStubTest, NothingInstalled)
{
    auto store = pb::adopt(znaAdmin___VersionsStore(nullptr));
    ASSERT_TRUE(store);
    EXPECT_EQ(pbStoreLength(store.get()), 0);
    // The loader is added between two calls in the same process, so the second store shows that
    // the search is made again.
    stub(own, kSpecial, "");
    store = pb::adopt(znaAdmin___VersionsStore(nullptr));
    // Products without a loader get no entry at all, so one loader gives a length of 1.
    EXPECT_EQ(pbStoreLength(store.get()), 1);
    auto entry = pb::adopt(pbStoreStoreCstr(store.get(), "zentrelmon", -1));
    EXPECT_EQ(answerOf(entry.get()), "14.2.0\x01" "debian13\x01" "arm64");
}

/* Over IPC: whatever the payload, one store with the products found. */
TEST_F(ZnaAdminVersionsStubTest, OverIpc)
{
    stub(own, kSpecial, "");
    znatest::IpcServer server;
    ASSERT_TRUE(server.up());
    znatest::IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    // The second call sends a payload the command has no use for; both have to give the same
    // answer.
    for (const znatest::IpcAnswer &answer : client.call({{"znaAdminVersions", ""}, {"znaAdminVersions", "", "ff00"}})) {
        EXPECT_EQ(answer.outcome, "ok");
        // Three lines are version, os and cpu of the single product found, so no other product is
        // in the answer.
        EXPECT_EQ(answer.lines.size(), 3u) << ::testing::PrintToString(answer.lines);
        EXPECT_EQ(answer.value("zentrelmon/version"), "14.2.0");
        EXPECT_EQ(answer.value("zentrelmon/os"), "debian13");
        EXPECT_EQ(answer.value("zentrelmon/cpu"), "arm64");
    }
}

/* A loader that never ends is stopped at the time limit (ten seconds, the one slow case here) and
   the next attempt runs. */
TEST_F(ZnaAdminVersionsStubTest, AHangingLoaderEndsAtTheLimit)
{
    // Only --version answers; any other option ends in the sleep. exec replaces the shell, so the
    // process that gets stopped is the sleeping one itself and no child of the script is left
    // running.
    znatest::writeFile(own,
                       "#!/bin/sh\necho \"$0 $*\" >> " + log +
                           "\n[ \"$1\" = --version ] && echo 'zentrelmon/3 b,Debian 12,Generic MIPS,' && exit 0\n"
                           "exec sleep 600\n",
                       0755);
    auto store = pb::adopt(znaAdmin___VersionProduct(str("zentrelmon").get(), str("zentrel monitor").get(), nullptr));
    EXPECT_EQ(answerOf(store.get()), "3\x01" "debian12\x01" "mips");
    // Both runs are logged, the first one before it began to hang, which shows that the limit
    // ended that attempt and not the whole search.
    EXPECT_EQ(calls(), (std::vector<std::string>{own + " --runtime-version-information", own + " --version"}));
}

/* Runs in the mount namespace of test/in/in_netns_run: the system root is "/", /opt a tmpfs, and
   the loader of older installations stands at its fixed path there. */
class ZnaAdminVersionsNetnsTest : public ZnaAdminVersionsStubTest {
protected:
    void SetUp() override
    {
        // A skip returns from SetUp before anything is mounted, but TearDown still runs;
        // optMounted tells it that there is nothing to undo.
        if (!znatest::ownMountNamespace()) GTEST_SKIP() << "mounts only in a namespace of test/in/in_netns_run";
        if (!std::filesystem::is_directory("/opt")) GTEST_SKIP() << "no /opt to mount over";
        ASSERT_TRUE(znatest::mountTmpfs("/opt", 1 << 20));
        // Set right after the mount, so that TearDown unmounts even if a later step here fails.
        optMounted = true;
        znaAdmin___SystemSetRootCstr(nullptr);
        // Called for the log path. It also fills own and fixed with paths under the test root, so
        // the two assignments below have to come after it.
        ZnaAdminVersionsStubTest::SetUp();
        own = std::string(kBin) + "/zentrelmon-ldr";
        fixed = "/opt/morvell/zentrelmon/bin/zentrelmon-ldr";
        // The own directory comes first in the search, so a loader there would answer in place of
        // the fixed one under test.
        ASSERT_FALSE(std::filesystem::exists(own));
    }
    void TearDown() override
    {
        if (!optMounted) return;
        std::filesystem::remove(fixed);
        // The root belongs to the whole process, so it is put back for the tests that run after
        // this one.
        znaAdmin___SystemSetRootCstr(znatest::systemRoot().c_str());
        // MNT_DETACH takes the mount out of the tree at once, even if something still uses it.
        umount2("/opt", MNT_DETACH);
    }
    bool optMounted = false;
};

TEST_F(ZnaAdminVersionsNetnsTest, TheFixedPath)
{
    const std::string special = "--runtime-version-information", simple = "--version";
    // In the first row both options could answer, but only the first runs and its version wins. An
    // unrecognised system is kept as "unknown (Plan 9)", while "generic mips" is recognised in
    // spite of its case.
    const struct {
        const char *what;
        std::string special, simple, answer;
        std::vector<std::string> calls;
    } rows[] = {
        {"the first attempt answers, no other runs", kSpecial, "zentrelmon/1 x,Debian 7,Generic MIPS,\n",
         "14.2.0\x01" "debian13\x01" "arm64", {special}},
        {"another product's name", "productName: zentrel\n" + kSpecial.substr(kSpecial.find('\n') + 1), "", "-",
         {special, simple}},
        {"no hardware line", kSpecial.substr(0, kSpecial.rfind("hardware")), "", "-", {special, simple}},
        {"an unknown system, and one in lower case", "", "zentrelmon/2 x,Plan 9,generic mips,\n",
         "2\x01" "unknown (Plan 9)\x01" "mips", {special, simple}},
        {"the version after the first solidus", "", "a/b c,debian 13,x86 (64 bit),zentrelmon\n",
         "b\x01" "debian13\x01" "x64", {special, simple}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(log);
        // Overwrites the loader of the previous row at the same path, so nothing has to be removed
        // between rows.
        stub(fixed, row.special, row.simple);
        auto store =
            pb::adopt(znaAdmin___VersionProduct(str("zentrelmon").get(), str("zentrel monitor").get(), nullptr));
        EXPECT_EQ(answerOf(store.get()), row.answer);
        std::vector<std::string> expected;
        // The logged path has no root in front, which shows that the loader ran from its real
        // place.
        for (const std::string &option : row.calls) expected.push_back(fixed + " " + option);
        EXPECT_EQ(calls(), expected);
    }
}

}  // namespace
}  // namespace zna_admin_versions_test
