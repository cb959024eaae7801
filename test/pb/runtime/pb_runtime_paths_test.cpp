#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_private.h"
#include "pb/runtime/pb_runtime_child.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "support/pb_test_support.h"

namespace pb_runtime_paths_test {

namespace {

pb::Ref<pbPath> dirPath(const char *text)
{
    auto s = pb::adopt(pbStringCreateFromCstr(text, -1));
    return pb::adopt(pbPathUnixTryDecode(s.get()));
}

std::string pathText(pb___RuntimePaths *paths, PB_INT rtp)
{
    auto path = pb::adopt(pbRuntimePathsPath(paths, rtp));
    if (!path) return "-";
    auto text = pb::adopt(pbPathUnixTryEncode(path.get()));
    return pbtest::utf8(text.get());
}

/* The probe's "paths" output: kind name -> path text ("-" when absent). */
using Paths = std::map<std::string, std::string>;

Paths probePaths(const std::string &flags, const std::vector<std::string> &env, const std::string &command = "paths",
                 const std::vector<std::string> &prefix = {})
{
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {pbtest::binDir() + "/zentrelad-pb-probe", flags, "-1", command});
    auto child = pbtest::runChild(argv, env);
    EXPECT_TRUE(child.started);
    EXPECT_EQ(child.status, 0) << child.out;
    Paths paths;
    for (const auto &line : pbtest::lines(child.out)) {
        auto eq = line.find('=');
        if (line.rfind("PB_RUNTIME_PATH_", 0) == 0 && eq != std::string::npos)
            paths[line.substr(16, eq - 16)] = line.substr(eq + 1);
    }
    return paths;
}

bool isDir(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string mode(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "missing";
    char text[8];
    snprintf(text, sizeof text, "%o", st.st_mode & 07777);
    return text;
}

TEST(RuntimePathTest, KindNames)
{
    for (PB_INT rtp = 0; rtp < PB_RUNTIME_PATH_COUNT; rtp++) {
        auto name = pb::adopt(pbRuntimePathToString(rtp));
        EXPECT_EQ(pbRuntimePathFromString(name.get()), rtp);
    }
    auto name = pb::adopt(pbRuntimePathToString(PB_RUNTIME_PATH_DATA_TEMP));
    EXPECT_EQ(pbtest::utf8(name.get()), "PB_RUNTIME_PATH_DATA_TEMP");
    auto number = pb::adopt(pbStringCreateFromCstr(" 4 ", -1));
    EXPECT_EQ(pbRuntimePathFromString(number.get()), PB_RUNTIME_PATH_DATA);
    auto unknown = pb::adopt(pbStringCreateFromCstr("PB_RUNTIME_PATH_HOME", -1));
    EXPECT_EQ(pbRuntimePathFromString(unknown.get()), -1);
}

TEST(RuntimePathsTest, ValueStoreAndRestore)
{
    auto paths = pb::adopt(pbRuntimePathsCreate());
    pbRuntimePathsSetPath(paths.ptr(), PB_RUNTIME_PATH_DATA, dirPath("/d/").get());
    pbRuntimePathsSetPath(paths.ptr(), PB_RUNTIME_PATH_INSTALL, dirPath("/i/").get());
    auto shared = pb::retain(paths.get());
    pbRuntimePathsSetPath(paths.ptr(), PB_RUNTIME_PATH_DATA_TEMP, dirPath("/t/").get());
    pbRuntimePathsDelPath(paths.ptr(), PB_RUNTIME_PATH_INSTALL);
    EXPECT_EQ(pathText(shared.get(), PB_RUNTIME_PATH_INSTALL), "/i/");
    EXPECT_FALSE(pbRuntimePathsHasPath(shared.get(), PB_RUNTIME_PATH_DATA_TEMP));
    EXPECT_FALSE(pbRuntimePathsHasPath(paths.get(), PB_RUNTIME_PATH_INSTALL));
    EXPECT_TRUE(pbRuntimePathsHasPath(paths.get(), PB_RUNTIME_PATH_DATA_TEMP));

    auto store = pb::adopt(pbRuntimePathsStore(paths.get()));
    auto data = pb::adopt(pbStoreValueCstr(store.get(), "PB_RUNTIME_PATH_DATA", -1));
    ASSERT_TRUE(data);
    EXPECT_EQ(pbtest::utf8(data.get()), "/d/");
    auto back = pb::adopt(pbRuntimePathsRestore(store.get()));
    for (PB_INT rtp = 0; rtp < PB_RUNTIME_PATH_COUNT; rtp++)
        EXPECT_EQ(pathText(back.get(), rtp), pathText(paths.get(), rtp)) << rtp;

    // Members that name no kind, hold no text or no directory are left out; a kind may be a number.
    auto odd = pb::adopt(pbStoreCreate());
    auto text = [](const char *t) { return pb::adopt(pbStringCreateFromCstr(t, -1)); };
    pbStoreSetValueCstr(odd.ptr(), "PB_RUNTIME_PATH_HOME", -1, text("/h/").get());
    pbStoreSetValueCstr(odd.ptr(), "9", -1, text("/nine/").get());
    pbStoreSetValueCstr(odd.ptr(), "2", -1, text("/bin/").get());
    pbStoreSetValueCstr(odd.ptr(), "PB_RUNTIME_PATH_DATA", -1, text("/file").get());
    pbStoreSetValueIntCstr(odd.ptr(), "PB_RUNTIME_PATH_TEMP", -1, 3);
    auto sub = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(odd.ptr(), "PB_RUNTIME_PATH_INSTALL", -1, sub.get());
    auto restored = pb::adopt(pbRuntimePathsRestore(odd.get()));
    for (PB_INT rtp = 0; rtp < PB_RUNTIME_PATH_COUNT; rtp++)
        EXPECT_EQ(pathText(restored.get(), rtp), rtp == PB_RUNTIME_PATH_PRODUCT_BIN ? "/bin/" : "-") << rtp;
}

TEST(RuntimePathsDeathTest, Misuse)
{
    EXPECT_DEATH(
        {
            auto paths = pb::adopt(pbRuntimePathsCreate());
            pbRuntimePathsSetPath(paths.ptr(), PB_RUNTIME_PATH_DATA, dirPath("/file").get());
        },
        pbtest::abortReport("source/pb/runtime/pb_runtime_paths", "pbPathFlags( path ) & PB_PATH_FLAG_DIRECTORY"));
    EXPECT_DEATH((void)pbRuntimePathToString(9),
                 pbtest::abortReport("source/pb/runtime/pb_runtime_path", "PB_RUNTIME_PATH_OK( rtp )"));
    EXPECT_DEATH(
        {
            auto name = pb::adopt(pbStringCreateFromCstr("Other", -1));
            (void)pb___RuntimePathsForProduct(0, name.get());
        },
        pbtest::abortReport("source/pb/runtime/pb_runtime", "pbRuntimeValidateProductName( productName )"));
}

TEST(RuntimePathsTest, RunningProcess)
{
    // The test main points the data directory below the test temporary directory.
    auto paths = pb::adopt(pbRuntimePaths());
    std::string data = getenv("QJ_ZENTRELAD_DATA_PATH");
    if (data.back() != '/') data += '/';
    EXPECT_EQ(pathText(paths.get(), PB_RUNTIME_PATH_DATA), data);
    EXPECT_EQ(pathText(paths.get(), PB_RUNTIME_PATH_DATA_ABORT), data + "abort/");
    EXPECT_TRUE(isDir(data + "abort"));
    EXPECT_EQ(pathText(paths.get(), PB_RUNTIME_PATH_INSTALL), "/opt/morvell/zentrelad/");
}

TEST(RuntimePathsTest, DefaultsUnderHome)
{
    const std::string home = pbtest::makeTempDir("home");
    const bool optExisted = isDir("/opt/morvell/zentrelad");
    auto paths = probePaths("0", {"HOME=" + home});
    const std::string data = home + "/.opt/morvell/zentrelad/";
    EXPECT_EQ(paths["INSTALL"], "/opt/morvell/zentrelad/");
    EXPECT_EQ(paths["PRODUCT"], "/opt/morvell/zentrelad/");
    EXPECT_EQ(paths["PRODUCT_BIN"], "/opt/morvell/zentrelad/bin/");
    EXPECT_EQ(paths["PRODUCT_RES"], "/opt/morvell/zentrelad/res/");
    EXPECT_EQ(paths["DATA"], data);
    EXPECT_EQ(paths["DATA_STORAGE"], data + "storage/");
    EXPECT_EQ(paths["DATA_TRACE"], data + "trace/");
    EXPECT_EQ(paths["DATA_ABORT"], data + "abort/");
    EXPECT_EQ(paths["DATA_TEMP"], data + "temp/");
    for (const char *dir : {"/.opt", "/.opt/morvell", "/.opt/morvell/zentrelad", "/.opt/morvell/zentrelad/storage",
                            "/.opt/morvell/zentrelad/trace", "/.opt/morvell/zentrelad/abort",
                            "/.opt/morvell/zentrelad/temp"})
        EXPECT_EQ(mode(home + dir), "711") << dir;
    EXPECT_EQ(isDir("/opt/morvell/zentrelad"), optExisted);
}

TEST(RuntimePathsTest, Variables)
{
    const std::string dir = pbtest::makeTempDir("vars");
    auto paths = probePaths("0", {"HOME=" + dir + "/home", "QJ_ZENTRELAD_DATA_PATH=" + dir + "/d",
                                  "QJ_ZENTRELAD_TRACE_PATH=" + dir + "/x", "QJ_ZENTRELAD_BIN_PATH=/b",
                                  "QJ_ZENTRELAD_PRODUCT_PATH=/p"});
    EXPECT_EQ(paths["DATA"], dir + "/d/");
    EXPECT_EQ(paths["DATA_TRACE"], dir + "/x/");
    EXPECT_EQ(paths["DATA_TEMP"], dir + "/d/temp/");
    EXPECT_EQ(paths["PRODUCT"], "/p/");
    EXPECT_EQ(paths["PRODUCT_BIN"], "/b/");
    EXPECT_EQ(paths["PRODUCT_RES"], "/p/res/");
    // The data directory named by its variable is not created, its sub-directories are; a
    // directory named by its own variable is not created.
    EXPECT_FALSE(isDir(dir + "/d/trace"));
    EXPECT_EQ(mode(dir + "/d/temp"), "missing");
    mkdir((dir + "/d").c_str(), 0700);
    probePaths("0", {"HOME=" + dir + "/home", "QJ_ZENTRELAD_DATA_PATH=" + dir + "/d",
                     "QJ_ZENTRELAD_TRACE_PATH=" + dir + "/x"});
    EXPECT_EQ(mode(dir + "/d/temp"), "711");
    EXPECT_EQ(mode(dir + "/d/storage"), "711");
    EXPECT_FALSE(isDir(dir + "/d/trace"));
    EXPECT_FALSE(isDir(dir + "/x"));
    EXPECT_FALSE(isDir(dir + "/home"));
}

TEST(RuntimePathsTest, OtherProductMinimalAndNoHome)
{
    const std::string home = pbtest::makeTempDir("other");
    auto paths = probePaths("0", {"HOME=" + home, "QJ_ZENTRELAD_DATA_PATH=" + home + "/own"}, "product:peer");
    EXPECT_EQ(paths["INSTALL"], "/opt/morvell/peer/");
    EXPECT_EQ(paths["DATA_TEMP"], home + "/.opt/morvell/peer/temp/");
    EXPECT_FALSE(isDir(home + "/.opt"));

    // Without HOME the data directory is below the root directory (computed for another product,
    // so nothing is created there).
    auto rootPaths = probePaths("0", {"QJ_ZENTRELAD_DATA_PATH=" + home + "/own"}, "product:peer");
    EXPECT_EQ(rootPaths["DATA"], "/.opt/morvell/peer/");

    auto minimal = probePaths("1", {"HOME=" + home});
    ASSERT_EQ(minimal.size(), 9u);
    for (const auto &[kind, path] : minimal) EXPECT_EQ(path, "-") << kind;
    EXPECT_FALSE(isDir(home + "/.opt"));
}

TEST(RuntimePathsTest, SystemModeInPrivateMountNamespace)
{
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << pbtest::missingDependency("util-linux") << "no unshare";
    if (!isDir("/var/opt")) GTEST_SKIP() << "no /var/opt to mount over";
    const std::string varOpt = pbtest::makeTempDir("varopt");
    const std::string script = "mount --bind \"$0\" /var/opt && exec \"$@\"";
    auto run = [&] {
        return probePaths("2", {"HOME=" + varOpt + "/home"}, "paths",
                          {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, varOpt});
    };
    // The data directory itself is not created, so nothing can be created below it.
    auto paths = run();
    EXPECT_EQ(paths["DATA"], "/var/opt/morvell/zentrelad/");
    EXPECT_EQ(paths["DATA_ABORT"], "/var/opt/morvell/zentrelad/abort/");
    EXPECT_FALSE(isDir(varOpt + "/morvell"));
    EXPECT_FALSE(isDir(varOpt + "/home"));

    ASSERT_EQ(mkdir((varOpt + "/morvell").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((varOpt + "/morvell/zentrelad").c_str(), 0755), 0);
    run();
    for (const char *sub : {"storage", "trace", "abort", "temp"})
        EXPECT_EQ(mode(varOpt + "/morvell/zentrelad/" + sub), "711") << sub;
}

}  // namespace

}  // namespace pb_runtime_paths_test
