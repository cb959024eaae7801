/* POSIX TZ strings (std offset [dst [offset] [,rule]]): the zone record they describe, with the
   rule's transitions from 1970 on, or the transitions of "posixrules" moved to the string's
   offsets when it names no rule. */
#include "misc/timezone/misc_tz_private.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

namespace {

using namespace misc::tz;

constexpr const char kPosixRulesZone[] = "posixrules";
constexpr const char kDefaultRule[] = ",M4.1.0,M10.5.0";
constexpr int64_t kMaxHours = 167;
constexpr int64_t kDefaultRuleTime = 7200;
constexpr int kEpochYear = 1970;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char *unquotedName(const char *p)
{
    while (*p && !isDigit(*p) && *p != ',' && *p != '-' && *p != '+') p++;
    return p;
}

/* A name, quoted in <> or not; null when a quote does not close. */
const char *name(const char *p, const char **start, size_t *length)
{
    if (*p == '<') {
        *start = ++p;
        while (*p && *p != '>') p++;
        if (*p != '>') return nullptr;
        *length = (size_t)(p - *start);
        return p + 1;
    }
    *start = p;
    p = unquotedName(p);
    *length = (size_t)(p - *start);
    return p;
}

const char *number(const char *p, int64_t min, int64_t max, int64_t *out)
{
    if (!isDigit(*p)) return nullptr;
    int64_t value = 0;
    while (isDigit(*p)) {
        value = value * 10 + (*p++ - '0');
        if (value > max) return nullptr;
    }
    if (value < min) return nullptr;
    *out = value;
    return p;
}

/* hh[:mm[:ss]] in seconds. */
const char *seconds(const char *p, int64_t *out)
{
    int64_t hours = 0, minutes = 0, secs = 0;
    if (!(p = number(p, 0, kMaxHours, &hours))) return nullptr;
    if (*p == ':') {
        if (!(p = number(p + 1, 0, 59, &minutes))) return nullptr;
        if (*p == ':' && !(p = number(p + 1, 0, 60, &secs))) return nullptr;
    }
    *out = hours * 3600 + minutes * 60 + secs;
    return p;
}

/* [+-]hh[:mm[:ss]]; positive west of Greenwich. */
const char *offset(const char *p, int64_t *out)
{
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int64_t value = 0;
    if (!(p = seconds(p, &value))) return nullptr;
    *out = negative ? -value : value;
    return p;
}

struct Rule {
    enum Kind { kJulian, kDayOfYear, kMonthWeekDay } kind;
    int64_t day = 0, week = 0, month = 0;
    int64_t time = kDefaultRuleTime;
};

const char *rule(const char *p, Rule *out)
{
    if (*p == 'J') {
        out->kind = Rule::kJulian;
        p = number(p + 1, 1, 365, &out->day);
    } else if (*p == 'M') {
        out->kind = Rule::kMonthWeekDay;
        if (!(p = number(p + 1, 1, 12, &out->month)) || *p++ != '.') return nullptr;
        if (!(p = number(p, 1, 5, &out->week)) || *p++ != '.') return nullptr;
        p = number(p, 0, 6, &out->day);
    } else if (isDigit(*p)) {
        out->kind = Rule::kDayOfYear;
        p = number(p, 0, 365, &out->day);
    } else {
        return nullptr;
    }
    // A rule time may be negative or past a day (RFC 8536), as the footers of zone files have it.
    if (p && *p == '/') p = offset(p + 1, &out->time);
    return p;
}

bool isLeap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int64_t yearDays(int64_t year) { return isLeap(year) ? 366 : 365; }

/* Seconds from the start of the year (local midnight) to the rule's moment, as UT when the
   local clock runs offset seconds behind (positive west). */
int64_t ruleTime(int64_t year, int64_t yearStartDays, const Rule &r, int64_t offset)
{
    static constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                              {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
    const int leap = isLeap(year) ? 1 : 0;
    int64_t day = 0;
    switch (r.kind) {
    case Rule::kJulian:
        day = r.day - 1;
        if (leap && r.day >= 60) day++;  // February 29 is never counted
        break;
    case Rule::kDayOfYear:
        day = r.day;
        break;
    case Rule::kMonthWeekDay: {
        for (int m = 0; m < r.month - 1; m++) day += kMonthDays[leap][m];
        // Weekday of the month's first day: 1970-01-01 was a Thursday.
        const int64_t firstWeekday = (4 + yearStartDays + day) % 7;
        int64_t mday = (r.day - firstWeekday + 7) % 7;
        for (int64_t w = 1; w < r.week; w++) {
            if (mday + 7 >= kMonthDays[leap][r.month - 1]) break;
            mday += 7;
        }
        day += mday;
        break;
    }
    }
    return day * kSecondsPerDay + r.time + offset;
}

void setType(tz_type *type, int64_t utoff, int isdst, int abbrind) { *type = {utoff, isdst, abbrind, 0, 0}; }

/* Moves the transitions of "posixrules" to the string's standard offset; false when one leaves
   the range of a time value. */
bool rebase(tz_zone *zone, int64_t stdOffset, int64_t dstOffset, int dstIndex)
{
    int64_t theirStd = 0;
    for (int i = 0; i < zone->timecnt; i++) {
        const tz_type &type = zone->ttis[zone->types[i]];
        if (!type.isdst) {
            theirStd = -type.utoff;
            break;
        }
    }
    for (int i = 0; i < zone->timecnt; i++) {
        const tz_type type = zone->ttis[zone->types[i]];
        if (!type.ttisut && __builtin_add_overflow(zone->ats[i], stdOffset - theirStd, &zone->ats[i])) return false;
        if (!type.isdst) theirStd = -type.utoff;
        zone->types[i] = (unsigned char)type.isdst;
    }
    zone->typecnt = 2;
    setType(&zone->ttis[0], -stdOffset, 0, 0);
    setType(&zone->ttis[1], -dstOffset, 1, dstIndex);
    return true;
}

/* Two transitions a year from 1970 on, the earlier first, while the table has room. */
void generate(tz_zone *zone, const Rule &start, const Rule &end, int64_t stdOffset, int64_t dstOffset,
              int dstIndex)
{
    zone->typecnt = 2;
    setType(&zone->ttis[0], -dstOffset, 1, dstIndex);
    setType(&zone->ttis[1], -stdOffset, 0, 0);
    zone->timecnt = 0;
    int64_t yearStartDays = 0;
    for (int64_t year = kEpochYear; zone->timecnt + 2 <= kMaxTimes; year++) {
        const int64_t yearStart = yearStartDays * kSecondsPerDay;
        const int64_t on = yearStart + ruleTime(year, yearStartDays, start, stdOffset);
        const int64_t off = yearStart + ruleTime(year, yearStartDays, end, dstOffset);
        const bool offFirst = on > off;
        zone->ats[zone->timecnt] = offFirst ? off : on;
        zone->types[zone->timecnt++] = offFirst ? 1 : 0;
        zone->ats[zone->timecnt] = offFirst ? on : off;
        zone->types[zone->timecnt++] = offFirst ? 0 : 1;
        yearStartDays += yearDays(year);
    }
}

}  // namespace

namespace misc::tz {

bool parsePosix(tz_zone *zone, const char *text, bool lastResort, bool footer)
{
    const char *stdName = text, *dstName = "";
    size_t stdLength = 0, dstLength = 0;
    int64_t stdOffset = 0, dstOffset = 0;
    const char *p = text;
    if (lastResort) {
        stdLength = strnlen(text, kCharStorage - 1);
        p = "";
    } else if (!(p = name(p, &stdName, &stdLength)) || !*p || !(p = offset(p, &stdOffset))) {
        return false;
    }
    const bool hasDst = *p != '\0';
    if (hasDst) {
        if (!(p = name(p, &dstName, &dstLength))) return false;
        if (*p != '\0' && *p != ',' && *p != ';') {
            if (!(p = offset(p, &dstOffset))) return false;
        } else {
            dstOffset = stdOffset - 3600;
        }
    }
    const size_t chars = stdLength + 1 + (hasDst ? dstLength + 1 : 0);
    if (chars > (size_t)kCharStorage) return false;

    // A footer's leap seconds are never read, so it needs the file only for its transitions.
    const bool ruleless = hasDst && *p == '\0';
    const bool rulesLoaded = !lastResort && (!footer || ruleless) && loadFile(zone, kPosixRulesZone, false);
    if (!rulesLoaded) zone->leapcnt = 0;
    zone->goback = zone->goahead = 0;
    if (!hasDst) {
        zone->timecnt = 0;
        zone->typecnt = 1;
        setType(&zone->ttis[0], -stdOffset, 0, 0);
    } else {
        if (ruleless && !rulesLoaded) p = kDefaultRule;
        const int dstIndex = (int)stdLength + 1;
        if (*p == ',' || *p == ';') {
            Rule start{}, end{};
            if (!(p = rule(p + 1, &start)) || *p++ != ',' || !(p = rule(p, &end)) || *p != '\0') return false;
            generate(zone, start, end, stdOffset, dstOffset, dstIndex);
        } else if (*p != '\0') {
            return false;
        } else if (!rebase(zone, stdOffset, dstOffset, dstIndex)) {
            return false;
        }
    }
    memcpy(zone->chars, stdName, stdLength);
    zone->chars[stdLength] = '\0';
    if (hasDst) {
        memcpy(zone->chars + stdLength + 1, dstName, dstLength);
        zone->chars[stdLength + 1 + dstLength] = '\0';
    }
    zone->charcnt = (int)chars;
    return true;
}

}  // namespace misc::tz

extern "C" tz_zone *misc___TzFromPosix(const char *text)
{
    std::unique_ptr<tz_zone, void (*)(tz_zone *)> zone(allocRecord(), tz_free);
    if (!zone || !parsePosix(zone.get(), text, false, false)) return nullptr;
    return zone.release();
}
