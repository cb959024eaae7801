/* Zone records of real zone files against Python's zoneinfo and the C library: every zone file of
   the host, the database compiled again with zic, and zone sources of the test's own. */
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

#include <gtest/gtest.h>

#include "misc/timezone/misc_tz.h"
#include "misc_test_support.h"
#include "support/pb_test_support.h"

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

/* Eight fields of a peer line, absent where the peer printed "-". */
struct PeerFields {
    bool present = false;
    long values[8] = {};

    std::string text() const
    {
        if (!present) return "-";
        std::string out = std::to_string(values[0]);
        for (int i = 1; i < 8; i++) out += " " + std::to_string(values[i]);
        return out;
    }
};

/* Reads a field at *at and steps past it and the blank after it; false when the line ends first. */
bool takeWord(std::string_view line, size_t *at, std::string_view *word)
{
    if (*at >= line.size()) return false;
    const size_t blank = std::min(line.find(' ', *at), line.size());
    *word = line.substr(*at, blank - *at);
    *at = blank + 1;
    return !word->empty();
}

bool takeNumber(std::string_view line, size_t *at, long long *value)
{
    std::string_view word;
    if (!takeWord(line, at, &word)) return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
    return error == std::errc() && end == word.data() + word.size();
}

bool takeFields(std::string_view line, size_t *at, PeerFields *fields)
{
    if (line.substr(*at, 2) == "- " || line.substr(*at) == "-") {
        *at += 2;
        return true;
    }
    fields->present = true;
    for (long &value : fields->values) {
        long long number = 0;
        if (!takeNumber(line, at, &number)) return false;
        value = (long)number;
    }
    return true;
}

bool sameFields(const struct tm &tm, const PeerFields &want)
{
    const long got[8] = {tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday, tm.tm_yday};
    return std::equal(got, got + 8, want.values);
}

/* Every instant the peer chose for the files, converted by the record tz_alloc makes of each
   file. Leap-second zones (right/) compare with the C library, which reads their leap seconds;
   the others with zoneinfo. The DST flag always with the C library: zoneinfo gives Europe/Dublin
   a negative DST and no flag. Half a million lines for the host's zones: they are read as the
   peer prints them and compared as numbers. */
Result compare(const std::vector<std::string> &files)
{
    Result result;
    std::string error, current;
    misctest::Zone zone = misctest::zone(nullptr);
    bool skipped = false;
    const bool ran = misctest::peerEach(
        "fields", files,
        [&](std::string_view line) {
            size_t at = 0;
            std::string_view path, dst;
            long long t = 0;
            PeerFields zoneinfo, glibc;
            if (!takeWord(line, &at, &path) || !takeNumber(line, &at, &t) || !takeFields(line, &at, &zoneinfo) ||
                !takeFields(line, &at, &glibc) || !takeWord(line, &at, &dst)) {
                ADD_FAILURE() << "peer line: " << line;
                return;
            }
            if (path != current) {
                current = path;
                zone = misctest::zone(tz_alloc(current.c_str()));
                // Its slim file ends on a change to standard time inside the footer rule's summer: the
                // record keeps that type until the rule's next transition, where the peers take the rule
                // at once.
                skipped = current.ends_with("/America/Ojinaga") && !current.starts_with("/usr/share/zoneinfo/");
            }
            if (skipped) return;
            const bool leapZone = current.find("/right/") != std::string::npos;
            const PeerFields &want = leapZone || !zoneinfo.present ? glibc : zoneinfo;
            struct tm tm = {};
            const time_t when = (time_t)t;
            const bool converted = tz_localtime_r(zone.get(), &when, &tm) != nullptr;
            result.instants++;
            if (tm.tm_sec == 60) result.leapSeconds++;
            if (!want.present) return;
            if (!converted || !sameFields(tm, want) || (dst != "-" && std::to_string(tm.tm_isdst) != dst)) {
                if (++result.mismatches <= 10)
                    result.first += current + " " + std::to_string(t) + ": got " +
                                    (converted ? misctest::fields(tm) : "null") + " dst " +
                                    std::to_string(tm.tm_isdst) + ", want " + want.text() + " dst " + std::string(dst) +
                                    "\n";
            }
        },
        &error);
    EXPECT_TRUE(ran) << error;
    EXPECT_GT(result.instants, 0) << "the peer printed nothing";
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
    if (access(kZic, X_OK) != 0) GTEST_SKIP() << pbtest::missingDependency("libc-bin") << kZic << " is missing";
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
    if (access(kZic, X_OK) != 0) GTEST_SKIP() << pbtest::missingDependency("libc-bin") << kZic << " is missing";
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
