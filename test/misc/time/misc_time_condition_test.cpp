/* Day flags, time conditions and date sets: against a model of the rules with weekday arithmetic
   of its own on 10^5 seeded cases, the edge cases in tables, values shared and copied, misuse. */

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "misc/time/misc_time_condition.h"
#include "misc/time/misc_time_dates.h"
#include "misc/time/misc_time_days_flags.h"
#include "misc_time_test_support.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace misc_time_condition_test {
namespace {

using misctest::at;
using misctest::str;
using misctest::text;
using Cond = pb::Ref<miscTimeCondition>;
using Dates = pb::Ref<miscTimeDates>;

// Each flag is a bit of its own and the eight together make 255. HOLIDAY is not a day of the week:
// it matches through the date set passed along with the moment.
constexpr PB_INT MON = MISC_TIME_DAYS_FLAG_MONDAY, TUE = MISC_TIME_DAYS_FLAG_TUESDAY,
                 WED = MISC_TIME_DAYS_FLAG_WEDNESDAY, THU = MISC_TIME_DAYS_FLAG_THURSDAY,
                 FRI = MISC_TIME_DAYS_FLAG_FRIDAY, SAT = MISC_TIME_DAYS_FLAG_SATURDAY,
                 SUN = MISC_TIME_DAYS_FLAG_SUNDAY, HOLIDAY = MISC_TIME_DAYS_FLAG_HOLIDAY;
// The value is 31, the five lowest bits, which the flag text "31" in DayFlagTexts relies on.
constexpr PB_INT WORKDAYS = MON | TUE | WED | THU | FRI;

// Unlike plain getline(), this keeps an empty last field, so the number of parts is the number of
// separators plus one: "a;" gives "a" and "". An empty line is the exception and gives no parts.
std::vector<std::string> split(const std::string &line, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, separator)) parts.push_back(part);
    // getline() stops at the end of the text and reports nothing for an empty field behind the
    // last separator, so that field is added here.
    if (!line.empty() && line.back() == separator) parts.push_back("");
    return parts;
}

// Reads year, month, day, hour, minute and second, separated by blanks, as in "2024 12 23 8 0 0".
// All six must be there, since the array has no start values to fall back on.
pb::Ref<pbTime> timeOf(const std::string &fields)
{
    std::istringstream in(fields);
    PB_INT f[6];
    for (PB_INT &v : f) in >> v;
    return at(f[0], f[1], f[2], f[3], f[4], f[5]);
}

/* A condition made by restoring a store or by the setters: "=text" sets a key, "-" leaves it. */
Cond condition(const std::string &kind, const std::string &start, const std::string &stop,
               const std::string &weekdays)
{
    // In this form a value starts with '=', which is cut off below. "=" alone thus stores an empty
    // text, which differs from "-": for the weekdays, the first means no days and the second the
    // default.
    if (kind == "store") {
        auto store = pb::adopt(pbStoreCreate());
        const std::pair<const char *, const std::string *> keys[] = {
            {"startTime", &start}, {"stopTime", &stop}, {"weekdays", &weekdays}};
        for (const auto &[key, value] : keys)
            if (*value != "-") pbStoreSetValueCstr(store.ptr(), key, -1, str(value->substr(1)).get());
        return pb::adopt(miscTimeConditionRestore(store.get()));
    }
    Cond cond = pb::adopt(miscTimeConditionCreate());
    // In the setter form the times are six fields for timeOf(), date included, and the weekdays a
    // decimal number; there is no leading '='.
    if (start != "-") miscTimeConditionSetStartTime(cond.ptr(), timeOf(start).get());
    if (stop != "-") miscTimeConditionSetStopTime(cond.ptr(), timeOf(stop).get());
    if (weekdays != "-") miscTimeConditionSetWeekdays(cond.ptr(), std::stoll(weekdays));
    return cond;
}

/* "startTime/stopTime/weekdays" of a store, "-" for a key left out. */
std::string storeText(miscTimeCondition *cond, PB_BOOL full)
{
    auto store = pb::adopt(miscTimeConditionStore(cond, full));
    std::string out;
    for (const char *key : {"startTime", "stopTime", "weekdays"}) {
        auto value = pb::adopt(pbStoreValueCstr(store.get(), key, -1));
        out += (out.empty() ? "" : "/") + (value ? text(value.get()) : std::string("-"));
    }
    return out;
}

// The field is a count followed by the items, "2;x;y", or "-" for no set at all. No set gives a
// null reference, which the calls under test accept for their dates.
Dates holidays(const std::string &field)
{
    if (field == "-") return {};
    const size_t semicolon = field.find(';');
    const int count = std::stoi(field.substr(0, semicolon));
    auto store = pb::adopt(pbStoreCreateArray());
    std::vector<std::string> items = split(field.substr(semicolon + 1), ';');
    // The count tells no item from one empty item, which look the same after the split: "1;"
    // splits into nothing and grows to one empty text. For a bare "0", npos + 1 wraps to 0, so the
    // split gives back the "0" itself and the resize removes it.
    items.resize((size_t)count);
    for (const std::string &item : items) pbStoreAppendValue(store.ptr(), str(item).get());
    return pb::adopt(miscTimeDatesRestore(store.get()));
}

// A null set gives "-" and an empty one "", so the comparison with the model sees the difference.
// The items come in the order in which the set stores them.
std::string datesText(miscTimeDates *dates)
{
    if (!dates) return "-";
    auto store = pb::adopt(miscTimeDatesStore(dates));
    std::string out;
    for (PB_INT i = 0; i < pbStoreLength(store.get()); i++)
        out += (i ? ";" : "") + text(pb::adopt(pbStoreValueAt(store.get(), i)).get());
    return out;
}

/* Weekday match, triggers, both stores and the date set's store equal the model's. */
TEST(MiscTimeConditionTest, Model)
{
    int failures = 0;
    pbtest::forEachPeerLine("test/misc/misc_time_model.py", {"conditions", "5054", "100000"}, 100000,
                            [&](const std::vector<std::string> &f) {
        // A failed assertion returns from this lambda and not from the test, so the lines that
        // follow are still compared.
        ASSERT_EQ(f.size(), 11u);
        Cond cond = condition(f[0], f[1], f[2], f[3]);
        auto moment = timeOf(f[4]);
        Dates dates = holidays(f[5]);
        std::ostringstream got;
        // The results are written in the order of fields 6 to 10: weekday match, triggers, full
        // store, short store, date set. The first two are turned into 1 or 0, because a true
        // PB_BOOL need not be printed as 1.
        got << (miscTimeDaysFlagsWeekdayMatch(miscTimeConditionWeekdays(cond.get()), moment.get(), dates.get()) ? 1 : 0)
            << '\t' << (miscTimeConditionTriggers(cond.get(), moment.get(), dates.get()) ? 1 : 0) << '\t'
            << storeText(cond.get(), PB_TRUE) << '\t' << storeText(cond.get(), PB_FALSE) << '\t'
            << datesText(dates.get());
        // The fields are joined again, so that one comparison covers all five results and a
        // failure can print the complete input line.
        std::string line = f[0], want = f[6];
        for (size_t i = 1; i < 11; i++) line += '\t' + f[i];
        for (size_t i = 7; i < 11; i++) want += '\t' + f[i];
        // Each mismatch is counted but the first ten alone are printed, which keeps the output
        // readable when a rule is broken for thousands of lines. The final check still reports the
        // full number.
        if (got.str() != want && failures++ < 10) ADD_FAILURE() << line << "\ngives\n" << got.str();
    });
    EXPECT_EQ(failures, 0);
}

// Times read from text carry the same date, so their clock times alone order the window: a stop
// earlier than the start makes it cross midnight. Both texts have to parse, as the setters abort
// on null.
Cond window(const char *start, const char *stop, PB_INT weekdays)
{
    Cond cond = pb::adopt(miscTimeConditionCreate());
    miscTimeConditionSetStartTime(cond.ptr(), pb::adopt(miscTimeReporterTimeTryCreateFromString(str(start).get())).get());
    miscTimeConditionSetStopTime(cond.ptr(), pb::adopt(miscTimeReporterTimeTryCreateFromString(str(stop).get())).get());
    miscTimeConditionSetWeekdays(cond.ptr(), weekdays);
    return cond;
}

Dates dateSet(std::initializer_list<pb::Ref<pbTime>> days)
{
    Dates dates = pb::adopt(miscTimeDatesCreate());
    for (const auto &day : days) miscTimeDatesDateAdd(dates.ptr(), day.get());
    return dates;
}

/* 2024-12-23 is a Monday. */
TEST(MiscTimeConditionTest, Windows)
{
    // A new condition runs from 00:00 to 00:00 on all days. Equal start and stop mean the whole
    // day, so it holds at any moment, the last second of the day included.
    Cond always = pb::adopt(miscTimeConditionCreate());
    // The start belongs to the window and the stop does not: 08:00 and 16:59:59 hold, 17:00 does
    // not.
    Cond office = window("08:00", "17:00", WORKDAYS);
    // Again start equals stop, at another time than midnight. It holds at 00:00 and at 12:29, so
    // the rule is the equality and not the value 00:00.
    Cond noon = window("12:30", "12:30", 255);
    // The weekday tested is that of the moment, not of the evening on which the window began.
    // Monday 05:00 holds, although its night began on Sunday, and Tuesday 01:00 does not.
    Cond night = window("22:00", "06:00", MON);
    // With the holiday flag alone, the date set decides the day and the window still decides the
    // time: 25 December holds at 09:00 but not at 17:00. Without a set, no day is a holiday.
    Cond holidayOnly = window("08:00", "17:00", HOLIDAY);
    // The flags are alternatives. A Saturday in the set holds through the holiday flag, and a
    // Wednesday through its own flag whether or not it is a holiday; being one does not take a
    // workday away.
    Cond officeOrHoliday = window("08:00", "17:00", WORKDAYS | HOLIDAY);
    Cond none = pb::adopt(miscTimeConditionCreate());
    // With no flags set, no day matches, not even one in the date set. This is a set value and
    // differs from the default, which is all days.
    miscTimeConditionSetWeekdays(none.ptr(), 0);
    Dates christmas = dateSet({at(2024, 12, 25)});
    Dates saturday = dateSet({at(2024, 12, 28)});
    struct Case {
        const char *what;
        // The cases hold plain pointers, so the references above have to live until the loop is
        // done.
        miscTimeCondition *cond;
        pb::Ref<pbTime> moment;
        miscTimeDates *dates;
        bool holds;
    } cases[] = {
        {"new: midnight", always.get(), at(2024, 12, 23, 0, 0), nullptr, true},
        {"new: last minute", always.get(), at(2024, 12, 29, 23, 59, 59), nullptr, true},
        {"new: year 0", always.get(), at(0, 1, 1), nullptr, true},
        {"office: Monday 08:00", office.get(), at(2024, 12, 23, 8, 0), nullptr, true},
        {"office: Monday 16:59:59", office.get(), at(2024, 12, 23, 16, 59, 59), nullptr, true},
        {"office: Monday 17:00", office.get(), at(2024, 12, 23, 17, 0), nullptr, false},
        {"office: Monday 07:59:59", office.get(), at(2024, 12, 23, 7, 59, 59), nullptr, false},
        {"office: Saturday 10:00", office.get(), at(2024, 12, 28, 10, 0), nullptr, false},
        {"12:30-12:30 at 00:00", noon.get(), at(2024, 12, 28, 0, 0), nullptr, true},
        {"12:30-12:30 at 12:29", noon.get(), at(2024, 12, 28, 12, 29), nullptr, true},
        {"night: Monday 23:00", night.get(), at(2024, 12, 23, 23, 0), nullptr, true},
        {"night: Monday 05:00", night.get(), at(2024, 12, 23, 5, 0), nullptr, true},
        {"night: Monday 06:00", night.get(), at(2024, 12, 23, 6, 0), nullptr, false},
        {"night: Tuesday 01:00", night.get(), at(2024, 12, 24, 1, 0), nullptr, false},
        {"holiday alone: on it", holidayOnly.get(), at(2024, 12, 25, 9, 0), christmas.get(), true},
        {"holiday alone: on it, outside", holidayOnly.get(), at(2024, 12, 25, 17, 0), christmas.get(), false},
        {"holiday alone: other day", holidayOnly.get(), at(2024, 12, 26, 9, 0), christmas.get(), false},
        {"holiday alone: no set", holidayOnly.get(), at(2024, 12, 25, 9, 0), nullptr, false},
        {"workdays+holiday: Saturday holiday", officeOrHoliday.get(), at(2024, 12, 28, 9, 0), saturday.get(), true},
        {"workdays+holiday: Saturday", officeOrHoliday.get(), at(2024, 12, 21, 9, 0), saturday.get(), false},
        {"workdays+holiday: Wednesday holiday", officeOrHoliday.get(), at(2024, 12, 25, 9, 0), christmas.get(),
         true},
        {"workdays: Wednesday holiday", office.get(), at(2024, 12, 25, 9, 0), christmas.get(), true},
        {"no days: holiday", none.get(), at(2024, 12, 25, 9, 0), christmas.get(), false},
        {"no days: Monday", none.get(), at(2024, 12, 23, 9, 0), christmas.get(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(miscTimeConditionTriggers(c.cond, c.moment.get(), c.dates) != 0, c.holds) << c.what;
}

/* Times set through the API keep their dates, and the full times decide whether the window
   crosses midnight. */
TEST(MiscTimeConditionTest, DatesOfApiTimesOrderTheWindow)
{
    Cond cond = pb::adopt(miscTimeConditionCreate());
    // Setting a time cuts its seconds but keeps its date, as the checks on the start below show
    // for the 41 seconds and the year 2024.
    miscTimeConditionSetStartTime(cond.ptr(), at(2024, 1, 1, 22, 0, 41).get());
    miscTimeConditionSetStopTime(cond.ptr(), at(2025, 1, 1, 6, 0).get());
    // Stop after start: 22:00 to 06:00 of one day holds nowhere.
    EXPECT_FALSE(miscTimeConditionTriggers(cond.get(), at(2024, 12, 23, 23, 0).get(), nullptr));
    // In a window that does not cross midnight, a moment has to be at or after 22:00 and also
    // before 06:00. 23:00 fails the second condition, 05:00 the first and 12:00 both.
    EXPECT_FALSE(miscTimeConditionTriggers(cond.get(), at(2024, 12, 23, 5, 0).get(), nullptr));
    EXPECT_FALSE(miscTimeConditionTriggers(cond.get(), at(2024, 12, 23, 12, 0).get(), nullptr));
    auto start = pb::adopt(miscTimeConditionStartTime(cond.get()));
    EXPECT_EQ(pbTimeYear(start.get()), 2024);
    EXPECT_EQ(pbTimeSecond(start.get()), 0);
    // The store carries no dates: restored, it crosses midnight.
    auto store = pb::adopt(miscTimeConditionStore(cond.get(), PB_FALSE));
    Cond restored = pb::adopt(miscTimeConditionRestore(store.get()));
    // The restored times share one date, so 06:00 now comes before 22:00. The same two moments
    // that failed above hold: 23:00 lies after the start and 05:00 before the stop.
    EXPECT_TRUE(miscTimeConditionTriggers(restored.get(), at(2024, 12, 23, 23, 0).get(), nullptr));
    EXPECT_TRUE(miscTimeConditionTriggers(restored.get(), at(2024, 12, 23, 5, 0).get(), nullptr));
}

TEST(MiscTimeConditionTest, TimeTexts)
{
    // The minutes may be missing, but a colon must be followed by a number: "12" is 12:00 and
    // "12:" no time. What follows a second colon is ignored, even the 99 in "12:30:99". Signs and
    // blanks are taken as part of a number, so "-0:00" passes while "-1:00" is out of range, and a
    // number too large for an integer is refused.
    const struct {
        const char *text;
        const char *time;  // null: no time
    } cases[] = {
        {"7:5", "07:05"},   {"12", "12:00"},   {"12:30:99", "12:30"}, {"0:0", "00:00"}, {"23:59", "23:59"},
        {"08:00:", "08:00"}, {"+7:05", "07:05"}, {"-0:00", "00:00"}, {" 7 : 5 ", "07:05"},
        {"24:00", nullptr}, {"12:60", nullptr}, {"-1:00", nullptr}, {"12:", nullptr},  {"", nullptr},
        {"ab", nullptr},    {"7a", nullptr},    {":30", nullptr},     {"1:2x", nullptr}, {"99999999999999999999", nullptr},
    };
    for (const auto &c : cases) {
        auto time = pb::adopt(miscTimeReporterTimeTryCreateFromString(str(c.text).get()));
        if (!c.time) {
            EXPECT_FALSE(time) << '"' << c.text << '"';
            // There is no time to look at further; the checks below need one.
            continue;
        }
        ASSERT_TRUE(time) << '"' << c.text << '"';
        EXPECT_EQ(text(pb::adopt(miscTimeReporterTimeToString(time.get())).get()), c.time);
        // The first 17 characters are "UTC 0-01-01 " with 12 and the time with 5. They show the
        // fixed date that every parsed time gets, on which the order of start and stop in a window
        // rests.
        EXPECT_EQ(text(pb::adopt(pbTimeToString(time.get())).get()).substr(0, 17), "UTC 0-01-01 " + std::string(c.time))
            << c.text;
        EXPECT_EQ(pbTimeSecond(time.get()), 0);
    }
    // The text form takes hour and minute from any time and drops the date and the seconds.
    EXPECT_EQ(text(pb::adopt(miscTimeReporterTimeToString(at(2024, 5, 6, 7, 8, 9).get())).get()), "07:08");
}

TEST(MiscTimeConditionTest, StoresAndMarkers)
{
    const std::string all = "MISC_TIME_DAYS_FLAG_MONDAY|MISC_TIME_DAYS_FLAG_TUESDAY|MISC_TIME_DAYS_FLAG_WEDNESDAY|"
                            "MISC_TIME_DAYS_FLAG_THURSDAY|MISC_TIME_DAYS_FLAG_FRIDAY|MISC_TIME_DAYS_FLAG_SATURDAY|"
                            "MISC_TIME_DAYS_FLAG_SUNDAY|MISC_TIME_DAYS_FLAG_HOLIDAY";
    // Each of the three values has a marker that says whether it is still the default. The short
    // store goes by the marker and not by the value, so a value that was set is written even if it
    // equals the default.
    Cond fresh = pb::adopt(miscTimeConditionCreate());
    Cond stopReset = window("08:00", "17:00", MON);
    // Resetting the stop brings back 00:00 together with its marker and leaves the start and the
    // weekdays as they were set.
    miscTimeConditionSetStopTimeDefault(stopReset.ptr());
    // The key is present with an empty text, which reads as flags 0 and counts as set. The short
    // store has to write it: left out, it would come back as all days.
    Cond emptyDays = condition("store", "-", "-", "=");
    Cond reset = window("08:00", "17:00", MON);
    miscTimeConditionSetStartTimeDefault(reset.ptr());
    miscTimeConditionSetWeekdaysDefault(reset.ptr());
    struct Case {
        const char *what;
        miscTimeCondition *cond;
        const char *full, *shortForm;
        bool startDefault, stopDefault, weekdaysDefault;
    };
    // Named strings, because the cases keep pointers into them; the text of a temporary would be
    // gone before the loop reads it.
    const std::string allFull = "00:00/00:00/" + all, resetFull = "00:00/17:00/" + all;
    const Case cases[] = {
        {"new", fresh.get(), allFull.c_str(), "-/-/-", true, true, true},
        {"stop reset", stopReset.get(), "08:00/00:00/MISC_TIME_DAYS_FLAG_MONDAY",
         "08:00/-/MISC_TIME_DAYS_FLAG_MONDAY", false, true, false},
        {"weekdays \"\"", emptyDays.get(), "00:00/00:00/", "-/-/", true, true, false},
        {"start and weekdays reset", reset.get(), resetFull.c_str(), "-/17:00/-", true, false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(storeText(c.cond, PB_TRUE), c.full) << c.what;
        EXPECT_EQ(storeText(c.cond, PB_FALSE), c.shortForm) << c.what;
        EXPECT_EQ(miscTimeConditionStartTimeDefault(c.cond) != 0, c.startDefault) << c.what;
        EXPECT_EQ(miscTimeConditionStopTimeDefault(c.cond) != 0, c.stopDefault) << c.what;
        EXPECT_EQ(miscTimeConditionWeekdaysDefault(c.cond) != 0, c.weekdaysDefault) << c.what;
    }
    EXPECT_EQ(miscTimeConditionWeekdays(emptyDays.get()), 0);
    // The moment is in the date set, yet nothing triggers: flags 0 leave out holidays as well as
    // weekdays.
    EXPECT_FALSE(miscTimeConditionTriggers(emptyDays.get(), at(2024, 12, 25, 9).get(), dateSet({at(2024, 12, 25)}).get()));
    // Store and restore give an equal condition.
    Cond office = window("08:00", "17:00", WORKDAYS | HOLIDAY);
    for (PB_BOOL full : {PB_FALSE, PB_TRUE}) {
        auto store = pb::adopt(miscTimeConditionStore(office.get(), full));
        // The short form leaves nothing out that differs from the default, so both forms restore
        // to an equal condition.
        EXPECT_TRUE(miscTimeConditionEquals(pb::adopt(miscTimeConditionRestore(store.get())).get(), office.get()));
    }
}

/* Compare ignores markers; setters on a shared value leave the other holder's alone. */
TEST(MiscTimeConditionTest, ValuesCompareAndCopyOnWrite)
{
    Cond a = pb::adopt(miscTimeConditionCreate());
    // Both references hold the same object at first. A setter takes the address of the reference,
    // so it can put a changed copy there when the object is shared.
    Cond b = pb::retain(a.get());
    miscTimeConditionSetWeekdays(b.ptr(), 255);
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(miscTimeConditionWeekdaysDefault(a.get()));
    EXPECT_FALSE(miscTimeConditionWeekdaysDefault(b.get()));
    // 255 is also the value of the default, so the two conditions differ in the marker alone and
    // compare as equal.
    EXPECT_EQ(miscTimeConditionCompare(a.get(), b.get()), 0);
    miscTimeConditionSetWeekdays(b.ptr(), 3);
    // The flags are compared as numbers, 3 against 255, after the times came out equal.
    EXPECT_LT(miscTimeConditionCompare(b.get(), a.get()), 0);
    Cond c = pb::retain(a.get());
    // One minute past midnight is the smallest change of the stop that can be kept, as seconds are
    // cut. It makes c the greater one, and the stop of a is still at minute 0.
    miscTimeConditionSetStopTime(c.ptr(), at(0, 1, 1, 0, 1).get());
    EXPECT_GT(miscTimeConditionCompare(c.get(), a.get()), 0);
    auto stop = pb::adopt(miscTimeConditionStopTime(a.get()));
    EXPECT_EQ(pbTimeMinute(stop.get()), 0);

    // The caller's time keeps its seconds.
    auto time = at(2024, 1, 1, 8, 0, 30);
    miscTimeConditionSetStartTime(c.ptr(), time.get());
    // The setter cuts the seconds on a value of its own, so the time passed in still has its 30.
    EXPECT_EQ(pbTimeSecond(time.get()), 30);

    Dates d1 = dateSet({at(2024, 12, 25)});
    Dates d2 = pb::retain(d1.get());
    // The earlier day is added second and yet found at index 0 below: the set keeps its dates in
    // order. As with the conditions, d1 does not change and still has one date.
    miscTimeDatesDateAdd(d2.ptr(), at(2024, 12, 24).get());
    EXPECT_EQ(miscTimeDatesDatesLength(d1.get()), 1);
    EXPECT_EQ(miscTimeDatesDatesLength(d2.get()), 2);
    EXPECT_EQ(text(pb::adopt(pbTimeToString(pb::adopt(miscTimeDatesDateAt(d2.get(), 0)).get())).get()),
              "UTC 2024-12-24 00:00:00 (Tuesday)");
    EXPECT_NE(miscTimeDatesCompare(d2.get(), d1.get()), 0);
    miscTimeDatesDateAdd(d1.ptr(), at(2024, 12, 24).get());
    EXPECT_EQ(miscTimeDatesCompare(d2.get(), d1.get()), 0);
    // A date with a time of day is kept and never matches.
    miscTimeDatesDateAdd(d1.ptr(), at(2024, 12, 31, 12, 0).get());
    EXPECT_EQ(miscTimeDatesDatesLength(d1.get()), 3);
    // The search reduces the moment to its date at midnight. Noon on the 31st becomes 00:00, which
    // is not the stored 12:00, while 23:59:59 on the 24th becomes the stored midnight of that day.
    EXPECT_FALSE(miscTimeDatesDateContained(d1.get(), at(2024, 12, 31, 12, 0).get()));
    EXPECT_TRUE(miscTimeDatesDateContained(d1.get(), at(2024, 12, 24, 23, 59, 59).get()));
}

TEST(MiscTimeConditionTest, DayFlagTexts)
{
    // Names are split at '|', freed of blanks and matched with their case. A name that is not
    // known adds nothing and does not spoil the others. A number is taken as the flags themselves
    // and cut to the eight known bits, so 1023 gives 255.
    const struct {
        const char *text;
        PB_INT flags;
    } parse[] = {
        {"", 0},
        {"MISC_TIME_DAYS_FLAG_MONDAY", MON},
        {" MISC_TIME_DAYS_FLAG_SUNDAY | MISC_TIME_DAYS_FLAG_HOLIDAY ", SUN | HOLIDAY},
        {"misc_time_days_flag_monday", 0},
        {"31", WORKDAYS},
        {"1023", 255},
        {"x|MISC_TIME_DAYS_FLAG_SATURDAY", SAT},
    };
    for (const auto &c : parse) EXPECT_EQ(miscTimeDaysFlagsFromString(str(c.text).get()), c.flags) << c.text;
    // Bit 256 lies above the eight flags, so it has no name and is left out of the text.
    EXPECT_EQ(text(pb::adopt(miscTimeDaysFlagsToString(MON | WED | 256)).get()),
              "MISC_TIME_DAYS_FLAG_MONDAY|MISC_TIME_DAYS_FLAG_WEDNESDAY");
    EXPECT_EQ(text(pb::adopt(miscTimeDaysFlagsToString(0)).get()), "");
    // All bits of -1 are set, and what remains after the cut is the eight flags, 255.
    EXPECT_EQ(miscTimeDaysFlagsNormalize(-1), 255);
    EXPECT_EQ(miscTimeDaysFlagsNormalize(256 | HOLIDAY), HOLIDAY);
}

TEST(MiscTimeConditionDeathTest, Preconditions)
{
    Cond cond = pb::adopt(miscTimeConditionCreate());
    Dates dates = pb::adopt(miscTimeDatesCreate());
    auto moment = at(2024, 1, 1);
    const std::string condFile = "source/misc/time/misc_time_condition";
    const std::string datesFile = "source/misc/time/misc_time_dates";
    const std::string flagsFile = "source/misc/time/misc_time_days_flags";
    struct Case {
        // A reference to one of the strings above, which therefore have to outlive the cases. The
        // expression is the text of the failed condition as the abort reports it.
        const std::string &file;
        const char *expression;
        std::function<void()> call;
    };
    // The setters have two checks: "cond" for a null address of a reference and "*cond" for an
    // address that leads to a null condition. For the date set null is a proper argument, so no
    // case expects an abort because of it.
    const Case cases[] = {
        {condFile, "start", [&] { miscTimeConditionSetStartTime(cond.ptr(), nullptr); }},
        {condFile, "stop", [&] { miscTimeConditionSetStopTime(cond.ptr(), nullptr); }},
        {condFile, "cond", [&] { miscTimeConditionSetWeekdays(nullptr, 1); }},
        {condFile, "*cond",
         [&] {
             miscTimeCondition *none = nullptr;
             miscTimeConditionSetStopTimeDefault(&none);
         }},
        {condFile, "cond", [&] { miscTimeConditionTriggers(nullptr, moment.get(), nullptr); }},
        {condFile, "moment", [&] { miscTimeConditionTriggers(cond.get(), nullptr, nullptr); }},
        {condFile, "from", [&] { miscTimeConditionCreateFrom(nullptr); }},
        {condFile, "store", [&] { miscTimeConditionRestore(nullptr); }},
        {condFile, "pbs", [&] { miscTimeReporterTimeTryCreateFromString(nullptr); }},
        {datesFile, "moment", [&] { miscTimeDatesDateAdd(dates.ptr(), nullptr); }},
        {datesFile, "dates", [&] { miscTimeDatesDateContained(nullptr, moment.get()); }},
        {datesFile, "from", [&] { miscTimeDatesCreateFrom(nullptr); }},
        {datesFile, "store", [&] { miscTimeDatesRestore(nullptr); }},
        {flagsFile, "moment", [&] { miscTimeDaysFlagsWeekdayMatch(1, nullptr, nullptr); }},
    };
    // Each call aborts in a child process of its own, so the condition and the dates shared by the
    // lambdas are unchanged for the next case.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace misc_time_condition_test
