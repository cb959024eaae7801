/* Status by path against stat(1): sizes and times of files, directories, a tmpfs mounted in a
   private mount namespace; the status values and their preconditions. */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "io_test_support.h"
#include "pb/base/pb_time.h"
#include "pb/io/pb_path_file.h"
#include "pb/io/pb_path_stat.h"
#include "pb/io/pb_stat_filesystem_private.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace pb_path_stat_test {

namespace {

using iotest::Path;
using iotest::TempDir;
using Stat = pb::Ref<pbStat>;
using StatFs = pb::Ref<pbStatFilesystem>;

std::string statOutput(const std::vector<std::string> &args)
{
    std::string output;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. A
    // failed command is recorded and the caller goes on with whatever was printed.
    EXPECT_EQ(iotest::run(args, "", &output), 0);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

/* "size seconds" as stat -c '%s %Y' prints them; size -1 when absent. */
std::string sizeAndTime(pbStat *stat)
{
    // Stays -1 when there is no modification time, so a status lacking both values prints as "-1
    // -1". The text alone can't tell that from a time one second before 1970, which is why callers
    // check the Has functions too.
    PB_INT seconds = -1;
    pb::Ref<pbTime> time = pb::adopt(pbStatModificationTime(stat));
    if (time) {
        EXPECT_TRUE(pbTimeTryConvertToTimeT(time.get(), &seconds));
    }
    return std::to_string(pbStatSize(stat)) + " " + std::to_string(seconds);
}

std::string selfExe()
{
    char buf[4096];
    // readlink adds no terminating null, so the string is built from the returned length. On
    // failure the result is empty.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

/* Run by other tests only: prints size and available size of the file system at ZN_CHILD_FILE. */
TEST(PathStatChild, DISABLED_StatFilesystem)
{
    const char *file = getenv("ZN_CHILD_FILE");
    ASSERT_TRUE(file);
    // The path may name any file on the file system. The caller passes one inside its mount, so
    // the figures are those of the tmpfs.
    StatFs fs = pb::adopt(pbPathStatFilesystem(iotest::unixPath(file).get()));
    ASSERT_TRUE(fs);
    // The leading word lets the parent test pick this line out of the test runner's own output.
    std::printf("filesystem %lld %lld\n", (long long)pbStatFilesystemSize(fs.get()),
                (long long)pbStatFilesystemAvailableSize(fs.get()));
}

/* Run by other tests only: prints the size and whether there is a modification time, for each
   file named in ZN_CHILD_FILES (separated by ':'). */
TEST(PathStatChild, DISABLED_Stat)
{
    const char *files = getenv("ZN_CHILD_FILES");
    ASSERT_TRUE(files);
    std::stringstream names(files);
    // A name containing ':' would be split in two, so the paths handed over must be free of it.
    for (std::string name; std::getline(names, name, ':');) {
        Stat stat = pb::adopt(pbPathStat(iotest::unixPath(name).get()));
        ASSERT_TRUE(stat) << name;
        std::printf("stat %lld %d\n", (long long)pbStatSize(stat.get()), (int)pbStatHasModificationTime(stat.get()));
    }
}

TEST(PathStatTest, FilesAndDirectoriesAgreeWithStat)
{
    TempDir dir;
    iotest::writeFile(dir / "five", "12345");
    iotest::writeFile(dir / "empty", "");
    iotest::writeFile(dir / "old", std::string(70000, 'x'));
    // 86400 is one day after the epoch, a time that can't be confused with the file's creation
    // just now.
    ASSERT_EQ(iotest::run({"touch", "-d", "@86400", dir / "old"}, "", nullptr), 0);
    // A negative time lies before 1970. Together with the empty content this covers a size of 0,
    // which must still count as having a size.
    ASSERT_EQ(iotest::run({"touch", "-d", "@-1000000000", dir / "empty"}, "", nullptr), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    // The target is relative to the link's own directory, so it resolves to the file "five" beside
    // it.
    ASSERT_EQ(symlink("five", (dir / "link").c_str()), 0);
    for (const char *name : {"five", "empty", "old", "link"}) {
        Stat stat = pb::adopt(pbPathStat(iotest::unixPath(dir / name).get()));
        ASSERT_TRUE(stat) << name;
        EXPECT_TRUE(pbStatHasSize(stat.get())) << name;
        EXPECT_TRUE(pbStatHasModificationTime(stat.get())) << name;
        // With -L, stat follows the link: "link" must report the 5 bytes of its target, not the 4
        // bytes of the target's name.
        EXPECT_EQ(sizeAndTime(stat.get()), statOutput({"stat", "-L", "-c", "%s %Y", dir / name})) << name;
    }
    // A directory, given with or without DIRECTORY, has its time and no size.
    const std::string dirTime = statOutput({"stat", "-c", "%Y", dir / "sub"});
    for (const std::string &text : {dir / "sub", dir / "sub/"}) {
        Stat stat = pb::adopt(pbPathStat(iotest::unixPath(text).get()));
        ASSERT_TRUE(stat) << text;
        EXPECT_FALSE(pbStatHasSize(stat.get()));
        // The -1 is what pbStatSize gives when no size is set. The time must be the same with and
        // without the trailing slash.
        EXPECT_EQ(sizeAndTime(stat.get()), "-1 " + dirTime) << text;
    }
    EXPECT_EQ(pb::adopt(pbPathStat(iotest::unixPath(dir / "five/").get())).get(), nullptr)
        << "a DIRECTORY path of a file";
    EXPECT_EQ(pb::adopt(pbPathStat(iotest::unixPath(dir / "missing").get())).get(), nullptr);
    EXPECT_EQ(pb::adopt(pbPathStatFilesystem(iotest::unixPath(dir / "missing").get())).get(), nullptr);
}

TEST(PathStatTest, FilesystemOfATmpfsAgreesWithStat)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "mnt").c_str(), 0755), 0);
    // The mount lives only in the private namespace; a file in it makes free differ from total.
    const std::string script =
        "mount -t tmpfs -o size=16m zn-test \"$0\" && head -c 1048576 /dev/zero > \"$0/fill\" && "
        "stat -f -c 'stat %S %b %f' \"$0\" && exec \"$@\"";
    // sh takes the argument after the script as $0, the mount point, and the rest as "$@", which
    // exec runs in place of the shell. The child test therefore sees the mount, and its exit
    // status becomes that of the whole command. The mount goes away with the namespace. Since the
    // child's name starts with DISABLED_, it runs only with the last flag.
    std::vector<std::string> args = {"unshare", "-m", "sh", "-c", script, dir / "mnt",
                                     "env", "ASAN_OPTIONS=detect_leaks=0", "ZN_CHILD_FILE=" + dir / "mnt/fill",
                                     selfExe(), "--gtest_filter=PathStatChild.DISABLED_StatFilesystem",
                                     "--gtest_also_run_disabled_tests"};
    std::string output;
    ASSERT_EQ(iotest::run(args, "", &output), 0) << output;
    // The start values make missing output fail: without a "stat" line fragment stays -1 and the
    // first check stops the test, and without a "filesystem" line size stays -2, which can't equal
    // the product.
    long long fragment = -1, blocks = -1, freeBlocks = -1, size = -2, available = -2;
    std::stringstream s(output);
    for (std::string line; std::getline(s, line);) {
        // sscanf stores nothing when the literal word at the start differs, so both patterns can
        // be tried on each line without disturbing values already read.
        std::sscanf(line.c_str(), "stat %lld %lld %lld", &fragment, &blocks, &freeBlocks);
        std::sscanf(line.c_str(), "filesystem %lld %lld", &size, &available);
    }
    ASSERT_GT(fragment, 0) << output;
    EXPECT_EQ(size, fragment * blocks);
    // 16 << 20 is 16777216 bytes, the size=16m given to mount.
    EXPECT_EQ(size, 16 << 20);
    EXPECT_EQ(available, fragment * freeBlocks);
    EXPECT_LT(available, size);
}

/* tmpfs keeps times far outside the calendar (ext4 clamps them): such a file still has its
   status, without a modification time. */
TEST(PathStatTest, TimeOutsideTheCalendarLeavesNoModificationTime)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "mnt").c_str(), 0755), 0);
    // 10^17 seconds is past the year 3 * 10^9, beyond the calendar's 32-bit years, both ways.
    const std::string script =
        "mount -t tmpfs -o size=1m zn-test \"$0\" && printf 12345 > \"$0/late\" && printf 1 > \"$0/early\" && "
        "printf 12 > \"$0/now\" && touch -d @100000000000000000 \"$0/late\" && "
        "touch -d @-100000000000000000 \"$0/early\" && stat -c 'mtime %Y' \"$0/late\" && exec \"$@\"";
    // Slash binds tighter than plus, so each path is joined first and the colons go between them.
    // The child prints its lines in this order.
    const std::string files = dir / "mnt/late" + ":" + dir / "mnt/early" + ":" + dir / "mnt/now";
    std::vector<std::string> args = {"unshare", "-m", "sh", "-c", script, dir / "mnt",
                                     "env", "ASAN_OPTIONS=detect_leaks=0", "ZN_CHILD_FILES=" + files,
                                     selfExe(), "--gtest_filter=PathStatChild.DISABLED_Stat",
                                     "--gtest_also_run_disabled_tests"};
    std::string output;
    ASSERT_EQ(iotest::run(args, "", &output), 0) << output;
    // Shows that the file system really stored the extreme time. Had it been clamped, the missing
    // modification time expected below would prove nothing.
    ASSERT_NE(output.find("mtime 100000000000000000\n"), std::string::npos) << "the time was kept\n" << output;
    std::vector<std::string> stats;
    std::stringstream s(output);
    // The prefix must be at position 0, which leaves out the "mtime" line and the test runner's
    // messages.
    for (std::string line; std::getline(s, line);)
        if (line.rfind("stat ", 0) == 0) stats.push_back(line);
    // The sizes 5, 1 and 2 identify late, early and now. Only now has a time within the calendar,
    // hence the final 1.
    EXPECT_EQ(stats, (std::vector<std::string>{"stat 5 0", "stat 1 0", "stat 2 1"})) << output;
}

TEST(PathStatTest, FilesystemSizesThatDoNotFitGiveNull)
{
    struct Case {
        PB_INT fragment, blocks, freeBlocks;
        bool ok;
    } cases[] = {
        {4096, 100, 50, true},
        {4096, PB_INT_MAX / 4096, 0, true},
        {4096, PB_INT_MAX / 4096 + 1, 0, false},
        {4096, 10, PB_INT_MAX / 2, false},
        {-1, 1, 1, false},
        {1, -1, 0, false},
        {1, 0, -1, false},
        {0, PB_INT_MAX, PB_INT_MAX, true},
    };
    for (const Case &c : cases) {
        // PB_INT_MAX / 4096 blocks of 4096 bytes is the largest count that fits, and one more
        // overflows. With 10 blocks and PB_INT_MAX / 2 free the size fits but the available size
        // doesn't, so both products matter. A fragment of 0 makes both products 0, however large
        // the counts.
        StatFs fs = pb::adopt(pb___StatFilesystemTryCreateFromBlocks(c.fragment, c.blocks, c.freeBlocks));
        EXPECT_EQ(fs.get() != nullptr, c.ok) << c.fragment << " " << c.blocks << " " << c.freeBlocks;
        // The products are computed only for cases expected to fit, since signed overflow in the
        // test itself would be undefined.
        if (fs && c.ok) {
            EXPECT_EQ(pbStatFilesystemSize(fs.get()), c.fragment * c.blocks);
            EXPECT_EQ(pbStatFilesystemAvailableSize(fs.get()), c.fragment * c.freeBlocks);
        }
    }
}

TEST(PathStatTest, ValuesCopyOnWrite)
{
    Stat a = pb::adopt(pbStatCreate());
    EXPECT_EQ(pbStatSize(a.get()), -1);
    EXPECT_FALSE(pbStatHasSize(a.get()));
    EXPECT_EQ(pb::adopt(pbStatModificationTime(a.get())).get(), nullptr);
    // Both references now share one value. The setters take the address of the reference, so they
    // can put a private copy in b and leave a untouched.
    Stat b = a;
    // Zero is a real size, distinct from the -1 of an unset one.
    pbStatSetSize(b.ptr(), 0);
    pb::Ref<pbTime> time = pb::adopt(pbTimeTryCreateFromTimeT(0));
    pbStatSetModificationTime(b.ptr(), time.get());
    EXPECT_FALSE(pbStatHasSize(a.get())) << "the shared value stayed";
    EXPECT_FALSE(pbStatHasModificationTime(a.get()));
    EXPECT_EQ(pbStatSize(b.get()), 0);
    Stat c = pb::adopt(pbStatCreateFrom(b.get()));
    // Deleting from c must not reach b, from which it was created.
    pbStatDelSize(c.ptr());
    pbStatDelModificationTime(c.ptr());
    EXPECT_TRUE(pbStatHasSize(b.get()));
    EXPECT_TRUE(pbStatHasModificationTime(b.get()));
    EXPECT_FALSE(pbStatHasModificationTime(c.get()));

    StatFs fs = pb::adopt(pbStatFilesystemCreate(10, 5));
    StatFs shared = fs;
    // Same rule for the file system status: fs must keep 10 and 5 after the changes made through
    // shared.
    pbStatFilesystemSetSize(shared.ptr(), 20);
    pbStatFilesystemSetAvailableSize(shared.ptr(), 0);
    EXPECT_EQ(pbStatFilesystemSize(fs.get()), 10);
    EXPECT_EQ(pbStatFilesystemAvailableSize(fs.get()), 5);
    StatFs copy = pb::adopt(pbStatFilesystemCreateFrom(shared.get()));
    EXPECT_EQ(pbStatFilesystemSize(copy.get()), 20);
    EXPECT_EQ(pbStatFilesystemAvailableSize(copy.get()), 0);
}

TEST(PathStatDeathTest, PreconditionsAbort)
{
    // Lambdas without captures convert to plain function pointers, so each case carries its own
    // call. The other two fields are the source file's name without extension and the text of the
    // failed condition.
    struct Case {
        void (*run)();
        const char *file;
        const char *expression;
    } cases[] = {
        {[] { Stat s = pb::adopt(pbStatCreate()); pbStatSetSize(s.ptr(), -1); }, "pb_stat", "size >= 0"},
        {[] { Stat s = pb::adopt(pbStatCreate()); pbStatSetModificationTime(s.ptr(), nullptr); }, "pb_stat",
         "modificationTime"},
        {[] { pbStatFilesystemRelease(pbStatFilesystemCreate(-1, 0)); }, "pb_stat_filesystem", "size >= 0"},
        {[] { pbStatFilesystemRelease(pbStatFilesystemCreate(0, -1)); }, "pb_stat_filesystem", "availableSize >= 0"},
        {[] { StatFs s = pb::adopt(pbStatFilesystemCreate(0, 0)); pbStatFilesystemSetAvailableSize(s.ptr(), -2); },
         "pb_stat_filesystem", "availableSize >= 0"},
        {[] { pbPathStat(nullptr); }, "pb_path_stat", "path"},
        {[] { pbBufferRelease(pbPathFileReadBuffer(iotest::unixPath("/x").get(), -2)); }, "pb_path_file",
         "maxBytes >= -1"},
        {[] { pbBufferRelease(pbPathFileReadFragmentBuffer(iotest::unixPath("/x").get(), -1, 0)); }, "pb_path_file",
         "fragmentOffset >= 0"},
        {[] { pbBufferRelease(pbPathFileReadFragmentBuffer(iotest::unixPath("/x").get(), 0, -2)); }, "pb_path_file",
         "fragmentMaxBytes >= -1"},
        {[] { pbPathFileWriteBuffer(iotest::unixPath("/x").get(), nullptr); }, "pb_path_file", "buf"},
        {[] { pbPathFileExists(nullptr); }, "pb_path_file", "path"},
    };
    // EXPECT_DEATH runs the call in a child process, so one abort doesn't end the loop. The limits
    // are tested one step outside: where -1 is allowed, as for maxBytes, the case passes -2.
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport(std::string("source/pb/io/") + c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_path_stat_test
