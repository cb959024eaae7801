/* The resource tool, run as a program runs it: the probe loads the module and runs its
   personality in a child whose roots are directories of the test, printing each message with its
   level. Lines, levels and the result are compared. */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pb/runtime/pb_runtime_child.h"
#include "res/res_test_support.h"
#include "support/pb_other_user_dir.h"
#include "support/pb_test_support.h"

namespace res_tool_test {

namespace {

const std::string N = "PB_MESSAGE_LEVEL_NORMAL ";
const std::string W = "PB_MESSAGE_LEVEL_WARNING ";
const std::string E = "PB_MESSAGE_LEVEL_ERROR ";

class ResToolTest : public restest::RootsTest {
protected:
    /* The tool's messages, then "personality true|false"; the probe's own lines dropped. With
       otherUser, a copy of the probe there runs as its user. */
    std::vector<std::string> run(const std::vector<std::string> &args, pbtest::OtherUserDir *otherUser = nullptr)
    {
        const std::string probe = pbtest::binDir() + "/zentrelad-pb-probe";
        // Without module extensions (PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS): ipc's dependency cs names
        // misc, whose start would run the host's commands.
        std::vector<std::string> argv = {otherUser ? otherUser->putProgram(probe) : probe, "16384", "-1",
                                         "personality:res"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = {"QJ_ZENTRELAD_BIN_PATH=" + pbtest::binDir(),
                                        "QJ_ZENTRELAD_DATA_PATH=" + dir + "/data"};
        if (otherUser) {
            EXPECT_FALSE(argv[0].empty()) << "the probe put where the other user reaches it";
            argv = pbtest::OtherUserDir::asUser(argv);
            env = otherUser->environment();
        }
        env.insert(env.end(), {"QJ_ZENTRELAD_RES_PATH=" + rootDir(0), "QJ_ZENTRELAD_STORAGE_PATH=" + rootDir(1),
                               "QJ_ZENTRELAD_TRACE_PATH=" + rootDir(2)});
        auto child = pbtest::runChild(argv, env);
        EXPECT_TRUE(child.started);
        EXPECT_EQ(child.status, 0) << child.out;
        auto lines = pbtest::lines(child.out);
        EXPECT_FALSE(lines.empty());
        if (!lines.empty() && lines.back() == "end") lines.pop_back();
        return lines;
    }
    void setTime(const std::string &path, time_t t)
    {
        struct timespec ts[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
    }
};

TEST_F(ResToolTest, MessagesAndResults)
{
    const std::string storage = rootDir(1), trace = rootDir(2);
    writeFile(storage + "a", "");
    ASSERT_EQ(mkdir((storage + "b").c_str(), 0755), 0);
    writeFile(storage + ".x", "");
    writeFile(trace + "twelve", "twelve bytes");
    setTime(storage + "b", 951782400);
    setTime(storage, 1700000000);
    setTime(trace + "twelve", 951782400);
    const std::string storageTime = "UTC 2023-11-14 22:13:20 (Tuesday)";
    const std::string twelveTime = "UTC 2000-02-29 00:00:00 (Tuesday)";
    const std::string T = "personality true", F = "personality false";

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{}, {T}},
        {{"--root", "RES_ROOT_TRACE"}, {N + "root RES_ROOT_TRACE resolved to [" + trace + "]", T}},
        {{"--root", "2"}, {N + "root RES_ROOT_TRACE resolved to [" + trace + "]", T}},
        {{"--root= 0 "}, {N + "root RES_ROOT_RES resolved to [" + rootDir(0) + "]", T}},
        {{"--root", "TRACE"}, {E + "invalid root: TRACE", F}},
        {{"--root", "3"}, {E + "invalid root: 3", F}},
        {{"--resource", "RES_ROOT_STORAGE/x"},
         {N + "resource RES_ROOT_STORAGE/x resolved to [" + storage + "x]",
          E + "resource RES_ROOT_STORAGE/x does not exist", T}},
        {{"--resource", "2/twelve"},
         {N + "resource 2/twelve resolved to [" + trace + "twelve]",
          N + "resource 2/twelve is a file with 12 bytes content, last modified on " + twelveTime, T}},
        {{"--resource", "RES_ROOT_STORAGE"},
         {N + "resource RES_ROOT_STORAGE resolved to [" + storage + "]",
          N + "resource RES_ROOT_STORAGE is a directory with 2 entries, last modified on " + storageTime, T}},
        {{"--root", "RES_ROOT_STORAGE", "--component", "a"},
         {N + "root RES_ROOT_STORAGE resolved to [" + storage + "]",
          N + "resource RES_ROOT_STORAGE/a resolved to [" + storage + "a]", T}},
        {{"--resource", "RES_ROOT_TRACE/x", "--root", "RES_ROOT_STORAGE", "--component", "y"},
         {N + "resource RES_ROOT_TRACE/x resolved to [" + trace + "x]", E + "resource RES_ROOT_TRACE/x does not exist",
          N + "root RES_ROOT_STORAGE resolved to [" + storage + "]",
          N + "resource RES_ROOT_STORAGE/y resolved to [" + storage + "y]", T}},
        {{"--resource", "RES_ROOT_STORAGE/b", "--component", "c d"},
         {N + "resource RES_ROOT_STORAGE/b resolved to [" + storage + "b]",
          N + "resource RES_ROOT_STORAGE/b is a directory with 0 entries, last modified on " + twelveTime,
          N + "resource RES_ROOT_STORAGE/b/c d resolved to [" + storage + "b/c d]", T}},
        {{"--component", "a"}, {T}},
        {{"--res", "RES_ROOT_STORAGE/x", "--comp=a"},
         {N + "resource RES_ROOT_STORAGE/x resolved to [" + storage + "x]",
          E + "resource RES_ROOT_STORAGE/x does not exist",
          N + "resource RES_ROOT_STORAGE/x/a resolved to [" + storage + "x/a]", T}},
        {{"--root", "1", "--root", "1"}, {E + "--root: multiple options disallowed", F}},
        {{"--resource", "RES_ROOT_STORAGE/.x"}, {E + "invalid resource: RES_ROOT_STORAGE/.x", F}},
        {{"--resource", "RES_ROOT_STORAGE/"}, {E + "invalid resource: RES_ROOT_STORAGE/", F}},
        {{"--component", "../x"}, {E + "invalid component: ../x", F}},
        {{"--root", "1", "--component", ""}, {E + "invalid component: ", F}},
        {{"--component", "a/b", "--root", "1"}, {E + "invalid component: a/b", F}},
        {{"--bogus"}, {E + "--bogus: option undefined", F}},
        {{"--r", "1"}, {E + "--r: ambiguous", F}},
        {{"--root"}, {E + "--root: argument missing", F}},
        {{"stray"}, {E + "non-option argument disallowed", F}},
        // The options are read first: a bad one after a good one writes only its error.
        {{"--resource", "RES_ROOT_STORAGE/a", "--root", "TRACE"}, {E + "invalid root: TRACE", F}},
    };
    for (const auto &c : cases) {
        std::string args;
        for (const auto &a : c.args) args += " '" + a + "'";
        SCOPED_TRACE(args);
        EXPECT_EQ(run(c.args), c.lines);
    }
}

/* The tool finishes on a directory whose entries cannot be read, as a user without rights to it
   sees it. */
TEST_F(ResToolTest, DirectoryThatCannotBeListed)
{
    const bool root = geteuid() == 0;
    if (root && access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << pbtest::missingDependency("util-linux") << "setpriv is needed to run as another user";
    // Root passes over the modes: the probe runs as another user, with the roots where it reaches
    // them and owns none of them.
    pbtest::OtherUserDir reach;
    if (root) {
        const std::string roots = reach.makeDir("roots", 0755);
        ASSERT_FALSE(roots.empty()) << "a directory another user reaches";
        makeRoots(roots);
        ASSERT_EQ(chmod(rootDir(1).c_str(), 0755), 0);
    }
    const std::string locked = rootDir(1) + "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    writeFile(locked + "/inside", "");
    setTime(locked, 1700000000);
    ASSERT_EQ(chmod(locked.c_str(), 0111), 0);
    auto lines = run({"--resource", "RES_ROOT_STORAGE/locked"}, root ? &reach : nullptr);
    chmod(locked.c_str(), 0755);
    const std::vector<std::string> want = {
        N + "resource RES_ROOT_STORAGE/locked resolved to [" + locked + "]",
        W + "resource RES_ROOT_STORAGE/locked is a directory whose entries cannot be listed, last modified on "
            "UTC 2023-11-14 22:13:20 (Tuesday)",
        "personality true"};
    EXPECT_EQ(lines, want);
}

}  // namespace

}  // namespace res_tool_test
