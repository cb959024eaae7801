/* The ar reader against GNU ar and dpkg-deb (names, data, sizes, times and ids as `ar tv` and
   `ar p` give them), and a table of hand-made archives that Python writes byte by byte: the
   format's edges and every failing header field, with the message its member's trace shows. */
#include <time.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../tr/support/tr_recording_backend.h"
#include "pb/io/pb_buffer_byte_source.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "support/pb_test_support.h"
#include "zna_admin/misc/zna_admin_ar.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_ar_test {
namespace {

using znatest::str;

// Opens the path as a byte source and lets the archive reader parse it. The result is empty both
// when the file does not open and when the reader refuses its content, so callers test it before
// use.
pb::Ref<znaAdminAr> readFile(const std::string &path)
{
    auto p = pb::adopt(pbPathTryDecodeCstr(path.c_str(), -1));
    auto source = pb::adopt(pbPathFileOpenByteSource(p.get()));
    if (!source) return {};
    return pb::adopt(znaAdminArTryCreateFromByteSource(source.get(), nullptr));
}

// Reads an archive held in memory. The length comes from the string's size, so NUL bytes in the
// archive are kept. The adopted inner byte source is a temporary that lives to the end of the
// return statement, long enough for the parse.
pb::Ref<znaAdminAr> readBytes(const std::string &bytes)
{
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
    auto source = pb::adopt(pbBufferByteSourceCreate(buffer.get()));
    return pb::adopt(znaAdminArTryCreateFromByteSource(pb::adopt(pbBufferByteSourceByteSource(source.get())).get(), nullptr));
}

// Gives the identifiers in the order of the reader's name vector, which the tests below expect to
// be sorted by bytes and not by place in the file. textOf takes over the reference that
// pbVectorObjAt returns, so nothing is released here.
std::vector<std::string> names(znaAdminAr *ar)
{
    std::vector<std::string> out;
    auto vector = pb::adopt(znaAdminArFileNames(ar));
    for (PB_INT i = 0; i < pbVectorLength(vector.get()); i++)
        out.push_back(pbtest::textOf(pbStringFrom(pbVectorObjAt(vector.get(), i))));
    return out;
}

std::string dataOf(znaAdminArFile *file)
{
    // The reference keeps the buffer alive while its bytes are copied. Copying by length and not
    // up to a NUL matters for binary members such as a.bin, whose first byte is 0.
    auto data = pb::adopt(znaAdminArFileData(file));
    return std::string((const char *)pbBufferBacking(data.get()), (size_t)pbBufferLength(data.get()));
}

/* A member as `ar tv` prints it under TZ=UTC: "uid/gid size Mon dd hh:mm yyyy". */
std::string asArTv(znaAdminArFile *file)
{
    auto t = pb::adopt(znaAdminArFileModificationTimestamp(file));
    // The timestamp is turned back into Unix seconds as its distance from time 0, since strftime
    // below needs a time_t.
    auto epoch = pb::adopt(pbTimeTryCreateFromTimeT(0));
    PB_INT seconds = 0;
    // The check of t comes first, so a member without a timestamp fails the expectation and is not
    // passed on as null; seconds then stays 0.
    EXPECT_TRUE(t && pbTimeDeltaSeconds(epoch.get(), t.get(), &seconds));
    const time_t when = (time_t)seconds;
    struct tm tm;
    // UTC here matches the TZ=UTC that arTv sets for ar; with local time on either side the dates
    // would differ between machines.
    gmtime_r(&when, &tm);
    char date[64];
    // %e pads the day to two places with a blank, which arTv imitates. For example, 1700000000
    // gives "Nov 14 22:13 2023".
    strftime(date, sizeof date, "%b %e %H:%M %Y", &tm);
    std::ostringstream out;
    out << znaAdminArFileOwnerId(file) << "/" << znaAdminArFileGroupId(file) << " " << znaAdminArFileSize(file) << " "
        << date;
    return out.str();
}

/* `ar tv` of the archive: name -> the fields asArTv shows. */
std::map<std::string, std::string> arTv(const std::string &archive)
{
    std::string out;
    // ar's own output is the message on failure. TZ goes through env, so the time zone of the test
    // process stays as it is.
    EXPECT_EQ(pbtest::runArgv({"env", "TZ=UTC", "ar", "tv", archive}, &out), 0) << out;
    std::map<std::string, std::string> members;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string mode, ids, size, month, day, clock, year, name;
        // Reading by >> swallows the runs of blanks ar uses to line up its columns. The name ends
        // at the first blank, so this works for member names without blanks.
        fields >> mode >> ids >> size >> month >> day >> clock >> year >> name;
        char dayText[4];
        // The blank before a one-digit day was lost in the split and is put back: "1" becomes "
        // 1", as %e writes it in asArTv.
        snprintf(dayText, sizeof dayText, "%2d", atoi(day.c_str()));
        // Two members of the same name would leave the later one here.
        members[name] = ids + " " + size + " " + month + " " + dayText + " " + clock + " " + year;
    }
    return members;
}

/* The member names of the archive as `ar` reads them, each of our identifiers being that name
   with GNU's "/" still on it or not, and every member's fields and data equal to ar's. */
void expectSameAsAr(const std::string &archive, bool gnuSlash)
{
    // Names the archive in each failure below, since one test calls this helper for several
    // archives.
    SCOPED_TRACE(archive);
    auto ar = readFile(archive);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
    ASSERT_TRUE(ar);
    const auto expected = arTv(archive);
    std::vector<std::string> expectedNames;
    // The slash is added after the map has sorted the bare names. That keeps the order as long as
    // no name is the start of another: "a" sorts before "a.txt", but "a/" sorts after "a.txt/",
    // because '.' is the byte below '/'. The names used here have no such pair.
    for (const auto &[name, fields] : expected) expectedNames.push_back(gnuSlash ? name + "/" : name);
    EXPECT_EQ(names(ar.get()), expectedNames);  // std::map orders by bytes, as identifiers order here
    for (const auto &[name, fields] : expected) {
        // The lookup needs the identifier as stored, with GNU's slash where there is one, while
        // `ar p` below takes the bare name.
        auto file = pb::adopt(znaAdminArFileByName(ar.get(), str(gnuSlash ? name + "/" : name).get()));
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(asArTv(file.get()), fields) << name;
        std::string content;
        EXPECT_EQ(pbtest::runArgv({"ar", "p", archive, name}, &content), 0);
        EXPECT_EQ(dataOf(file.get()), content) << name;
    }
}

TEST(ZnaAdminArTest, GnuArchivesReadAsArListsThem)
{
    const std::string dir = znatest::tempDirectory("ar_gnu");
    znatest::writeFile(dir + "/b.txt", "hello");  // odd: a padding byte follows
    // The length is given because the data starts with a NUL, at which a plain literal would end.
    znatest::writeFile(dir + "/a.bin", std::string("\x00\x01\x02\xff", 4));
    znatest::writeFile(dir + "/empty", "");
    std::string big;
    // As 7 is odd, i * 7 runs through all 256 byte values before it repeats, so the member holds
    // NULs, newlines and high bytes.
    for (int i = 0; i < 5000; i++) big += (char)(i * 7);
    znatest::writeFile(dir + "/big", big);
    // A fixed time makes b.txt differ from the files written just now, so a timestamp taken from
    // the wrong member shows up.
    ASSERT_EQ(pbtest::runArgv({"touch", "-d", "@1700000000", dir + "/b.txt"}, nullptr), 0);
    // Members in the file in another order than by name; U keeps real times and ids.
    for (const char *flags : {"rc", "rcU"}) {
        const std::string archive = dir + "/" + flags + ".a";
        // ar stores the last part of each path as the member name. The order b.txt, big, a.bin,
        // empty differs from the sorted one, so the comparison also covers the reader's ordering.
        ASSERT_EQ(pbtest::runArgv({"ar", flags, archive, dir + "/b.txt", dir + "/big", dir + "/a.bin", dir + "/empty"},
                                  nullptr),
                  0);
        // GNU ar ends each short name with "/", and the reader leaves it in the identifier.
        expectSameAsAr(archive, true);
    }
    // A long name puts GNU's name table "//" first; its blank fields end the archive there.
    const std::string longNames = dir + "/rcs.a";
    ASSERT_EQ(pbtest::runArgv({"ar", "rcs", longNames, dir + "/b.txt", dir + "/big"}, nullptr), 0);
    // This name has 25 characters, more than the 16-byte name field can hold, which makes ar move
    // it to the name table.
    znatest::writeFile(dir + "/a-rather-long-member-name", "x");
    ASSERT_EQ(pbtest::runArgv({"ar", "rcs", longNames, dir + "/a-rather-long-member-name"}, nullptr), 0);
    auto ar = readFile(longNames);
    ASSERT_TRUE(ar);
    // The archive is still accepted, with length 0: a member that cannot be read ends the list but
    // does not turn the result into null. The two ordinary members lie behind the table and are
    // not reached.
    EXPECT_EQ(znaAdminArLength(ar.get()), 0);
}

TEST(ZnaAdminArTest, DebianPackagesGiveTheirThreeMembersByName)
{
    const std::string dir = znatest::tempDirectory("ar_deb");
    znatest::writeFile(dir + "/pkg/DEBIAN/control",
                       "Package: hello-zn\nVersion: 1.0\nArchitecture: all\nMaintainer: Test <test@example.com>\n"
                       "Description: test package\n");
    znatest::writeFile(dir + "/pkg/usr/share/hello-zn/greeting", "hello\n");
    std::string out;
    // --root-owner-group records owner and group 0 whoever runs the test.
    ASSERT_EQ(pbtest::runArgv({"dpkg-deb", "--root-owner-group", "--build", dir + "/pkg", dir + "/hello.deb"}, &out), 0)
        << out;
    // dpkg-deb writes its member names without the trailing slash.
    expectSameAsAr(dir + "/hello.deb", false);
    auto ar = readFile(dir + "/hello.deb");
    ASSERT_TRUE(ar);
    const auto got = names(ar.get());
    ASSERT_EQ(got.size(), 3u);
    // Just the start is compared, because the ending after ".tar" depends on the compression
    // dpkg-deb uses.
    EXPECT_EQ(got[0].rfind("control.tar", 0), 0u);
    EXPECT_EQ(got[1].rfind("data.tar", 0), 0u);
    EXPECT_EQ(got[2], "debian-binary");
    // Index 2 follows the sorted order; in the package itself debian-binary comes first.
    auto version = pb::adopt(znaAdminArFileAt(ar.get(), 2));
    EXPECT_EQ(dataOf(version.get()), "2.0\n");
}

/* Python writes each case's archive; the table says what the reader makes of it: null, or the
   members ("name=data" in identifier order), and the trace text of the member it stopped at. */
TEST(ZnaAdminArTest, HandMadeArchives)
{
    const std::string dir = znatest::tempDirectory("ar_cases");
    const std::string program = R"PY(
import os, sys
d = sys.argv[1] if len(sys.argv) > 1 else ''
def m(name, data, time=b'1700000000', owner=b'1000', group=b'100', mode=b'100644', size=None, end=b'`\n', pad=True):
    f = lambda v, n: (v if isinstance(v, bytes) else v.encode()).ljust(n, b' ')[:n]
    size = str(len(data)).encode() if size is None else size
    h = f(name, 16) + f(time, 12) + f(owner, 6) + f(group, 6) + f(mode, 8) + f(size, 10) + end
    return h + data + (b'\n' if pad and len(data) % 2 else b'')
G = b'!<arch>\n'
cases = {
  'header-only': G,
  'seven-bytes': G[:7],
  'other-start': b'!<arch!\n' + m('a', b'x'),
  'odd-then-next': G + m('five', b'12345') + m('next', b'ok'),
  'bad-end': G + m('a', b'1') + m('b', b'2', end=b'`\r') + m('c', b'3'),
  'size-minus-one': G + m('a', b'1') + m('b', b'', size=b'-1'),
  'symbol-table-and-long-names': G + m('/', b'\0\0\0\0', time=b'0', owner=b'0', group=b'0', mode=b'0')
      + m('//', b'a-long-name/\n', time=b'', owner=b'', group=b'', mode=b'') + m('c', b'3'),
  'same-name-twice': G + m('x', b'first') + m('x', b'second'),
  'gnu-names': G + m('z.txt/', b'z') + m('a.txt/', b'a'),
  'nul-in-name': G + m(b'ab\0cd', b'n'),
  'utf8-name': G + m('caf\u00e9', b'c'),
  'short-id': G + m('a', b'1') + b'abc',
  'short-time': G + m('a', b'1') + b'b'.ljust(16) + b'17',
  'bad-time': G + m('a', b'1') + m('b', b'2', time=b'x1'),
  'short-owner': G + m('a', b'1') + (b'b'.ljust(16) + b'0'.ljust(12) + b'1'),
  'bad-owner': G + m('a', b'1') + m('b', b'2', owner=b'-'),
  'bad-group': G + m('a', b'1') + m('b', b'2', group=b'g'),
  'bad-mode': G + m('a', b'1') + m('b', b'2', mode=b'9'),
  'short-size': G + m('a', b'1') + (b'b'.ljust(16) + b'0'.ljust(12) + b'0'.ljust(6) * 2 + b'644'.ljust(8) + b'12'),
  'bad-size': G + m('a', b'1') + m('b', b'2', size=b'size'),
  'short-end': G + m('a', b'1') + m('b', b'', end=b'`'),
  'short-data': G + m('a', b'1') + m('b', b'x' * 100, size=b'9999999999', pad=False),
  'no-padding': G + m('a', b'1') + m('b', b'123', pad=False),
  'time-too-large': G + m('a', b'1', time=b'999999999999'),
}
for name, data in cases.items():
    open(os.path.join(d, name), 'wb').write(data)
print(len(cases))
)PY";
    std::string out;
    bool ok = false;
    // The target directory reaches the program through sys.argv, set by a line put in front of it;
    // without it d would be empty and the files would land in the working directory.
    ASSERT_TRUE(pbtest::runPython("import sys; sys.argv = ['', '" + dir + "']\n" + program, &out, &ok));
    ASSERT_TRUE(ok) << out;

    // Keeps a refused archive apart from an accepted one without members, which gives "": seven
    // bytes of the start are refused, the full eight alone are accepted.
    const std::string kNull = "(null)";
    const std::string kPre = "[znaAdminArFileTryCreateFromByteSource()] ";
    // What a row expects. Members read before a failure stay, later ones are not reached: in
    // "bad-end" a is kept, b fails and c is missing, so members is "a=1". Of two members with one
    // name the later stays ("x=second"), and a name ends at a NUL ("ab"). Mode 9 fails because it
    // is no octal digit.
    struct Case {
        const char *file;
        std::string members;
        std::string trace;  // a text the members' traces hold ("" for none that is notable)
    } cases[] = {
        {"header-only", "", ""},
        {"seven-bytes", kNull, ""},
        {"other-start", kNull, ""},
        {"odd-then-next", "five=12345 next=ok", ""},
        {"bad-end", "a=1", kPre + "invalid ending chars!"},
        {"size-minus-one", "a=1", kPre + "pbStringScanInt() file size invalid format: -1        "},
        {"symbol-table-and-long-names", "/=....", kPre + "pbStringScanInt() timestamp invalid format: "},
        {"same-name-twice", "x=second", ""},
        {"gnu-names", "a.txt/=a z.txt/=z", ""},
        {"nul-in-name", "ab=n", ""},
        {"utf8-name", "caf\xc3\xa9=c", ""},
        {"short-id", "a=1", kPre + "pbByteSourceReadBytes() not enough data to read id!"},
        {"short-time", "a=1", kPre + "pbByteSourceReadBytes() not enough data to read timestamp!"},
        {"bad-time", "a=1", kPre + "pbStringScanInt() timestamp invalid format: x1"},
        {"short-owner", "a=1", kPre + "pbByteSourceReadBytes() not enough data to read owner!"},
        {"bad-owner", "a=1", kPre + "pbStringScanInt() owner invalid format: -     "},
        {"bad-group", "a=1", kPre + "pbStringScanInt() group invalid format: g     "},
        {"bad-mode", "a=1", kPre + "pbStringScanInt() file mode invalid format: 9     "},
        {"short-size", "a=1", kPre + "pbByteSourceReadBytes() not enough data to read file size!"},
        {"bad-size", "a=1", kPre + "pbStringScanInt() file size invalid format: size      "},
        {"short-end", "a=1", kPre + "pbByteSourceReadBytes() not enough data to read ending chars!"},
        {"short-data", "a=1", kPre + "pbByteSourceReadBytes() not enough data to read data (9999999999)"},
        {"no-padding", "a=1 b=123", ""},
        {"time-too-large", "a=1", ""},
    };
    // Python prints how many cases it wrote, so a case added to one table and not to the other
    // stops the test here.
    ASSERT_EQ(out, std::to_string(sizeof cases / sizeof cases[0]) + "\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // A new backend for each row, made before the read, holds the traces of this archive and
        // none of an earlier row.
        trtest::RecordingBackend backend;
        auto ar = readFile(dir + "/" + c.file);
        std::string members = kNull;
        if (ar) {
            members.clear();
            auto files = pb::adopt(znaAdminArFiles(ar.get()));
            for (PB_INT i = 0; i < pbVectorLength(files.get()); i++) {
                auto file = pb::adopt(znaAdminArFileFrom(pbVectorObjAt(files.get(), i)));
                std::string data = dataOf(file.get());
                // NULs become dots to be visible in the comparison: the four zero bytes of the
                // symbol table read as "/=....".
                for (char &ch : data)
                    if (ch == 0) ch = '.';
                members += (i ? " " : "") + pbtest::textOf(znaAdminArFileIdentifier(file.get())) + "=" + data;
            }
        }
        EXPECT_EQ(members, c.members);
        const auto lines = backend.lines();
        // Exactly one match is wanted, since reading stops at the first member that fails.
        if (!c.trace.empty()) EXPECT_EQ(trtest::matching(lines, c.trace).size(), 1u) << ::testing::PrintToString(lines);
        // This row's trace is checked apart from the table because the member is not lost: b keeps
        // its three bytes, and the missing padding byte at the end of the file is merely traced.
        if (std::string(c.file) == "no-padding")
            EXPECT_EQ(trtest::matching(lines, kPre + "pbByteSourceReadBytes() not enough data to read padding").size(),
                      1u);
    }
    // The fields of one member; the largest time the field holds is still a calendar time.
    auto ar = readFile(dir + "/time-too-large");
    // The time field of this member is twelve nines, about the year 33658.
    auto a = pb::adopt(znaAdminArFileByName(ar.get(), str("a").get()));
    ASSERT_TRUE(a);
    EXPECT_TRUE(pb::adopt(znaAdminArFileModificationTimestamp(a.get())));
    EXPECT_EQ(znaAdminArFileOwnerId(a.get()), 1000);
    EXPECT_EQ(znaAdminArFileGroupId(a.get()), 100);
    // Names are matched with regard to case.
    EXPECT_FALSE(pb::adopt(znaAdminArFileByName(ar.get(), str("A").get())));
}

/* An archive of the header alone read from memory, and the member reader on an empty source. */
TEST(ZnaAdminArTest, EmptySources)
{
    auto ar = readBytes("!<arch>\n");
    ASSERT_TRUE(ar);
    EXPECT_EQ(znaAdminArLength(ar.get()), 0);
    EXPECT_TRUE(names(ar.get()).empty());
    auto buffer = pb::adopt(pbBufferCreate());
    auto source = pb::adopt(pbBufferByteSourceCreate(buffer.get()));
    trtest::RecordingBackend backend;
    // The member reader gives null here as it does for a broken member; what differs is the trace
    // checked next.
    EXPECT_FALSE(pb::adopt(znaAdminArFileTryCreateFromByteSource(pb::adopt(pbBufferByteSourceByteSource(source.get())).get(), nullptr)));
    // No bytes at all is how an archive normally ends, so it leaves no trace, whereas the three
    // stray bytes of "short-id" above do.
    EXPECT_TRUE(trtest::matching(backend.lines(), "ZNA_ADMIN_AR_FILE").empty());
}

}  // namespace
}  // namespace zna_admin_ar_test
