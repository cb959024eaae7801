/* tz_mktime: the inverse of tz_localtime_r outside gaps, and its normalisation, gaps, overlaps
   and DST flags against the C library's mktime. */
#include <errno.h>
#include <limits.h>

#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "misc/timezone/misc_tz.h"
#include "misc_test_support.h"

namespace misc_tz_mktime_test {
namespace {

const char *const kSampleZones[] = {"America/New_York", "Europe/Dublin",  "Australia/Lord_Howe",
                                    "Asia/Kolkata",     "Pacific/Apia",   "America/Sao_Paulo",
                                    "Africa/Casablanca", "XST5XDT,M3.2.0,M11.1.0"};

TEST(TzMktimeTest, InvertsLocaltime)
{
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int64_t> instants(-2208988800, 16725225600);  // 1900 to 2500
    for (const char *name : kSampleZones) {
        SCOPED_TRACE(name);
        auto zone = misctest::zone(tz_alloc(name));
        int inexact = 0, failures = 0;
        for (int i = 0; i < 10000; i++) {
            const time_t t = (time_t)instants(random);
            struct tm local = {};
            ASSERT_TRUE(tz_localtime_r(zone.get(), &t, &local));
            struct tm copy = local;
            const time_t back = tz_mktime(zone.get(), &copy);
            // Where a wall time comes twice with one DST flag, either instant is right.
            struct tm again = {};
            const bool same = back != -1 && tz_localtime_r(zone.get(), &back, &again) &&
                              misctest::fields(again) == misctest::fields(local) && again.tm_isdst == local.tm_isdst &&
                              misctest::fields(copy) == misctest::fields(local);
            if (!same && ++failures <= 5) ADD_FAILURE() << t << " -> " << misctest::fields(local) << " -> " << back;
            if (back != t) inexact++;
        }
        EXPECT_LT(inexact, 20);
    }
}

TEST(TzMktimeTest, MatchesGlibc)
{
    struct Row {
        const char *zone;
        int year, mon, mday, hour, min, sec, isdst;  // struct tm counting
        // A wall time that comes twice, asked for without a DST flag: the C library's choice
        // follows what its earlier calls left behind, so only the fields must agree.
        bool either = false;
    } rows[] = {
        {"America/New_York", 121, 0, 15, 12, 0, 0, -1},
        {"America/New_York", 121, 0, 15, 12, 0, 0, 1},       // DST asked for in winter
        {"America/New_York", 121, 6, 15, 12, 0, 0, 0},       // standard time asked for in summer
        {"America/New_York", 121, 6, 15, 12, 0, 0, 2},       // above 1 counts as 1
        {"America/New_York", 121, 2, 14, 2, 30, 0, -1},      // in the spring gap
        {"America/New_York", 121, 2, 14, 2, 30, 0, 0},
        {"America/New_York", 121, 2, 14, 2, 30, 0, 1},
        {"America/New_York", 121, 10, 7, 1, 30, 0, -1, true},  // in the autumn overlap
        {"America/New_York", 121, 10, 7, 1, 30, 0, 0},
        {"America/New_York", 121, 10, 7, 1, 30, 0, 1},
        {"America/New_York", 121, 14, 0, 25, -90, 3600, -1},  // every field out of range
        {"America/New_York", 121, -3, 400, -30, 0, -1, -1},
        {"Europe/Dublin", 121, 6, 15, 12, 0, 0, -1},
        {"Europe/Dublin", 121, 0, 15, 12, 0, 0, -1},
        {"Europe/Dublin", 121, 2, 28, 1, 30, 0, -1},         // gap
        {"Australia/Lord_Howe", 121, 3, 4, 1, 45, 0, -1, true},  // half-hour overlap
        {"Australia/Lord_Howe", 121, 9, 3, 2, 15, 0, -1},    // half-hour gap
        {"Asia/Kolkata", -10, 0, 1, 0, 0, 0, -1},            // 1890
        {"Asia/Kolkata", 500, 5, 1, 0, 0, 0, -1},            // 2400
    };
    std::vector<std::string> requests;
    for (const auto &r : rows) {
        std::ostringstream line;
        line << "/usr/share/zoneinfo/" << r.zone << "|" << r.year + 1900 << " " << r.mon + 1 << " " << r.mday << " "
             << r.hour << " " << r.min << " " << r.sec << " " << (r.isdst > 1 ? 1 : r.isdst);
        requests.push_back(line.str());
    }
    std::string error;
    const auto answers = misctest::peer("mktime", requests, &error);
    ASSERT_EQ(answers.size(), requests.size()) << error;
    for (size_t i = 0; i < std::size(rows); i++) {
        const Row &r = rows[i];
        SCOPED_TRACE(requests[i]);
        auto zone = misctest::zone(tz_alloc(r.zone));
        struct tm tm = {};
        tm.tm_year = r.year;
        tm.tm_mon = r.mon;
        tm.tm_mday = r.mday;
        tm.tm_hour = r.hour;
        tm.tm_min = r.min;
        tm.tm_sec = r.sec;
        tm.tm_isdst = r.isdst;
        const time_t t = tz_mktime(zone.get(), &tm);
        std::ostringstream got;
        if (t == -1)
            got << "fail";
        else
            got << t << " " << misctest::fields(tm) << " " << tm.tm_isdst;
        if (r.either) {
            const std::string want = answers[i].substr(answers[i].find(' ') + 1);
            EXPECT_EQ(misctest::fields(tm), want.substr(0, want.rfind(' ')));
        } else {
            EXPECT_EQ(got.str(), answers[i]);
        }
    }
}

TEST(TzMktimeTest, NullAndOverflowFail)
{
    auto zone = misctest::zone(tz_alloc("Europe/Berlin"));
    errno = 0;
    EXPECT_EQ(tz_mktime(zone.get(), nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    struct tm tm = {};
    tm.tm_year = INT_MAX;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 48;  // into the year after the last that fits
    tm.tm_isdst = -1;
    EXPECT_EQ(tz_mktime(zone.get(), &tm), -1);
    EXPECT_EQ(tm.tm_year, INT_MAX);  // left as it was
}

}  // namespace
}  // namespace misc_tz_mktime_test
