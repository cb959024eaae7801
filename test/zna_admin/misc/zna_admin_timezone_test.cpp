/* The time zone on the test's system root, whose zoneinfo holds copies of a few compiled zones
   beside a directory and zone.tab: the reads of the three files, the set with the link and file it
   writes, the names refused before anything changes, and a failed link that puts /etc/timezone
   back. Over IPC the same, and in the real-path suite date and readlink agree with zoneinfo. */
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ins/support/ins_child_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_timezone.h"
#include "pb/base/pb_vector.h"
#include "support/pb_test_support.h"
#include "zna_admin/misc/zna_admin_timezone.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_timezone_test {
namespace {

using znatest::IpcAnswer;
using znatest::IpcClient;
using znatest::IpcRequest;
using znatest::IpcServer;
using znatest::storeJson;
using znatest::str;

// Stands for "no such file" where a plain string is expected, so that an absent file and an empty
// one stay different. The leading control byte keeps it apart from the contents and link targets
// used here.
const char kNone[] = "\x01none";

std::string under(const std::string &hostPath) { return znatest::systemRoot() + hostPath; }

void place(const std::string &hostPath, const std::string &content)
{
    std::error_code error;
    // Whatever stands there is removed first, be it a file, a link or a directory with content.
    // Without this, writing to a link would go through to its target. A link is removed itself,
    // not what it points to, and with the error code an absent path does not throw.
    std::filesystem::remove_all(under(hostPath), error);
    if (content != kNone) znatest::writeFile(under(hostPath), content);
}

std::string linkTarget(const std::string &hostPath)
{
    std::error_code error;
    // The link is read and not followed, so its target need not exist. A missing entry and one
    // that is no link both give kNone.
    const auto target = std::filesystem::read_symlink(under(hostPath), error);
    return error ? std::string(kNone) : target.string();
}

std::string contentOf(const std::string &hostPath)
{
    return access(under(hostPath).c_str(), F_OK) == 0 ? znatest::readFile(under(hostPath)) : std::string(kNone);
}

/* Compiled zones copied from the host, a directory of zones and the text table beside them. */
class ZnaAdminTimezoneTest : public ::testing::Test {
protected:
    // Runs once for the suite, as no test changes the zones. The fixture derived from this one
    // inherits it and copies again, which is why existing files may be overwritten.
    static void SetUpTestSuite()
    {
        for (const char *zone : {"Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
            const std::string to = under(std::string("/usr/share/zoneinfo/") + zone);
            // copy_file does not make directories, so the region's directory has to exist first.
            std::filesystem::create_directories(std::filesystem::path(to).parent_path());
            std::filesystem::copy_file(std::string("/usr/share/zoneinfo/") + zone, to,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        // An entry that exists under zoneinfo but is text and no compiled zone, for the names that
        // must be refused.
        znatest::writeFile(under("/usr/share/zoneinfo/zone.tab"), "DE\t+5230+01322\tEurope/Berlin\n");
    }
    // Each test starts with Asia/Kolkata in both places and without the other two files, so
    // "nothing changed" can be checked against fixed values.
    void SetUp() override
    {
        place("/etc/timezone", "Asia/Kolkata");
        place("/etc/sysconfig/clock", kNone);
        place("/etc/TIMEZONE", kNone);
        place("/etc/localtime", kNone);
        // The link names the host's path without the test root, the same form that the set writes.
        // The place call above matters, since symlink fails where an entry already stands.
        ASSERT_EQ(symlink("/usr/share/zoneinfo/Asia/Kolkata", under("/etc/localtime").c_str()), 0);
    }
};

std::string current() { return pbtest::textOf(znaAdminTimezone(nullptr)); }

TEST_F(ZnaAdminTimezoneTest, Reads)
{
    // The files are asked in the order of the columns. An existing /etc/timezone ends the search
    // even when it holds only comments. In /etc/sysconfig/clock the first ZONE line decides, and
    // when it is empty the search goes on to /etc/TIMEZONE although a later line has a value.
    // Europe/Paris is not among the copied zones, so a read does not ask whether the zone exists.
    const struct {
        const char *what;
        std::string timezone, clock, timezoneUpper, zone;
    } cases[] = {
        {"a comment, the zone, an empty line", "# here\nEurope/Berlin\n\n", kNone, kNone, "Europe/Berlin"},
        {"the last usable line", "Europe/Berlin\nAmerica/New_York\n", kNone, kNone, "America/New_York"},
        {"comments only: the other files are not read", "# a\n#b\n", "ZONE=Europe/Paris\n", kNone, ""},
        {"sysconfig's ZONE, quotes dropped", kNone, "X=1\nZONE=\"Europe/Paris\"\n", kNone, "Europe/Paris"},
        {"an empty ZONE: TIMEZONE's TZ", kNone, "ZONE=\nZONE=Europe/Paris\n", "TZ=Asia/Kolkata\n", "Asia/Kolkata"},
        {"an indented key does not count", kNone, " ZONE=Europe/Paris\n", kNone, ""},
        {"none: the link does not count here", kNone, kNone, kNone, ""},
    };
    for (const auto &c : cases) {
        // kNone removes the file, so nothing from the row before is left to answer in its place.
        place("/etc/timezone", c.timezone);
        place("/etc/sysconfig/clock", c.clock);
        place("/etc/TIMEZONE", c.timezoneUpper);
        EXPECT_EQ(current(), c.zone) << c.what;
    }
}

TEST_F(ZnaAdminTimezoneTest, SetWritesTheFileAndReplacesTheLink)
{
    // Starts as false so that the true below can only come from the set.
    PB_BOOL flag = PB_FALSE;
    ASSERT_TRUE(znaAdminSetTimezone(str("Europe/Berlin").get(), &flag));
    EXPECT_TRUE(flag);
    // The name is written without a line feed, unlike the files that many hosts have.
    EXPECT_EQ(contentOf("/etc/timezone"), "Europe/Berlin");
    // The target is the path as the running host would see it, although the zone was looked up
    // under the test root.
    EXPECT_EQ(linkTarget("/etc/localtime"), "/usr/share/zoneinfo/Europe/Berlin");
    EXPECT_EQ(current(), "Europe/Berlin");
    // Without /etc/localtime the set makes it.
    place("/etc/localtime", kNone);
    // The flag is optional, and this set passes none.
    ASSERT_TRUE(znaAdminSetTimezone(str("America/New_York").get(), nullptr));
    EXPECT_EQ(linkTarget("/etc/localtime"), "/usr/share/zoneinfo/America/New_York");
    EXPECT_EQ(contentOf("/etc/timezone"), "America/New_York");
    // Nothing is left beside the link.
    for (const auto &entry : std::filesystem::directory_iterator(under("/etc")))
        EXPECT_EQ(entry.path().filename().string().rfind(".localtime", 0), std::string::npos) << entry.path();
}

/* Names that climb out, name no compiled zone, or that a part rule refuses: false, both entries
   as they were. */
TEST_F(ZnaAdminTimezoneTest, RefusedNamesChangeNothing)
{
    // "Europe" exists but is a directory, and zone.tab exists but is no zone.
    // "Europe/../Europe/Berlin" would lead to a real zone and is refused for its ".." part alone,
    // so the name is judged by its parts and not only by what it reaches.
    for (const std::string name : {"../etc", "Europe", "zone.tab", "Nowhere/City", "Europe/../Europe/Berlin", "",
                                   "/Europe/Berlin", "Europe//Berlin", "Europe/Berlin/", ".hidden", "Europe/Ber lin",
                                   "Europe/Berlin\n"}) {
        PB_BOOL flag = PB_FALSE;
        EXPECT_FALSE(znaAdminSetTimezone(str(name).get(), &flag)) << name;
        // A refused name leaves the flag as the caller set it.
        EXPECT_FALSE(flag) << name;
        // The state is not reset between names, so both entries have to survive every one of them.
        EXPECT_EQ(contentOf("/etc/timezone"), "Asia/Kolkata") << name;
        EXPECT_EQ(linkTarget("/etc/localtime"), "/usr/share/zoneinfo/Asia/Kolkata") << name;
    }
}

/* A link that cannot replace /etc/localtime (a directory stands there): /etc/timezone names the
   old zone again, and where there was none, there is none. */
TEST_F(ZnaAdminTimezoneTest, AFailedLinkPutsTheFileBack)
{
    // The old content ends in a line feed here, so putting it back has to restore the bytes and
    // not just the zone's name.
    for (const std::string &old : {std::string("Asia/Kolkata\n"), std::string(kNone)}) {
        place("/etc/timezone", old);
        place("/etc/localtime", kNone);
        // The file inside makes /etc/localtime a directory that is not empty, and a link cannot be
        // renamed over that. The next round's place call clears it away.
        znatest::writeFile(under("/etc/localtime/keep"), "x");
        EXPECT_FALSE(znaAdminSetTimezone(str("Europe/Berlin").get(), nullptr));
        // In the second round this expects kNone: the file that the set had made has to be gone
        // again, not left empty.
        EXPECT_EQ(contentOf("/etc/timezone"), old);
    }
}

TEST_F(ZnaAdminTimezoneTest, OverIpc)
{
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    std::vector<IpcRequest> refused;
    for (const std::string name : {"../etc", "Europe", "zone.tab"})
        refused.push_back({"znaAdminSetTimezone", storeJson({{"newTimezone", name}})});
    // The right value under the wrong key: the zone is taken from newTimezone only, so this is
    // refused like the bad names.
    refused.push_back({"znaAdminSetTimezone", storeJson({{"timezone", "Europe/Berlin"}})});
    // A refusal answers with the one line, without rebootRequired.
    for (const IpcAnswer &answer : client.call(refused)) EXPECT_EQ(answer.lines, std::vector<std::string>{"success=false"});
    EXPECT_EQ(contentOf("/etc/timezone"), "Asia/Kolkata");
    EXPECT_EQ(linkTarget("/etc/localtime"), "/usr/share/zoneinfo/Asia/Kolkata");

    // The flag of the direct call comes back here as rebootRequired, ahead of success.
    EXPECT_EQ(client.ask({"znaAdminSetTimezone", storeJson({{"newTimezone", "Europe/Berlin"}})}).lines,
              (std::vector<std::string>{"rebootRequired=true", "success=true"}));
    EXPECT_EQ(client.ask({"znaAdminTimezone", ""}).lines, std::vector<std::string>{"currentTimezone=Europe/Berlin"});
    // An argument the call does not know is ignored.
    EXPECT_EQ(client.ask({"znaAdminTimezone", storeJson({{"hint", "x"}})}).lines,
              std::vector<std::string>{"currentTimezone=Europe/Berlin"});

    // The list under index keys as wide as the last index.
    auto names = pb::adopt(pbTimezoneList());
    const PB_INT count = pbVectorLength(names.get());
    const IpcAnswer list = client.ask({"znaAdminTimezonesList", ""});
    ASSERT_EQ((PB_INT)list.lines.size(), count);
    // The width is that of the last index, not of the count: 100 names end at index 99, so two
    // digits are enough.
    const int width = (int)std::to_string(count - 1).size();
    for (PB_INT i = 0; i < count; i++) {
        char key[32];
        // The star takes the width from the arguments, and the cast makes the index fit the lld
        // format.
        snprintf(key, sizeof key, "timezones/%0*lld=", width, (long long)i);
        EXPECT_EQ(list.lines[(size_t)i], key + pbtest::textOf(pbStringFrom(pbVectorObjAt(names.get(), i))));
    }
    const IpcAnswer ex = client.ask({"znaAdminTimezonesListEx", ""});
    EXPECT_GT(ex.lines.size(), (size_t)count);
    // rfind from position 0 can match only at the start, so this asks whether the line begins with
    // the prefix.
    EXPECT_EQ(ex.lines.front().rfind("timezonesEx/", 0), 0u);
}

/* Every zone's delta is Python zoneinfo's offset at the moment of the call (before or after it,
   should a change of offset fall between); zones without a delta are the few Python lacks too. */
TEST(ZnaAdminTimezonesTest, DeltasAreZoneinfosOffsets)
{
    // The deltas are worked out somewhere between these two times, so an offset that held at
    // either moment is accepted.
    const time_t before = time(nullptr);
    auto zones = pb::adopt(znaAdminTimezones());
    const time_t after = time(nullptr);
    ASSERT_TRUE(zones);
    std::string lines;
    PB_INT withDelta = 0;
    for (PB_INT i = 0; i < pbStoreLength(zones.get()); i++) {
        auto zone = pb::adopt(pbStoreStoreAt(zones.get(), i));
        auto name = pb::adopt(pbStoreValueCstr(zone.get(), "name", -1));
        PB_INT delta = 0;
        // Zones without a delta are left out of the comparison; the count below keeps that from
        // hiding a general failure.
        if (!name || !pbStoreValueIntCstr(zone.get(), &delta, "delta", -1)) continue;
        withDelta++;
        lines += pbtest::textOf(name.release()) + " " + std::to_string(delta) + "\n";
    }
    auto list = pb::adopt(pbTimezoneList());
    // More than nine tenths of the listed zones must have a delta, or the comparison would prove
    // little.
    EXPECT_GT(withDelta, pbVectorLength(list.get()) * 9 / 10);
    const std::string file = znatest::tempDirectory("zna_timezones") + "/deltas";
    znatest::writeFile(file, lines);
    // The script works out each zone's offset in whole minutes at both moments: five and a half
    // hours are 19800 seconds, so the delta must be 330. Each line is split at blanks into a name
    // and a number. At most ten mismatches are printed.
    const std::string script =
        "import sys\n"
        "from datetime import datetime, timezone\n"
        "from zoneinfo import ZoneInfo\n"
        "moments = [datetime.fromtimestamp(int(t), timezone.utc) for t in sys.argv[2:4]]\n"
        "bad, n = [], 0\n"
        "for line in open(sys.argv[1]):\n"
        "    name, delta = line.split()\n"
        "    offsets = {int(m.astimezone(ZoneInfo(name)).utcoffset().total_seconds()) // 60 for m in moments}\n"
        "    n += 1\n"
        "    if int(delta) not in offsets: bad.append(name + ' ' + delta + ' ' + str(sorted(offsets)))\n"
        "print('ok', n) if not bad else print('bad', *bad[:10])\n";
    // With -c the script's own argument list starts behind the program text, so argv[1] is the
    // file and argv[2:4] are the two times.
    instest::Child child({"/usr/bin/python3", "-c", script, file, std::to_string(before), std::to_string(after)},
                        instest::ChildIo{});
    // The output is read to its end before the wait, as a child with a full pipe would not finish.
    const std::string out = child.rest();
    child.wait();
    // The number shows that the script went through every zone written, so an empty or shortened
    // file cannot pass.
    EXPECT_EQ(out, "ok " + std::to_string(withDelta) + "\n");
}

class ZnaAdminTimezoneNetnsTest : public ZnaAdminTimezoneTest {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running. The base class's SetUp is not called,
        // so its starting files are not placed for this fixture.
        if (!znatest::ownMountNamespace()) GTEST_SKIP() << "mounts only in a namespace of test/in/in_netns_run";
    }
};

std::string run(const std::vector<std::string> &argv)
{
    instest::Child child(argv, instest::ChildIo{});
    std::string out = child.rest();
    child.wait();
    return out;
}

/* The host's own readers of the zone, C library and python, see what was set. */
TEST_F(ZnaAdminTimezoneNetnsTest, DateAndReadlinkAgreeWithZoneinfo)
{
    znatest::EtcOverlay overlay;
    ASSERT_TRUE(overlay.up());
    for (const char *zone : {"Asia/Kolkata", "America/New_York"}) {
        ASSERT_TRUE(znaAdminSetTimezone(str(zone).get(), nullptr)) << zone;
        // This is the real path, not one under the test root, so programs that know nothing of the
        // test see the same link.
        EXPECT_EQ(run({"/bin/readlink", "/etc/localtime"}), std::string("/usr/share/zoneinfo/") + zone + "\n");
        EXPECT_EQ(znatest::readFile("/etc/timezone"), zone);
        // TZ is taken out of the environment because it would override /etc/localtime, and date
        // would then not show what was set.
        const std::string date = run({"/usr/bin/env", "-u", "TZ", "/bin/date", "+%z"});
        // Python is given the zone's name and does not look at the link, so the two offsets come
        // by different ways. For Asia/Kolkata both print +0530.
        const std::string python = run({"/usr/bin/python3", "-c",
                                        "from datetime import datetime; from zoneinfo import ZoneInfo; "
                                        "print(datetime.now(ZoneInfo('" + std::string(zone) + "')).strftime('%z'))"});
        EXPECT_EQ(date, python) << zone;
    }
}

}  // namespace
}  // namespace zna_admin_timezone_test
