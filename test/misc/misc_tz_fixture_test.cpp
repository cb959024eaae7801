/* Zone files built field by field: the limits and checks of both data blocks, descending
   transitions, the footer's rule and the 400-year repeat. */
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "misc/timezone/misc_tz.h"
#include "misc/timezone/misc_tz_private.h"
#include "misc_test_support.h"

namespace misc_tz_fixture_test {
namespace {

// Goes into the file field by field, four bytes of offset, one of flag and one of index, so a type
// takes six bytes and no struct padding is written.
struct Type {
    int32_t utoff;
    uint8_t isdst;
    uint8_t abbrind;
};

/* The fields of a zone file; bytes() writes the version-1 block and, for version 2, the second
   block with the same data and the footer. */
struct Tzif {
    char version = '2';
    // Each time needs its entry in indexes, but block() writes one count for both, taken from
    // times. A test that replaces one list must keep the other at the same length, or every later
    // field shifts.
    std::vector<int64_t> times;
    std::vector<uint8_t> indexes;
    std::vector<Type> types = {{3600, 0, 0}};
    // The explicit length of 4 keeps the closing NUL, which the file counts as one of its
    // characters.
    std::string chars = std::string("XST", 4);
    std::vector<std::pair<int64_t, int32_t>> leaps;
    std::vector<uint8_t> isstd, isut;
    std::string footer;
    bool badFirstBlock = false;  // a DST flag of 2 in the version-1 block only

    // Writes the low size bytes of value, highest first: 3600 in four bytes becomes 00 00 0E 10. A
    // time that needs more than 32 bits loses its upper part in the version-1 block and is whole
    // only in the second one.
    static void put(std::string *out, int64_t value, int size)
    {
        for (int i = size - 1; i >= 0; i--) out->push_back((char)(uint8_t)(value >> (8 * i)));
    }

    std::string block(int size, bool first) const
    {
        std::string out = "TZif";
        // Version 1 is marked by a NUL byte, not by the digit.
        out.push_back(version == '1' ? '\0' : version);
        out.append(15, '\0');
        // The format fixes this order of counts, which differs from the order of the data below.
        // Magic, version, 15 spare bytes and six counts of four bytes make a header of 44 bytes.
        for (size_t count : {isut.size(), isstd.size(), leaps.size(), times.size(), types.size(), chars.size()})
            put(&out, (int64_t)count, 4);
        for (int64_t t : times) put(&out, t, size);
        for (uint8_t i : indexes) out.push_back((char)i);
        for (const Type &type : types) {
            put(&out, type.utoff, 4);
            out.push_back((char)(first && badFirstBlock ? 2 : type.isdst));
            out.push_back((char)type.abbrind);
        }
        out += chars;
        // Only the time follows the block's width; the correction, a running total, takes four
        // bytes in both blocks.
        for (const auto &[t, corr] : leaps) {
            put(&out, t, size);
            put(&out, corr, 4);
        }
        for (uint8_t v : isstd) out.push_back((char)v);
        for (uint8_t v : isut) out.push_back((char)v);
        return out;
    }

    std::string bytes() const
    {
        std::string out = block(4, true);
        // An empty footer still leaves its two newlines.
        if (version != '1') out += block(8, false) + "\n" + footer + "\n";
        return out;
    }

    /* n transitions a day apart, alternating between the first two types. */
    Tzif &transitions(int n)
    {
        // The added type is DST, so odd entries switch to summer time. It shares the first type's
        // abbreviation, and types a test has set before are kept.
        if (types.size() < 2) types.push_back({7200, 1, 0});
        times.clear();
        indexes.clear();
        for (int i = 0; i < n; i++) {
            times.push_back(1000000 + (int64_t)i * 86400);
            indexes.push_back((uint8_t)(i % 2));
        }
        return *this;
    }
};

// The result tests false if the bytes were refused. The buffer ends with this call, so a zone can
// be used afterwards only if it holds nothing that points into it.
misctest::Zone load(const Tzif &tzif)
{
    const std::string bytes = tzif.bytes();
    return misctest::zone(misc___TzFromBytes(bytes.data(), bytes.size()));
}

TEST(TzFixtureTest, LimitsHoldAndOneMoreFailsTheFile)
{
    auto types = [](int n) {
        Tzif t;
        t.types.clear();
        for (int i = 0; i < n; i++) t.types.push_back({i * 60, 0, 0});
        return t;
    };
    auto chars = [](int n) {
        Tzif t;
        // n counts the closing NUL, so chars(50) is 49 letters and the NUL.
        t.chars = std::string((size_t)n - 1, 'A') + '\0';
        return t;
    };
    auto leaps = [](int n) {
        Tzif t;
        // Times half a year apart and corrections that grow by one keep the list well formed, so
        // that only its length can fail the file.
        for (int i = 0; i < n; i++) t.leaps.push_back({78796800 + (int64_t)i * 15768000, i + 1});
        return t;
    };
    struct Row {
        const char *what;
        Tzif tzif;
        bool loads;
    } rows[] = {
        {"1200 transitions", Tzif().transitions(1200), true},
        {"1201 transitions", Tzif().transitions(1201), false},
        {"256 types", types(256), true},
        {"257 types", types(257), false},
        {"no type", types(0), false},
        {"50 characters", chars(50), true},
        {"51 characters", chars(51), false},
        {"50 leap seconds", leaps(50), true},
        {"51 leap seconds", leaps(51), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ((bool)load(row.tzif), row.loads);
    }
}

TEST(TzFixtureTest, MalformedFieldsFailTheFile)
{
    // Each change breaks one thing. The count rows first ask for two types, so a single indicator
    // is one too few; the indicator rows keep the one type, so the count fits and only the value 2
    // is wrong.
    struct Row {
        const char *what;
        void (*change)(Tzif *);
    } rows[] = {
        {"bad version-1 block before a good second one", [](Tzif *t) { t->badFirstBlock = true; }},
        {"type index out of range", [](Tzif *t) { t->transitions(2).indexes[1] = 2; }},
        {"DST flag 2", [](Tzif *t) { t->types[0].isdst = 2; }},
        {"abbreviation index past the characters", [](Tzif *t) { t->types[0].abbrind = 5; }},
        {"standard/wall count not the type count", [](Tzif *t) { t->transitions(2).isstd = {0}; }},
        {"UT/local count not the type count", [](Tzif *t) { t->transitions(2).isut = {0}; }},
        {"standard/wall indicator 2", [](Tzif *t) { t->isstd = {2}; }},
        {"UT/local indicator 2", [](Tzif *t) { t->isut = {2}; }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Tzif tzif;
        // Shows that the unchanged file loads, so the failure below comes from the change alone.
        ASSERT_TRUE(load(tzif));
        row.change(&tzif);
        EXPECT_FALSE(load(tzif));
    }
    // Cut short anywhere, a file fails.
    const std::string bytes = Tzif().transitions(3).bytes();
    // 43 is one byte short of the header and 44 is the header alone. With three transitions the
    // times end at byte 56 and the indexes at 59, so 60 stops one byte into the first type.
    for (size_t size : {(size_t)0, (size_t)4, (size_t)43, (size_t)44, (size_t)60}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(misctest::zone(misc___TzFromBytes(bytes.data(), size)));
    }
}

TEST(TzFixtureTest, VersionOneFileHasFourByteTimesAndNoFooter)
{
    Tzif tzif;
    tzif.version = '1';
    tzif.transitions(2);
    tzif.times = {-2000000000, 2000000000};
    auto zone = load(tzif);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->timecnt, 2);
    EXPECT_EQ(zone->ats[0], -2000000000);
    EXPECT_EQ(zone->typecnt, 2);
}

TEST(TzFixtureTest, DescendingTransitionCutsTheTable)
{
    // The cut comes at the first time lower than the one before: 100, 50, 300 keeps only 100,
    // although 300 would rise again. Equal times are no descent.
    struct Row {
        std::vector<int64_t> times;
        int kept;
    } rows[] = {
        {{100, 200, 300}, 3},
        {{100, 200, 150}, 2},  // the last pair too
        {{100, 50, 300}, 1},
        {{100, 100, 300}, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.kept);
        Tzif tzif;
        tzif.transitions(3);
        tzif.times = row.times;
        auto zone = load(tzif);
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->timecnt, row.kept);
        for (int i = 1; i < zone->timecnt; i++) EXPECT_LE(zone->ats[i - 1], zone->ats[i]);
        // After the table the type of its last kept transition holds.
        struct tm tm = {};
        // Later than every time in the rows, so the last kept entry decides: DST when two are
        // kept, standard time when one or three are.
        const time_t t = 1000;
        ASSERT_TRUE(tz_localtime_r(zone.get(), &t, &tm));
        EXPECT_EQ(tm.tm_isdst, zone->ttis[zone->types[row.kept - 1]].isdst);
    }
}

TEST(TzFixtureTest, FooterRuleCarriesTheZoneOn)
{
    Tzif tzif;
    tzif.transitions(2);
    tzif.times = {0, 1000000};
    // The sign in such a rule counts westwards, so XST-1 is one hour ahead of UTC and XDT, by
    // default an hour more, is two.
    tzif.footer = "XST-1XDT,M3.5.0/1,M10.5.0/1";
    tzif.chars = std::string("XST\0XDT", 8);
    tzif.types[1].abbrind = 4;
    auto zone = load(tzif);
    ASSERT_TRUE(zone);
    // Two types of the file and two of the rule; the characters likewise are 8 and 8.
    EXPECT_EQ(zone->typecnt, 4);
    EXPECT_EQ(zone->charcnt, 16);
    EXPECT_EQ(zone->timecnt, misc::tz::kMaxTimes);  // 2 + 1198 of the rule's
    EXPECT_EQ(zone->types[2], 2);                   // 1970's start of DST, the rule's type 0
    EXPECT_STREQ(zone->chars + zone->ttis[2].abbrind, "XDT");
    EXPECT_TRUE(zone->goahead);
    EXPECT_FALSE(zone->goback);
    // 2021-07-01 12:00 UTC is summer time under the rule; beyond the table it repeats.
    for (time_t t : {(time_t)1625140800, (time_t)(1625140800 + 2 * misc::tz::kRepeatSeconds)}) {
        struct tm tm = {};
        ASSERT_TRUE(tz_localtime_r(zone.get(), &t, &tm));
        // 12:00 UTC plus two hours. The rule's 1198 transitions cover 599 years, 1970 to 2568, so
        // one repeat, 2421, would still lie in the table; two reach 2821.
        EXPECT_EQ(tm.tm_hour, 14);
        EXPECT_EQ(tm.tm_isdst, 1);
    }
}

TEST(TzFixtureTest, FootersLeftOut)
{
    // A footer that can't be used doesn't fail the file: the zone loads with its own types and no
    // transitions. The second row has 45 characters and the rule needs 8 more, 53 in all; the last
    // has 255 types and would reach 257 with the rule's two.
    struct Row {
        const char *what;
        std::string footer;
        std::string chars;
        int types;
    } rows[] = {
        {"without DST", "XST-1", std::string("XST", 4), 1},
        {"too long for 50 characters", "XST-1XDT,M3.5.0/1,M10.5.0/1", std::string(44, 'A') + '\0', 1},
        {"that does not parse", "XST-1XDT,M3.5.0", std::string("XST", 4), 1},
        {"254 types are too many", "XST-1XDT,M3.5.0/1,M10.5.0/1", std::string("XST", 4), 255},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Tzif tzif;
        tzif.footer = row.footer;
        tzif.chars = row.chars;
        tzif.types.clear();
        for (int i = 0; i < row.types; i++) tzif.types.push_back({3600, 0, 0});
        auto zone = load(tzif);
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->typecnt, row.types);
        EXPECT_EQ(zone->timecnt, 0);
    }
}

TEST(TzFixtureTest, RepeatsEvery400YearsAtEitherEnd)
{
    const int64_t period = misc::tz::kRepeatSeconds;
    Tzif tzif;
    tzif.transitions(4);
    tzif.types = {{3600, 0, 0}, {7200, 1, 0}, {-3600, 0, 0}};
    // Time 0 and the time one period later both switch to type 0, so the table may repeat
    // backwards. 100 switches to type 1 but period + 100 to type 2, so it may not repeat forwards.
    tzif.times = {0, 100, period, period + 100};
    tzif.indexes = {0, 1, 0, 2};
    auto zone = load(tzif);
    ASSERT_TRUE(zone);
    EXPECT_TRUE(zone->goback);
    EXPECT_FALSE(zone->goahead);  // the last type never came 400 years before
    // 50 seconds after the first transition, 400 and 800 years earlier.
    for (int periods : {1, 2}) {
        struct tm tm = {};
        // Moved forward by whole periods this is second 50, where type 0 gives 01:00:50. The years
        // are 1570 and 1170, and tm_year is negative, -330 and -730.
        const time_t t = 50 - periods * period;
        ASSERT_TRUE(tz_localtime_r(zone.get(), &t, &tm));
        EXPECT_EQ(tm.tm_year, 70 - 400 * periods);
        EXPECT_EQ(tm.tm_hour, 1);
        EXPECT_EQ(tm.tm_sec, 50);
    }
    // Beyond the int range of years a conversion fails.
    const time_t far = INT64_MIN / 2;
    struct tm tm = {};
    // About 146 thousand million years back, where an int holds little more than two thousand
    // million.
    EXPECT_FALSE(tz_localtime_r(zone.get(), &far, &tm));
}

TEST(TzFixtureTest, LeapSecondsReadSixty)
{
    Tzif tzif;
    tzif.types = {{0, 0, 0}};
    // Each time counts the leap seconds before it: the second is 94694400 plus the one already
    // inserted, the third 126230400 plus two.
    tzif.leaps = {{78796800, 1}, {94694401, 2}, {126230402, 1}};  // the third one removes a second
    // Two transitions 400 years apart: the table repeats at both ends.
    tzif.times = {0, misc::tz::kRepeatSeconds};
    tzif.indexes = {0, 0};
    auto zone = load(tzif);
    ASSERT_TRUE(zone);
    ASSERT_TRUE(zone->goahead);
    // Fields are year, month, day, hour, minute, second, weekday and day of the year, in struct tm
    // counting. At 126230402 the correction falls from 2 to 1, so the clock goes from 23:59:59 to
    // 00:00:01. In the last row the correction of 1 still applies, one second short of 2370.
    struct Row {
        time_t t;
        const char *fields;
    } rows[] = {
        {78796799, "72 5 30 23 59 59 5 181"},
        {78796800, "72 5 30 23 59 60 5 181"},
        {78796801, "72 6 1 0 0 0 6 182"},
        {94694401, "72 11 31 23 59 60 0 365"},
        {126230402, "74 0 1 0 0 1 2 0"},
        // The last transition is still in the table, with its leap seconds; past it the table
        // repeats from 1970, which had none.
        {(time_t)misc::tz::kRepeatSeconds, "469 11 31 23 59 59 3 364"},
    };
    for (const auto &row : rows) {
        struct tm tm = {};
        ASSERT_TRUE(tz_localtime_r(zone.get(), &row.t, &tm));
        EXPECT_EQ(misctest::fields(tm), row.fields) << row.t;
    }
}

}  // namespace
}  // namespace misc_tz_fixture_test
