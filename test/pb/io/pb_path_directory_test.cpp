/* Directories by path: creation mode, the listing flags against find(1), recursive deletion that
   never leaves the tree (also when entry types are withheld), the listing flags' names. */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io_test_support.h"
#include "pb/io/pb_io_platform_unix_private.h"
#include "pb/base/pb_buffer.h"
#include "pb/io/pb_path_directory.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace pb_path_directory_test {

namespace {

using iotest::Path;
using iotest::Str;
using iotest::TempDir;
using Vec = pb::Ref<pbVector>;

// Runs the library's directory functions on real temporary trees and compares the results with
// what stat, readdir and find report. The short flag names below are or-ed together to choose a
// listing, and texts() turns the returned vector of paths into strings that can be compared. The
// larger listing and deletion tests run twice, with entry types reported and withheld, because the
// outcome must not depend on which one the file system does. buildTree() fills the mixed trees for
// them, with links leading outside, back to the root and to nothing.
constexpr PB_INT RECURSIVE = PB_PATH_DIRECTORY_LIST_FLAG_RECURSIVE;
constexpr PB_INT RELATIVE = PB_PATH_DIRECTORY_LIST_FLAG_RELATIVE;
constexpr PB_INT EXCLUDE_FILES = PB_PATH_DIRECTORY_LIST_FLAG_EXCLUDE_FILES;
constexpr PB_INT EXCLUDE_DIRECTORIES = PB_PATH_DIRECTORY_LIST_FLAG_EXCLUDE_DIRECTORIES;
constexpr PB_INT SORT = PB_PATH_DIRECTORY_LIST_FLAG_SORT;

/* Entry types withheld for the life of the object, as on file systems that do not report them. */
struct WithheldEntryTypes {
    // Tied to a scope so that a test left early by a failed ASSERT still turns the switch off
    // again; later tests would otherwise run with types withheld.
    WithheldEntryTypes() { pb___IoPlatformSetWithholdEntryTypes(PB_TRUE); }
    ~WithheldEntryTypes() { pb___IoPlatformSetWithholdEntryTypes(PB_FALSE); }
};

// Keeps the order of the vector, since several tests check the order itself. A directory comes out
// with its trailing slash, as in "d/".
std::vector<std::string> texts(pbVector *vec)
{
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(vec); i++) {
        // The element reference is adopted and so released at the end of each round; the path
        // taken from it is borrowed and must not be used after that.
        pb::Ref<pbObj> item = pb::adopt(pbVectorObjAt(vec, i));
        out.push_back(iotest::unixText(pbPathFrom(item.get())));
    }
    return out;
}

// The trailing slash is what makes the decoded path a DIRECTORY path; unixPath() on the bare name
// gives the other form.
Path dirPath(const std::string &text) { return iotest::unixPath(text + "/"); }

// ASSERT returns from this helper alone: the test is marked as failed, but its caller runs on.
void makeDir(const std::string &name) { ASSERT_EQ(mkdir(name.c_str(), 0755), 0) << name; }

void makeLink(const std::string &target, const std::string &name) { ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0); }

// lstat does not follow links, so a dangling link counts as existing and a link is told apart from
// its removed target.
bool exists(const std::string &name)
{
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

// find does not follow links by default, which makes it the model for a listing that names links
// without entering them. Splitting at newlines requires that no name in the tree contains one.
std::vector<std::string> findLines(const std::string &dir)
{
    std::string output;
    // With -mindepth 1 the starting directory is left out, as it is in the library's listing.
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_EQ(iotest::run({"find", dir, "-mindepth", "1"}, "", &output), 0);
    std::vector<std::string> lines;
    std::stringstream s(output);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(PathDirectoryTest, CreateExistsRenameDelete)
{
    TempDir dir;
    // The umask belongs to the whole process, so it is fixed for the two creations and put back
    // before anything else runs.
    const mode_t old = umask(022);
    EXPECT_TRUE(pbPathDirectoryCreate(iotest::unixPath(dir / "a").get()));
    EXPECT_TRUE(pbPathDirectoryCreate(dirPath(dir / "b").get()));
    umask(old);
    for (const char *name : {"a", "b"}) {
        struct stat st;
        ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
        // A umask of 022 takes away write bits only, so a request for 0777 would end as 0755.
        // Getting 0711 shows that the library itself leaves out read permission for group and
        // others.
        EXPECT_EQ(st.st_mode & 07777, 0711u) << "owner all, others search only: " << name;
    }
    EXPECT_FALSE(pbPathDirectoryCreate(iotest::unixPath(dir / "a").get())) << "exists already";
    EXPECT_FALSE(pbPathDirectoryCreate(iotest::unixPath(dir / "x/y").get())) << "parents are not made";
    iotest::writeFile(dir / "f", "");
    EXPECT_TRUE(pbPathDirectoryExists(iotest::unixPath(dir / "a").get()));
    EXPECT_TRUE(pbPathDirectoryExists(dirPath(dir / "a").get()));
    EXPECT_FALSE(pbPathDirectoryExists(iotest::unixPath(dir / "f").get()));
    EXPECT_FALSE(pbPathDirectoryExists(iotest::unixPath(dir / "missing").get()));

    // The two paths are given in different forms on purpose, the source with a trailing slash and
    // the target without.
    EXPECT_TRUE(pbPathDirectoryRename(dirPath(dir / "a").get(), iotest::unixPath(dir / "c").get()));
    EXPECT_TRUE(exists(dir / "c"));
    EXPECT_FALSE(exists(dir / "a"));
    iotest::writeFile(dir / "c/inside", "");
    EXPECT_FALSE(pbPathDirectoryDelete(iotest::unixPath(dir / "c").get())) << "not empty";
    EXPECT_TRUE(pbPathDirectoryDelete(dirPath(dir / "b").get()));
    EXPECT_FALSE(exists(dir / "b"));
    EXPECT_FALSE(pbPathDirectoryDelete(iotest::unixPath(dir / "f").get())) << "a file is no directory";
}

TEST(PathDirectoryTest, ListingFlags)
{
    TempDir dir;
    iotest::writeFile(dir / "f", "");
    makeDir(dir / "d");
    iotest::writeFile(dir / "d/g", "");
    const std::string base = dir.name();
    // EXCLUDE_DIRECTORIES hides directories from the result but does not stop the descent: with
    // RECURSIVE, "d/" is gone while "d/g" stays. Both exclusions together give an empty list
    // rather than null, and the unknown bit 0x40 changes nothing.
    struct Case {
        PB_INT flags;
        std::vector<std::string> expected;
    } cases[] = {
        {RECURSIVE | RELATIVE | SORT, {"d/", "d/g", "f"}},
        {RECURSIVE | SORT, {base + "/d/", base + "/d/g", base + "/f"}},
        {RECURSIVE | RELATIVE | SORT | EXCLUDE_DIRECTORIES, {"d/g", "f"}},
        {RECURSIVE | SORT | EXCLUDE_DIRECTORIES, {base + "/d/g", base + "/f"}},
        {RECURSIVE | RELATIVE | SORT | EXCLUDE_FILES, {"d/"}},
        {RELATIVE | SORT, {"d/", "f"}},
        {SORT, {base + "/d/", base + "/f"}},
        {RELATIVE | SORT | EXCLUDE_DIRECTORIES, {"f"}},
        {RELATIVE | EXCLUDE_FILES, {"d/"}},
        {RELATIVE | EXCLUDE_FILES | EXCLUDE_DIRECTORIES, {}},
        {RECURSIVE | RELATIVE | SORT | 0x40, {"d/", "d/g", "f"}},
    };
    for (bool withhold : {false, true}) {
        // A null pointer means no hook. Otherwise the object lives until the end of this round, so
        // it covers all the cases below.
        std::unique_ptr<WithheldEntryTypes> hook(withhold ? new WithheldEntryTypes : nullptr);
        for (const Case &c : cases) {
            // The directory given with and without DIRECTORY lists alike.
            for (const Path &path : {iotest::unixPath(base), dirPath(base)}) {
                Vec list = pb::adopt(pbPathDirectoryList(path.get(), c.flags));
                ASSERT_TRUE(list) << c.flags;
                std::vector<std::string> got = texts(list.get());
                // Without SORT the order is whatever the directory yields, so it is sorted here
                // before the comparison; with SORT the library's own order is what gets tested.
                if (!(c.flags & SORT)) std::sort(got.begin(), got.end());
                EXPECT_EQ(got, c.expected) << "flags " << c.flags << (withhold ? ", types withheld" : "");
            }
        }
    }
    // Null stands for a directory that could not be listed, whether it is missing or a file; the
    // empty directory further down must give a vector of length 0 instead.
    EXPECT_EQ(pb::adopt(pbPathDirectoryList(iotest::unixPath(dir / "missing").get(), 0)).get(), nullptr);
    EXPECT_EQ(pb::adopt(pbPathDirectoryList(iotest::unixPath(dir / "f").get(), 0)).get(), nullptr);
    Vec empty = pb::adopt(pbPathDirectoryList(iotest::unixPath(dir / "d/g").get(), 0));
    EXPECT_EQ(empty.get(), nullptr);
    makeDir(dir / "e");
    Vec none = pb::adopt(pbPathDirectoryList(iotest::unixPath(dir / "e").get(), RECURSIVE));
    ASSERT_TRUE(none);
    EXPECT_EQ(pbVectorLength(none.get()), 0);
}

/* A seeded tree of files, directories and links (to a directory outside and inside, to nothing). */
void buildTree(const std::string &root, unsigned seed, const std::string &outside)
{
    // The output of mt19937 is fixed by the C++ standard, so a seed gives the same sequence of
    // choices wherever the test runs.
    std::mt19937 rng(seed);
    std::vector<std::string> dirs = {root};
    for (int i = 0; i < 60; i++) {
        // Real directories alone enter dirs, so no entry is ever made through a link and nothing
        // is added to outside.
        const std::string parent = dirs[rng() % dirs.size()];
        // The running number keeps names unique across the tree; every seventh one starts with
        // non-ASCII characters.
        const std::string name = parent + "/" + (i % 7 == 0 ? "\xC3\xA9t\xC3\xA9" : "n") + std::to_string(i);
        switch (rng() % 5) {
        case 0:
        case 1:
            makeDir(name);
            dirs.push_back(name);
            break;
        case 2:
            // A link to root closes a cycle, so a walk that followed links would come back to
            // where it began; a link to outside would lead it out of the tree.
            makeLink(rng() % 2 ? outside : root, name);
            break;
        default:
            iotest::writeFile(name, std::to_string(i));
        }
    }
    makeLink("nowhere", root + "/dangling");
}

TEST(PathDirectoryTest, RecursiveListingEqualsFind)
{
    TempDir dir;
    makeDir(dir / "outside");
    iotest::writeFile(dir / "outside/keep", "");
    makeDir(dir / "tree");
    buildTree(dir / "tree", 7, dir / "outside");
    const std::vector<std::string> expected = findLines(dir / "tree");
    // Guards the comparison itself: two nearly empty lists would agree without proving much. The
    // tree gets 60 random entries and the dangling link, 61 in all.
    ASSERT_GT(expected.size(), 40u);
    for (bool withhold : {false, true}) {
        std::unique_ptr<WithheldEntryTypes> hook(withhold ? new WithheldEntryTypes : nullptr);
        Vec list = pb::adopt(pbPathDirectoryList(iotest::unixPath(dir / "tree").get(), RECURSIVE));
        ASSERT_TRUE(list);
        std::vector<std::string> got;
        for (std::string text : texts(list.get())) {
            // find prints directories without a trailing slash, so it is removed before comparing.
            if (text.back() == '/') text.pop_back();
            got.push_back(text);
        }
        // Pre-order: every entry's directory came before it.
        std::set<std::string> seen = {dir / "tree"};
        // Checked before got is sorted. For "tree/n3/n5" the part before the last slash,
        // "tree/n3", must already be in seen; the tree itself is there from the start.
        for (const std::string &text : got) {
            EXPECT_TRUE(seen.count(text.substr(0, text.rfind('/')))) << text;
            seen.insert(text);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << (withhold ? "types withheld" : "types reported");

        // Links are files: with EXCLUDE_FILES only real directories remain.
        Vec dirs = pb::adopt(pbPathDirectoryList(iotest::unixPath(dir / "tree").get(), RECURSIVE | EXCLUDE_FILES));
        for (const std::string &text : texts(dirs.get())) {
            struct stat st;
            ASSERT_EQ(lstat(text.c_str(), &st), 0) << text;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << text;
        }
    }
}

/* Names with 2-, 3- and 4-byte UTF-8 characters, made and listed through the library, are the bytes
   readdir(3) shows: a character that lost a byte would let two names meet in one file. */
TEST(PathDirectoryTest, NonAsciiNamesAreTheBytesReaddirShows)
{
    TempDir dir;
    // The names mix character lengths, so that a slip at the boundary between a short and a long
    // character shows up too.
    const struct { const char *name; bool directory; } entries[] = {
        {"\xC3\xA9t\xC3\xA9", false},           // U+00E9
        {"\xE2\x82\xAC", false},                  // U+20AC
        {"\xF0\x9F\x98\x80x", false},             // U+1F600
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", false},
        {"\xE6\x97\xA5\xF0\x90\x80\x80", true},  // U+65E5 U+10000
        {"\xC3\xA9\xC3\xA9", true},
    };
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy("x", 1));
    std::vector<std::string> expected;
    for (const auto &e : entries) {
        if (e.directory) {
            EXPECT_TRUE(pbPathDirectoryCreate(iotest::unixPath(dir / e.name).get())) << e.name;
        } else {
            EXPECT_TRUE(pbPathFileWriteBuffer(iotest::unixPath(dir / e.name).get(), buffer.get())) << e.name;
        }
        expected.push_back(std::string(e.name) + (e.directory ? "/" : ""));
    }
    std::sort(expected.begin(), expected.end());

    // Read with readdir directly: if the library encoded and decoded names with the same mistake,
    // its own listing would still look right.
    std::vector<std::string> shown;
    DIR *d = opendir(dir.name().c_str());
    ASSERT_TRUE(d);
    while (struct dirent *entry = readdir(d)) {
        const std::string name = entry->d_name;
        // readdir reports the directory itself and its parent, which the library's listing leaves
        // out.
        if (name == "." || name == "..") continue;
        struct stat st;
        ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
        shown.push_back(name + (S_ISDIR(st.st_mode) ? "/" : ""));
    }
    closedir(d);
    std::sort(shown.begin(), shown.end());
    // This comparison tests how names are written to disk; the one at the end tests how they are
    // read back.
    EXPECT_EQ(shown, expected);

    Vec list = pb::adopt(pbPathDirectoryList(iotest::unixPath(dir.name()).get(), RELATIVE));
    ASSERT_TRUE(list);
    std::vector<std::string> listed = texts(list.get());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, shown);
}

TEST(PathDirectoryTest, SortedListingIsInPathOrder)
{
    TempDir dir;
    // The name "a-c" is chosen because '-' sorts before '/': as plain text "a-c/" comes before
    // "a/". The test therefore asks pbObjCompare for the order and does not sort strings.
    for (const char *name : {"b", "a-c", "a"}) makeDir(dir / name);
    for (const char *name : {"a/z", "a/b", "b/a", "a-c/x", "0"}) iotest::writeFile(dir / name, "");
    Vec list = pb::adopt(pbPathDirectoryList(iotest::unixPath(dir.name()).get(), RECURSIVE | RELATIVE | SORT));
    ASSERT_TRUE(list);
    std::vector<std::string> got = texts(list.get());
    // Three directories and five files.
    ASSERT_EQ(got.size(), 8u);
    for (size_t i = 1; i < got.size(); i++) {
        pb::Ref<pbObj> a = pb::adopt(pbVectorObjAt(list.get(), (PB_INT)i - 1));
        pb::Ref<pbObj> b = pb::adopt(pbVectorObjAt(list.get(), (PB_INT)i));
        // Strictly less for each neighbouring pair, which puts the whole list in order and rules
        // out duplicates.
        EXPECT_LT(pbObjCompare(a.get(), b.get()), 0) << got[i - 1] << " before " << got[i];
    }
    // Each directory comes before its contents.
    EXPECT_LT(std::find(got.begin(), got.end(), "a/") - got.begin(), std::find(got.begin(), got.end(), "a/b") - got.begin());
}

TEST(PathDirectoryTest, DeleteRecursivelyStaysInsideTheTree)
{
    for (bool withhold : {false, true}) {
        SCOPED_TRACE(withhold ? "entry types withheld" : "entry types reported");
        TempDir dir;
        makeDir(dir / "outside");
        makeDir(dir / "outside/sub");
        iotest::writeFile(dir / "outside/keep", "keep");
        iotest::writeFile(dir / "outside/sub/keep", "keep");
        makeDir(dir / "tree");
        buildTree(dir / "tree", 11, dir / "outside");
        // Added by hand so that a link to a directory and one to a file outside are there whatever
        // the seed produced.
        makeLink(dir / "outside", dir / "tree/toOutside");
        makeLink(dir / "outside/keep", dir / "tree/toFile");
        std::string deep = dir / "tree";
        // A chain of 40 nested directories under the tree, to take the deletion well below the
        // depth of the random part.
        for (int i = 0; i < 40; i++) {
            deep += "/l";
            makeDir(deep);
        }
        iotest::writeFile(deep + "/leaf", "");
        {
            // The inner scope ends the withholding before the results are checked.
            std::unique_ptr<WithheldEntryTypes> hook(withhold ? new WithheldEntryTypes : nullptr);
            EXPECT_TRUE(pbPathDirectoryDeleteRecursively(iotest::unixPath(dir / "tree").get()));
        }
        EXPECT_FALSE(exists(dir / "tree"));
        // The links had to go while their targets stayed; findLines() returns sorted paths, hence
        // the order of this list.
        EXPECT_EQ(findLines(dir / "outside"),
                  (std::vector<std::string>{dir / "outside/keep", dir / "outside/sub", dir / "outside/sub/keep"}));
        EXPECT_EQ(iotest::readFile(dir / "outside/keep"), "keep");
    }
}

TEST(PathDirectoryTest, DeleteRecursivelyRefusals)
{
    TempDir dir;
    iotest::writeFile(dir / "file", "x");
    EXPECT_FALSE(pbPathDirectoryDeleteRecursively(iotest::unixPath(dir / "file").get()));
    EXPECT_EQ(iotest::readFile(dir / "file"), "x") << "a file is left alone";
    EXPECT_FALSE(pbPathDirectoryDeleteRecursively(iotest::unixPath(dir / "missing").get()));

    makeDir(dir / "target");
    iotest::writeFile(dir / "target/keep", "");
    makeLink(dir / "target", dir / "link");
    EXPECT_FALSE(pbPathDirectoryDeleteRecursively(iotest::unixPath(dir / "link").get()));
    // With a trailing slash the system resolves "link/" to the directory behind the link, so this
    // form needs its own refusal.
    EXPECT_FALSE(pbPathDirectoryDeleteRecursively(dirPath(dir / "link").get()));
    EXPECT_TRUE(exists(dir / "target/keep")) << "a link at the path itself is not followed";
    EXPECT_TRUE(exists(dir / "link"));

    // Given with DIRECTORY, the directory goes too.
    EXPECT_TRUE(pbPathDirectoryDeleteRecursively(dirPath(dir / "target").get()));
    EXPECT_FALSE(exists(dir / "target"));

    // A directory that cannot be emptied stops the deletion with false.
    if (geteuid() != 0) {
        // Skipped for root, which passes over permission bits. Mode 0555 on sub forbids removing f
        // from it, so sub cannot be emptied.
        makeDir(dir / "locked");
        makeDir(dir / "locked/sub");
        iotest::writeFile(dir / "locked/sub/f", "");
        chmod((dir / "locked/sub").c_str(), 0555);
        EXPECT_FALSE(pbPathDirectoryDeleteRecursively(iotest::unixPath(dir / "locked").get()));
        // Write permission is given back so that the remaining tree can be removed.
        chmod((dir / "locked/sub").c_str(), 0755);
    }
}

TEST(PathDirectoryListFlagsTest, NamesAndNormalisation)
{
    // 31 is the low five bits, one for each listing flag; the higher bits of 0xFF are dropped.
    EXPECT_EQ(pbPathDirectoryListFlagsNormalize(0xFF), 31);
    // The unknown bit 0x20 must leave no trace in the text.
    Str text = pb::adopt(pbPathDirectoryListFlagsToString(RECURSIVE | SORT | 0x20));
    EXPECT_EQ(pbtest::utf8(text.get()), "PB_PATH_DIRECTORY_LIST_FLAG_RECURSIVE|PB_PATH_DIRECTORY_LIST_FLAG_SORT");
    EXPECT_EQ(pbPathDirectoryListFlagsFromString(
                  iotest::str("PB_PATH_DIRECTORY_LIST_FLAG_EXCLUDE_FILES|PB_PATH_DIRECTORY_LIST_FLAG_RELATIVE").get()),
              EXCLUDE_FILES | RELATIVE);
}

}  // namespace

}  // namespace pb_path_directory_test
