/* Wall-clock conversion through a zone record made for the one call. A zone of the table whose
   file is missing gives no time rather than UTC's, so lists and reporters never show a wrong
   offset as a real one. */
#include "misc/timezone/misc_timezone.h"

#include <memory>

#include "misc/timezone/misc_tz.h"
#include "misc/timezone/misc_tz_private.h"
#include "pb/base/pb_timezone.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"

namespace {

struct MemFree {
    void operator()(char *text) const { pbMemFree(text); }
};

}  // namespace

extern "C" pbTime *miscTimezoneTimeFromUtc(pbString *tz, pbTime *utc)
{
    PB_ASSERT(tz);
    PB_ASSERT(utc);
    if (!pb::adopt(pbTimezoneIanaToWindows(tz))) return nullptr;
    std::unique_ptr<char, MemFree> name(pbStringConvertToUtf8(tz, PB_TRUE, nullptr));
    if (!name) return nullptr;
    std::unique_ptr<tz_zone, void (*)(tz_zone *)> zone(misc::tz::allocFile(name.get()), tz_free);
    if (!zone) return nullptr;
    PB_INT seconds = 0;
    if (!pbTimeTryConvertToTimeT(utc, &seconds)) return nullptr;
    const time_t t = (time_t)seconds;
    struct tm tm = {};
    if (!tz_localtime_r(zone.get(), &t, &tm)) return nullptr;
    auto wall = pb::adopt(pbTimeCreate());
    pbTimeSetYear(wall.ptr(), (PB_INT)tm.tm_year + 1900);
    pbTimeSetMonth(wall.ptr(), tm.tm_mon + 1);
    pbTimeSetDay(wall.ptr(), tm.tm_mday);
    pbTimeSetHour(wall.ptr(), tm.tm_hour);
    pbTimeSetMinute(wall.ptr(), tm.tm_min);
    pbTimeSetSecond(wall.ptr(), tm.tm_sec);
    return wall.release();
}
