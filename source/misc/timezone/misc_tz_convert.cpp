/* Conversions through a zone record: an instant to the zone's broken-down local time (with the
   400-year repeat at either end of the table and leap seconds), its inverse, and UTC through one
   shared "GMT" record. */
#include "misc/timezone/misc_tz.h"
#include "misc/timezone/misc_tz_private.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <type_traits>

namespace {

using namespace misc::tz;

struct tm staticTm;

tz_zone *gmtZone;
std::once_flag gmtOnce;

template <class Int>
Int floorDiv(Int a, Int b)
{
    if constexpr (std::is_unsigned_v<Int>) return a / b;
    else return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

/* Days since 1970-01-01 of a proleptic Gregorian date (month 1-12). */
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    year -= month <= 2;
    const int64_t era = floorDiv<int64_t>(year, 400);
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}


/* The nine fields of a date (month 1-12, doy counted from 1 March), its day since 1970-01-01
   and the second of that day, counted in Int. */
template <class Int>
void fill(struct tm *out, Int year, Int month, Int mday, Int doy, Int days, Int rem)
{
    out->tm_year = (int)(year - 1900);
    out->tm_mon = (int)(month - 1);
    out->tm_mday = (int)mday;
    out->tm_hour = (int)(rem / 3600);
    out->tm_min = (int)(rem / 60 % 60);
    out->tm_sec = (int)(rem % 60);
    out->tm_wday = (int)(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    // doy counts from 1 March: January and February end the count, the rest follow them.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    out->tm_yday = (int)(doy >= 306 ? doy - 306 : doy + 59 + leap);
}

/* Any day: false when the year does not fit an int. */
bool fieldsOfDay(int64_t days, int64_t rem, struct tm *out)
{
    const int64_t z = days + 719468;  // days since 0000-03-01
    const int64_t era = floorDiv<int64_t>(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t mday = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2);
    if (year - 1900 < INT_MIN || year - 1900 > INT_MAX) return false;
    fill<int64_t>(out, year, month, mday, doy, days, rem);
    return true;
}

/* A day from 1970 on below 2^28 days, counted in unsigned 32 bits with fewer steps that wait on
   each other (Neri and Schneider's Euclidean affine functions): several times as fast. */
void fieldsOfDayUnsigned(uint32_t days, uint32_t rem, struct tm *out)
{
    const uint32_t n1 = 4 * (days + 719468) + 3;
    const uint32_t century = n1 / 146097;
    const uint32_t n2 = n1 % 146097 / 4 * 4 + 3;
    const uint64_t p2 = (uint64_t)2939745 * n2;
    const uint32_t yearOfCentury = (uint32_t)(p2 >> 32);
    const uint32_t doy = (uint32_t)p2 / 2939745 / 4;
    const uint32_t n3 = 2141 * doy + 197913;
    const uint32_t month = n3 >> 16, mday = (n3 & 0xffff) / 2141 + 1;
    const uint32_t january = doy >= 306;
    fill<uint32_t>(out, 100 * century + yearOfCentury + january, january ? month - 12 : month, mday, doy, days, rem);
}

// The last local second counted in unsigned 32 bits: 4 * (days + 719468) + 3 must fit them.
constexpr int64_t kUnsignedLimit = ((int64_t)1 << 28) * kSecondsPerDay;

}  // namespace

bool misc::tz::fieldsOf(int64_t local, struct tm *out)
{
    if (local >= 0 && local < kUnsignedLimit) {
        fieldsOfDayUnsigned((uint32_t)((uint64_t)local / kSecondsPerDay), (uint32_t)((uint64_t)local % kSecondsPerDay),
                            out);
        return true;
    }
    // Not local - days * 86400 for the second: that product leaves int64 for the earliest instants.
    return fieldsOfDay(floorDiv<int64_t>(local, kSecondsPerDay),
                       (local % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay, out);
}

namespace {

/* The leap-second correction at t, and whether t is an inserted leap second itself. */
int64_t leapCorrection(const tz_zone *zone, int64_t t, bool *inserted)
{
    *inserted = false;
    for (int i = zone->leapcnt - 1; i >= 0; i--) {
        const tz_leap &leap = zone->lsis[i];
        if (t < leap.trans) continue;
        if (t == leap.trans) *inserted = leap.corr > (i == 0 ? 0 : zone->lsis[i - 1].corr);
        return leap.corr;
    }
    return 0;
}

/* The index of the last transition at or before t; -1 before the first or without any. */
int transitionAt(const tz_zone *zone, int64_t t)
{
    return (int)(std::upper_bound(zone->ats, zone->ats + zone->timecnt, t) - zone->ats) - 1;
}

/* The type from that transition on; before the first, the first standard-time type. */
int typeFrom(const tz_zone *zone, int transition)
{
    if (transition >= 0) return zone->types[transition];
    for (int i = 0; i < zone->typecnt; i++)
        if (!zone->ttis[i].isdst) return i;
    return 0;
}

/* Whether t lies beyond a table that repeats and is moved into it to convert. */
bool repeated(const tz_zone *zone, int64_t t)
{
    return zone->timecnt > 0 &&
           ((zone->goback && t < zone->ats[0]) || (zone->goahead && t > zone->ats[zone->timecnt - 1]));
}

bool convert(const tz_zone *zone, int64_t t, struct tm *out);

/* An instant beyond a table that repeats every 400 years, moved into its span. */
bool convertRepeated(const tz_zone *zone, int64_t t, struct tm *out)
{
    const bool before = t < zone->ats[0];
    const __int128 distance = before ? (__int128)zone->ats[0] - t : (__int128)t - zone->ats[zone->timecnt - 1];
    const __int128 periods = (distance - 1) / kRepeatSeconds + 1;
    const __int128 moved = before ? t + periods * kRepeatSeconds : t - periods * kRepeatSeconds;
    if (moved < zone->ats[0] || moved > zone->ats[zone->timecnt - 1]) return false;
    struct tm tm = *out;
    if (!convert(zone, (int64_t)moved, &tm)) return false;
    const __int128 year = (__int128)tm.tm_year + (before ? -periods : periods) * kRepeatYears;
    if (year < INT_MIN || year > INT_MAX) return false;
    tm.tm_year = (int)year;
    *out = tm;
    return true;
}

bool convert(const tz_zone *zone, int64_t t, struct tm *out)
{
    if (repeated(zone, t)) return convertRepeated(zone, t, out);
    const tz_type &type = zone->ttis[typeFrom(zone, transitionAt(zone, t))];
    bool inserted = false;
    const int64_t corr = leapCorrection(zone, t, &inserted);
    __int128 local = (__int128)t + type.utoff - corr;
    if (local < INT64_MIN || local > INT64_MAX) return false;
    struct tm tm = *out;
    if (!misc::tz::fieldsOf((int64_t)local, &tm)) return false;
    if (inserted) tm.tm_sec++;
    tm.tm_isdst = type.isdst;
    *out = tm;
    return true;
}

/* Seconds of a broken-down time counted as if the zone were UTC, with every field carried;
   nothing here can overflow 64 bits for int fields. */
int64_t localSeconds(const struct tm &tm)
{
    const int64_t months = (int64_t)tm.tm_year * 12 + tm.tm_mon;
    const int64_t year = floorDiv<int64_t>(months, 12) + 1900, month = months - floorDiv<int64_t>(months, 12) * 12;
    const int64_t days = daysFromCivil(year, month + 1, 1) + tm.tm_mday - 1;
    return days * kSecondsPerDay + (int64_t)tm.tm_hour * 3600 + (int64_t)tm.tm_min * 60 + tm.tm_sec;
}

bool sameFields(const struct tm &a, const struct tm &b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

/* The earliest instant whose local time is local (as localSeconds counts it), with the DST flag
   wanted (any when below 0). Each type's offset is a guess, checked by converting back. */
std::optional<int64_t> search(const tz_zone *zone, int64_t local, int wantDst, struct tm *result)
{
    struct tm target = *result;
    if (!misc::tz::fieldsOf(local, &target)) return std::nullopt;
    std::optional<int64_t> best;
    const int types = std::max(zone->typecnt, 1);
    for (int i = 0; i < types; i++) {
        int64_t t = local - zone->ttis[i].utoff;
        bool inserted = false;
        for (int round = 0; round < 2; round++) t = local - zone->ttis[i].utoff + leapCorrection(zone, t, &inserted);
        struct tm tm = *result;
        if (!convert(zone, t, &tm) || !sameFields(tm, target)) continue;
        if (wantDst >= 0 && tm.tm_isdst != wantDst) continue;
        if (!best || t < *best) {
            best = t;
            *result = tm;
        }
    }
    return best;
}

void loadGmtOnce()
{
    std::call_once(gmtOnce, [] {
        gmtZone = allocRecord();
        if (gmtZone) loadGmt(gmtZone);
    });
}

}  // namespace

bool misc::tz::spanAt(const tz_zone *zone, int64_t t, Span *span)
{
    if (!zone || zone->leapcnt > 0 || repeated(zone, t)) return false;
    const int at = transitionAt(zone, t);
    // At the last transition of a table that repeats, only that instant is in the table.
    if (zone->goahead && at == zone->timecnt - 1) return false;
    span->from = at < 0 ? INT64_MIN : zone->ats[at];
    span->to = at + 1 < zone->timecnt ? zone->ats[at + 1] : INT64_MAX;
    span->utoff = zone->ttis[typeFrom(zone, at)].utoff;
    return true;
}

extern "C" {

struct tm *tz_localtime_r(const tz_zone *zone, const time_t *t, struct tm *tm)
{
    if (!zone || !t || !tm) return nullptr;
    return convert(zone, *t, tm) ? tm : nullptr;
}

struct tm *tz_localtime(const tz_zone *zone, const time_t *t) { return tz_localtime_r(zone, t, &staticTm); }

time_t tz_mktime(const tz_zone *zone, struct tm *tm)
{
    if (!tm) {
        errno = EINVAL;
        return -1;
    }
    if (tm->tm_isdst > 1) tm->tm_isdst = 1;
    const int64_t local = localSeconds(*tm);
    struct tm result = *tm;
    if (auto t = search(zone, local, tm->tm_isdst, &result)) {
        *tm = result;
        return *t;
    }
    // No such time with that DST flag (or none at all, in a gap, read as standard time): read
    // the fields as if the other kind of type applied, trying the types in the order of their
    // last use.
    const int wantDst = tm->tm_isdst < 0 ? 0 : tm->tm_isdst;
    int order[kMaxTypes];
    int count = 0;
    bool seen[kMaxTypes] = {};
    for (int i = zone->timecnt - 1; i >= 0; i--)
        if (!seen[zone->types[i]]) {
            seen[zone->types[i]] = true;
            order[count++] = zone->types[i];
        }
    for (int a = 0; a < count; a++) {
        const tz_type &same = zone->ttis[order[a]];
        if (same.isdst != wantDst) continue;
        for (int b = 0; b < count; b++) {
            const tz_type &other = zone->ttis[order[b]];
            if (other.isdst == wantDst) continue;
            result = *tm;
            if (auto t = search(zone, local + other.utoff - same.utoff, other.isdst, &result)) {
                *tm = result;
                return *t;
            }
        }
    }
    return -1;
}

struct tm *tz_gmtime_r(const time_t *t, struct tm *tm)
{
    loadGmtOnce();
    if (!gmtZone) return nullptr;
    return tz_localtime_r(gmtZone, t, tm);
}

struct tm *tz_gmtime(const time_t *t) { return tz_gmtime_r(t, &staticTm); }

char *tz_ctime_r(const time_t *t, char *buf)
{
    struct tm tm;
    if (!localtime_r(t, &tm)) return nullptr;
    return asctime_r(&tm, buf);
}

char *tz_ctime(const time_t *t)
{
    struct tm *tm = localtime(t);
    return tm ? asctime(tm) : nullptr;
}

}  // extern "C"
