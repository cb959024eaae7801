/* Weekday names. */
#include "pb/base/pb_weekday.h"
#include "pb/base/pb_weekday_private.h"

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace {
// Turns weekday numbers into English names and back through two tables indexed by the number, so
// both must keep the same order with Monday at 0.
const char *const kNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char *const kLower[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
}  // namespace

extern "C" {

PB_INT pbWeekdayFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    // Trimming and lowering go through a reference of its own; " TuesDay " becomes "tuesday",
    // matches kLower[1] and gives 1.
    pb::Ref<pbString> text = pb::adopt(pbStringCreateFrom(pbs));
    pbStringTrim(text.ptr());
    pbStringToLower(text.ptr());
    for (PB_INT w = 0; w < 7; w++)
        if (pbStringEqualsCstr(text.get(), kLower[w], -1)) return w;
    return -1;
}

pbString *pbWeekdayToString(PB_INT weekday)
{
    PB_ASSERT(PB_WEEKDAY_OK( weekday ));
    return pbStringCreateFromCstr(kNames[weekday], -1);
}

const char *pb___WeekdayNameCstr(PB_INT weekday)
{
    PB_ASSERT(PB_WEEKDAY_OK( weekday ));
    return kNames[weekday];
}

}  // extern "C"
