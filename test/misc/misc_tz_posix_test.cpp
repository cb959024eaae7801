/* Zone records of POSIX TZ strings against the C library's tzset, and the fallbacks of tz_alloc,
   with "posixrules" present and missing in a zone directory of the test's own. */
#include <string.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "misc/timezone/misc_tz.h"
#include "misc/timezone/misc_tz_private.h"
#include "misc_test_support.h"
#include "support/pb_test_support.h"

namespace misc_tz_posix_test {
namespace {

/* Mismatches of the records of the strings with the C library's conversions on the peer's grid;
   "" when all agree. */
std::string compareWithGlibc(const std::vector<std::string> &values)
{
    std::string error;
    const auto lines = misctest::peer("posix", values, &error);
    if (lines.empty()) return "peer: " + error;
    std::string out;
    int mismatches = 0;
    std::string current;
    misctest::Zone zone = misctest::zone(nullptr);
    for (const auto &line : lines) {
        std::istringstream in(line);
        std::string tz, want, dst;
        long long t = 0;
        in >> tz >> t;
        for (int i = 0; i < 8; i++) {
            std::string word;
            in >> word;
            want += (i ? " " : "") + word;
        }
        in >> dst;
        if (tz != current) {
            current = tz;
            zone = misctest::zone(misc___TzFromPosix(tz.c_str()));
            if (!zone) {
                out += tz + ": does not parse\n";
                continue;
            }
        }
        // Before its first transition a record keeps standard time, where the C library runs
        // the rule back into the years before 1970.
        if (!zone || (zone->timecnt > 0 && t < zone->ats[0])) continue;
        struct tm tm = {};
        const time_t when = (time_t)t;
        const std::string got = tz_localtime_r(zone.get(), &when, &tm) ? misctest::fields(tm) : "null";
        if ((got != want || std::to_string(tm.tm_isdst) != dst) && ++mismatches <= 10)
            out += tz + " " + std::to_string(t) + ": got " + got + " dst " + std::to_string(tm.tm_isdst) +
                   ", want " + want + " dst " + dst + "\n";
    }
    if (mismatches) out += std::to_string(mismatches) + " mismatches\n";
    return out;
}

TEST(TzPosixTest, StringsWithRulesMatchGlibc)
{
    const std::vector<std::string> values = {
        "XST3",                                 // no DST
        "<-03>3",                               // quoted names, no DST
        "<+0530>-5:30",                         // minutes
        "XST-5:30:15",                          // seconds
        "XST5XDT,M3.2.0,M11.1.0",               // M rules at the default time
        "XST5XDT4,M3.2.0/2,M11.1.0/2",          // DST offset and rule times
        "<XST>5<XDT>,M3.2.0/2:30,M11.1.0/1:15:30",
        "XST-10XDT,M10.1.0,M4.1.0/3",           // southern: the end comes first in the year
        "XST3XDT,J60/1,J300/1:30",              // February 29 never counted
        "XST3XDT,59/2,299",                     // February 29 counted
        "XST-1XDT,M3.5.0/1,M10.5.0/1:00:00",    // last week
        "XST-1XDT-3,M2.5.6/23,M12.4.5/0",
        "XST+8XDT+7:30,M4.1.0/100,M9.3.2/167",  // rule times past a day
    };
    EXPECT_EQ(compareWithGlibc(values), "");
}

TEST(TzPosixTest, MalformedStringsFail)
{
    for (const char *text : {"", "XST", "XST+", "XST168", "XST5:60", "XST5:00:61", "<XST5", "XST5XDT,M3.2.0",
                             "XST5XDT,M13.1.0,M11.1.0", "XST5XDT,M3.6.0,M11.1.0", "XST5XDT,M3.2.7,M11.1.0",
                             "XST5XDT,J0,J300", "XST5XDT,366,J300", "XST5XDT,M3.2.0,M11.1.0x", "XST5XDT,M3.2.0/168,M11.1.0",
                             "XST5XDT4x", "XST5XDT4:60"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(misctest::zone(misc___TzFromPosix(text)));
    }
    // Names fill at most the 512 bytes of the record.
    std::string longName(300, 'A');
    EXPECT_FALSE(misctest::zone(misc___TzFromPosix((longName + "5" + longName + ",M3.2.0,M11.1.0").c_str())));
    EXPECT_TRUE(misctest::zone(misc___TzFromPosix((longName + "5").c_str())));
}

TEST(TzPosixTest, RuleTransitionsEndIn2569)
{
    auto zone = misctest::zone(misc___TzFromPosix("XST5XDT,M3.2.0,M11.1.0"));
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->timecnt, misc::tz::kMaxTimes);
    struct tm tm = {};
    const time_t last = (time_t)zone->ats[zone->timecnt - 1];
    ASSERT_TRUE(tz_localtime_r(zone.get(), &last, &tm));
    EXPECT_EQ(tm.tm_year + 1900, 2569);
    // A southern rule stores each year's end first.
    auto south = misctest::zone(misc___TzFromPosix("XST-10XDT,M10.1.0,M4.1.0/3"));
    ASSERT_TRUE(south);
    EXPECT_EQ(south->types[0], 1);
    EXPECT_EQ(south->ttis[1].isdst, 0);
}

/* What tz_alloc makes of a name, as "offset dst abbreviation" on 2021-01-15 and 2021-07-15. */
std::string describe(const char *name)
{
    auto zone = misctest::zone(tz_alloc(name));
    if (!zone) return "null";
    std::string out;
    for (time_t t : {(time_t)1610712000, (time_t)1626350400}) {
        struct tm tm = {};
        if (!tz_localtime_r(zone.get(), &t, &tm)) return "null";
        const int type = [&] {
            for (int i = zone->timecnt - 1; i >= 0; i--)
                if (zone->ats[i] <= t) return (int)zone->types[i];
            return 0;
        }();
        struct tm copy = tm;
        const long offset = (long)(timegm(&copy) - t);
        out += (out.empty() ? "" : ", ") + std::to_string(offset) + " " +
               std::to_string(tm.tm_isdst) + " " + (zone->chars + zone->ttis[type].abbrind);
    }
    return out;
}

TEST(TzPosixTest, FallbacksOfAlloc)
{
    struct Row {
        const char *name;
        const char *want;
    } rows[] = {
        {"", "0 0 GMT, 0 0 GMT"},                       // UTC without a file
        {"UTC0", "0 0 UTC, 0 0 UTC"},                   // a string without a zone file
        {":XST5XDT", "0 0 GMT, 0 0 GMT"},               // a colon: never a string
        {"No/Such_Zone", "0 0 GMT, 0 0 GMT"},           // neither file nor string
        {"Asia/Kolkata", "19800 0 IST, 19800 0 IST"},   // a zone file
        {":Asia/Kolkata", "19800 0 IST, 19800 0 IST"},  // a colon before a zone file
        {"/usr/share/zoneinfo/Asia/Kolkata", "19800 0 IST, 19800 0 IST"},
        {"Asia/../Asia/Kolkata", "19800 0 IST, 19800 0 IST"},  // passes the access check
        {"XST-2", "7200 0 XST, 7200 0 XST"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(describe(row.name), row.want);
    }
}

/* A zone directory of the test's own over /usr/share/zoneinfo in a mount namespace of its own. */
std::string withZoneDirectory(const std::vector<std::pair<std::string, std::string>> &files,
                              const std::function<std::string()> &body)
{
    const std::string dir = misctest::tempDirectory("zoneinfo");
    for (const auto &[name, source] : files) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
        std::filesystem::copy_file(source, dir + "/" + name);
    }
    const std::string out = pbtest::inMountNamespace({{dir, "/usr/share/zoneinfo"}}, body);
    std::filesystem::remove_all(dir);
    return out;
}

TEST(TzPosixTest, StringsWithoutRulesTakePosixrules)
{
    // The C library moves these transitions by offsets of its own choosing, so the rows compare
    // with the file: each transition not given in UT moves by the difference of standard offsets.
    const std::string out = withZoneDirectory({{"posixrules", "/usr/share/zoneinfo/America/New_York"}}, [] {
        // With its footer's transitions after those the strings take.
        auto rules = misctest::zone(tz_alloc("/usr/share/zoneinfo/posixrules"));
        std::string got;
        for (const auto &[text, shift] : std::vector<std::pair<const char *, int64_t>>{
                 {"XST5XDT", 0}, {"YST6YDT", 3600}, {"ZST-2ZDT", -7 * 3600}, {"<-03>3<-02>", -2 * 3600}}) {
            auto zone = misctest::zone(tz_alloc(text));
            if (!rules || !zone || zone->timecnt < 200 || zone->timecnt > rules->timecnt || zone->typecnt != 2)
                return std::string(text) + ": not loaded";
            for (int i = 0; i < zone->timecnt; i++) {
                const tz_type &type = rules->ttis[rules->types[i]];
                if (zone->ats[i] != rules->ats[i] + (type.ttisut ? 0 : shift) || zone->types[i] != type.isdst)
                    got += std::string(text) + " transition " + std::to_string(i) + " ";
            }
        }
        // The string with the file's own offsets converts as the file does.
        auto same = misctest::zone(tz_alloc("EST5EDT4"));
        for (time_t t = -2000000000; t < 2100000000; t += 86400 * 7 + 3607) {
            struct tm a = {}, b = {};
            tz_localtime_r(same.get(), &t, &a);
            tz_localtime_r(rules.get(), &t, &b);
            if (misctest::fields(a) != misctest::fields(b) || a.tm_isdst != b.tm_isdst) {
                got += "EST5EDT4 at " + std::to_string(t);
                break;
            }
        }
        return got;
    });
    if (out == "(skip)") GTEST_SKIP() << "mount namespaces are not allowed here";
    EXPECT_EQ(out, "");
}

TEST(TzPosixTest, StringsWithoutRulesOrPosixrulesTakeTheDefaultRule)
{
    const std::string out = withZoneDirectory({}, [] {
        // First Sunday of April to last Sunday of October at 02:00 local time; the C library's
        // own default rule differs, so the instants are the table's.
        auto zone = misctest::zone(tz_alloc("XST5XDT"));
        std::string got;
        for (time_t t : {(time_t)1617519599, (time_t)1617519600, (time_t)1635659999, (time_t)1635660000}) {
            struct tm tm = {};
            tz_localtime_r(zone.get(), &t, &tm);
            got += std::to_string(tm.tm_hour) + ":" + std::to_string(tm.tm_isdst) + " ";
        }
        // No GMT file either: the last resort.
        auto gmt = misctest::zone(tz_alloc("No/Such_Zone"));
        got += std::string(gmt->chars) + " " + std::to_string(gmt->typecnt);
        return got;
    });
    if (out == "(skip)") GTEST_SKIP() << "mount namespaces are not allowed here";
    EXPECT_EQ(out, "1:0 3:1 1:1 1:0 GMT 1");
}

}  // namespace
}  // namespace misc_tz_posix_test
