/* Files by path: the DIRECTORY refusal, streams, whole-file reads, the replacing write (traced with
   strace, killed at random moments, over a bind-mounted file, in a directory that refuses new
   entries, on a full file system, the stale temporaries it deletes, writers at the same time),
   modes, owners and links. */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io_test_support.h"
#include "pb/io/pb_io_platform_unix_private.h"
#include "pb/io/pb_path_file.h"
#include "pb/io/pb_path_file_private.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_other_user_dir.h"
#include "support/pb_test_support.h"

// Tests reading and writing files by path, above all that a write leaves either the old or the new
// content. Ordinary tests call the library directly. Where a write has to be killed, traced, or
// run with other mounts or fewer rights, the test starts a copy of this program through
// childArgs(), which runs one of the DISABLED_ child tests with its settings in ZN_CHILD_
// variables. The child checks what it can see and reports through its exit status, and the parent
// then checks the files on disk.
extern char **environ;

namespace pb_path_file_test {

namespace {

using iotest::Path;
using iotest::Str;
using iotest::TempDir;
using Buf = pb::Ref<pbBuffer>;

// Decodes the text as it stands: a directory name passed here without a trailing slash yields a
// path that is not marked as DIRECTORY.
Path filePath(const std::string &text) { return iotest::unixPath(text); }

Path directoryPath(const std::string &text) { return iotest::unixPath(text + "/"); }

// The length is passed along with the data, so embedded zero bytes survive and an empty string
// gives a buffer of length 0.
Buf bytes(const std::string &text) { return pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size())); }

// Copies out of the buffer's own storage by length, as the bytes need not end in a zero. The
// buffer is borrowed from the caller.
std::string content(pbBuffer *buf)
{
    return std::string((const char *)pbBufferBacking(buf), (size_t)pbBufferLength(buf));
}

// stat follows links, so for a link this is the mode of its target. The mask 07777 drops the file
// type and keeps the permission, set-id and sticky bits.
mode_t modeOf(const std::string &name)
{
    struct stat st;
    EXPECT_EQ(stat(name.c_str(), &st), 0) << name;
    return st.st_mode & 07777;
}

// The link is resolved here because /proc/self/exe means whichever process opens it: passed on as
// a name, it would lead env to itself.
std::string selfExe()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink does not end its result with a zero, hence the explicit length. A failure gives an
    // empty string.
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

/* This program (or its copy at program, with more settings) running only a child test below (the
   writing one unless named), with its settings in the environment. */
std::vector<std::string> childArgs(const std::string &file, size_t size, int loops,
                                   const std::string &child = "PathFileChild.DISABLED_WriteBuffer",
                                   const std::string &program = selfExe(),
                                   const std::vector<std::string> &settings = {})
{
    // env reads the leading NAME=value words as settings and takes the first other word as the
    // program. Leak detection is off because it cannot work under ptrace, which the strace test
    // uses.
    std::vector<std::string> args = {"env", "ASAN_OPTIONS=detect_leaks=0", "ZN_CHILD_FILE=" + file,
                                     "ZN_CHILD_SIZE=" + std::to_string(size),
                                     "ZN_CHILD_LOOPS=" + std::to_string(loops)};
    // These have to stand before the program name; after it they would be arguments of the
    // program.
    args.insert(args.end(), settings.begin(), settings.end());
    // The filter alone would not run the child, since gtest skips DISABLED_ tests unless told
    // otherwise.
    args.insert(args.end(), {program, "--gtest_filter=" + child, "--gtest_also_run_disabled_tests"});
    return args;
}

/* Run by other tests only: writes ZN_CHILD_SIZE bytes of 'A', then of 'B' and so on, ZN_CHILD_LOOPS
   times (0: until killed). */
TEST(PathFileChild, DISABLED_WriteBuffer)
{
    const char *file = getenv("ZN_CHILD_FILE");
    ASSERT_TRUE(file);
    const size_t size = strtoull(getenv("ZN_CHILD_SIZE"), nullptr, 10);
    const int loops = atoi(getenv("ZN_CHILD_LOOPS"));
    Path path = filePath(file);
    // Into a pipe stdout is fully buffered, so without the flush the parent waiting for this word
    // would not see it in time. It is printed before the first write, and "written" follows each
    // write that succeeded.
    std::fputs("writing\n", stdout);
    std::fflush(stdout);
    for (int i = 0; loops == 0 || i < loops; i++) {
        // Two letters alternate: writes 0, 2 and 4 hold 'A' and writes 1, 3 and 5 hold 'B'. The
        // first byte of the file thus tells which kind of write it came from.
        Buf buf = bytes(std::string(size, (char)('A' + i % 2)));
        ASSERT_TRUE(pbPathFileWriteBuffer(path.get(), buf.get()));
        std::fputs("written\n", stdout);
        std::fflush(stdout);
    }
}

/* Run by other tests only: a write of ZN_CHILD_SIZE bytes over ZN_CHILD_FILE must fail and leave the
   file byte for byte and its directory without a temporary file. */
TEST(PathFileChild, DISABLED_WriteBufferFails)
{
    const char *file = getenv("ZN_CHILD_FILE");
    ASSERT_TRUE(file);
    const size_t size = strtoull(getenv("ZN_CHILD_SIZE"), nullptr, 10);
    const std::string before = iotest::readFile(file);
    // With an empty old file the comparison below could not show that content was kept.
    ASSERT_FALSE(before.empty());
    Buf buf = bytes(std::string(size, 'N'));
    EXPECT_FALSE(pbPathFileWriteBuffer(filePath(file).get(), buf.get()));
    const std::string after = iotest::readFile(file);
    // Compared as a bool so that a failure prints the two sizes and not megabytes of content.
    EXPECT_TRUE(after == before) << "the old " << before.size() << " bytes became " << after.size();
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
        names.push_back(entry.path().filename());
    // The file must be the sole entry of its directory when this child starts, as a fresh tmpfs
    // guarantees; anything else there counts as a leftover.
    EXPECT_EQ(names, std::vector<std::string>{std::filesystem::path(file).filename()}) << "no temporary file";
}

/* Run by other tests only: the replace-only form over ZN_CHILD_FILE must fail and leave the file
   byte for byte, its mode, and no temporary file beside it. */
TEST(PathFileChild, DISABLED_ReplaceBufferFails)
{
    const char *file = getenv("ZN_CHILD_FILE");
    ASSERT_TRUE(file);
    const std::string before = iotest::readFile(file);
    const mode_t modeBefore = modeOf(file);
    Buf buf = bytes("new content");
    // The mode 0600 is asked for so that a replacement that went through would also show in the
    // mode check below.
    EXPECT_FALSE(pb___PathFileReplaceBufferWithMode(filePath(file).get(), buf.get(), 0600));
    EXPECT_EQ(iotest::readFile(file), before);
    EXPECT_EQ(modeOf(file), modeBefore);
    // Other files may lie beside this one, so the search is for names that start with the prefix,
    // such as ".data.tmp" for "data". Searching with rfind from position 0 is a test for a prefix.
    const std::string tmpPrefix = "." + std::string(std::filesystem::path(file).filename()) + ".tmp";
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
        EXPECT_NE(std::string(entry.path().filename()).rfind(tmpPrefix, 0), 0u) << entry.path();
}

/* The command line that runs command in a private mount namespace with a tmpfs of the given options
   mounted at mountPoint, after setup (a shell command; "$0" is the mount point). */
std::vector<std::string> inPrivateTmpfs(const std::string &mountPoint, const std::string &options,
                                        const std::string &setup, const std::vector<std::string> &command)
{
    // In the script "$0" is the mount point and "$1" the options; shift drops the options, which
    // leaves the command in "$@". The setup runs before the shift, and exec puts the command in
    // the shell's place, so its exit status is what the caller gets. The mount is visible in this
    // namespace alone and vanishes with its last process.
    std::vector<std::string> args = {"unshare", "-m", "sh", "-c",
                                     "mount -t tmpfs -o \"$1\" zn-test \"$0\" && " + setup + " && shift && exec \"$@\"",
                                     mountPoint, options};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

bool privateTmpfsAvailable(const std::string &mountPoint)
{
    std::string output;
    // Goes through the same command line as the real cases, with true for both setup and command,
    // so what is missing here would be missing there too.
    return iotest::run(inPrivateTmpfs(mountPoint, "size=1m", "true", {"true"}), "", &output) == 0;
}

TEST(PathFileTest, DirectoryPathsAreRefused)
{
    TempDir dir;
    iotest::writeFile(dir / "f", "x");
    Path asDirectory = directoryPath(dir / "f");
    Path plain = filePath(dir / "f");
    Path parent = directoryPath(dir.name());
    Buf buf = bytes("new");
    // The file f exists, yet the same name given with a trailing slash must be refused by the
    // functions below, even where the system call might have accepted it.
    EXPECT_FALSE(pbPathFileExists(asDirectory.get()));
    EXPECT_FALSE(pbPathFileExists(parent.get()));
    EXPECT_TRUE(pbPathFileExists(filePath(dir.name()).get())) << "a directory given without DIRECTORY exists";
    EXPECT_EQ(pb::adopt(pbPathFileOpenByteSource(asDirectory.get())).get(), nullptr);
    EXPECT_EQ(pb::adopt(pbPathFileOpenByteSink(asDirectory.get())).get(), nullptr);
    EXPECT_EQ(pb::adopt(pbPathFileOpenCharSource(asDirectory.get(), PB_CHARSET_UTF_8, 0)).get(), nullptr);
    EXPECT_EQ(pb::adopt(pbPathFileOpenLineSink(asDirectory.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF)).get(),
              nullptr);
    EXPECT_EQ(pb::adopt(pbPathFileReadBuffer(asDirectory.get(), -1)).get(), nullptr);
    EXPECT_EQ(pb::adopt(pbPathFileReadFragmentBuffer(asDirectory.get(), 0, -1)).get(), nullptr);
    EXPECT_FALSE(pbPathFileWriteBuffer(asDirectory.get(), buf.get()));
    EXPECT_FALSE(pbPathFileRename(asDirectory.get(), plain.get()));
    // The refusal holds for the target of a rename as well as for its source.
    Path target = directoryPath(dir / "g");
    EXPECT_FALSE(pbPathFileRename(plain.get(), target.get()));
    EXPECT_FALSE(pbPathFileDelete(asDirectory.get()));
    EXPECT_EQ(iotest::readFile(dir / "f"), "x") << "nothing touched the file";
}

TEST(PathFileTest, UnencodablePathsMakeNoSystemCall)
{
    TempDir dir;
    // A lone surrogate has no UTF-8 form; a replacement character would name another file.
    const PB_CHAR name[] = {'x', 0xD800};
    // The length is given, and the component is appended as characters, so the surrogate is still
    // in the path when the library has to turn it into bytes.
    Str component = pb::adopt(pbStringCreateFromWcstr(name, 2));
    Path path = pb::adopt(pbPathUnixTryDecode(iotest::str(dir.name() + "/").get()));
    pbPathAppendComponentFilename(path.ptr(), component.get());
    Buf buf = bytes("data");
    EXPECT_FALSE(pbPathFileWriteBuffer(path.get(), buf.get()));
    EXPECT_FALSE(pbPathFileExists(path.get()));
    EXPECT_EQ(pb::adopt(pbPathFileOpenByteSink(path.get())).get(), nullptr);
    std::string listing;
    // ls -A also lists names starting with a dot, so a temporary file would show up here.
    iotest::run({"ls", "-A", dir.name()}, "", &listing);
    EXPECT_EQ(listing, "");
    // A Windows-only path has no Unix text.
    Path windows = pb::adopt(pbPathWindowsTryDecode(iotest::str("\\\\srv\\share\\f").get()));
    ASSERT_TRUE(windows);
    EXPECT_FALSE(pbPathFileExists(windows.get()));
}

TEST(PathFileTest, ReadBufferLimits)
{
    TempDir dir;
    iotest::writeFile(dir / "ten", "0123456789");
    iotest::writeFile(dir / "eleven", "0123456789a");
    iotest::writeFile(dir / "empty", "");
    std::string big(5000, 'z');
    iotest::writeFile(dir / "big", big);
    // The limit refuses and does not shorten: eleven bytes with a limit of 10 give null, not the
    // first ten. A limit of -1 means none, and an empty file passes a limit of 0 with an empty
    // buffer.
    struct Case {
        const char *name;
        PB_INT maxBytes;
        const char *expected;  // nullptr: null
    } cases[] = {
        {"ten", 10, "0123456789"}, {"eleven", 10, nullptr}, {"eleven", -1, "0123456789a"},
        {"empty", -1, ""},         {"empty", 0, ""},        {"ten", 0, nullptr},
        {"missing", -1, nullptr},  {"ten", 11, "0123456789"},
    };
    for (const Case &c : cases) {
        Buf buf = pb::adopt(pbPathFileReadBuffer(filePath(dir / c.name).get(), c.maxBytes));
        if (!c.expected) {
            EXPECT_EQ(buf.get(), nullptr) << c.name << " " << c.maxBytes;
        } else {
            ASSERT_TRUE(buf) << c.name << " " << c.maxBytes;
            EXPECT_EQ(content(buf.get()), c.expected) << c.name;
        }
    }
    // The same boundary with a larger file: 5000 bytes pass a limit of 5000 and fail one of 4999.
    Buf whole = pb::adopt(pbPathFileReadBuffer(filePath(dir / "big").get(), 5000));
    ASSERT_TRUE(whole);
    EXPECT_EQ(content(whole.get()), big);
    EXPECT_EQ(pb::adopt(pbPathFileReadBuffer(filePath(dir / "big").get(), 4999)).get(), nullptr);
    EXPECT_EQ(pb::adopt(pbPathFileReadBuffer(filePath(dir.name()).get(), -1)).get(), nullptr)
        << "a directory cannot be read as a file";
}

/* The reader of the system's own files: a regular file up to the limit, through a link too; a FIFO,
   a device, a directory and a larger file refused unread and without a wait. */
TEST(PathFileTest, ReadRegularBufferTakesBoundedRegularFilesOnly)
{
    TempDir dir;
    iotest::writeFile(dir / "ten", "0123456789");
    ASSERT_EQ(symlink("ten", (dir / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // /dev/zero has no end, so reading it up to a limit would yield plausible bytes. It is reached
    // through a link, which shows that the type of the target decides.
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    struct Case {
        std::string name;
        PB_INT maxBytes;
        PB_INT refusal;
    } cases[] = {
        {"ten", 10, PB___PATH_FILE_REFUSED_NONE},         {"link", 10, PB___PATH_FILE_REFUSED_NONE},
        {"ten", 9, PB___PATH_FILE_REFUSED_TOO_LARGE},     {"link", 0, PB___PATH_FILE_REFUSED_TOO_LARGE},
        {"fifo", 10, PB___PATH_FILE_REFUSED_NOT_REGULAR}, {"zero", 10, PB___PATH_FILE_REFUSED_NOT_REGULAR},
        {"sub", 10, PB___PATH_FILE_REFUSED_NOT_REGULAR},  {"missing", 10, PB___PATH_FILE_REFUSED_UNREADABLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.maxBytes));
        // Starts at a value that is not expected in any case, so a call that forgets to set it is
        // noticed.
        PB_INT refusal = -1;
        Buf buf;
        // Opening a FIFO for reading normally waits until somebody opens it for writing, so a
        // careless reader would hang here instead of failing.
        EXPECT_TRUE(pbtest::returnsWithoutAWriter(dir / c.name, [&] {
            buf = pb::adopt(pb___PathFileReadRegularBuffer(filePath(dir / c.name).get(), c.maxBytes, &refusal));
        }));
        EXPECT_EQ(refusal, c.refusal);
        // The text "(null)" stands for a missing buffer, so that one comparison covers both
        // outcomes and prints a readable difference.
        EXPECT_EQ(buf ? content(buf.get()) : "(null)", c.refusal == PB___PATH_FILE_REFUSED_NONE ? "0123456789" : "(null)");
    }
    PB_INT refusal = -1;
    EXPECT_EQ(pb::adopt(pb___PathFileReadRegularBuffer(directoryPath(dir / "ten").get(), 10, &refusal)).get(), nullptr);
    EXPECT_EQ(refusal, PB___PATH_FILE_REFUSED_NOT_REGULAR);
    // The reason is optional: a null pointer for it must be accepted.
    EXPECT_TRUE(pb::adopt(pb___PathFileReadRegularBuffer(filePath(dir / "ten").get(), 10, nullptr)));
}

TEST(PathFileTest, ReadFragmentBuffer)
{
    TempDir dir;
    std::string text;
    // The alphabet repeats every 26 bytes, which does not divide 1024: byte 1024 is 'k' since 1024
    // % 26 is 10. A read that is off by a whole block of 1024 therefore shows different letters.
    for (int i = 0; i < 3000; i++) text.push_back((char)('a' + i % 26));
    iotest::writeFile(dir / "f", text);
    // An offset at or past the end gives an empty buffer, not null, and a count larger than the
    // rest is cut: 2990 with 100 yields the last 10 of 3000 bytes. Null is left for a file that
    // cannot be read.
    struct Case {
        PB_INT offset, maxBytes;
        size_t from, count;
    } cases[] = {
        {0, -1, 0, 3000}, {3, 4, 3, 4}, {1500, -1, 1500, 1500}, {2990, 100, 2990, 10},
        {3000, 5, 0, 0},  {5000, -1, 0, 0}, {1024, 1024, 1024, 1024}, {10, 0, 0, 0},
    };
    for (const Case &c : cases) {
        Buf buf = pb::adopt(pbPathFileReadFragmentBuffer(filePath(dir / "f").get(), c.offset, c.maxBytes));
        ASSERT_TRUE(buf) << c.offset;
        EXPECT_EQ(content(buf.get()), text.substr(c.from, c.count)) << c.offset << " " << c.maxBytes;
    }
    EXPECT_EQ(pb::adopt(pbPathFileReadFragmentBuffer(filePath(dir / "missing").get(), 0, -1)).get(), nullptr);
}

TEST(PathFileTest, StreamsOverFiles)
{
    TempDir dir;
    Path path = filePath(dir / "f");
    {
        // The scopes in this test matter: leaving one releases the stream, and the content is
        // checked after that.
        auto sink = pb::adopt(pbPathFileOpenByteSink(path.get()));
        ASSERT_TRUE(sink);
        EXPECT_TRUE(pbByteSinkWriteBytes(sink.get(), "abc", 3));
        EXPECT_TRUE(pbByteSinkFlush(sink.get()));
        EXPECT_EQ(iotest::readFile(dir / "f"), "abc") << "a flush reaches the file";
        EXPECT_TRUE(pbByteSinkWriteBytes(sink.get(), "def", 3));
    }
    EXPECT_EQ(iotest::readFile(dir / "f"), "abcdef") << "the last release flushes and closes";
    {
        auto source = pb::adopt(pbPathFileOpenByteSource(path.get()));
        ASSERT_TRUE(source);
        EXPECT_EQ(pbByteSourceSkip(source.get(), 2), 2);
        Buf buf = pb::adopt(pbBufferCreate());
        // A count of -1 reads to the end: six bytes less the two skipped.
        EXPECT_EQ(pbByteSourceRead(source.get(), buf.ptr(), -1), 4);
        EXPECT_EQ(content(buf.get()), "cdef");
        EXPECT_TRUE(pbByteSourceEnd(source.get()));
        EXPECT_FALSE(pbByteSourceError(source.get()));
    }
    {
        auto source = pb::adopt(pbPathFileOpenByteSource(path.get()));
        EXPECT_EQ(pbByteSourceSkip(source.get(), 100), 6) << "a skip past the end counts what was there";
        EXPECT_TRUE(pbByteSourceEnd(source.get()));
    }
    {
        auto sink = pb::adopt(pbPathFileOpenCharSink(path.get(), PB_CHARSET_ISO_8859_1, 0));
        ASSERT_TRUE(sink);
        // One character above ASCII, which ISO 8859-1 stores as the single byte E9, where UTF-8
        // would need two.
        const PB_CHAR text[] = {'c', 0xE9};
        EXPECT_TRUE(pbCharSinkWriteChars(sink.get(), text, 2));
    }
    EXPECT_EQ(iotest::readFile(dir / "f"), "c\xE9") << "truncated, then written in the character set";
    {
        auto sink = pb::adopt(pbPathFileOpenLineSink(path.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_CRLF));
        ASSERT_TRUE(sink);
        EXPECT_TRUE(pbLineSinkWriteCstr(sink.get(), "one", -1));
        EXPECT_TRUE(pbLineSinkWriteCstr(sink.get(), "z\xC3\xA9", -1));
    }
    EXPECT_EQ(iotest::readFile(dir / "f"), "one\r\nz\xC3\xA9\r\n");
    {
        // Lines are returned without their endings. After the last CRLF there is no further empty
        // line, so the third read gives null.
        auto lines = pb::adopt(pbPathFileOpenLineSource(path.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAGS_ALL));
        ASSERT_TRUE(lines);
        Str first = pb::adopt(pbLineSourceRead(lines.get()));
        Str second = pb::adopt(pbLineSourceRead(lines.get()));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(pbtest::utf8(first.get()), "one");
        EXPECT_EQ(pbtest::utf8(second.get()), "z\xC3\xA9");
        EXPECT_EQ(pb::adopt(pbLineSourceRead(lines.get())).get(), nullptr);
    }
    {
        auto chars = pb::adopt(pbPathFileOpenCharSource(path.get(), PB_CHARSET_ISO_8859_1, 0));
        ASSERT_TRUE(chars);
        Str text = pb::adopt(pbStringCreate());
        pbCharSourceRead(chars.get(), text.ptr(), -1);
        // "one" and CRLF are 5 bytes; 'z', the two bytes of the accented letter and CRLF are 5
        // more. Each byte becomes one character in this character set.
        EXPECT_EQ(pbStringLength(text.get()), 10) << "the UTF-8 bytes read as Latin-1";
    }
    // The unary plus turns each lambda into a plain function pointer, which gives the list one
    // element type. A missing file must yield null from each of the three.
    for (auto *open : {+[](pbPath *p) { return (pbObj *)pbPathFileOpenCharSource(p, PB_CHARSET_UTF_8, 0); },
                       +[](pbPath *p) { return (pbObj *)pbPathFileOpenLineSource(p, PB_CHARSET_UTF_8, 0, 1); },
                       +[](pbPath *p) { return (pbObj *)pbPathFileOpenByteSource(p); }})
        EXPECT_EQ(open(filePath(dir / "missing").get()), nullptr);
    EXPECT_EQ(pb::adopt(pbPathFileOpenCharSink(filePath(dir / "no/such").get(), PB_CHARSET_UTF_8, 0)).get(), nullptr);
}

TEST(PathFileTest, WriteBufferReplacesWholeFiles)
{
    TempDir dir;
    Buf empty = pb::adopt(pbBufferCreate());
    EXPECT_TRUE(pbPathFileWriteBuffer(filePath(dir / "e").get(), empty.get()));
    EXPECT_EQ(iotest::readFile(dir / "e"), "");
    // 0666 without the bits of 022 is 0644.
    EXPECT_EQ(modeOf(dir / "e"), 0666u & ~(mode_t)022) << "a new file takes the umask (022 in the tests)";
    EXPECT_FALSE(pbPathFileWriteBuffer(filePath(dir / "missing/f").get(), empty.get()));

    iotest::writeFile(dir / "f", "old content, longer than the new");
    // A mode that a new file would not get under this umask, so finding it afterwards means it was
    // carried over from the old file.
    chmod((dir / "f").c_str(), 0640);
    Buf buf = bytes("new");
    EXPECT_TRUE(pbPathFileWriteBuffer(filePath(dir / "f").get(), buf.get()));
    EXPECT_EQ(iotest::readFile(dir / "f"), "new");
    EXPECT_EQ(modeOf(dir / "f"), 0640u) << "the old mode stays";

    // The form for secrets: exactly the given mode, for new and old files.
    EXPECT_TRUE(pb___PathFileWriteBufferWithMode(filePath(dir / "s").get(), buf.get(), 0600));
    EXPECT_EQ(modeOf(dir / "s"), 0600u);
    // Here f still has 0640 from above; the plain write kept that mode, while this form must
    // replace it.
    EXPECT_TRUE(pb___PathFileWriteBufferWithMode(filePath(dir / "f").get(), buf.get(), 0600));
    EXPECT_EQ(modeOf(dir / "f"), 0600u);

    std::string listing;
    iotest::run({"ls", "-A", dir.name()}, "", &listing);
    EXPECT_EQ(listing, "e\nf\ns\n") << "no temporary file stays behind";

    if (geteuid() == 0) {
        // Giving a file away needs root. The write puts a new file in place of the old one, so
        // keeping the owner is something the library has to do itself.
        ASSERT_EQ(chown((dir / "f").c_str(), 1234, 4321), 0);
        EXPECT_TRUE(pbPathFileWriteBuffer(filePath(dir / "f").get(), buf.get()));
        struct stat st;
        ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u) << "the old owner stays";
        EXPECT_EQ(st.st_gid, 4321u);
    }
}

TEST(PathFileTest, WriteBufferThroughSymbolicLinks)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
    iotest::writeFile(dir / "real/target", "old");
    // An unusual mode, so that it can be recognised as the target's own after the write.
    chmod((dir / "real/target").c_str(), 0604);
    ASSERT_EQ(symlink("real/target", (dir / "link").c_str()), 0);
    // Two links in a row, link2 to link to real/target, so following just one step would put the
    // content in the wrong place.
    ASSERT_EQ(symlink("link", (dir / "link2").c_str()), 0);
    ASSERT_EQ(symlink((dir / "real/created").c_str(), (dir / "dangling").c_str()), 0);
    // A link to itself has no target, and the write must give up with false.
    ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
    Buf buf = bytes("new");
    EXPECT_TRUE(pbPathFileWriteBuffer(filePath(dir / "link2").get(), buf.get()));
    struct stat st;
    ASSERT_EQ(lstat((dir / "link2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(lstat((dir / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(iotest::readFile(dir / "real/target"), "new") << "written at the link's target";
    EXPECT_EQ(modeOf(dir / "real/target"), 0604u);
    EXPECT_TRUE(pbPathFileWriteBuffer(filePath(dir / "dangling").get(), buf.get()));
    EXPECT_EQ(iotest::readFile(dir / "real/created"), "new") << "a dangling link makes its target";
    EXPECT_FALSE(pbPathFileWriteBuffer(filePath(dir / "loop").get(), buf.get()));
}

TEST(PathFileTest, WriteBufferToSpecialFilesWritesInPlace)
{
    Buf buf = bytes("discarded");
    // A rename over a device would replace the device; it is written like any stream.
    EXPECT_TRUE(pbPathFileWriteBuffer(filePath("/dev/null").get(), buf.get()));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(PathFileTest, WriteBufferOverABindMountedFileWritesInPlace)
{
    TempDir dir;
    iotest::writeFile(dir / "source", "source");
    iotest::writeFile(dir / "mounted", "mounted");
    // Inside a private mount namespace the rename over the mount point fails with EBUSY.
    std::vector<std::string> args = {"unshare", "-m", "sh", "-c",
                                     "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"", dir / "source", dir / "mounted"};
    // "$0" is the source and "$1" the mount point; after the shift "$@" holds the child's command
    // line, which writes five bytes of 'A' once.
    for (const std::string &a : childArgs(dir / "mounted", 5, 1)) args.push_back(a);
    std::string output;
    ASSERT_EQ(iotest::run(args, "", &output), 0) << output;
    EXPECT_EQ(iotest::readFile(dir / "source"), "AAAAA") << "written through the mount";
    // Outside the namespace the mount does not exist, so the covered file shows its own content,
    // untouched.
    EXPECT_EQ(iotest::readFile(dir / "mounted"), "mounted");
    std::string listing;
    iotest::run({"ls", "-A", dir.name()}, "", &listing);
    EXPECT_EQ(listing, "mounted\nsource\n") << "the temporary file is gone";
}

TEST(PathFileTest, WriteBufferWhereTheDirectoryRefusesNewEntriesWritesInPlace)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "locked").c_str(), 0755), 0);
    iotest::writeFile(dir / "locked/data", "old content");
    // The directory allows no new entries, so no temporary file can be made in it, while the file
    // inside remains writable for its owner.
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0555), 0);
    // Without the capabilities that pass over permissions, root is refused like any owner.
    std::vector<std::string> args;
    // A program started by root gets no capability outside the bounding set, so the child keeps
    // user id 0 but has to obey the permission bits.
    if (geteuid() == 0) args = {"setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner"};
    for (const std::string &a : childArgs(dir / "locked/data", 5, 1)) args.push_back(a);
    std::string output;
    const int status = iotest::run(args, "", &output);
    // Restored before the ASSERT, which could leave the test and with it a directory that cannot
    // be emptied.
    chmod((dir / "locked").c_str(), 0755);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(iotest::readFile(dir / "locked/data"), "AAAAA");
    std::string listing;
    iotest::run({"ls", "-A", dir / "locked"}, "", &listing);
    EXPECT_EQ(listing, "data\n");
}

/* Where no temporary file can be made or filled for want of room, the write fails and the old 2 MiB
   stay: written in place, a new content larger than the room would be cut off after the old was
   gone. */
TEST(PathFileTest, WriteBufferOnAFullFileSystemFailsAndKeepsTheOldFile)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "mnt").c_str(), 0755), 0);
    if (!privateTmpfsAvailable(dir / "mnt")) GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    const size_t oldSize = 2 << 20;
    // With nr_inodes=2 there is no inode left for a temporary file, though the first case has
    // plenty of room for the data. In the last case an inode is free, but the 2 MiB of old content
    // leave about 1 MiB of the 3 for another 2 MiB.
    const struct {
        const char *what;
        const char *options;
        size_t newSize;
    } cases[] = {
        // The root directory and the file take both inodes.
        {"out of inodes", "size=16m,nr_inodes=2", 2 << 20},
        {"out of inodes, the new content larger than the room", "size=3m,nr_inodes=2", 4 << 20},
        // The temporary file stops part-way.
        {"out of blocks", "size=3m", 2 << 20},
    };
    for (const auto &c : cases) {
        // Random bytes make any changed or missing part of the old content visible. Each case
        // starts in a namespace of its own, so it gets a fresh tmpfs.
        const std::string setup = "head -c " + std::to_string(oldSize) + " /dev/urandom > \"$0/data\"";
        const auto child = childArgs(dir / "mnt/data", c.newSize, 1, "PathFileChild.DISABLED_WriteBufferFails");
        std::string output;
        // The child makes the checks, as the tmpfs is gone once it ends; a status of 0 means that
        // they passed.
        EXPECT_EQ(iotest::run(inPrivateTmpfs(dir / "mnt", c.options, setup, child), "", &output), 0)
            << c.what << "\n" << output;
    }
}

/* A write deletes what writers killed half-way left beside the file: regular files of exactly its
   temporaries' pattern that no live writer holds; nothing of another name, kind or directory, and
   nothing through a link. */
TEST(PathFileTest, WriteBufferDeletesStaleTemporariesOnly)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    iotest::writeFile(dir / "elsewhere", "keep");
    enum Kind { FILE_, LINK, DIRECTORY, FIFO, HELD };
    // The two deleted names have exactly eight letters or digits after ".conf.tmp". The others
    // differ from them in one respect each: seven or nine characters, a '-', another base name, no
    // leading dot, another kind of entry, a lock, or another directory.
    const struct {
        std::string name;
        Kind kind;
        bool deleted;
    } cases[] = {
        {".conf.tmpAbCd0123", FILE_, true},      {".conf.tmpzzzzzzzz", FILE_, true},
        {".conf.tmpAbCd012", FILE_, false},      {".conf.tmpAbCd01234", FILE_, false},
        {".conf.tmpAbCd-123", FILE_, false},     {".conf2.tmpAbCd0123", FILE_, false},
        {"conf.tmpAbCd0123", FILE_, false},      {".conf.tmpLinkLink", LINK, false},
        {".conf.tmpDirDir00", DIRECTORY, false}, {".conf.tmpFifoFifo", FIFO, false},
        {".conf.tmpHeldHeld", HELD, false},      {"sub/.conf.tmpAbCd0123", FILE_, false},
    };
    std::vector<int> held;
    for (const auto &c : cases) {
        const std::string name = dir / c.name;
        switch (c.kind) {
        case FILE_: iotest::writeFile(name, "secret"); break;
        case LINK: ASSERT_EQ(symlink((dir / "elsewhere").c_str(), name.c_str()), 0); break;
        case DIRECTORY: ASSERT_EQ(mkdir(name.c_str(), 0700), 0); break;
        case FIFO: ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); break;
        case HELD:
            iotest::writeFile(name, "being written");
            // The descriptor has to stay open, because closing it would drop the lock. A flock
            // belongs to the open file, not to the process, so a second open by the library in
            // this same process still finds it taken.
            held.push_back(open(name.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
            break;
        }
    }
    // A single write to conf has to do all the cleaning up.
    EXPECT_TRUE(pbPathFileWriteBuffer(filePath(dir / "conf").get(), bytes("new").get()));
    for (const auto &c : cases) {
        struct stat st;
        // lstat looks at the entry itself, so the link case tests whether the link is still there
        // and not its target.
        EXPECT_EQ(lstat((dir / c.name).c_str(), &st) != 0, c.deleted) << c.name;
    }
    EXPECT_EQ(iotest::readFile(dir / "elsewhere"), "keep");
    EXPECT_EQ(iotest::readFile(dir / "conf"), "new");
    for (int fd : held) close(fd);
}

/* Writers of one file at the same time never take each other's temporary for a stale one. */
TEST(PathFileTest, WriteBufferConcurrencyOfWritersOfOneFile)
{
    TempDir dir;
    const std::string file = dir / "conf";
    // The threads count failures here, and the main thread checks the count after joining them.
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; w++)
        writers.emplace_back([&, w] {
            Path path = filePath(file);
            // Path and buffer belong to one thread, so the file and its directory are what the
            // writers share. The letter differs by thread: 'a', 'b' or 'c'.
            Buf buf = bytes(std::string(4096, (char)('a' + w)));
            for (int i = 0; i < 100; i++)
                if (!pb___PathFileReplaceBufferWithMode(path.get(), buf.get(), 0600)) failures++;
        });
    for (std::thread &t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.name())) names.push_back(entry.path().filename());
    // After 300 replacements the file alone may remain; a leftover temporary would appear as a
    // second name.
    EXPECT_EQ(names, std::vector<std::string>{"conf"});
}

/* The replace-only form: where the plain write would go in place (a rename refused over a mount
   point, a directory that refuses new entries, an owner that cannot be given back, an entry that is
   no regular file) it fails and the file stays as it was; elsewhere it replaces with exactly the mode. */
TEST(PathFileTest, ReplaceBufferNeverWritesInPlace)
{
    TempDir dir;
    Buf buf = bytes("new");
    iotest::writeFile(dir / "old", "old content");
    // Set apart from 0600, so that the mode check below proves a change.
    chmod((dir / "old").c_str(), 0644);
    EXPECT_TRUE(pb___PathFileReplaceBufferWithMode(filePath(dir / "old").get(), buf.get(), 0600));
    EXPECT_EQ(iotest::readFile(dir / "old"), "new");
    EXPECT_EQ(modeOf(dir / "old"), 0600u);
    EXPECT_TRUE(pb___PathFileReplaceBufferWithMode(filePath(dir / "fresh").get(), buf.get(), 0600));
    EXPECT_EQ(modeOf(dir / "fresh"), 0600u);
    EXPECT_FALSE(pb___PathFileReplaceBufferWithMode(filePath("/dev/null").get(), buf.get(), 0600));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    // Both the type and the read and write bits are checked, as applying 0600 to the device would
    // have been harm enough.
    EXPECT_TRUE(S_ISCHR(st.st_mode) && (st.st_mode & 0666) == 0666) << "the device stays as it was";

    ASSERT_EQ(mkdir((dir / "locked").c_str(), 0755), 0);
    iotest::writeFile(dir / "locked/data", "old content");
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0555), 0);
    iotest::writeFile(dir / "source", "source");
    iotest::writeFile(dir / "mounted", "mounted");
    // The unprivileged writer runs a copy of this program on a file of a directory it can reach.
    pbtest::OtherUserDir reach;
    // These stay empty without root. The one case that uses them is marked needsRoot and skipped
    // then.
    std::string program, owned;
    std::vector<std::string> settings;
    if (geteuid() == 0) {
        const std::string open = reach.makeDir("open", 0777);
        ASSERT_FALSE(open.empty()) << "a directory another user reaches";
        // The file belongs to root and lies in a directory open to everyone: the other user can
        // create a temporary file there but cannot give it to root, so the owner would change.
        owned = open + "/owned";
        iotest::writeFile(owned, "owned by root");
        ASSERT_EQ(chmod(owned.c_str(), 0666), 0) << "written in place, it would take the bytes";
        program = reach.putProgram(selfExe());
        ASSERT_FALSE(program.empty());
        settings = reach.environment();
    }
    // The same means as in the test of the locked directory above: root without these capabilities
    // is bound by the permission bits.
    const std::vector<std::string> noCapabilities = {"setpriv",
                                                     "--bounding-set=-dac_override,-dac_read_search,-fowner"};
    // In each case a plain write could fall back to writing in place, so a refusal here shows that
    // the replace-only form has no such way out.
    const struct {
        const char *what;
        std::vector<std::string> prefix;
        std::string file;
        bool needsRoot;
        bool otherUser;
    } cases[] = {
        {"the directory refuses new entries", geteuid() == 0 ? noCapabilities : std::vector<std::string>{},
         dir / "locked/data", false, false},
        {"the rename is refused over a mount point",
         {"unshare", "-m", "sh", "-c", "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"", dir / "source",
          dir / "mounted"},
         dir / "mounted",
         true,
         false},
        {"the old owner cannot be kept", {}, owned, true, true},
    };
    for (const auto &c : cases) {
        if (c.needsRoot && geteuid() != 0) continue;
        const char *child = "PathFileChild.DISABLED_ReplaceBufferFails";
        std::vector<std::string> args = c.prefix;
        if (c.otherUser) {
            // Another user may not be able to read this program where it lies, so the copy is run,
            // with the settings that it needs. Size and loops are passed as 0 and 1 only because
            // childArgs() wants them; this child reads neither.
            args = pbtest::OtherUserDir::asUser(childArgs(c.file, 0, 1, child, program, settings));
        } else {
            const std::vector<std::string> rest = childArgs(c.file, 0, 1, child);
            args.insert(args.end(), rest.begin(), rest.end());
        }
        std::string output;
        EXPECT_EQ(iotest::run(args, "", &output), 0) << c.what << "\n" << output;
    }
    chmod((dir / "locked").c_str(), 0755);
    // Had the child written through the mount, its bytes would be in the source, where they
    // outlive the namespace.
    EXPECT_EQ(iotest::readFile(dir / "source"), "source");
}

TEST(PathFileTest, StraceShowsTemporaryFileSyncRenameAndDirectorySync)
{
    TempDir dir;
    iotest::writeFile(dir / "conf", "old");
    const std::string log = dir / "strace.log";
    // The option -y prints the path behind a descriptor, as in fsync(3</dir/file>), which is how a
    // sync can be matched to its file. The filter keeps calls that take a path, and fsync.
    std::vector<std::string> args = {"strace", "-f", "-y", "-qq", "-o", log, "-e", "trace=%file,fsync"};
    for (const std::string &a : childArgs(dir / "conf", 100, 1)) args.push_back(a);
    std::string output;
    ASSERT_EQ(iotest::run(args, "", &output), 0) << "strace is needed (scripts/install-deps)\n" << output;
    EXPECT_EQ(iotest::readFile(dir / "conf"), std::string(100, 'A'));

    std::vector<std::string> lines;
    std::stringstream s(iotest::readFile(log));
    for (std::string line; std::getline(s, line);)
        if (line.find(dir.name()) != std::string::npos) lines.push_back(line);
    const std::string tmpPrefix = dir / ".conf.tmp";
    // Gives the index of the first match at or after from, or lines.size() if there is none. Each
    // search below starts at the previous hit, so finding all of them also proves their order.
    auto find = [&](size_t from, auto pred) {
        for (size_t i = from; i < lines.size(); i++)
            if (pred(lines[i])) return i;
        return lines.size();
    };
    auto has = [](const std::string &line, const std::string &part) { return line.find(part) != std::string::npos; };
    // O_EXCL makes the open fail if the name exists already, so the writer cannot end up in
    // somebody else's file or follow a link put there.
    const size_t create = find(0, [&](const std::string &l) {
        return has(l, "open") && has(l, "\"" + tmpPrefix) && has(l, "O_CREAT") && has(l, "O_EXCL");
    });
    ASSERT_LT(create, lines.size()) << "a temporary file in the same directory";
    // The name ends unpredictably, so it is cut out of the log line: from behind the opening quote
    // to the next quote. The later searches then look for this one file.
    const size_t quote = lines[create].find("\"" + tmpPrefix) + 1;
    const std::string tmpName = lines[create].substr(quote, lines[create].find('"', quote) - quote);
    // Syncing before the rename matters: otherwise a crash could leave the new name on a file
    // whose data had not reached the disk.
    const size_t sync = find(create, [&](const std::string &l) { return has(l, "fsync(") && has(l, tmpName + ">"); });
    EXPECT_LT(sync, lines.size()) << "the temporary file is synced";
    const size_t rename = find(sync, [&](const std::string &l) {
        // The line must name both the temporary file and the target and end in success; a failed
        // attempt does not count.
        return has(l, "rename") && has(l, "\"" + tmpName + "\"") && has(l, "\"" + dir / "conf" + "\"") &&
               has(l, ") = 0");
    });
    EXPECT_LT(rename, lines.size()) << "then renamed over the file";
    // The closing '>' right after the directory's name excludes files inside it. This sync makes
    // the rename itself last through a crash.
    const size_t dirSync = find(rename, [&](const std::string &l) { return has(l, "fsync(") && has(l, dir.name() + ">"); });
    EXPECT_LT(dirSync, lines.size()) << "then the directory is synced";
    std::string all;
    for (const std::string &l : lines) all += l + "\n";
    SCOPED_TRACE(all);
}

TEST(PathFileTest, KilledWritersLeaveTheOldOrTheNewFile)
{
    TempDir dir;
    const std::string file = dir / "data";
    // The sizes differ as well as the letters, so a mixture or a partly written file matches
    // neither pattern.
    const size_t oldSize = 1 << 20, newSize = 4 << 20;
    iotest::writeFile(file, std::string(oldSize, 'O'));
    std::mt19937 rng(20261212);
    int outcomes[3] = {0, 0, 0};
    for (int round = 0; round < 8; round++) {
        // Zero loops means that the child writes until it is killed.
        std::vector<std::string> args = childArgs(file, newSize, 0);
        std::vector<char *> argv;
        // The pointers lead into the strings of args, which must stay unchanged until the process
        // is started; the list has to end in a null pointer.
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both pipe ends close on exec, but the copy made as descriptor 1 does not, so the child
        // holds the writing end as its stdout and nothing else of the pipe.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        pid_t pid;
        // env replaces itself with the writer, so pid is the writer's own and the kill below hits
        // it directly.
        ASSERT_EQ(posix_spawnp(&pid, "env", &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // While the parent held this end open, a child that died early would leave the read below
        // waiting forever instead of reporting the end.
        close(out[1]);
        // The moment is random within the writing, not within the program's start; every other
        // round it falls after a write that completed, so the new content must show up.
        const std::string mark = round % 2 ? "written\n" : "writing\n";
        std::string progress;
        char ch;
        while (progress.find(mark) == std::string::npos && read(out[0], &ch, 1) == 1) progress.push_back(ch);
        // Between 0 and 599 milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 600));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(out[0]);
        // False if the child ended by itself, as it would after a failed write.
        EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ran until killed";

        const std::string data = iotest::readFile(file);
        ASSERT_FALSE(data.empty()) << "round " << round;
        const char c = data[0];
        // One repeated byte from start to end; together with the size this rules out new content
        // laid over old.
        const bool uniform = data.find_first_not_of(c) == std::string::npos;
        const bool old = c == 'O' && data.size() == oldSize;
        const bool written = (c == 'A' || c == 'B') && data.size() == newSize;
        ASSERT_TRUE(uniform && (old || written)) << "round " << round << ": " << data.size() << " bytes from '" << c << "'";
        // Index 0 counts the old content, 1 the letter 'A' and 2 the letter 'B', as 'B' - 'A' + 1
        // is 2.
        outcomes[old ? 0 : c - 'A' + 1]++;
    }
    // Rounds 1, 3, 5 and 7 wait for a completed write, which gives at least four. The old content
    // is not restored between rounds, so later rounds find new content as well.
    EXPECT_GE(outcomes[1] + outcomes[2], 4) << "the rounds killed after a completed write";
    std::printf("old %d, first content %d, second content %d\n", outcomes[0], outcomes[1], outcomes[2]);
}

}  // namespace

}  // namespace pb_path_file_test
