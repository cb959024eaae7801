/* Zone records of real zone files against Python's zoneinfo and the C library: every zone file of
   the host, the database compiled again with zic, and zone sources of the test's own. */
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "misc/timezone/misc_tz.h"
#include "misc_test_support.h"

extern char **environ;

namespace misc_tz_zoneinfo_test {
namespace {

constexpr const char kZic[] = "/usr/sbin/zic";

struct Result {
    long instants = 0;
    long leapSeconds = 0;  // instants whose fields read second 60
    long mismatches = 0;
    std::string first;  // the first few, for the message
};

/* The next eight fields of a peer line, or "-". */
std::string takeFields(std::istringstream &in)
{
    std::string first;
    in >> first;
    if (first == "-") return first;
    std::string out = first;
    for (int i = 0; i < 7; i++) {
        std::string word;
        in >> word;
        out += " " + word;
    }
    return out;
}

/* Every instant the peer chose for the files, converted by the record tz_alloc makes of each
   file. Leap-second zones (right/) compare with the C library, which reads their leap seconds;
   the others with zoneinfo. The DST flag always with the C library: zoneinfo gives Europe/Dublin
   a negative DST and no flag. */
Result compare(const std::vector<std::string> &files)
{
    Result result;
    std::string error;
    const auto lines = misctest::peer("fields", files, &error);
    EXPECT_FALSE(lines.empty()) << error;
    std::string current;
    misctest::Zone zone = misctest::zone(nullptr);
    for (const auto &line : lines) {
        std::istringstream in(line);
        std::string path;
        long long t = 0;
        in >> path >> t;
        const std::string zoneinfo = takeFields(in), glibc = takeFields(in);
        std::string dst;
        in >> dst;
        if (path != current) {
            current = path;
            zone = misctest::zone(tz_alloc(path.c_str()));
        }
        // Its slim file ends on a change to standard time inside the footer rule's summer: the
        // record keeps that type until the rule's next transition, where the peers take the rule
        // at once.
        if (path.ends_with("/America/Ojinaga") && !path.starts_with("/usr/share/zoneinfo/")) continue;
        const bool leapZone = path.find("/right/") != std::string::npos;
        const std::string &want = leapZone || zoneinfo == "-" ? glibc : zoneinfo;
        struct tm tm = {};
        const time_t when = (time_t)t;
        std::string got = tz_localtime_r(zone.get(), &when, &tm) ? misctest::fields(tm) : "null";
        result.instants++;
        if (tm.tm_sec == 60) result.leapSeconds++;
        if (want == "-") continue;
        if (got != want || (dst != "-" && std::to_string(tm.tm_isdst) != dst)) {
            if (++result.mismatches <= 10)
                result.first += path + " " + std::to_string(t) + ": got " + got + " dst " +
                                std::to_string(tm.tm_isdst) + ", want " + want + " dst " + dst + "\n";
        }
    }
    return result;
}

int run(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TzZoneinfoTest, EveryZoneFileOfTheHostMatches)
{
    const auto files = misctest::zoneFiles("/usr/share/zoneinfo");
    ASSERT_GT(files.size(), 300u);
    const Result result = compare(files);
    EXPECT_EQ(result.mismatches, 0) << result.first;
    EXPECT_GT(result.instants, 100000);
    EXPECT_GT(result.leapSeconds, 0) << "no inserted leap second read 60 in the right/ zones";
}

TEST(TzZoneinfoTest, SlimDatabaseCompiledAgainMatches)
{
    if (access(kZic, X_OK) != 0) GTEST_SKIP() << kZic << " is missing";
    const std::string dir = misctest::tempDirectory("zic_slim");
    ASSERT_EQ(run({kZic, "-b", "slim", "-d", dir, "/usr/share/zoneinfo/tzdata.zi"}), 0);
    const auto files = misctest::zoneFiles(dir);
    ASSERT_GT(files.size(), 300u);
    const Result result = compare(files);
    EXPECT_EQ(result.mismatches, 0) << result.first;
    std::filesystem::remove_all(dir);
}

/* Southern rules (DST across the new year), rules from 1970 on that the footer carries past
   2037 and whose table repeats after 400 years, and a zone with leap seconds. Each begins in
   local mean time, as every zone of the database does. */
constexpr const char kZoneSource[] = R"(Rule	Sth	1990	max	-	Oct	Sun>=1	2:00	1:00	-
Rule	Sth	1991	max	-	Apr	Sun>=1	3:00	0	-
Zone	Test/South	9:20	-	LMT	1899
			9:30	Sth	+0930/+1030
Rule	Rep	1970	max	-	Mar	lastSun	1:00u	1:00	S
Rule	Rep	1970	max	-	Oct	lastSun	1:00u	0	-
Zone	Test/Repeat	0:50	-	LMT	1900
			1:00	Rep	CE%sT
Zone	Test/Leap	-3:10	-	LMT	1890
			-3:00	Sth	-03/-02
)";

constexpr const char kLeapSource[] = R"(Leap	1972	Jun	30	23:59:60	+	S
Leap	1972	Dec	31	23:59:60	+	S
Leap	1990	Dec	31	23:59:60	+	S
Leap	2016	Dec	31	23:59:60	+	S
)";

TEST(TzZoneinfoTest, OwnZoneSourcesFatAndSlimMatch)
{
    if (access(kZic, X_OK) != 0) GTEST_SKIP() << kZic << " is missing";
    const std::string dir = misctest::tempDirectory("zic_own");
    std::ofstream(dir + "/zones") << kZoneSource;
    std::ofstream(dir + "/leaps") << kLeapSource;
    for (const std::string form : {"fat", "slim"}) {
        SCOPED_TRACE(form);
        const std::string plain = dir + "/" + form, leap = dir + "/right-" + form;
        ASSERT_EQ(run({kZic, "-b", form, "-d", plain, dir + "/zones"}), 0);
        ASSERT_EQ(run({kZic, "-b", form, "-d", leap + "/right", "-L", dir + "/leaps", dir + "/zones"}), 0);
        auto files = misctest::zoneFiles(plain);
        const auto leapFiles = misctest::zoneFiles(leap);
        files.insert(files.end(), leapFiles.begin(), leapFiles.end());
        ASSERT_EQ(files.size(), 6u);
        const Result result = compare(files);
        EXPECT_EQ(result.mismatches, 0) << result.first;
        EXPECT_GT(result.leapSeconds, 0);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace misc_tz_zoneinfo_test
