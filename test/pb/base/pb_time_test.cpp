#include "pb/base/pb_time.h"
#include "pb/base/pb_time_private.h"

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "container_test_support.h"
#include "pb/base/pb_month.h"
#include "pb/base/pb_nanoseconds.h"
#include "pb/base/pb_weekday.h"
#include "pb/io/oracle_test_support.h"

namespace pb_time_test {

namespace {

using pbtest::str;
using Time = pb::Ref<pbTime>;

class TimeTest : public pbtest::LiveObjectsTest {
protected:
    TimeTest() : LiveObjectsTest({pbTimeSort(), pbStringSort()}) {}
};

Time make(PB_INT y, PB_INT mo, PB_INT d, PB_INT h = 0, PB_INT mi = 0, PB_INT s = 0)
{
    Time tm = pb::adopt(pbTimeCreate());
    pbTimeSetYear(tm.ptr(), y);
    pbTimeSetMonth(tm.ptr(), mo);
    pbTimeSetDay(tm.ptr(), d);
    pbTimeSetHour(tm.ptr(), h);
    pbTimeSetMinute(tm.ptr(), mi);
    pbTimeSetSecond(tm.ptr(), s);
    return tm;
}

std::string text(pbTime *tm) { return pbtest::utf8(pb::adopt(pbTimeToString(tm)).get()); }

std::string fields(pbTime *tm)
{
    std::ostringstream out;
    out << pbTimeYear(tm) << ' ' << pbTimeMonth(tm) << ' ' << pbTimeDay(tm) << ' ' << pbTimeHour(tm) << ' '
        << pbTimeMinute(tm) << ' ' << pbTimeSecond(tm);
    return out.str();
}

std::vector<std::string> lines(const std::string &out)
{
    std::vector<std::string> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

/* Seconds from 0001-01-01 00:00:00 to 9999-12-31 23:59:59 around the epoch. */
constexpr PB_INT kFirst = -62135596800, kLast = 253402300799;

TEST_F(TimeTest, SecondsSinceTheEpochAgreeWithPythonDatetime)
{
    std::mt19937_64 rng(116);
    std::uniform_int_distribution<PB_INT> any(kFirst, kLast);
    std::vector<PB_INT> values = {0, -1, 1, kFirst, kLast, 951782400, 4107542400, 4102444799};
    for (int i = 0; i < 2000; i++) values.push_back(any(rng));
    std::string input;
    for (PB_INT v : values) input += std::to_string(v) + "\n";
    auto out = pbtest::runPython(
        "import sys, datetime, calendar\n"
        "epoch = datetime.datetime(1970, 1, 1)\n"
        "for row in sys.stdin:\n"
        "    t = epoch + datetime.timedelta(seconds=int(row))\n"
        "    print(t.year, t.month, t.day, t.hour, t.minute, t.second, t.weekday(), calendar.timegm(t.timetuple()))\n",
        input);
    ASSERT_TRUE(out) << "python3 is needed (scripts/install-deps)";
    auto expected = lines(*out);
    ASSERT_EQ(expected.size(), values.size());
    for (size_t i = 0; i < values.size(); i++) {
        Time tm = pb::adopt(pbTimeTryCreateFromTimeT(values[i]));
        ASSERT_TRUE(tm);
        std::istringstream want(expected[i]);
        PB_INT f[8];
        for (PB_INT &v : f) want >> v;
        std::ostringstream six;
        six << f[0] << ' ' << f[1] << ' ' << f[2] << ' ' << f[3] << ' ' << f[4] << ' ' << f[5];
        EXPECT_EQ(fields(tm.get()), six.str()) << values[i];
        EXPECT_EQ(pbTimeWeekday(tm.get()), f[6]) << values[i];
        PB_INT back = 7;
        EXPECT_EQ(pbTimeTryConvertToTimeT(tm.get(), &back), values[i] != -1) << values[i];
        EXPECT_EQ(back, values[i] == -1 ? 0 : f[7]);
    }
}

TEST_F(TimeTest, ShiftDaysAndDeltaAgreeWithPythonDatetime)
{
    std::mt19937_64 rng(2116);
    std::uniform_int_distribution<PB_INT> any(kFirst, kLast);
    struct Row {
        PB_INT a, b, days;
    };
    std::vector<Row> rows = {
        {4007836800, 0, 1461},   // 2097-01-01 plus 1461 days crosses 2100
        {7289654400, 0, -1461},  // 2201-01-01 back across 2200
        {4102358400, 0, 1},      // 2099-12-31
        {7258118400, 0, 36524},  // 2200-01-01 plus a century
    };
    for (int i = 0; i < 2000; i++) {
        const PB_INT a = any(rng), b = any(rng);
        std::uniform_int_distribution<PB_INT> days((kFirst - a) / 86400 + 1, (kLast - a) / 86400 - 1);
        rows.push_back({a, b, days(rng)});
    }
    std::string input;
    for (const Row &r : rows) input += std::to_string(r.a) + " " + std::to_string(r.b) + " " + std::to_string(r.days) + "\n";
    auto out = pbtest::runPython(
        "import sys, datetime\n"
        "epoch = datetime.datetime(1970, 1, 1)\n"
        "for row in sys.stdin:\n"
        "    a, b, n = map(int, row.split())\n"
        "    ta = epoch + datetime.timedelta(seconds=a)\n"
        "    tb = epoch + datetime.timedelta(seconds=b)\n"
        "    s = ta + datetime.timedelta(days=n)\n"
        "    print(s.year, s.month, s.day, s.hour, s.minute, s.second, int((tb - ta).total_seconds()))\n",
        input);
    ASSERT_TRUE(out) << "python3 is needed (scripts/install-deps)";
    auto expected = lines(*out);
    ASSERT_EQ(expected.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        Time a = pb::adopt(pbTimeTryCreateFromTimeT(rows[i].a));
        Time b = pb::adopt(pbTimeTryCreateFromTimeT(rows[i].b));
        Time shifted = a;
        pbTimeShiftDays(shifted.ptr(), rows[i].days);
        EXPECT_NE(shifted.get(), a.get());  // copy on write
        const size_t cut = expected[i].rfind(' ');
        EXPECT_EQ(fields(shifted.get()), expected[i].substr(0, cut)) << rows[i].a << " + " << rows[i].days;
        PB_INT delta = 0;
        EXPECT_TRUE(pbTimeDeltaSeconds(a.get(), b.get(), &delta));
        EXPECT_EQ(std::to_string(delta), expected[i].substr(cut + 1));
    }
}

TEST_F(TimeTest, TextMatchesDateAndParsesBack)
{
    std::mt19937_64 rng(5029);
    std::uniform_int_distribution<PB_INT> any(-30610224000, kLast);  // date(1) prints years from 1000 unpadded
    std::vector<PB_INT> values = {0, 1772807708, kLast};
    for (int i = 0; i < 40; i++) values.push_back(any(rng));
    std::string input;
    for (PB_INT v : values) input += "@" + std::to_string(v) + "\n";
    auto out = pbtest::runProgram({"env", "LC_ALL=C", "date", "-u", "-f", "-", "+UTC %-Y-%m-%d %H:%M:%S (%A)"}, input);
    ASSERT_TRUE(out) << "date(1) from coreutils is needed";
    auto expected = lines(*out);
    ASSERT_EQ(expected.size(), values.size());
    for (size_t i = 0; i < values.size(); i++) {
        Time tm = pb::adopt(pbTimeTryCreateFromTimeT(values[i]));
        EXPECT_EQ(text(tm.get()), expected[i]);
        Time back = pb::adopt(pbTimeTryCreateFromString(str(expected[i]).get()));
        ASSERT_TRUE(back) << expected[i];
        EXPECT_TRUE(pbTimeEquals(back.get(), tm.get())) << expected[i];
    }
}

TEST_F(TimeTest, ParsingExamples)
{
    struct Case {
        const char *input;
        const char *result;  // null: failure
    } cases[] = {
        {"2026-03-06", "UTC 2026-03-06 00:00:00 (Friday)"},
        {"utc 2026-3-6 7", "UTC 2026-03-06 07:00:00 (Friday)"},
        {"2026-Mar-06 14:35", "UTC 2026-03-06 14:35:00 (Friday)"},
        {"UTC 2026-03-06 14:35:08 (friday)", "UTC 2026-03-06 14:35:08 (Friday)"},
        {"UTC", nullptr},
        {"2026-02-30", nullptr},
        {"-5-01-01", nullptr},
        {"2026-03-06 14:35:08 (Monday)", nullptr},
        {"2026-03-06 24:00", nullptr},
        {"2026", "UTC 2026-01-01 00:00:00 (Thursday)"},
        {"  UTC   2026-03-06   14:35:08   (FRIDAY)  ", "UTC 2026-03-06 14:35:08 (Friday)"},
        {"2026-03-06 (Friday)", "UTC 2026-03-06 00:00:00 (Friday)"},
        {"2024-02-29 23:59:61", "UTC 2024-02-29 23:59:61 (Thursday)"},
        {"2026-march-6 1:2:3", "UTC 2026-03-06 01:02:03 (Friday)"},
        {"2026-03-06 14:35:62", nullptr},
        {"2026-03-06 14:60", nullptr},
        {"2026-13-01", nullptr},
        {"2026-03-32", nullptr},
        {"2026-03-06 14:35:08 (Friday) x", nullptr},
        {"2026-03-06 14:35:08 Friday", nullptr},
        {"2026-03-06 1 2", nullptr},
        {"2026x-03-06", nullptr},
        {"", nullptr},
        {"2026-03-06 ()", nullptr},
    };
    for (const Case &c : cases) {
        Time tm = pb::adopt(pbTimeTryCreateFromString(str(c.input).get()));
        if (!c.result) {
            EXPECT_FALSE(tm) << c.input;
            continue;
        }
        ASSERT_TRUE(tm) << c.input;
        EXPECT_EQ(text(tm.get()), c.result) << c.input;
    }
}

TEST_F(TimeTest, FieldsValidityAndText)
{
    Time tm = pb::adopt(pbTimeCreate());
    EXPECT_EQ(text(tm.get()), "UTC 0-01-01 00:00:00 (Saturday)");
    Time shared = tm;
    pbTimeSetMonth(tm.ptr(), 2);
    pbTimeSetDay(tm.ptr(), 31);
    EXPECT_NE(tm.get(), shared.get());
    EXPECT_EQ(text(shared.get()), "UTC 0-01-01 00:00:00 (Saturday)");
    EXPECT_FALSE(pbTimeValid(tm.get()));
    EXPECT_EQ(text(tm.get()), "UTC 0-02-31 00:00:00");
    EXPECT_EQ(pbTimeDayOfYear(tm.get()), 62);
    EXPECT_TRUE(pbTimeLeapYear(tm.get()));
    EXPECT_EQ(pbTimeDaysInMonth(tm.get()), 29);
    EXPECT_EQ(pbTimeDaysInYear(tm.get()), 366);

    struct Case {
        PB_INT year;
        bool leap;
        PB_INT weekdayOfJan1;
    } years[] = {{2024, true, 0}, {1900, false, 0}, {2000, true, 5}, {2100, false, 4}, {0, true, 5},
                 {-4, true, 0}, {-100, false, 0}, {-400, true, 5}, {-1, false, 4}};
    for (const auto &y : years) {
        Time t = make(y.year, 1, 1);
        EXPECT_EQ(pbTimeLeapYear(t.get()), y.leap) << y.year;
        // Before year 0 the weekday keeps the seven-day cycle: 400 years are whole weeks.
        EXPECT_EQ(pbTimeWeekday(t.get()), y.weekdayOfJan1) << y.year;
        Time later = make(y.year + 400, 1, 1);
        EXPECT_EQ(pbTimeWeekday(later.get()), y.weekdayOfJan1) << y.year;
    }
    Time dec31 = make(-1, 12, 31);
    EXPECT_EQ((pbTimeWeekday(dec31.get()) + 1) % 7, pbTimeWeekday(make(0, 1, 1).get()));

    Time sys = pb::adopt(pbTimeTryCreateFromSystemTime(2026, 2, 31, 23, 59, 59));
    EXPECT_EQ(text(sys.get()), "UTC 2026-02-31 23:59:59");
    // The year in full, sign and all; the other fields two digits each.
    const struct {
        PB_INT year;
        const char *text;
    } yearTexts[] = {
        {PB_INT_MIN, "UTC -9223372036854775808-12-31 09:05:07 (Monday)"},
        {PB_INT_MAX, "UTC 9223372036854775807-12-31 09:05:07 (Thursday)"},
        {-1, "UTC -1-12-31 09:05:07 (Friday)"},
        {12345, "UTC 12345-12-31 09:05:07 (Monday)"},
    };
    for (const auto &y : yearTexts) EXPECT_EQ(text(make(y.year, 12, 31, 9, 5, 7).get()), y.text) << y.year;
    EXPECT_FALSE(Time(pb::adopt(pbTimeTryCreateFromSystemTime(2026, 1, 1, 0, 0, 60))));
    EXPECT_FALSE(Time(pb::adopt(pbTimeTryCreateFromSystemTime(2026, 13, 1, 0, 0, 0))));
    EXPECT_FALSE(Time(pb::adopt(pbTimeTryCreateFromSystemTime(2026, 1, 0, 0, 0, 0))));
    EXPECT_FALSE(Time(pb::adopt(pbTimeTryCreateFromSystemTime(2026, 1, 1, 24, 0, 0))));

    EXPECT_LT(pbTimeCompare(make(2026, 3, 6, 1).get(), make(2026, 3, 6, 2).get()), 0);
    EXPECT_GT(pbTimeCompare(make(2027, 1, 1).get(), make(2026, 12, 31).get()), 0);
    EXPECT_TRUE(pbTimeEquals(make(5, 5, 5).get(), make(5, 5, 5).get()));

    Time now = pb::adopt(pbTimeNow());
    EXPECT_GE(pbTimeYear(now.get()), 2024);
    Time started = pb::adopt(pb___TimeStarted());
    ASSERT_TRUE(started);
    EXPECT_LE(pbTimeCompare(started.get(), now.get()), 0);
}

TEST_F(TimeTest, ConversionsToAndFromSecondsFail)
{
    PB_INT result = 5;
    EXPECT_FALSE(pbTimeTryConvertToTimeT(make(1969, 12, 31, 23, 59, 59).get(), &result));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(pbTimeTryConvertToTimeT(make((PB_INT)INT32_MAX + 1901, 1, 1).get(), &result));
    EXPECT_TRUE(pbTimeTryConvertToTimeT(make((PB_INT)INT32_MAX + 1900, 1, 1).get(), nullptr));
    EXPECT_FALSE(pbTimeTryConvertToTimeT(make((PB_INT)INT32_MIN + 1899, 1, 1).get(), nullptr));
    EXPECT_TRUE(pbTimeTryConvertToTimeT(make(2024, 2, 30).get(), &result));  // counts on into March
    EXPECT_EQ(result, 1709251200);
    EXPECT_FALSE(Time(pb::adopt(pbTimeTryCreateFromTimeT(PB_INT_MAX))));
    EXPECT_FALSE(Time(pb::adopt(pbTimeTryCreateFromTimeT(PB_INT_MIN))));

    pbTime *none = nullptr;
    const PB_INT t = 86400;
    EXPECT_TRUE(pbTimeTryConvertFromTimeT(&none, &t));
    Time owned = pb::adopt(none);
    EXPECT_EQ(text(owned.get()), "UTC 1970-01-02 00:00:00 (Friday)");
    Time shared = owned;
    const PB_INT huge = PB_INT_MAX;
    EXPECT_FALSE(pbTimeTryConvertFromTimeT(owned.ptr(), &huge));
    EXPECT_EQ(owned.get(), shared.get());
    const PB_INT zero = 0;
    EXPECT_TRUE(pbTimeTryConvertFromTimeT(owned.ptr(), &zero));
    EXPECT_NE(owned.get(), shared.get());
    EXPECT_EQ(text(shared.get()), "UTC 1970-01-02 00:00:00 (Friday)");
}

TEST_F(TimeTest, Shifts)
{
    struct Case {
        Time start;
        std::function<void(pbTime **)> shift;
        const char *result;
    } cases[] = {
        {make(2024, 12, 31, 23, 59, 59), [](pbTime **t) { pbTimeShiftSeconds(t, 1); }, "UTC 2025-01-01 00:00:00 (Wednesday)"},
        {make(2025, 1, 1), [](pbTime **t) { pbTimeShiftSeconds(t, -86400 * 366); }, "UTC 2024-01-01 00:00:00 (Monday)"},
        {make(2024, 12, 31, 23, 59, 60), [](pbTime **t) { pbTimeShiftSeconds(t, 0); }, "UTC 2025-01-01 00:00:00 (Wednesday)"},
        {make(2024, 12, 31, 23, 59, 61), [](pbTime **t) { pbTimeShiftSeconds(t, 59); }, "UTC 2025-01-01 00:01:00 (Wednesday)"},
        {make(2024, 3, 1), [](pbTime **t) { pbTimeShiftDays(t, -1); }, "UTC 2024-02-29 00:00:00 (Thursday)"},
        {make(2024, 3, 15), [](pbTime **t) { pbTimeShiftDays(t, -20); }, "UTC 2024-02-24 00:00:00 (Saturday)"},
        {make(2097, 1, 1), [](pbTime **t) { pbTimeShiftDays(t, 1461); }, "UTC 2101-01-02 00:00:00 (Sunday)"},
        {make(2024, 2, 31), [](pbTime **t) { pbTimeShiftDays(t, 1); }, "UTC 2024-03-01 00:00:00 (Friday)"},
        {make(2024, 2, 31), [](pbTime **t) { pbTimeShiftDays(t, -2); }, "UTC 2024-02-29 00:00:00 (Thursday)"},
        {make(2024, 2, 31), [](pbTime **t) { pbTimeShiftDays(t, -31); }, "UTC 2024-01-31 00:00:00 (Wednesday)"},
        {make(2024, 2, 31), [](pbTime **t) { pbTimeShiftDays(t, 0); }, "UTC 2024-02-31 00:00:00"},
        {make(2024, 1, 31, 5), [](pbTime **t) { pbTimeShiftMonths(t, 1); }, "UTC 2024-03-01 05:00:00 (Friday)"},
        {make(2024, 1, 15), [](pbTime **t) { pbTimeShiftMonths(t, -13); }, "UTC 2022-12-15 00:00:00 (Thursday)"},
        {make(2024, 11, 15), [](pbTime **t) { pbTimeShiftMonths(t, 14); }, "UTC 2026-01-15 00:00:00 (Thursday)"},
        {make(2024, 2, 29), [](pbTime **t) { pbTimeShiftYears(t, 1); }, "UTC 2025-03-01 00:00:00 (Saturday)"},
        {make(2024, 2, 29), [](pbTime **t) { pbTimeShiftYears(t, -400); }, "UTC 1624-02-29 00:00:00 (Thursday)"},
        {make(2024, 1, 1, 23), [](pbTime **t) { pbTimeShiftHours(t, 25); }, "UTC 2024-01-03 00:00:00 (Wednesday)"},
        {make(2024, 1, 1, 0, 0), [](pbTime **t) { pbTimeShiftMinutes(t, -1); }, "UTC 2023-12-31 23:59:00 (Sunday)"},
        {make(PB_INT_MAX, 12, 31), [](pbTime **t) { pbTimeShiftDays(t, -366); }, nullptr},
        {make(PB_INT_MIN, 1, 1), [](pbTime **t) { pbTimeShiftDays(t, PB_INT_MAX); }, nullptr},
    };
    for (Case &c : cases) {
        Time before = pb::adopt(pbTimeCreateFrom(c.start.get()));
        Time shared = c.start;
        c.shift(c.start.ptr());
        EXPECT_TRUE(pbTimeEquals(shared.get(), before.get()));  // the shared original is untouched
        if (c.result) {
            EXPECT_EQ(text(c.start.get()), c.result) << text(before.get());
        }
    }

    // Huge shifts of days keep to the calendar: 146097 days are 400 years.
    Time t = make(2000, 3, 1);
    pbTimeShiftDays(t.ptr(), 146097 * (PB_INT)1000000);
    EXPECT_EQ(text(t.get()), "UTC 400002000-03-01 00:00:00 (Wednesday)");

    PB_INT delta = 0;
    EXPECT_TRUE(pbTimeDeltaSeconds(make(2024, 2, 28, 23).get(), make(2024, 3, 1, 1).get(), &delta));
    EXPECT_EQ(delta, 26 * 3600);
    EXPECT_TRUE(pbTimeDeltaSeconds(make(2024, 3, 1, 1).get(), make(2024, 2, 28, 23).get(), &delta));
    EXPECT_EQ(delta, -26 * 3600);
    delta = 9;
    EXPECT_FALSE(pbTimeDeltaSeconds(make(PB_INT_MIN, 1, 1).get(), make(PB_INT_MAX, 1, 1).get(), &delta));
    EXPECT_EQ(delta, 0);
    EXPECT_TRUE(pbTimeDeltaSeconds(make(1, 1, 1).get(), make(1, 1, 1).get(), nullptr));
}

TEST_F(TimeTest, MonthWeekdayAndNanoseconds)
{
    struct MonthCase {
        const char *text;
        PB_INT month;
    } months[] = {{"Mar", 3}, {"3", 3}, {"  mar ", 3}, {" 3 ", 3}, {"MARCH", 3}, {"may", 5}, {"Sept", -1},
                  {"0", -1}, {"13", -1}, {"3a", -1}, {"", -1}, {"12", 12}, {"dec", 12}, {"-1", -1}};
    for (const auto &c : months) EXPECT_EQ(pbMonthFromString(str(c.text).get()), c.month) << c.text;
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbMonthToString(9)).get()), "September");
    struct WeekdayCase {
        const char *text;
        PB_INT weekday;
    } weekdays[] = {{"monday", 0}, {" SUNDAY ", 6}, {"Wednesday", 2}, {"mon", -1}, {"0", -1}, {"", -1}};
    for (const auto &c : weekdays) EXPECT_EQ(pbWeekdayFromString(str(c.text).get()), c.weekday) << c.text;
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbWeekdayToString(4)).get()), "Friday");

    EXPECT_EQ(pbNanosecondsConvertToMillisecondsExtend(1), 1);
    EXPECT_EQ(pbNanosecondsConvertToMillisecondsExtend(1000000), 1);
    EXPECT_EQ(pbNanosecondsConvertToMillisecondsExtend(0), 0);
    EXPECT_EQ(pbNanosecondsConvertToMillisecondsTruncate(1999999), 1);
    EXPECT_EQ(pbNanosecondsTryConvertFromMilliseconds(9223372036854), 9223372036854000000);
    EXPECT_EQ(pbNanosecondsTryConvertFromMilliseconds(9223372036855), -1);
    EXPECT_EQ(pbNanosecondsConvertFromMillisecondsSaturating(9223372036855), PB_INT_MAX);
    EXPECT_EQ(pbNanosecondsConvertFromMillisecondsSaturating(2), 2000000);
}

pbTime *fakeNow() { return make(2031, 7, 4, 9, 30, 15).release(); }

// Both readers of the clock follow the hook and go back to the system's clock without it.
TEST_F(TimeTest, NowFollowsTheTestClock)
{
    pb___TimeDbgSetNowFunc(fakeNow);
    Time now = pb::adopt(pbTimeNow());
    Time set = pb::adopt(pbTimeCreate());
    pbTimeSetNow(set.ptr());
    pb___TimeDbgSetNowFunc(nullptr);
    EXPECT_EQ(fields(now.get()), "2031 7 4 9 30 15");
    EXPECT_EQ(fields(set.get()), "2031 7 4 9 30 15");
    Time real = pb::adopt(pbTimeNow());
    EXPECT_GE(pbTimeYear(real.get()), 2024);
    EXPECT_LT(pbTimeYear(real.get()), 2031);
}

TEST(TimeDeathTest, Preconditions)
{
    struct Case {
        const char *file;
        const char *expression;
        std::function<void()> run;
    } cases[] = {
        {"pb_time", "PB_MONTH_OK( month )", [] { Time t = make(1, 1, 1); pbTimeSetMonth(t.ptr(), 13); }},
        {"pb_time", "day >= 1 && day <= 31", [] { Time t = make(1, 1, 1); pbTimeSetDay(t.ptr(), 32); }},
        {"pb_time", "hour >= 0 && hour <= 23", [] { Time t = make(1, 1, 1); pbTimeSetHour(t.ptr(), -1); }},
        {"pb_time", "minute >= 0 && minute <= 59", [] { Time t = make(1, 1, 1); pbTimeSetMinute(t.ptr(), 60); }},
        {"pb_time", "second >= 0 && second <= 61", [] { Time t = make(1, 1, 1); pbTimeSetSecond(t.ptr(), 62); }},
        {"pb_time", "tm", [] { pbTimeYear(nullptr); }},
        {"pb_time", "*tm", [] { pbTime *none = nullptr; pbTimeShiftDays(&none, 1); }},
        {"pb_time", "PB_INT_ADD_OK( (*tm)->year, years )", [] { Time t = make(PB_INT_MAX, 1, 1); pbTimeShiftYears(t.ptr(), 1); }},
        {"pb_time", "PB_INT_ADD_OK( (*tm)->year, 1 )", [] { Time t = make(PB_INT_MAX, 12, 1); pbTimeShiftMonths(t.ptr(), 1); }},
        {"pb_time", "PB_INT_SUB_OK( (*tm)->year, 1 )", [] { Time t = make(PB_INT_MIN, 1, 1); pbTimeShiftMonths(t.ptr(), -1); }},
        {"pb_time", "yearAddOk( tm->year, years )", [] { Time t = make(PB_INT_MAX, 12, 31); pbTimeShiftDays(t.ptr(), 1); }},
        {"pb_time", "yearAddOk( tm->year, years )", [] { Time t = make(PB_INT_MAX, 12, 30); pbTimeShiftDays(t.ptr(), 2); }},
        {"pb_time", "yearAddOk( tm->year, years )", [] { Time t = make(PB_INT_MIN, 1, 1); pbTimeShiftSeconds(t.ptr(), -1); }},
        {"pb_month", "PB_MONTH_OK( month )", [] { pbMonthToString(0); }},
        {"pb_weekday", "PB_WEEKDAY_OK( weekday )", [] { pbWeekdayToString(7); }},
        {"pb_nanoseconds", "milliseconds >= 0", [] { pbNanosecondsTryConvertFromMilliseconds(-1); }},
        {"pb_nanoseconds", "PB_NANOSECONDS_OK( nanoseconds )", [] { pbNanosecondsConvertToMillisecondsExtend(-1); }},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport(std::string("source/pb/base/") + c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_time_test
