/* Time zones: the table is filled into two dictionaries at start-up and only read afterwards; host
   discovery and the offset keep nothing between calls. */
#include "pb/base/pb_timezone.h"
#include "pb/base/pb_timezone_internal.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "pb/base/pb_dict.h"
#include "pb/base/pb_timezone_table.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

pbDict *ianaToWinDict;
pbDict *winToIanaDict;

constexpr int kPieceSize = 128;  // 127 characters and the terminator
constexpr size_t kMaxZoneName = 128;
constexpr char kDelimiters[] = " \t\n";
constexpr char kZoneinfo[] = "/usr/share/zoneinfo/";

pbString *lookup(pbDict *dict, pbString *name)
{
    PB_ASSERT(dict);
    PB_ASSERT(name);
    return pbStringFrom(pbDictStringKey(dict, name));
}

struct File {
    FILE *file;
    explicit File(const char *path) : file(fopen(path, "re")) {}
    ~File()
    {
        if (file) fclose(file);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
};

/* The last piece of "/etc/timezone" whose first token does not start with "#"; an opened file ends
   the search even when no piece qualifies. */
bool fromTimezoneFile(const std::string &root, std::string *zone)
{
    File f((root + "/etc/timezone").c_str());
    if (!f.file) return false;
    char piece[kPieceSize];
    while (fgets(piece, sizeof piece, f.file)) {
        char *save = nullptr;
        const char *token = strtok_r(piece, kDelimiters, &save);
        if (token && token[0] != '#') *zone = token;
    }
    return true;
}

/* The value of key in a file of KEY=value lines, quotes removed; false when the file cannot be
   opened, holds no such line, or the first such line has no value. */
bool fromKeyFile(const std::string &path, const char *key, std::string *zone)
{
    File f(path.c_str());
    if (!f.file) return false;
    char piece[kPieceSize];
    while (fgets(piece, sizeof piece, f.file)) {
        char *equals = strchr(piece, '=');
        if (!equals) continue;
        *equals = '\0';
        if (strcmp(piece, key) != 0) continue;
        char *save = nullptr;
        const char *token = strtok_r(equals + 1, kDelimiters, &save);
        if (!token) return false;
        std::string value;
        for (size_t i = 0; token[i] && i < kMaxZoneName; ++i)
            if (token[i] != '"') value += token[i];
        // A value of quotes alone names no zone.
        if (value.empty()) return false;
        *zone = value;
        return true;
    }
    return false;
}

bool fromLocaltimeLink(const std::string &root, std::string *zone)
{
    char target[4096];
    const ssize_t length = readlink((root + "/etc/localtime").c_str(), target, sizeof target);
    if (length < 0 || (size_t)length >= sizeof target) return false;
    const std::string_view text(target, (size_t)length);
    const size_t at = text.find(kZoneinfo);
    if (at == std::string_view::npos) return false;
    const std::string_view name = text.substr(at + strlen(kZoneinfo));
    if (name.size() > kMaxZoneName) return false;
    *zone = name;
    return true;
}

}  // namespace

extern "C" {

PB_BOOL pbTimezoneIanaOk(pbString *iana)
{
    PB_ASSERT(iana);
    return pbDictHasStringKey(ianaToWinDict, iana);
}

pbString *pbTimezoneIanaToWindows(pbString *iana) { return lookup(ianaToWinDict, iana); }

PB_BOOL pbTimezoneWindowsOk(pbString *windows)
{
    PB_ASSERT(windows);
    return pbDictHasStringKey(winToIanaDict, windows);
}

pbString *pbTimezoneWindowsToIana(pbString *windows) { return lookup(winToIanaDict, windows); }

pbVector *pbTimezoneList(void)
{
    PB_ASSERT(ianaToWinDict);
    return pbDictKeysVector(ianaToWinDict);
}

pbString *pbTimezone(void) { return pb___TimezoneOfRoot("", PB_TRUE); }

pbString *pb___TimezoneOfRoot(const char *root, PB_BOOL localtimeLink)
{
    PB_ASSERT(root);
    const std::string base = root;
    std::string zone;
    if (!fromTimezoneFile(base, &zone) && !fromKeyFile(base + "/etc/sysconfig/clock", "ZONE", &zone) &&
        !fromKeyFile(base + "/etc/TIMEZONE", "TZ", &zone) && localtimeLink)
        fromLocaltimeLink(base, &zone);
    return pbStringCreateFromCstr(zone.c_str(), (PB_INT)zone.size());
}

PB_INT pbTimezoneUtcOffset(void)
{
    // Each call sees the host's current settings, also a zone changed since start-up.
    tzset();
    const time_t now = time(nullptr);
    if (now == (time_t)-1) return 0;
    struct tm local;
    if (!localtime_r(&now, &local)) return 0;
    const long offset = local.tm_gmtoff;
    return offset >= -86400 && offset <= 86400 ? (PB_INT)offset : 0;
}

void pb___TimezoneStartup(void)
{
    ianaToWinDict = pbDictCreate();
    winToIanaDict = pbDictCreate();
    for (const pb::timezone::WindowsZonePair &pair : pb::timezone::kWindowsZones) {
        auto windows = pb::adopt(pbStringCreateFromAscii(pair.windows, -1));
        auto iana = pb::adopt(pbStringCreateFromAscii(pair.iana, -1));
        if (!pbDictHasStringKey(ianaToWinDict, iana.get()))
            pbDictSetStringKey(&ianaToWinDict, iana.get(), pbStringObj(windows.get()));
        if (!pbDictHasStringKey(winToIanaDict, windows.get()))
            pbDictSetStringKey(&winToIanaDict, windows.get(), pbStringObj(iana.get()));
    }
    tzset();
}

void pb___TimezoneShutdown(void)
{
    pb::replace(&ianaToWinDict, nullptr);
    pb::replace(&winToIanaDict, nullptr);
}

}  // extern "C"
