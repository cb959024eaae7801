/* File operations and listings on resource names: against Python's os under all three roots,
   the guards and edge cases as tables, the resource root left as it was by every writer, and
   links placed under a root. */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/charset/pb_charset.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/runtime/pb_runtime_child.h"
#include "res/res_file.h"
#include "res/res_name_private.h"
#include "res/res_root.h"
#include "res/res_test_support.h"
#include "support/pb_test_support.h"

namespace res_file_test {

namespace {

using restest::str;
using restest::unhex;

// Runs the file functions on real directories, one per root, and compares their answers with what
// the disk or Python says. Names are built by nameOf, and small helpers turn times, listings and
// buffers into text in which "(null)" marks a missing result. Trees are set up with plain system
// calls, so the functions under test don't prepare their own input. The tables of operations run
// in order on one shared disk state, and later rows depend on what earlier ones left. Refused
// writes are checked twice, by the return value and by the disk.
pb::Ref<resName> nameOf(PB_INT root, const std::string &relative)
{
    auto name = pb::adopt(resNameCreate(root));
    std::istringstream in(relative);
    // An empty relative name yields no pieces, so the result is the bare root; "b/inner" appends b
    // and then inner.
    for (std::string c; std::getline(in, c, '/');) resNameAppendComponent(name.ptr(), str(c).get());
    return name;
}

// Takes over the reference it is given, so a call's result can be passed straight in without a
// leak. A null time becomes "(null)", which a row can compare like any other text.
std::string timeText(pbTime *adopted)
{
    return adopted ? pbtest::textOf(pbTimeToString(pb::adopt(adopted).get())) : "(null)";
}

/* A listing as "name:d/name:f/..." in its order; "(null)" for none. */
std::string listingText(resDirectory *adopted)
{
    // Null has its own text because an empty directory gives an empty string, and the two outcomes
    // must stay apart.
    if (!adopted) return "(null)";
    auto dir = pb::adopt(adopted);
    std::string out;
    for (PB_INT i = 0; i < resDirectoryLength(dir.get()); i++) {
        auto entry = pb::adopt(resDirectoryEntryAt(dir.get(), i));
        out += (i ? "/" : "") + pbtest::textOf(resDirectoryNameComponentAt(dir.get(), i)) +
               (resDirectoryEntryDirectory(entry.get()) ? ":d" : ":f");
    }
    return out;
}

// Takes over the buffer. The string is built from pointer and length, so zero bytes in the content
// survive and no terminator is needed.
std::string bufferText(pbBuffer *adopted)
{
    if (!adopted) return "(null)";
    auto buf = pb::adopt(adopted);
    return std::string((const char *)pbBufferBacking(buf.get()), (size_t)pbBufferLength(buf.get()));
}

// Copies the bytes, so the buffer may outlive the string it was made from.
pb::Ref<pbBuffer> bufferOf(const std::string &bytes)
{
    return pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
}

// Adds a sample tree and a disk snapshot to the fixture that supplies the three root directories.
// Tests call makeTree for the roots they need; the others start without it.
class ResFileTest : public restest::RootsTest {
protected:
    /* The same tree under each root: files of known sizes and times, a directory with a file and an
       empty directory, names no component may have, links to a file, a directory and nowhere. */
    void makeTree(PB_INT root)
    {
        // The root path is joined to names without a separator, so it has to end in a slash.
        const std::string base = rootDir(root);
        writeFile(base + "a", "hello world");
        writeFile(base + "empty", "");
        ASSERT_EQ(mkdir((base + "b").c_str(), 0755), 0);
        writeFile(base + "b/inner", "xyz");
        ASSERT_EQ(mkdir((base + "b/sub").c_str(), 0755), 0);
        // These exist on disk but break the rules for components: a leading dot, a question mark,
        // a star, a backslash and a control character. Listings have to leave them out, as the
        // filter in the Python program does.
        for (const char *invalid : {".hidden", "c?d", "x*", "back\\slash", "tab\there"}) writeFile(base + invalid, "!");
        // A space, a colon and a non-ASCII letter are allowed in a component, so this file must
        // show up.
        writeFile(base + "sp ace:\xC3\xBC", "12");
        // The link targets are relative and resolve from the directory holding the link, so the
        // same three calls work under any root.
        ASSERT_EQ(symlink("a", (base + "z.link").c_str()), 0);
        ASSERT_EQ(symlink("b", (base + "dlink").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (base + "dangling").c_str()), 0);
        // The times are set after the writes, which would otherwise overwrite them. The first is
        // 30 times 365 days, which ignores the seven leap days from 1972 to 1996 and so falls on
        // 1999-12-25, not on 2000-01-01.
        const time_t times[] = {86400 * 365 * 30, 1700000000, 2000000000, 951782400 /* 2000-02-29 */};
        const char *files[] = {"a", "empty", "b/inner", "sp ace:\xC3\xBC"};
        for (int i = 0; i < 4; i++) {
            // The pair is access time and modification time, in that order. Whole seconds are
            // enough because the time text stops at seconds.
            struct timespec ts[2] = {{times[i], 0}, {times[i], 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (base + files[i]).c_str(), ts, 0), 0);
        }
    }

    /* Python's os on the roots' trees: a snapshot (type, size, time in ns, link target) of every
       entry below one root, one line each, in walk order. */
    std::string snapshot(PB_INT root)
    {
        std::string out;
        bool ok = false;
        // Symbolic links are recorded as themselves through lstat, with their target. Sorting dirs
        // in place also fixes the order in which the walk descends, so two snapshots of an
        // unchanged tree are equal. ascii escapes control characters such as the tab in a name,
        // which keeps one entry on one line.
        EXPECT_TRUE(pbtest::runPython("import os\nbase = '" + rootDir(root) + R"PY('
for top, dirs, files in os.walk(base):
    dirs.sort()
    for n in sorted(dirs + files):
        st = os.lstat(os.path.join(top, n))
        link = os.readlink(os.path.join(top, n)) if os.path.islink(os.path.join(top, n)) else ''
        print(ascii(os.path.join(top, n)), st.st_mode, st.st_size, st.st_mtime_ns, ascii(link))
)PY",
                                      &out, &ok));
        EXPECT_TRUE(ok) << out;
        return out;
    }
};

/* Per addressable entry of each root, and some missing names: "E <root> <hex of the relative
   name or -> <exists> <size> <hex of the time text or -> <isdir>"; per directory among them
   "L <root> <hex of the relative name or -> <hex of the listing text or ->". */
const char *kPythonOs = R"PY(
import os, stat, unicodedata, datetime
DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday']
valid = lambda c: c != '' and c[0] != '.' and not any(ch in '*/?\\' or unicodedata.category(ch) == 'Cc' for ch in c)
hexof = lambda s: s.encode('utf-8').hex() or '-'
def timetext(t):
    d = datetime.datetime.fromtimestamp(t, datetime.timezone.utc)
    return 'UTC %d-%02d-%02d %02d:%02d:%02d (%s)' % (d.year, d.month, d.day, d.hour, d.minute, d.second, DAYS[d.weekday()])
def entry(root, rel):
    path = os.path.join(ROOTS[root], rel)
    try:
        st = os.stat(path)
        size = st.st_size if stat.S_ISREG(st.st_mode) else -1
        print('E', root, hexof(rel), 1, size, hexof(timetext(st.st_mtime)), int(stat.S_ISDIR(st.st_mode)))
    except OSError:
        print('E', root, hexof(rel), 0, -1, '-', int(rel == ''))
    if os.path.isdir(path):
        names = sorted((e.name, e.is_dir(follow_symlinks=False)) for e in os.scandir(path) if valid(e.name))
        print('L', root, hexof(rel), hexof('/'.join(n + (':d' if d else ':f') for n, d in names)))
def walk(root, rel):
    entry(root, rel)
    path = os.path.join(ROOTS[root], rel)
    if os.path.isdir(path) and not os.path.islink(path):
        for e in os.scandir(path):
            if valid(e.name): walk(root, os.path.join(rel, e.name) if rel else e.name)
for root in range(3):
    walk(root, '')
    for missing in ['missing', 'b/missing', 'a/x', 'dangling/x']: entry(root, missing)
)PY";

TEST_F(ResFileTest, AgreesWithPythonOsUnderEveryRoot)
{
    // The root constants are consecutive from 0 to 2; the Python loop over range(3) and the ROOTS
    // list below rely on the same numbering.
    for (PB_INT root = RES_ROOT_RES; root <= RES_ROOT_TRACE; root++) makeTree(root);
    std::string program = "ROOTS = ['" + rootDir(0) + "', '" + rootDir(1) + "', '" + rootDir(2) + "']\n" + kPythonOs;
    std::string out;
    bool ok = false;
    // A missing interpreter and a failing program are separate failures: the first stops here with
    // a hint, the second prints the program's output.
    ASSERT_TRUE(pbtest::runPython(program, &out, &ok)) << "python3 is needed (scripts/install-deps)";
    ASSERT_TRUE(ok) << out;

    int entries = 0, listings = 0;
    for (const auto &line : pbtest::lines(out)) {
        std::istringstream fields(line);
        std::string kind, rel;
        PB_INT root = 0;
        // Fields are split at white space, so names and texts travel as hex and an empty one as
        // "-". A raw space, or an empty field, would shift the fields after it.
        fields >> kind >> root >> rel;
        rel = unhex(rel);
        auto name = nameOf(root, rel);
        SCOPED_TRACE(restest::encode(name.get()));
        // An E line follows links and an L line does not: dlink counts as a directory when asked
        // directly, yet appears as "dlink:f" in its parent's listing. It also has an L line of its
        // own, because listing through the link works.
        if (kind == "E") {
            int exists = 0, isDir = 0;
            PB_INT size = 0;
            std::string time;
            fields >> exists >> size >> time >> isDir;
            EXPECT_EQ(resFileExists(name.get()), exists == 1);
            // Python prints -1 for directories and for missing names, the same value resFileSize
            // gives for anything but a regular file.
            EXPECT_EQ(resFileSize(name.get()), size);
            EXPECT_EQ(timeText(resFileModificationTime(name.get())), time == "-" ? "(null)" : unhex(time));
            EXPECT_EQ(resFileIsDirectory(name.get()), isDir == 1);
            // The counts guard against a program that printed too little; without them, an empty
            // output would pass with no comparison made.
            entries++;
        } else {
            std::string listing;
            fields >> listing;
            EXPECT_EQ(listingText(resFileListDirectory(name.get())), unhex(listing));
            listings++;
        }
    }
    // Per root: itself, a, empty, b, b/inner, b/sub, the non-ASCII file, three links, four missing.
    EXPECT_EQ(entries, 3 * 14);
    // Per root: itself, b, b/sub and the link to b.
    EXPECT_EQ(listings, 3 * 4);
}

// One row of a table: a label for the failure message, a deferred call and the result it must
// give. The call is stored and not run while the table is built, so setup and side effects happen
// in row order.
struct OpCase {
    const char *what;
    std::function<bool()> call;
    bool result;
};

// Uses EXPECT, so a failing row is reported and the rest still run. Since rows share the disk, one
// failure can bring others after it.
void runCases(const std::vector<OpCase> &cases)
{
    for (const auto &c : cases) EXPECT_EQ(c.call(), c.result) << c.what;
}

// Row order matters. "old" has to survive the refused renames before the rename that moves it,
// "full" is refused without recursion before it is deleted with it, and "new" and "moved" are used
// twice so that the second call meets the changed state.
TEST_F(ResFileTest, GuardsAndEdgeCases)
{
    // The two sizes sit on either side of the read limit of 10: ten bytes come back whole, eleven
    // give null and not the first ten.
    writeFile(rootDir(RES_ROOT_STORAGE) + "eleven", "01234567890");
    writeFile(rootDir(RES_ROOT_STORAGE) + "ten", "0123456789");
    writeFile(rootDir(RES_ROOT_STORAGE) + "old", "old");
    writeFile(rootDir(RES_ROOT_RES) + "r", "r");
    ASSERT_EQ(mkdir((rootDir(RES_ROOT_TRACE) + "full").c_str(), 0755), 0);
    writeFile(rootDir(RES_ROOT_TRACE) + "full/f", "f");
    ASSERT_EQ(mkdir((rootDir(RES_ROOT_TRACE) + "vacant").c_str(), 0755), 0);
    auto hi = bufferOf("hi");
    // Asks the system directly, so a row doesn't depend on resFileExists to confirm what another
    // function did.
    auto exists = [&](PB_INT root, const char *rel) { return access((rootDir(root) + rel).c_str(), F_OK) == 0; };
    const PB_INT S = RES_ROOT_STORAGE, T = RES_ROOT_TRACE, R = RES_ROOT_RES;
    // Rows expecting true join the result and the disk check with "and", so both must hold. Rows
    // expecting false join the result and the unwanted effect with "or", so a call that reports
    // failure but still changes the disk also fails the row.
    runCases({
        {"write creates a file under the storage root",
         [&] { return resFileWriteBuffer(nameOf(S, "a").get(), hi.get()) && exists(S, "a"); }, true},
        {"write under the resource root",
         [&] { return resFileWriteBuffer(nameOf(R, "a").get(), hi.get()) || exists(R, "a"); }, false},
        {"write to a bare root", [&] { return resFileWriteBuffer(nameOf(S, "").get(), hi.get()); }, false},
        {"delete a bare root", [&] { return resFileDelete(nameOf(S, "").get()); }, false},
        {"rename a bare root", [&] { return resFileRename(nameOf(T, "").get(), nameOf(S, "x").get()); }, false},
        {"rename onto a bare root", [&] { return resFileRename(nameOf(S, "old").get(), nameOf(T, "").get()); }, false},
        {"create a bare root", [&] { return resFileCreateDirectory(nameOf(T, "").get()); }, false},
        {"delete a bare root directory",
         [&] { return resFileDeleteDirectory(nameOf(T, "").get(), PB_TRUE) || !exists(T, ""); }, false},
        {"a bare root exists", [&] { return resFileExists(nameOf(R, "").get()); }, true},
        {"a bare root is a directory", [&] { return resFileIsDirectory(nameOf(T, "").get()); }, true},
        {"size of a directory", [&] { return resFileSize(nameOf(T, "full").get()) == -1; }, true},
        {"size of a bare root", [&] { return resFileSize(nameOf(S, "").get()) == -1; }, true},
        {"time of a missing file",
         [&] { return timeText(resFileModificationTime(nameOf(S, "none").get())) == "(null)"; }, true},
        {"time of a directory", [&] { return timeText(resFileModificationTime(nameOf(T, "full").get())) != "(null)"; },
         true},
        {"read 10 of 11 bytes",
         [&] { return bufferText(resFileReadBuffer(nameOf(S, "eleven").get(), 10)) == "(null)"; }, true},
        {"read 10 of 10 bytes",
         [&] { return bufferText(resFileReadBuffer(nameOf(S, "ten").get(), 10)) == "0123456789"; }, true},
        {"read without a limit",
         [&] { return bufferText(resFileReadBuffer(nameOf(S, "eleven").get(), -1)) == "01234567890"; }, true},
        {"read under the resource root", [&] { return bufferText(resFileReadBuffer(nameOf(R, "r").get(), -1)) == "r"; },
         true},
        {"read a missing file", [&] { return bufferText(resFileReadBuffer(nameOf(S, "none").get(), -1)) == "(null)"; },
         true},
        {"delete a directory as a file",
         [&] { return resFileDelete(nameOf(T, "vacant").get()) || !exists(T, "vacant"); }, false},
        {"delete a full directory without recursion",
         [&] { return resFileDeleteDirectory(nameOf(T, "full").get(), PB_FALSE); }, false},
        {"create a directory whose parent is missing",
         [&] { return resFileCreateDirectory(nameOf(T, "no/new").get()); }, false},
        {"create a directory", [&] { return resFileCreateDirectory(nameOf(T, "new").get()) && exists(T, "new"); },
         true},
        {"create it again", [&] { return resFileCreateDirectory(nameOf(T, "new").get()); }, false},
        {"delete an empty directory",
         [&] { return resFileDeleteDirectory(nameOf(T, "vacant").get(), PB_FALSE) && !exists(T, "vacant"); }, true},
        {"delete a full directory recursively",
         [&] { return resFileDeleteDirectory(nameOf(T, "full").get(), PB_TRUE) && !exists(T, "full"); }, true},
        {"rename onto the resource root",
         [&] {
             // Three ways to fail: the call reports success, the source is gone, or the target has
             // appeared under the resource root.
             return resFileRename(nameOf(S, "old").get(), nameOf(R, "moved").get()) || !exists(S, "old") ||
                    exists(R, "moved");
         },
         false},
        {"rename from the resource root",
         [&] { return resFileRename(nameOf(R, "r").get(), nameOf(S, "moved").get()) || !exists(R, "r"); }, false},
        {"rename across writable roots",
         [&] {
             // Storage to trace is allowed because both roots are writable. From here on "old" no
             // longer exists, and the delete rows below work on "moved".
             return resFileRename(nameOf(S, "old").get(), nameOf(T, "moved").get()) && !exists(S, "old") &&
                    exists(T, "moved");
         },
         true},
        {"delete a file", [&] { return resFileDelete(nameOf(T, "moved").get()) && !exists(T, "moved"); }, true},
        {"delete a missing file", [&] { return resFileDelete(nameOf(T, "moved").get()); }, false},
    });
}

TEST_F(ResFileTest, Listings)
{
    const std::string base = rootDir(RES_ROOT_STORAGE);
    ASSERT_EQ(mkdir((base + "d").c_str(), 0755), 0);
    // Only "a" may be listed from these three: "c?d" and ".hidden" are not valid components and
    // are skipped without making the listing fail.
    for (const char *file : {"d/c?d", "d/a", "d/.hidden"}) writeFile(base + file, "");
    ASSERT_EQ(mkdir((base + "d/b").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((base + "empty").c_str(), 0755), 0);
    // Code point order: upper case before lower case, the longer after its prefix, non-ASCII last.
    ASSERT_EQ(mkdir((base + "order").c_str(), 0755), 0);
    // Created out of order so that the sorted result can't come from creation order. The tilde,
    // 0x7E, sorts after the letters and before the non-ASCII name.
    for (const char *file : {"order/b", "order/\xC3\xA4", "order/B", "order/ab", "order/a", "order/~"})
        writeFile(base + file, "");
    // An empty listing means a directory with nothing to show; "(null)" means there is no
    // directory to list, either because the name is missing or because it is a file, as with
    // "d/a".
    struct Case {
        const char *name;
        const char *listing;
    } cases[] = {
        {"RES_ROOT_STORAGE/d", "a:f/b:d"},
        {"RES_ROOT_STORAGE/empty", ""},
        {"RES_ROOT_STORAGE/order", "B:f/a:f/ab:f/b:f/~:f/\xC3\xA4:f"},
        {"RES_ROOT_STORAGE/missing", "(null)"},
        {"RES_ROOT_STORAGE/d/a", "(null)"},
        {"RES_ROOT_TRACE", ""},
    };
    for (const auto &c : cases) {
        auto name = restest::decode(c.name);
        EXPECT_EQ(listingText(resFileListDirectory(name.get())), c.listing) << c.name;
        // A second listing is needed because listingText took over the first. It must carry the
        // name that was asked for.
        auto listing = pb::adopt(resFileListDirectory(name.get()));
        if (listing) EXPECT_EQ(restest::encode(pb::adopt(resDirectoryName(listing.get())).get()), c.name);
    }
}

TEST_F(ResFileTest, StreamsUnderWritableRootsOnly)
{
    auto file = nameOf(RES_ROOT_STORAGE, "s");
    {
        // The block ends the sink's life before the file is read back, so the check doesn't depend
        // on what an open sink has already passed on.
        auto sink = pb::adopt(resFileOpenByteSink(file.get()));
        ASSERT_TRUE(sink);
        EXPECT_TRUE(pbByteSinkWrite(sink.get(), bufferOf("bytes").get()));
    }
    EXPECT_EQ(bufferText(resFileReadBuffer(file.get(), -1)), "bytes");
    {
        // Opening a sink on an existing file replaces its content: after "bytes", just the two
        // bytes of the new letter remain.
        auto sink = pb::adopt(resFileOpenCharSink(file.get(), PB_CHARSET_UTF_8, 0));
        ASSERT_TRUE(sink);
        EXPECT_TRUE(pbCharSinkWriteCstr(sink.get(), "\xC3\xA4", -1));
    }
    EXPECT_EQ(bufferText(resFileReadBuffer(file.get(), -1)), "\xC3\xA4");
    {
        // The line sink adds the line feed itself, after the last line too, so two writes give
        // "one", "two" and two line feeds.
        auto sink = pb::adopt(resFileOpenLineSink(file.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF));
        ASSERT_TRUE(sink);
        EXPECT_TRUE(pbLineSinkWriteCstr(sink.get(), "one", -1));
        EXPECT_TRUE(pbLineSinkWriteCstr(sink.get(), "two", -1));
    }
    EXPECT_EQ(bufferText(resFileReadBuffer(file.get(), -1)), "one\ntwo\n");

    auto bytes = pb::adopt(resFileOpenByteSource(file.get()));
    ASSERT_TRUE(bytes);
    auto read = pb::adopt(pbBufferCreate());
    // The limit of 100 is above the eight bytes in the file, so a single read returns the whole
    // content.
    pbByteSourceRead(bytes.get(), read.ptr(), 100);
    // release gives up the reference, since bufferText takes it over; passing get() here would
    // drop the same reference twice.
    EXPECT_EQ(bufferText(read.release()), "one\ntwo\n");
    auto chars = pb::adopt(resFileOpenCharSource(file.get(), PB_CHARSET_UTF_8, 0));
    ASSERT_TRUE(chars);
    pbString *text = pbStringCreate();
    // The limit cuts the read at three characters, before the line feed. This source has its own
    // position and starts at the beginning although the byte source has already read the file.
    pbCharSourceRead(chars.get(), &text, 3);
    EXPECT_EQ(pbtest::textOf(text), "one");
    auto lines = pb::adopt(resFileOpenLineSource(file.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF));
    ASSERT_TRUE(lines);
    // The line comes back without its line feed.
    EXPECT_EQ(pbtest::textOf(pbLineSourceRead(lines.get())), "one");

    // Written by the fixture directly, because the functions under test refuse to create files
    // under this root.
    writeFile(rootDir(RES_ROOT_RES) + "r", "r");
    auto res = nameOf(RES_ROOT_RES, "r");
    EXPECT_FALSE(pb::adopt(resFileOpenByteSink(res.get())));
    EXPECT_FALSE(pb::adopt(resFileOpenCharSink(res.get(), PB_CHARSET_UTF_8, 0)));
    EXPECT_FALSE(pb::adopt(resFileOpenLineSink(res.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF)));
    EXPECT_TRUE(pb::adopt(resFileOpenByteSource(res.get())));
    auto missing = nameOf(RES_ROOT_STORAGE, "missing");
    EXPECT_FALSE(pb::adopt(resFileOpenByteSource(missing.get())));
    EXPECT_FALSE(pb::adopt(resFileOpenCharSource(missing.get(), PB_CHARSET_UTF_8, 0)));
    EXPECT_FALSE(pb::adopt(resFileOpenLineSource(missing.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF)));
    // A refused sink must not have emptied the file on its way to failing, so the content is read
    // again after the three attempts.
    EXPECT_EQ(bufferText(resFileReadBuffer(res.get(), -1)), "r");
}

TEST_F(ResFileTest, NothingUnderTheResourceRootChanges)
{
    makeTree(RES_ROOT_RES);
    const std::string before = snapshot(RES_ROOT_RES);
    // Two empty snapshots would also be equal. Finding a known file in the first one shows that
    // the walk saw the tree.
    ASSERT_NE(before.find("inner"), std::string::npos) << before;
    auto buf = bufferOf("x");
    // Covers the bare root, files, directories, links to a file, a directory and nowhere, and a
    // name that doesn't exist, which would reveal an operation that creates something.
    for (const char *rel : {"", "a", "empty", "b", "b/sub", "b/inner", "z.link", "dlink", "dangling", "new"}) {
        auto name = nameOf(RES_ROOT_RES, rel);
        auto other = nameOf(RES_ROOT_RES, "renamed");
        // Renaming out of the resource root would remove the source, so it has to be refused even
        // though the target root is writable.
        auto storage = nameOf(RES_ROOT_STORAGE, "s");
        SCOPED_TRACE(rel);
        EXPECT_FALSE(resFileWriteBuffer(name.get(), buf.get()));
        EXPECT_FALSE(pb::adopt(resFileOpenByteSink(name.get())));
        EXPECT_FALSE(pb::adopt(resFileOpenCharSink(name.get(), PB_CHARSET_UTF_8, 0)));
        EXPECT_FALSE(pb::adopt(resFileOpenLineSink(name.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF)));
        EXPECT_FALSE(resFileDelete(name.get()));
        EXPECT_FALSE(resFileRename(name.get(), other.get()));
        EXPECT_FALSE(resFileRename(name.get(), storage.get()));
        EXPECT_FALSE(resFileCreateDirectory(name.get()));
        EXPECT_FALSE(resFileDeleteDirectory(name.get(), PB_FALSE));
        EXPECT_FALSE(resFileDeleteDirectory(name.get(), PB_TRUE));
        // Readers leave it alone too.
        resFileExists(name.get());
        resFileSize(name.get());
        timeText(resFileModificationTime(name.get()));
        listingText(resFileListDirectory(name.get()));
    }
    // Times are compared in nanoseconds. Even a file created in b and removed again would show,
    // through the changed modification time of b.
    EXPECT_EQ(snapshot(RES_ROOT_RES), before);
}

TEST_F(ResFileTest, EveryOperationFailsWhereTheRootHasNoDirectory)
{
    // Written while the trace root still has its directory, so there is a real file that a stale
    // path could reach.
    writeFile(rootDir(RES_ROOT_TRACE) + "t", "t");
    // Replaces the paths for the rest of the test: resource and storage stay where they were, and
    // trace is left without a directory.
    auto paths = restest::rootPaths(rootDir(RES_ROOT_RES), rootDir(RES_ROOT_STORAGE), "");
    res___NameSetRuntimePaths(paths.get());
    auto bare = nameOf(RES_ROOT_TRACE, "");
    auto file = nameOf(RES_ROOT_TRACE, "t");
    auto buf = bufferOf("x");
    // A bare root counts as a directory by its name alone, so that answer stays true while its
    // existence is denied. Rows for functions that return a value compare it with the failure
    // value, so false means the call failed as it must. The last row shows that losing one root
    // doesn't disable another.
    runCases({
        {"is a bare root a directory", [&] { return resFileIsDirectory(bare.get()); }, true},
        {"does a bare root exist", [&] { return resFileExists(bare.get()); }, false},
        {"exists", [&] { return resFileExists(file.get()); }, false},
        {"is a directory", [&] { return resFileIsDirectory(file.get()); }, false},
        {"size", [&] { return resFileSize(file.get()) != -1; }, false},
        {"time", [&] { return timeText(resFileModificationTime(file.get())) != "(null)"; }, false},
        {"read", [&] { return bufferText(resFileReadBuffer(file.get(), -1)) != "(null)"; }, false},
        {"open source", [&] { return (bool)pb::adopt(resFileOpenByteSource(file.get())); }, false},
        {"write", [&] { return resFileWriteBuffer(file.get(), buf.get()); }, false},
        {"open sink", [&] { return (bool)pb::adopt(resFileOpenByteSink(file.get())); }, false},
        {"delete", [&] { return resFileDelete(file.get()); }, false},
        {"rename", [&] { return resFileRename(file.get(), nameOf(RES_ROOT_STORAGE, "x").get()); }, false},
        {"rename onto", [&] { return resFileRename(nameOf(RES_ROOT_STORAGE, "x").get(), file.get()); }, false},
        {"create a directory", [&] { return resFileCreateDirectory(file.get()); }, false},
        {"delete a directory", [&] { return resFileDeleteDirectory(file.get(), PB_TRUE); }, false},
        {"list", [&] { return listingText(resFileListDirectory(bare.get())) != "(null)"; }, false},
        {"the storage root still works",
         [&] { return resFileWriteBuffer(nameOf(RES_ROOT_STORAGE, "x").get(), buf.get()); }, true},
    });
    // The file in the former directory is still there, so neither the delete nor the rename used
    // the old path.
    EXPECT_EQ(access((rootDir(RES_ROOT_TRACE) + "t").c_str(), F_OK), 0);
}

/* Links that the administrator placed under a root, to a directory and to a file outside it: a
   listing shows them as files, and a recursive delete takes the links and leaves their targets. */
TEST_F(ResFileTest, RecursiveDeleteRemovesLinksAndLeavesTheirTargets)
{
    const std::string outside = dir + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((outside + "/tree").c_str(), 0755), 0);
    writeFile(outside + "/tree/kept", "kept");
    writeFile(outside + "/file", "file");
    // Kept without a trailing slash: with one, lstat at the end would follow a link at this path
    // instead of looking at the link itself.
    const std::string links = rootDir(RES_ROOT_STORAGE) + "links";
    ASSERT_EQ(mkdir(links.c_str(), 0755), 0);
    ASSERT_EQ(symlink((outside + "/tree").c_str(), (links + "/to-dir").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/file").c_str(), (links + "/to-file").c_str()), 0);
    // An ordinary file beside the links, so the delete has to handle both kinds in one directory.
    writeFile(links + "/own", "own");

    auto name = nameOf(RES_ROOT_STORAGE, "links");
    EXPECT_EQ(listingText(resFileListDirectory(name.get())), "own:f/to-dir:f/to-file:f");
    // Reads follow the links the administrator made.
    EXPECT_TRUE(resFileIsDirectory(nameOf(RES_ROOT_STORAGE, "links/to-dir").get()));
    EXPECT_EQ(bufferText(resFileReadBuffer(nameOf(RES_ROOT_STORAGE, "links/to-file").get(), -1)), "file");

    EXPECT_TRUE(resFileDeleteDirectory(name.get(), PB_TRUE));
    struct stat st;
    // lstat also finds a link whose target is gone, so its failure means that nothing at all is
    // left at this path.
    EXPECT_NE(lstat(links.c_str(), &st), 0);
    EXPECT_EQ(stat((outside + "/tree/kept").c_str(), &st), 0);
    EXPECT_EQ(stat((outside + "/file").c_str(), &st), 0);

    // A link where the directory itself would be is refused, and its target stays.
    ASSERT_EQ(symlink((outside + "/tree").c_str(), links.c_str()), 0);
    // The name now leads through a link to a real directory, which resFileIsDirectory would
    // accept. The delete has to look at the link itself, or it would empty the tree outside the
    // root.
    EXPECT_FALSE(resFileDeleteDirectory(name.get(), PB_TRUE));
    EXPECT_EQ(stat((outside + "/tree/kept").c_str(), &st), 0);
    // The refusal leaves the link in place as well, not just the files behind it.
    EXPECT_EQ(lstat(links.c_str(), &st), 0);
}

}  // namespace

}  // namespace res_file_test
