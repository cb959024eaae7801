/* The layout of a zone record and what the zone-file, POSIX-string and conversion code share. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "misc/timezone/misc_tz.h"
#include "pb/sys/pb_types.h"

namespace misc::tz {

constexpr int kMaxTimes = 1200;
constexpr int kMaxTypes = 256;
constexpr int kMaxFileChars = 50;
constexpr int kMaxLeaps = 50;
constexpr int kCharStorage = 512;
constexpr size_t kMaxFileBytes = 41448;
constexpr int64_t kSecondsPerDay = 86400;
// The Gregorian calendar repeats every 400 years, 146097 days.
constexpr int64_t kRepeatSeconds = 146097 * kSecondsPerDay;
constexpr int kRepeatYears = 400;

}  // namespace misc::tz

struct tz_type {
    int64_t utoff;  // seconds east of UTC
    int isdst;
    int abbrind;  // offset into chars
    int ttisstd;
    int ttisut;
};

struct tz_leap {
    int64_t trans;
    int64_t corr;  // cumulative correction in seconds
};

struct tz_zone {
    int leapcnt;
    int timecnt;
    int typecnt;
    int charcnt;
    int goback;   // the zone repeats 400 years after its first transition
    int goahead;  // the zone repeats 400 years before its last transition
    int64_t ats[misc::tz::kMaxTimes];
    unsigned char types[misc::tz::kMaxTimes];
    tz_type ttis[misc::tz::kMaxTypes];
    char chars[misc::tz::kCharStorage];
    tz_leap lsis[misc::tz::kMaxLeaps];
};

PB_EXTERN_C_BEGIN

/* For tests and fuzz targets: a new record from the bytes of a zone file (read with its footer),
   or from a POSIX TZ string; null when the bytes or the string do not load, without fallbacks. */
tz_zone *misc___TzFromBytes(const void *data, size_t size);
tz_zone *misc___TzFromPosix(const char *text);

PB_EXTERN_C_END

namespace misc::tz {

/* A zeroed record; null when memory runs out. */
tz_zone *allocRecord();

/* The zone file of a name (a leading ":" dropped; relative names under /usr/share/zoneinfo),
   with or without its footer. False leaves the record in no defined state. */
bool loadFile(tz_zone *zone, const char *name, bool footer);
bool loadBytes(tz_zone *zone, const unsigned char *data, size_t size, bool footer);

/* A POSIX TZ string; lastResort reads the whole text as a standard name at offset 0. A zone
   file's footer leaves the record's leap seconds alone. */
bool parsePosix(tz_zone *zone, const char *text, bool lastResort, bool footer);

/* UTC: the zone file "GMT", else the string "GMT" as a last resort. */
void loadGmt(tz_zone *zone);

/* A new record of the zone file of that name only; null when the file does not load. */
tz_zone *allocFile(const char *name);

/* What tells a file's contents apart from what they were when it was read: a replaced file has
   another inode, one written in place another size or modification time. */
struct FileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    bool operator==(const FileIdentity &other) const;
    static FileIdentity of(const struct stat &st);
};

/* The path of a zone name's file as loadFile reads it; false where loadFile would not read one. */
bool filePath(const char *name, std::string *path);
/* The identity of the file at path now; false when it cannot be looked at. */
bool fileIdentity(const std::string &path, FileIdentity *id);
/* A new record of the zone file at path, with the identity of the file read when optionalId is
   set; null when it does not load. */
tz_zone *allocPath(const std::string &path, FileIdentity *optionalId);

/* The instants [from, to) around t in which local time is t plus utoff, as tz_localtime_r
   converts them; false for a zone with leap seconds and for t beyond a table that repeats
   every 400 years, which tz_localtime_r alone converts. */
struct Span {
    int64_t from;
    int64_t to;
    int64_t utoff;
};
bool spanAt(const tz_zone *zone, int64_t t, Span *span);

/* The nine date and time fields of local seconds since the epoch, as tz_localtime_r fills them;
   false when the year leaves the range of an int. */
bool fieldsOf(int64_t local, struct tm *out);

/* Whether two types of a record are the same local time. */
bool typesEquivalent(const tz_zone *zone, int a, int b);

}  // namespace misc::tz
