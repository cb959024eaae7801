/* Time zone. The name is checked before any file is touched: its parts cannot climb out of the
   zone directory, and only a compiled zone file counts (a link to a directory or to zone.tab
   leaves the C library on UTC). One lock serialises each change of the pair of files. */
#include "zna_admin/misc/zna_admin_timezone.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "misc/timezone/misc_timezone.h"
#include "pb/base/pb_timezone_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/base/zna_admin_system_private.h"

namespace {

constexpr const char kZoneinfo[] = "/usr/share/zoneinfo/";
constexpr PB_INT kTimezoneMaxBytes = PB_INT(64) << 10;

std::mutex timezoneMutex;
std::atomic<unsigned> linkCounter{0};

bool partOk(std::string_view part)
{
    auto allowed = [](char c, bool first) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
               c == '-' || (!first && c == '.');
    };
    if (part.empty()) return false;
    for (size_t i = 0; i < part.size(); i++)
        if (!allowed(part[i], i == 0)) return false;
    return true;
}

bool zoneNameOk(std::string_view name)
{
    for (size_t start = 0;;) {
        const size_t slash = name.find('/', start);
        if (!partOk(name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
            return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

/* A regular file starting with the compiled form's magic. */
bool compiledZoneFile(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    char magic[4] = {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read(fd, magic, sizeof magic) == (ssize_t)sizeof magic &&
                    std::string_view(magic, sizeof magic) == "TZif";
    close(fd);
    return ok;
}

/* /etc/localtime replaced by a link to target, made under a temporary name beside it. */
bool relinkLocaltime(const std::string &target)
{
    const std::string localtime = zna::admin::systemPath("/etc/localtime");
    const std::string temporary = zna::admin::systemPath("/etc/.localtime.") + std::to_string(getpid()) + "." +
                                  std::to_string(linkCounter++);
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) return false;
    if (rename(temporary.c_str(), localtime.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

pbString *znaAdminTimezone(pbString *)
{
    return pb___TimezoneOfRoot(zna::admin::systemRoot().c_str(), PB_FALSE);
}

PB_BOOL znaAdminSetTimezone(pbString *newTz, PB_BOOL *rebootRequired)
{
    PB_ASSERT(newTz);
    const std::string name = zna::admin::utf8Bytes(newTz);
    if (!zoneNameOk(name)) return PB_FALSE;
    const std::string target = kZoneinfo + name;
    if (!compiledZoneFile(zna::admin::systemPath(target))) return PB_FALSE;
    std::lock_guard<std::mutex> guard(timezoneMutex);
    const auto old = zna::admin::readSystemFile("/etc/timezone", kTimezoneMaxBytes);
    if (!zna::admin::writeSystemFile("/etc/timezone", name)) return PB_FALSE;
    if (!relinkLocaltime(target)) {
        // The two files agree again: the old name back, or no file where there was none.
        if (old)
            zna::admin::writeSystemFile("/etc/timezone", *old);
        else
            unlink(zna::admin::systemPath("/etc/timezone").c_str());
        return PB_FALSE;
    }
    if (rebootRequired) *rebootRequired = PB_TRUE;
    return PB_TRUE;
}

pbStore *znaAdminTimezones(void) { return miscTimezoneOffsetsNow(); }

}  // extern "C"
