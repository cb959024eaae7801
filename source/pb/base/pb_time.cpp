/* Calendar time. Dates convert to and from a day count on the proleptic Gregorian calendar in
   128-bit arithmetic, so every 64-bit year works without loops over years. */
#include "pb/base/pb_time.h"
#include "pb/base/pb_time_private.h"

#include <string.h>
#include <time.h>

#include <charconv>

#include "pb/base/pb_month.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_weekday.h"
#include "pb/base/pb_weekday_private.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"

// Keeps a UTC time as six separate fields and does its arithmetic by turning the date into a day
// count and back. The setters check each field by itself, so a date such as 31 February can be
// stored; pbTimeValid tells whether the day exists, and shifts by years or months move such a date
// to the first of the next month. Changes go through makePrivate, which may put a new object into
// the caller's pointer. Shifts by seconds, minutes and hours hand their carry up to the day shift.
struct pbTime {
    pbObj obj;
    PB_INT year;
    PB_INT month;
    PB_INT day;
    PB_INT hour;
    PB_INT minute;
    PB_INT second;
};

PB_TYPE_CREATE_DECLARE(pbTime, pbTime);

namespace {

using i128 = __int128;

constexpr PB_INT kSecondsPerDay = 86400;
pbTime *started = nullptr;
// Replaces the system clock while it is not null. It is stored with release and loaded with
// acquire order, so it can be changed while other threads ask for the time.
pb___TimeDbgNowFunc nowFunc = nullptr;

bool leapYear(PB_INT y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, because it indexes the table directly.
PB_INT daysInMonth(PB_INT y, PB_INT m)
{
    static constexpr PB_INT kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// C++ division truncates toward zero, so one is taken off when there is a remainder and the signs
// differ: -1 / 400 gives -1, not 0. Dates before the epoch depend on this.
i128 floorDiv(i128 a, i128 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

/* Days since 1970-01-01; a day beyond the month's end counts on into the next month. */
i128 daysFromCivil(i128 y, PB_INT m, PB_INT d)
{
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last.
    y -= m <= 2;
    const i128 era = floorDiv(y, 400);
    const i128 yoe = y - era * 400;
    // Day of the March-based year, from 0: 1 March gives 0, 1 April (153 + 2) / 5 = 31, 1 February
    // 337.
    const i128 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const i128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and the epoch.
    // For 1970-01-01, era 4 gives 584388 and doe is 135080, which add up to 719468, so the result
    // is 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(i128 z, i128 *y, PB_INT *m, PB_INT *d)
{
    z += 719468;
    const i128 era = floorDiv(z, 146097);
    const i128 doe = z - era * 146097;
    // The leap days are taken out before dividing by 365. On the era's last day, 146096 - 100 + 4
    // - 1 = 145999, which gives year 399 instead of spilling into 400.
    const i128 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const i128 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0: day 31 gives 157 / 153 = 1, which is April.
    const i128 mp = (5 * doy + 2) / 153;
    *d = (PB_INT)(doy - (153 * mp + 2) / 5 + 1);
    *m = (PB_INT)(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

bool fitsInt(i128 v) { return v >= PB_INT_MIN && v <= PB_INT_MAX; }
bool yearAddOk(PB_INT year, i128 years) { return fitsInt(year + years); }

/* The same in 64 bits, for a year that fits an int counted from 1900: the days then stay below
   2^40 and the seconds below 2^57, and the 128-bit divisions (library calls) are spared. */
int64_t daysFromCivil64(int64_t y, PB_INT m, PB_INT d)
{
    y -= m <= 2;
    // Subtracting 399 makes the truncating division round down for negative years: -1 becomes -400
    // / 400 = -1.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A day that does not exist counts on into the next month, so 31 February 2023 gives the same
// seconds as 3 March.
i128 secondsOf(pbTime *tm)
{
    return daysFromCivil(tm->year, tm->month, tm->day) * kSecondsPerDay + tm->hour * 3600 + tm->minute * 60 +
           tm->second;
}

/* Breaks seconds since the epoch down into the fields; false where the system's broken-down
   time (an int year counted from 1900) could not hold the year. */
bool breakDown(PB_INT timeT, PB_INT fields[6])
{
    // Rounding down keeps the rest within 0 to 86399: timeT -1 gives day -1 and rest 86399, that
    // is 1969-12-31 23:59:59.
    const i128 days = floorDiv(timeT, kSecondsPerDay);
    const PB_INT rest = (PB_INT)(timeT - days * kSecondsPerDay);
    i128 year;
    PB_INT month, day;
    civilFromDays(days, &year, &month, &day);
    // Checked before anything is written, so the fields stay untouched on failure.
    if (year - 1900 < INT32_MIN || year - 1900 > INT32_MAX) return false;
    fields[0] = (PB_INT)year;
    fields[1] = month;
    fields[2] = day;
    fields[3] = rest / 3600;
    fields[4] = rest / 60 % 60;
    fields[5] = rest % 60;
    return true;
}

void setFields(pbTime *tm, const PB_INT f[6])
{
    tm->year = f[0];
    tm->month = f[1];
    tm->day = f[2];
    tm->hour = f[3];
    tm->minute = f[4];
    tm->second = f[5];
}

pbTime *createWith(const PB_INT f[6])
{
    auto *tm = pbTimeCreateObj();
    setFields(tm, f);
    return tm;
}

/* Copy on write: a shared time is replaced by a private copy before it changes. */
pbTime *makePrivate(pbTime **tm)
{
    PB_ASSERT(tm);
    PB_ASSERT(*tm);
    return pb::makePrivate(tm, pbTimeCreateFrom);
}

/* Moves a date that does not exist to day 1 of the next month; December has 31 days, so the
   year never changes here. */
void nextMonthFirst(pbTime *tm)
{
    PB_ASSERT(tm->month < 12);
    tm->day = 1;
    tm->month++;
}

/* Moves a date that exists by n days on the calendar. */
void shiftValidDays(pbTime *tm, i128 n)
{
    i128 year;
    // The day count is computed before the call, so the month and day can be overwritten in place.
    civilFromDays(daysFromCivil(tm->year, tm->month, tm->day) + n, &year, &tm->month, &tm->day);
    const i128 years = year - tm->year;
    PB_ASSERT(yearAddOk( tm->year, years ));
    tm->year = (PB_INT)year;
}

void shiftDays(pbTime *tm, PB_INT n)
{
    if (n == 0) return;
    if (tm->day > daysInMonth(tm->year, tm->month)) {
        // A date that does not exist: forward, its first step is to day 1 of the next month;
        // backward, it counts down within its month until it leaves it.
        if (n > 0) {
            nextMonthFirst(tm);
            n--;
        } else if (-(i128)n < tm->day) {
            // The date may still not exist afterwards: 31 February less one day is 30 February.
            // Widening n before negating it keeps PB_INT_MIN from overflowing.
            tm->day += n;
            return;
        } else {
            // Uses up the days down to the last day of the month before. From 31 February, n = -31
            // becomes 0 and the date ends on 31 January.
            n += tm->day;
            tm->day = 1;
            shiftValidDays(tm, -1);
        }
    }
    shiftValidDays(tm, n);
}

/* Adds n units to a field of the given modulus and returns the carry (floor division). */
PB_INT addWithCarry(PB_INT *field, PB_INT n, PB_INT modulus, PB_INT *carryUnits)
{
    // Only the remainder of n is added, so a large n cannot overflow the sum; the whole units go
    // out through carryUnits. Hour 23 plus 25 gives 24, so the field becomes 0 with carry 1 and
    // carryUnits 1.
    const PB_INT sum = *field + n % modulus;
    // A negative sum borrows one unit: hour 1 less 2 is -1, giving carry -1 and hour 23.
    PB_INT carry = sum / modulus - (sum % modulus < 0);
    *field = sum - carry * modulus;
    *carryUnits = n / modulus;
    return carry;
}

// Compares the stored fields, year first, not the instants: 31 February sorts before 1 March
// although its seconds lie later.
PB_INT timeCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (pbTime *)objA, *b = (pbTime *)objB;
    const PB_INT fa[] = {a->year, a->month, a->day, a->hour, a->minute, a->second};
    const PB_INT fb[] = {b->year, b->month, b->day, b->hour, b->minute, b->second};
    for (int i = 0; i < 6; i++)
        if (fa[i] != fb[i]) return fa[i] < fb[i] ? -1 : 1;
    return 0;
}

/* "UTC %i-%02i-%02i %02i:%02i:%02i", then " (weekday)" when the day exists, written in place:
   every field but the year has two digits, and the text is made once, with no formatter. */
pbString *timeToString(pbObj *obj)
{
    auto *tm = (pbTime *)obj;
    char text[64];
    memcpy(text, "UTC ", 4);
    // A 64-bit year takes at most 20 characters with its sign, so 24 bytes are enough.
    char *at = std::to_chars(text + 4, text + 28, tm->year).ptr;
    const PB_INT fields[] = {tm->month, tm->day, tm->hour, tm->minute, tm->second};
    const char separators[] = {'-', '-', ' ', ':', ':'};
    for (int i = 0; i < 5; i++) {
        PB_ASSERT(fields[i] >= 0 && fields[i] <= 99);
        *at++ = separators[i];
        *at++ = (char)('0' + fields[i] / 10);
        *at++ = (char)('0' + fields[i] % 10);
    }
    if (pbTimeValid(tm)) {
        const char *weekday = pb___WeekdayNameCstr(pbTimeWeekday(tm));
        const size_t n = strlen(weekday);
        *at++ = ' ';
        *at++ = '(';
        memcpy(at, weekday, n);
        at += n;
        *at++ = ')';
    }
    // The text has no terminating NUL, so its length is passed.
    return pbStringCreateFromAscii(text, at - text);
}

/* A whole text that is a base-10 integer within lo..hi. */
bool scanField(pbString *part, PB_INT lo, PB_INT hi, PB_INT *value)
{
    PB_INT consumed = 0;
    const PB_INT length = pbStringLength(part);
    // The consumed count must cover the whole text, so "12x" is refused.
    if (length == 0 || !pbStringScanInt(part, 0, -1, 10, value, &consumed) || consumed != length) return false;
    return *value >= lo && *value <= hi;
}

pbString *stringAt(pbVector *vec, PB_INT idx) { return pbStringFrom(pbVectorBacking(vec)[idx]); }

/* The pieces of a text split at white space; the last one may keep the run before it. */
pbVector *splitPieces(pbString *pbs)
{
    // Four pieces are the most a valid text has: UTC, date, time of day and weekday.
    pbVector *pieces = pbStringSplitWhitespace(pbs, 4);
    const PB_INT count = pbVectorLength(pieces);
    if (count > 0) {
        pb::Ref<pbString> last = pb::retain(stringAt(pieces, count - 1));
        pbStringTrim(last.ptr());
        // Trimming may put another string into the local reference, so the result is stored back.
        pbVectorSetStringAt(&pieces, count - 1, last.get());
    }
    return pieces;
}

// Missing parts keep the caller's defaults, so "2024" means 1 January 2024.
bool parseDate(pbString *piece, PB_INT f[6])
{
    pb::Ref<pbVector> parts = pb::adopt(pbStringSplitChar(piece, '-', 3));
    const PB_INT n = pbVectorLength(parts.get());
    if (n < 1 || !scanField(stringAt(parts.get(), 0), 0, PB_INT_MAX, &f[0])) return false;
    if (n >= 2 && (f[1] = pbMonthFromString(stringAt(parts.get(), 1))) < 1) return false;
    if (n >= 3 && !scanField(stringAt(parts.get(), 2), 1, 31, &f[2])) return false;
    return true;
}

// The minute and second may be left out and keep their defaults. The limit of three parts keeps
// the index inside kHigh.
bool parseTimeOfDay(pbString *piece, PB_INT f[6])
{
    pb::Ref<pbVector> parts = pb::adopt(pbStringSplitChar(piece, ':', 3));
    static constexpr PB_INT kHigh[] = {23, 59, 61};
    const PB_INT n = pbVectorLength(parts.get());
    if (n < 1) return false;
    for (PB_INT i = 0; i < n; i++)
        if (!scanField(stringAt(parts.get(), i), 0, kHigh[i], &f[3 + i])) return false;
    return true;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_TIME, pbTime, pbTime, nullptr, timeCompare, timeToString);

extern "C" {

pbTime *pbTimeCreate(void)
{
    static constexpr PB_INT kNew[6] = {0, 1, 1, 0, 0, 0};
    return createWith(kNew);
}

pbTime *pbTimeCreateFrom(pbTime *tm)
{
    PB_ASSERT(tm);
    const PB_INT f[6] = {tm->year, tm->month, tm->day, tm->hour, tm->minute, tm->second};
    return createWith(f);
}

pbTime *pbTimeNow(void)
{
    if (pb___TimeDbgNowFunc func = __atomic_load_n(&nowFunc, __ATOMIC_ACQUIRE)) return func();
    pbTime *tm = pbTimeCreate();
    pbTimeSetNow(&tm);
    return tm;
}

void pbTimeSetNow(pbTime **tm)
{
    if (pb___TimeDbgNowFunc func = __atomic_load_n(&nowFunc, __ATOMIC_ACQUIRE)) {
        PB_ASSERT(tm);
        // The function's result passes to the caller as its own reference, as in pbTimeNow.
        pb::replace(tm, func());
        return;
    }
    makePrivate(tm);
    struct timespec now;
    PB_ASSERT(clock_gettime( CLOCK_REALTIME, &now ) == 0);
    PB_ASSERT(now.tv_sec >= 0);
    PB_INT f[6];
    // The clock read and the breakdown are done inside PB_ASSERT, so the macro has to evaluate its
    // argument in every build.
    PB_ASSERT(breakDown( now.tv_sec, f ));
    setFields(*tm, f);
}

pbTime *pbTimeTryCreateFromTimeT(PB_INT timeT)
{
    PB_INT f[6];
    return breakDown(timeT, f) ? createWith(f) : nullptr;
}

PB_BOOL pbTimeTryConvertFromTimeT(pbTime **tm, const PB_INT *timeT)
{
    PB_ASSERT(tm);
    PB_ASSERT(timeT);
    PB_INT f[6];
    if (!breakDown(*timeT, f)) return false;
    // Reached only after a successful breakdown, so a failure leaves the caller's pointer as it
    // was, even when null.
    if (!*tm) *tm = pbTimeCreate();
    setFields(makePrivate(tm), f);
    return true;
}

PB_BOOL pbTimeTryConvertToTimeT(pbTime *tm, PB_INT *result)
{
    PB_ASSERT(tm);
    if (result) *result = 0;
    // This bound on the year is what allows the 64-bit day count below. The subtraction is done in
    // 128 bits, as a year near PB_INT_MIN would overflow.
    if (tm->year - (i128)1900 < INT32_MIN || tm->year - (i128)1900 > INT32_MAX) return false;
    const i128 seconds = daysFromCivil64(tm->year, tm->month, tm->day) * kSecondsPerDay + tm->hour * 3600 +
                         tm->minute * 60 + tm->second;
    // -1 is the failure value of the system's conversion, so that second is refused as well.
    if (!fitsInt(seconds) || seconds == -1) return false;
    if (result) *result = (PB_INT)seconds;
    return true;
}

pbTime *pbTimeTryCreateFromSystemTime(PB_INT year, PB_INT month, PB_INT day, PB_INT hour, PB_INT minute,
                                      PB_INT second)
{
    // The day is not checked against the month, so 31 February is accepted here; seconds stop at
    // 59, while pbTimeSetSecond allows 61.
    if (!PB_MONTH_OK(month) || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return nullptr;
    const PB_INT f[6] = {year, month, day, hour, minute, second};
    return createWith(f);
}

pbTime *pbTimeTryCreateFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    pb::Ref<pbVector> pieces = pb::adopt(splitPieces(pbs));
    const PB_INT count = pbVectorLength(pieces.get());
    PB_INT next = 0;
    if (next < count && pbStringEqualsCaseFoldCstr(stringAt(pieces.get(), next), "UTC", -1)) next++;
    if (next >= count) return nullptr;

    PB_INT f[6] = {0, 1, 1, 0, 0, 0};
    if (!parseDate(stringAt(pieces.get(), next++), f)) return nullptr;
    // A piece that opens with a parenthesis is the weekday, so the time of day can be left out.
    if (next < count && !pbStringBeginsWithChar(stringAt(pieces.get(), next), '(')) {
        if (!parseTimeOfDay(stringAt(pieces.get(), next++), f)) return nullptr;
    }
    pb::Ref<pbTime> tm = pb::adopt(createWith(f));
    if (!pbTimeValid(tm.get())) return nullptr;
    if (next < count) {
        pbString *piece = stringAt(pieces.get(), next++);
        const PB_INT length = pbStringLength(piece);
        // At least two characters are required so that the inner length does not become negative.
        if (length < 2 || !pbStringBeginsWithChar(piece, '(') || !pbStringEndsWithChar(piece, ')')) return nullptr;
        pb::Ref<pbString> name = pb::adopt(pbStringCreateFromInner(piece, 1, length - 2));
        if (pbWeekdayFromString(name.get()) != pbTimeWeekday(tm.get())) return nullptr;
    }
    // Text left over after the weekday makes the whole string invalid.
    if (next < count) return nullptr;
    return tm.release();
}

PB_INT pbTimeYear(pbTime *tm)
{
    PB_ASSERT(tm);
    return tm->year;
}

PB_INT pbTimeMonth(pbTime *tm)
{
    PB_ASSERT(tm);
    return tm->month;
}

PB_INT pbTimeDay(pbTime *tm)
{
    PB_ASSERT(tm);
    return tm->day;
}

PB_INT pbTimeHour(pbTime *tm)
{
    PB_ASSERT(tm);
    return tm->hour;
}

PB_INT pbTimeMinute(pbTime *tm)
{
    PB_ASSERT(tm);
    return tm->minute;
}

PB_INT pbTimeSecond(pbTime *tm)
{
    PB_ASSERT(tm);
    return tm->second;
}

void pbTimeSetYear(pbTime **tm, PB_INT year) { makePrivate(tm)->year = year; }

void pbTimeSetMonth(pbTime **tm, PB_INT month)
{
    PB_ASSERT(PB_MONTH_OK( month ));
    makePrivate(tm)->month = month;
}

void pbTimeSetDay(pbTime **tm, PB_INT day)
{
    // Checked against 31 and not the current month, so day and month can be set in either order.
    PB_ASSERT(day >= 1 && day <= 31);
    makePrivate(tm)->day = day;
}

void pbTimeSetHour(pbTime **tm, PB_INT hour)
{
    PB_ASSERT(hour >= 0 && hour <= 23);
    makePrivate(tm)->hour = hour;
}

void pbTimeSetMinute(pbTime **tm, PB_INT minute)
{
    PB_ASSERT(minute >= 0 && minute <= 59);
    makePrivate(tm)->minute = minute;
}

void pbTimeSetSecond(pbTime **tm, PB_INT second)
{
    PB_ASSERT(second >= 0 && second <= 61);
    makePrivate(tm)->second = second;
}

PB_BOOL pbTimeLeapYear(pbTime *tm)
{
    PB_ASSERT(tm);
    return leapYear(tm->year);
}

PB_INT pbTimeDaysInMonth(pbTime *tm)
{
    PB_ASSERT(tm);
    return daysInMonth(tm->year, tm->month);
}

PB_INT pbTimeDaysInYear(pbTime *tm)
{
    PB_ASSERT(tm);
    return leapYear(tm->year) ? 366 : 365;
}

// Adds the full months before the current one: 1 March 2024 gives 1 + 31 + 29 = 61.
PB_INT pbTimeDayOfYear(pbTime *tm)
{
    PB_ASSERT(tm);
    PB_INT days = tm->day;
    for (PB_INT m = 1; m < tm->month; m++) days += daysInMonth(tm->year, m);
    return days;
}

PB_BOOL pbTimeValid(pbTime *tm)
{
    PB_ASSERT(tm);
    return tm->day <= daysInMonth(tm->year, tm->month);
}

PB_INT pbTimeWeekday(pbTime *tm)
{
    PB_ASSERT(tm);
    // 1970-01-01 was a Thursday (3).
    const i128 days = daysFromCivil(tm->year, tm->month, tm->day) + 3;
    // Monday is 0 and Sunday 6. Rounding down keeps earlier dates in range: 1969-12-28 is day -4,
    // so -1 + 7 = 6.
    return (PB_INT)(days - floorDiv(days, 7) * 7);
}

void pbTimeShiftYears(pbTime **tm, PB_INT years)
{
    pbTime *t = makePrivate(tm);
    PB_ASSERT(PB_INT_ADD_OK( (*tm)->year, years ));
    t->year += years;
    // 29 February 2024 plus one year becomes 1 March 2025.
    if (!pbTimeValid(t)) nextMonthFirst(t);
}

void pbTimeShiftMonths(pbTime **tm, PB_INT months)
{
    pbTime *t = makePrivate(tm);
    const PB_INT y = months / 12;
    PB_ASSERT(PB_INT_ADD_OK( (*tm)->year, y ));
    t->year += y;
    // The remainder lies within -11 to 11, so one correction by a year is enough. January less one
    // month gives month 0, then December of the year before.
    t->month += months % 12;
    if (t->month > 12) {
        PB_ASSERT(PB_INT_ADD_OK( (*tm)->year, 1 ));
        t->year++;
        t->month -= 12;
    } else if (t->month < 1) {
        PB_ASSERT(PB_INT_SUB_OK( (*tm)->year, 1 ));
        t->year--;
        t->month += 12;
    }
    if (!pbTimeValid(t)) nextMonthFirst(t);
}

void pbTimeShiftDays(pbTime **tm, PB_INT days) { shiftDays(makePrivate(tm), days); }

void pbTimeShiftHours(pbTime **tm, PB_INT hours)
{
    pbTime *t = makePrivate(tm);
    PB_INT days;
    const PB_INT carry = addWithCarry(&t->hour, hours, 24, &days);
    // The hour is already set, so just whole days remain to be moved.
    shiftDays(t, days + carry);
}

void pbTimeShiftMinutes(pbTime **tm, PB_INT minutes)
{
    pbTime *t = makePrivate(tm);
    PB_INT hours;
    const PB_INT carry = addWithCarry(&t->minute, minutes, 60, &hours);
    pbTimeShiftHours(tm, hours + carry);
}

// The carry runs up through minutes and hours to the date: 2023-12-31 23:59:59 plus one second
// becomes 2024-01-01 00:00:00. A stored second of 60 or 61 is normalised even by a shift of 0.
void pbTimeShiftSeconds(pbTime **tm, PB_INT seconds)
{
    pbTime *t = makePrivate(tm);
    PB_INT minutes;
    const PB_INT carry = addWithCarry(&t->second, seconds, 60, &minutes);
    pbTimeShiftMinutes(tm, minutes + carry);
}

PB_BOOL pbTimeDeltaSeconds(pbTime *a, pbTime *b, PB_INT *result)
{
    PB_ASSERT(a);
    PB_ASSERT(b);
    if (result) *result = 0;
    // The result is b minus a, positive when b is later. It is formed in 128 bits because distant
    // years can exceed PB_INT.
    const i128 delta = secondsOf(b) - secondsOf(a);
    if (!fitsInt(delta)) return false;
    if (result) *result = (PB_INT)delta;
    return true;
}

// The caller gets a reference of its own, or null before startup and after shutdown.
pbTime *pb___TimeStarted(void) { return started ? pbTimeRetain(started) : nullptr; }

void pb___TimeDbgSetNowFunc(pb___TimeDbgNowFunc func) { __atomic_store_n(&nowFunc, func, __ATOMIC_RELEASE); }

// Goes through pbTimeNow, so a replacement clock set earlier also decides the start time.
void pb___TimeStartup(void) { started = pbTimeNow(); }

void pb___TimeShutdown(void)
{
    pb::replace(&started, nullptr);
}

}  // extern "C"
