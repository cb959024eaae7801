/* Helpers of the misc fuzz targets: instants to convert through a zone record and the checks on
   what comes back. */
#pragma once

#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "fuzz_support.h"
#include "misc/timezone/misc_tz.h"
#include "misc/timezone/misc_tz_private.h"

namespace miscfuzz {

inline bool fieldsInRange(const struct tm &tm)
{
    return tm.tm_sec >= 0 && tm.tm_sec <= 60 && tm.tm_min >= 0 && tm.tm_min <= 59 && tm.tm_hour >= 0 &&
           tm.tm_hour <= 23 && tm.tm_mday >= 1 && tm.tm_mday <= 31 && tm.tm_mon >= 0 && tm.tm_mon <= 11 &&
           tm.tm_wday >= 0 && tm.tm_wday <= 6 && tm.tm_yday >= 0 && tm.tm_yday <= 365 &&
           (tm.tm_isdst == 0 || tm.tm_isdst == 1);
}

/* Converts the extremes, each transition and its neighbours, and instants taken from the input,
   and converts each result back. */
inline void convertAround(const tz_zone *zone, const uint8_t *data, size_t size)
{
    auto check = [zone](int64_t t) {
        const time_t when = (time_t)t;
        struct tm tm = {};
        if (!tz_localtime_r(zone, &when, &tm)) return;
        PBFUZZ_CHECK(fieldsInRange(tm));
        struct tm copy = tm;
        tz_mktime(zone, &copy);
    };
    for (int64_t t : {INT64_MIN, INT64_MAX, (int64_t)0, (int64_t)-1, (int64_t)1700000000}) check(t);
    for (int i = 0; i < zone->timecnt; i++)
        for (int64_t delta : {-1, 0, 1}) {
            int64_t t;
            if (!__builtin_add_overflow(zone->ats[i], delta, &t)) check(t);
        }
    for (size_t i = 0; i + 8 <= size && i < 64; i += 8) {
        int64_t t;
        memcpy(&t, data + i, 8);
        check(t);
        check(t % ((int64_t)1 << 36));
    }
}

}  // namespace miscfuzz
