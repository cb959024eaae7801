/* Zone records and the reading of zone files (TZif, RFC 8536): both data blocks, the footer's
   rule, and whether the table repeats every 400 years at either end. */
#include "misc/timezone/misc_tz.h"
#include "misc/timezone/misc_tz_private.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <span>
#include <string>
#include <type_traits>

#include "pb/base/pb_bytes.h"

namespace {

using namespace misc::tz;

constexpr const char kZoneDirectory[] = "/usr/share/zoneinfo";
constexpr const char kWallZone[] = "localtime";
constexpr const char kGmtZone[] = "GMT";
constexpr size_t kMaxPath = 4096;
// A block header: the magic, the version, 15 reserved bytes, then six counts.
constexpr size_t kMagicSize = 4;
constexpr size_t kReservedSize = 15;
// The order is that of the six counts in the header, because readBlock stores them by position.
// Moving an entry would swap two counts without any error; kCounts stays last as the size of the
// array.
enum Count { kUtCount, kStdCount, kLeapCount, kTimeCount, kTypeCount, kCharCount, kCounts };

/* A big-endian two's complement number as wide as U. */
template <class U>
bool readSigned(pb::bytes::Reader &r, int64_t *value)
{
    // The value is cast to the signed type of the same width before it widens to 64 bits:
    // 0xFFFFFFFF read as uint32_t gives -1, not 4294967295.
    U v;
    if (!r.uint(&v)) return false;
    *value = (std::make_signed_t<U>)v;
    return true;
}

// Records come from calloc, so they go back through free. tz_free does the same, which lets a
// released pointer be handed to callers.
struct FreeRecord {
    void operator()(tz_zone *zone) const { free(zone); }
};
using RecordPtr = std::unique_ptr<tz_zone, FreeRecord>;

/* One data block off in: 4-byte times in the first, 8-byte times in the second, with the
   version of its header. False when the block is rejected. The block's length is checked before
   anything of it goes into the zone. */
bool readBlock(tz_zone *zone, pb::bytes::Reader &in, int timeSize, uint8_t *version)
{
    int64_t counts[kCounts];
    if (!in.skip(kMagicSize) || !in.u8(version) || !in.skip(kReservedSize)) return false;
    // Read as signed, so a count with its top bit set turns negative and fails the range check
    // below.
    for (int64_t &count : counts)
        if (!readSigned<uint32_t>(in, &count)) return false;
    const int64_t ttisutcnt = counts[kUtCount], ttisstdcnt = counts[kStdCount], leapcnt = counts[kLeapCount],
                  timecnt = counts[kTimeCount], typecnt = counts[kTypeCount], charcnt = counts[kCharCount];
    // These limits keep the size sum below small and every later index inside the record's arrays.
    // The two flag lists are either absent or hold one entry per type.
    if (leapcnt < 0 || leapcnt > kMaxLeaps || typecnt < 1 || typecnt > kMaxTypes || charcnt < 0 ||
        charcnt > kMaxFileChars || timecnt < 0 || timecnt > kMaxTimes ||
        (ttisstdcnt != 0 && ttisstdcnt != typecnt) || (ttisutcnt != 0 && ttisutcnt != typecnt))
        return false;
    // With 8-byte times, 2 transitions, 1 type, 4 characters and no leaps or flags, this is 16 + 2
    // + 6 + 4 = 28 bytes.
    const size_t need = (size_t)(timecnt * timeSize + timecnt + typecnt * 6 + charcnt +
                                 leapcnt * (timeSize + 4) + ttisstdcnt + ttisutcnt);
    pb::bytes::Reader r;
    if (!in.sub(need, &r)) return false;
    auto readTime = [timeSize](pb::bytes::Reader &r, int64_t *time) {
        return timeSize == 4 ? readSigned<uint32_t>(r, time) : readSigned<uint64_t>(r, time);
    };

    // A second block goes into the same record, so its counts and tables replace those of the
    // first.
    zone->timecnt = (int)timecnt;
    zone->typecnt = (int)typecnt;
    zone->charcnt = (int)charcnt;
    zone->leapcnt = (int)leapcnt;
    for (int i = 0; i < timecnt; i++) readTime(r, &zone->ats[i]);
    for (int i = 0; i < timecnt; i++)
        if (!r.u8(&zone->types[i]) || zone->types[i] >= typecnt) return false;
    for (int i = 0; i < typecnt; i++) {
        tz_type &type = zone->ttis[i];
        int64_t utoff = 0;
        uint8_t isdst = 0, abbrind = 0;
        readSigned<uint32_t>(r, &utoff);
        // An abbreviation index equal to charcnt is accepted: it points at the terminator stored
        // after the characters and reads as an empty text.
        if (!r.u8(&isdst) || !r.u8(&abbrind) || isdst > 1 || abbrind > charcnt) return false;
        type.utoff = utoff;
        type.isdst = isdst;
        type.abbrind = abbrind;
        // Cleared here because the flag lists may be absent and the record may still hold the
        // first block's flags.
        type.ttisstd = 0;
        type.ttisut = 0;
    }
    r.copy(zone->chars, (size_t)charcnt);
    zone->chars[charcnt] = '\0';
    for (int i = 0; i < leapcnt; i++) {
        readTime(r, &zone->lsis[i].trans);
        readSigned<uint32_t>(r, &zone->lsis[i].corr);
    }
    for (int i = 0; i < ttisstdcnt; i++) {
        uint8_t flag = 0;
        if (!r.u8(&flag) || flag > 1) return false;
        zone->ttis[i].ttisstd = flag;
    }
    for (int i = 0; i < ttisutcnt; i++) {
        uint8_t flag = 0;
        if (!r.u8(&flag) || flag > 1) return false;
        zone->ttis[i].ttisut = flag;
    }
    if (!r.done()) return false;  // never: the length was taken above
    // Every pair, the last one too: the conversions search the table by halves.
    for (int i = 1; i < zone->timecnt; i++)
        if (zone->ats[i] < zone->ats[i - 1]) {
            // The table is cut before the first time that is earlier than its predecessor; equal
            // times stay. Times 10, 20, 15, 30 leave timecnt at 2, with 10 and 20.
            zone->timecnt = i;
            break;
        }
    return true;
}

/* The footer's rule carries the zone on past the file's last transition. A footer without DST,
   or one that does not fit, is left out: the file's last type holds on. */
void addFooter(tz_zone *zone, std::span<const uint8_t> rest)
{
    const size_t size = rest.size();
    // The rule stands between two newlines, so two bytes or fewer hold no rule. The type limit
    // leaves room for the two types added below.
    if (size <= 2 || rest[0] != '\n' || rest[size - 1] != '\n' || zone->typecnt > kMaxTypes - 2) return;
    const std::string text((const char *)rest.data() + 1, size - 2);
    // The rule is parsed into a record of its own, so one that is refused leaves the zone as the
    // file gave it.
    RecordPtr footer(allocRecord());
    if (!footer || !parsePosix(footer.get(), text.c_str(), false, true) || footer->typecnt != 2 ||
        zone->charcnt + footer->charcnt > kMaxFileChars)
        return;
    memcpy(zone->chars + zone->charcnt, footer->chars, (size_t)footer->charcnt);
    // Only times after the zone's last one are taken, which keeps the table ascending. The type
    // index is shifted by the file's type count, so with 5 file types the footer's type 1 becomes
    // 6; this has to happen before the next loop raises typecnt.
    for (int i = 0; i < footer->timecnt && zone->timecnt < kMaxTimes; i++) {
        if (zone->timecnt > 0 && footer->ats[i] <= zone->ats[zone->timecnt - 1]) continue;
        zone->ats[zone->timecnt] = footer->ats[i];
        zone->types[zone->timecnt] = (unsigned char)(footer->types[i] + zone->typecnt);
        zone->timecnt++;
    }
    // charcnt is raised only after this loop, so both types get the same shift: with 12 characters
    // from the file, index 4 becomes 16.
    for (int i = 0; i < footer->typecnt; i++) {
        tz_type type = footer->ttis[i];
        type.abbrind += zone->charcnt;
        zone->ttis[zone->typecnt++] = type;
    }
    zone->charcnt += footer->charcnt;
}

/* Whether b lies exactly 400 years after a; any two times of a file may be compared. */
bool repeatApart(int64_t a, int64_t b)
{
    // A subtraction that overflows counts as not 400 years apart.
    int64_t after;
    return !__builtin_sub_overflow(b, kRepeatSeconds, &after) && after == a;
}

// The first transition is compared with the later ones for goback, the last with the earlier ones
// for goahead. It must run after addFooter, whose transitions can change which one is last.
void findRepeats(tz_zone *zone)
{
    zone->goback = zone->goahead = 0;
    const int n = zone->timecnt;
    if (n <= 1) return;
    for (int i = 1; i < n; i++)
        if (typesEquivalent(zone, zone->types[0], zone->types[i]) && repeatApart(zone->ats[0], zone->ats[i])) {
            zone->goback = 1;
            break;
        }
    for (int i = n - 2; i >= 0; i--)
        if (typesEquivalent(zone, zone->types[n - 1], zone->types[i]) && repeatApart(zone->ats[i], zone->ats[n - 1])) {
            zone->goahead = 1;
            break;
        }
}

bool readable(const char *path) { return access(path, R_OK) == 0; }

void loadUtcWithoutFile(tz_zone *zone)
{
    // Clearing the whole record also leaves it without transitions, leap seconds or repeat flags,
    // so its single type with offset 0 is all it holds.
    memset(zone, 0, sizeof *zone);
    zone->typecnt = 1;
    zone->ttis[0] = {0, 0, 0, 0, 0};
    memcpy(zone->chars, kGmtZone, sizeof kGmtZone);
    zone->charcnt = sizeof kGmtZone;
}

}  // namespace

namespace misc::tz {

tz_zone *allocRecord() { return (tz_zone *)calloc(1, sizeof(tz_zone)); }

// Abbreviations are compared as text, not by index, so a type appended from the footer can match
// one from the file. An index out of range matches nothing.
bool typesEquivalent(const tz_zone *zone, int a, int b)
{
    if (a < 0 || a >= zone->typecnt || b < 0 || b >= zone->typecnt) return false;
    const tz_type &x = zone->ttis[a], &y = zone->ttis[b];
    return x.utoff == y.utoff && x.isdst == y.isdst && x.ttisstd == y.ttisstd && x.ttisut == y.ttisut &&
           strcmp(zone->chars + x.abbrind, zone->chars + y.abbrind) == 0;
}

// Version 0 means the 4-byte block is the only one; otherwise the 8-byte block overwrites it and
// the footer follows. On false the zone may be partly filled.
bool loadBytes(tz_zone *zone, const unsigned char *data, size_t size, bool footer)
{
    pb::bytes::Reader in(data, size);
    uint8_t version = 0, secondVersion = 0;
    if (!readBlock(zone, in, 4, &version)) return false;
    if (version != 0) {
        if (!readBlock(zone, in, 8, &secondVersion)) return false;
        if (footer) addFooter(zone, in.rest());
    }
    findRepeats(zone);
    return true;
}

// ":Europe/Rome" becomes "/usr/share/zoneinfo/Europe/Rome", and an absolute name is kept as it is.
// For a plain relative name true does not mean the file exists; that shows when it is opened.
bool filePath(const char *name, std::string *path)
{
    if (!name) name = kWallZone;
    if (name[0] == ':') name++;
    if (name[0] == '/') {
        if (!readable(name)) return false;
        *path = name;
    } else {
        // 20 is the 19 characters of the directory plus the slash.
        if (strlen(name) + 20 > kMaxPath) return false;
        *path = std::string(kZoneDirectory) + "/" + name;
        if (strchr(name, '.') && !readable(path->c_str())) return false;
    }
    return true;
}

// Replacing a file normally changes its inode, and rewriting it changes its size or modification
// time. While all of them match, the zone cache keeps the record it has.
bool FileIdentity::operator==(const FileIdentity &other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

FileIdentity FileIdentity::of(const struct stat &st)
{
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool fileIdentity(const std::string &path, FileIdentity *id)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *id = FileIdentity::of(st);
    return true;
}

// The identity is taken from the open descriptor, so it belongs to the file that is read even if
// the path is replaced meanwhile.
bool loadPath(tz_zone *zone, const std::string &path, bool footer, FileIdentity *optionalId)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (optionalId) {
        if (fstat(fd, &st) != 0) {
            close(fd);
            return false;
        }
        *optionalId = FileIdentity::of(st);
    }
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kMaxFileBytes]);
    const ssize_t got = buffer ? read(fd, buffer.get(), kMaxFileBytes) : -1;
    // close stands first in the condition so that the descriptor is closed even when the buffer or
    // the read failed. An empty file fails too.
    if (close(fd) != 0 || got <= 0) return false;
    return loadBytes(zone, buffer.get(), (size_t)got, footer);
}

bool loadFile(tz_zone *zone, const char *name, bool footer)
{
    std::string path;
    return filePath(name, &path) && loadPath(zone, path, footer, nullptr);
}

void loadGmt(tz_zone *zone)
{
    if (!loadFile(zone, kGmtZone, true)) parsePosix(zone, kGmtZone, true, false);
}

// Null on any failure, with no fallback to GMT as in tz_alloc; the zone cache relies on this to
// give no time for a zone that does not load.
tz_zone *allocPath(const std::string &path, FileIdentity *optionalId)
{
    RecordPtr zone(allocRecord());
    if (!zone || !loadPath(zone.get(), path, true, optionalId)) return nullptr;
    return zone.release();
}

tz_zone *allocFile(const char *name)
{
    std::string path;
    return filePath(name, &path) ? allocPath(path, nullptr) : nullptr;
}

}  // namespace misc::tz

extern "C" {

// A name is tried as a file, then, unless it starts with a colon, as a POSIX rule, and last
// replaced by GMT. Null therefore means only that memory ran out, not that the name is unknown.
// The caller frees the record with tz_free.
tz_zone *tz_alloc(const char *name)
{
    RecordPtr zone(allocRecord());
    if (!zone) return nullptr;
    if (!name) {
        tzsetwall(zone.get());
    } else if (!*name) {
        loadUtcWithoutFile(zone.get());
    } else if (!loadFile(zone.get(), name, true) && (name[0] == ':' || !parsePosix(zone.get(), name, false, false))) {
        loadGmt(zone.get());
    }
    return zone.release();
}

void tz_free(tz_zone *zone) { free(zone); }

// The zone is filled from GMT when the local zone does not load; -1 is the only sign of it.
int tzsetwall(tz_zone *zone)
{
    if (loadFile(zone, kWallZone, true)) return 0;
    loadGmt(zone);
    return -1;
}

tz_zone *misc___TzFromBytes(const void *data, size_t size)
{
    RecordPtr zone(allocRecord());
    if (!zone || !loadBytes(zone.get(), (const unsigned char *)data, size, true)) return nullptr;
    return zone.release();
}

}  // extern "C"
