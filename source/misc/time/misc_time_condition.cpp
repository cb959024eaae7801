/* Time conditions and the time text of their store form. */
#include "misc/time/misc_time_condition.h"

#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Decides whether a wall-clock moment falls into a daily window on a permitted day, and turns such
// a window into a store and back. The setters pass the caller's pointer through edit before they
// write, and each writes a value together with its default marker. The markers steer only what the
// store leaves out; comparison and evaluation go by the values. A restore starts from a default
// condition and replays the readable texts through the same setters.
struct miscTimeCondition {
    pbObj obj;
    pbTime *start;
    // Means "not set", not "equal to 00:00": setting midnight explicitly clears the marker, and
    // the field is then stored as "00:00".
    PB_BOOL startIsDefault;
    pbTime *stop;
    PB_BOOL stopIsDefault;
    miscTimeDaysFlags weekdays;
    PB_BOOL weekdaysIsDefault;
};

namespace {

// The seven weekday bits (1 to 64, together 127) plus the holiday bit 128.
constexpr miscTimeDaysFlags kAllDays = 255;

void conditionFree(pbObj *obj)
{
    miscTimeCondition *cond = miscTimeConditionFrom(obj);
    pb::replace(&cond->start, nullptr);
    pb::replace(&cond->stop, nullptr);
}

PB_INT compareTimes(pbTime *a, pbTime *b)
{
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    return pbObjCompare(pbTimeObj(a), pbTimeObj(b));
}

// The markers take no part.
PB_INT conditionCompare(pbObj *objA, pbObj *objB)
{
    miscTimeCondition *a = miscTimeConditionFrom(objA);
    miscTimeCondition *b = miscTimeConditionFrom(objB);
    // Start, then stop, then weekdays decide. The times compare as whole objects, so two windows
    // over the same minutes can still differ by date.
    if (PB_INT c = compareTimes(a->start, b->start)) return c;
    if (PB_INT c = compareTimes(a->stop, b->stop)) return c;
    if (a->weekdays != b->weekdays) return a->weekdays < b->weekdays ? -1 : 1;
    return 0;
}

// Call this before the first write and write only through the result: makePrivate may put a copy
// made by miscTimeConditionCreateFrom into *cond, and an older pointer then names the previous
// object.
miscTimeCondition *edit(miscTimeCondition **cond)
{
    PB_ASSERT(cond);
    PB_ASSERT(*cond);
    return pb::makePrivate(cond, miscTimeConditionCreateFrom);
}

// Minutes of the day: the only part of a time the window looks at.
PB_INT minuteOfDay(pbTime *time) { return pbTimeHour(time) * 60 + pbTimeMinute(time); }

pbTime *withoutSeconds(pbTime *time)
{
    // The extra reference makes the time shared, so the setter works on a copy and the caller's
    // time keeps its seconds. 08:30:45 becomes 08:30:00 with its date unchanged; otherwise two
    // starts in the same minute would compare as different.
    pbTime *copy = pbTimeRetain(time);
    pbTimeSetSecond(&copy, 0);
    return copy;
}

// A text that scans completely as a decimal number up to maximum.
bool scanPart(pbVector *parts, PB_INT idx, PB_INT maximum, PB_INT *value)
{
    auto part = pb::adopt(pbStringFrom(pbVectorObjAt(parts, idx)));
    PB_INT v = 0, consumed = 0;
    if (!pbStringScanInt(part.get(), 0, -1, 10, &v, &consumed)) return false;
    // A number followed by other text is refused: "8a" consumes one character of two.
    if (consumed != pbStringLength(part.get())) return false;
    // The unsigned comparison also rejects negative numbers, as -1 turns into the largest value.
    // On failure *value is left untouched.
    if ((uint64_t)v > (uint64_t)maximum) return false;
    *value = v;
    return true;
}

}  // namespace

PB_TYPE_DEFINE(misc, MISC_TIME_CONDITION, miscTimeCondition, miscTimeCondition, conditionFree, conditionCompare,
               nullptr);

extern "C" {

miscTimeCondition *miscTimeConditionCreate(void)
{
    miscTimeCondition *cond = miscTimeConditionCreateObj();
    // Equal start and stop minutes take the whole-day branch of miscTimeConditionTriggers.
    cond->start = pbTimeCreate();
    cond->startIsDefault = PB_TRUE;
    cond->stop = pbTimeCreate();
    cond->stopIsDefault = PB_TRUE;
    cond->weekdays = kAllDays;
    cond->weekdaysIsDefault = PB_TRUE;
    return cond;
}

miscTimeCondition *miscTimeConditionCreateFrom(miscTimeCondition *from)
{
    PB_ASSERT(from);
    miscTimeCondition *cond = miscTimeConditionCreateObj();
    // Both conditions can share the time objects because the setters replace the pointer and do
    // not change a time in place.
    cond->start = pbTimeRetain(from->start);
    cond->startIsDefault = from->startIsDefault;
    cond->stop = pbTimeRetain(from->stop);
    cond->stopIsDefault = from->stopIsDefault;
    cond->weekdays = from->weekdays;
    cond->weekdaysIsDefault = from->weekdaysIsDefault;
    return cond;
}

pbTime *miscTimeConditionStartTime(miscTimeCondition *cond)
{
    PB_ASSERT(cond);
    return pbTimeRetain(cond->start);
}

pbTime *miscTimeConditionStopTime(miscTimeCondition *cond)
{
    PB_ASSERT(cond);
    return pbTimeRetain(cond->stop);
}

miscTimeDaysFlags miscTimeConditionWeekdays(miscTimeCondition *cond)
{
    PB_ASSERT(cond);
    return cond->weekdays;
}

PB_BOOL miscTimeConditionStartTimeDefault(miscTimeCondition *cond)
{
    PB_ASSERT(cond);
    return cond->startIsDefault;
}

PB_BOOL miscTimeConditionStopTimeDefault(miscTimeCondition *cond)
{
    PB_ASSERT(cond);
    return cond->stopIsDefault;
}

PB_BOOL miscTimeConditionWeekdaysDefault(miscTimeCondition *cond)
{
    PB_ASSERT(cond);
    return cond->weekdaysIsDefault;
}

void miscTimeConditionSetStartTime(miscTimeCondition **cond, pbTime *start)
{
    PB_ASSERT(start);
    miscTimeCondition *own = edit(cond);
    pb::replace(&own->start, withoutSeconds(start));
    own->startIsDefault = PB_FALSE;
}

void miscTimeConditionSetStopTime(miscTimeCondition **cond, pbTime *stop)
{
    PB_ASSERT(stop);
    miscTimeCondition *own = edit(cond);
    pb::replace(&own->stop, withoutSeconds(stop));
    own->stopIsDefault = PB_FALSE;
}

void miscTimeConditionSetWeekdays(miscTimeCondition **cond, miscTimeDaysFlags flags)
{
    miscTimeCondition *own = edit(cond);
    // Taken without a check; with 0 the condition never holds.
    own->weekdays = flags;
    own->weekdaysIsDefault = PB_FALSE;
}

void miscTimeConditionSetStartTimeDefault(miscTimeCondition **cond)
{
    miscTimeCondition *own = edit(cond);
    // Value and marker are reset together. With the marker alone, a short store would omit a
    // window that is still in force, and a restore would lose it.
    pb::replace(&own->start, pbTimeCreate());
    own->startIsDefault = PB_TRUE;
}

void miscTimeConditionSetStopTimeDefault(miscTimeCondition **cond)
{
    miscTimeCondition *own = edit(cond);
    pb::replace(&own->stop, pbTimeCreate());
    own->stopIsDefault = PB_TRUE;
}

void miscTimeConditionSetWeekdaysDefault(miscTimeCondition **cond)
{
    miscTimeCondition *own = edit(cond);
    own->weekdays = kAllDays;
    own->weekdaysIsDefault = PB_TRUE;
}

PB_BOOL miscTimeConditionTriggers(miscTimeCondition *cond, pbTime *moment, miscTimeDates *optionalDates)
{
    PB_ASSERT(cond);
    PB_ASSERT(moment);
    PB_INT start = minuteOfDay(cond->start), stop = minuteOfDay(cond->stop), at = minuteOfDay(moment);
    bool inside;
    // Tested on minutes before the full times are compared, so 08:00 to 08:00 is the whole day
    // even if the dates differ.
    if (start == stop) {
        inside = true;
    } else if (pbObjCompare(pbTimeObj(cond->stop), pbTimeObj(cond->start)) > 0) {
        // On one date, 08:30 to 17:00 gives 510 and 1020: 16:59 (1019) is inside, 17:00 is not.
        inside = at >= start && at < stop;
    } else {
        // Across midnight, as the full times order them (their dates too, when the API set them).
        inside = at >= start || at < stop;
    }
    // The day is that of the moment, not the one on which the window opened. With only the Friday
    // flag, 22:00 to 06:00 holds early and late on Friday, but not early on Saturday.
    return inside && miscTimeDaysFlagsWeekdayMatch(cond->weekdays, moment, optionalDates);
}

pbStore *miscTimeConditionStore(miscTimeCondition *cond, PB_BOOL full)
{
    PB_ASSERT(cond);
    // The time texts carry hour and minute only, so a date set through the API does not survive
    // storing.
    pbStore *store = pbStoreCreate();
    if (full || !cond->startIsDefault)
        pbStoreSetValueCstr(&store, "startTime", -1, pb::adopt(miscTimeReporterTimeToString(cond->start)).get());
    if (full || !cond->stopIsDefault)
        pbStoreSetValueCstr(&store, "stopTime", -1, pb::adopt(miscTimeReporterTimeToString(cond->stop)).get());
    if (full || !cond->weekdaysIsDefault)
        pbStoreSetValueCstr(&store, "weekdays", -1, pb::adopt(miscTimeDaysFlagsToString(cond->weekdays)).get());
    return store;
}

miscTimeCondition *miscTimeConditionRestore(pbStore *store)
{
    PB_ASSERT(store);
    // Fields whose text is missing or unreadable keep this default and its marker. The others go
    // through the setters and count as set, even if they were defaults written by a full store.
    auto cond = pb::adopt(miscTimeConditionCreate());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "startTime", -1)))
        if (auto start = pb::adopt(miscTimeReporterTimeTryCreateFromString(text.get())))
            miscTimeConditionSetStartTime(cond.ptr(), start.get());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "stopTime", -1)))
        if (auto stop = pb::adopt(miscTimeReporterTimeTryCreateFromString(text.get())))
            miscTimeConditionSetStopTime(cond.ptr(), stop.get());
    // Any text counts, so an empty one gives no days at all.
    if (auto text = pb::adopt(pbStoreValueCstr(store, "weekdays", -1)))
        miscTimeConditionSetWeekdays(cond.ptr(), miscTimeDaysFlagsFromString(text.get()));
    return cond.release();
}

pbString *miscTimeReporterTimeToString(pbTime *time)
{
    PB_ASSERT(time);
    return pbStringCreateFromFormatCstr("%02i:%02i", -1, pbTimeHour(time), pbTimeMinute(time));
}

pbTime *miscTimeReporterTimeTryCreateFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    // The limit of 3 splits off what follows a second colon: "8:30:15" yields hour "8" and minute
    // "30".
    auto parts = pb::adopt(pbStringSplitChar(pbs, ':', 3));
    PB_INT hour = 0, minute = 0;
    if (!scanPart(parts.get(), 0, 23, &hour)) return nullptr;
    // Without a colon the minute stays 0, so "8" means 08:00. "24:00" and "8:60" are refused.
    if (pbVectorLength(parts.get()) > 1 && !scanPart(parts.get(), 1, 59, &minute)) return nullptr;
    pbTime *time = pbTimeCreate();
    pbTimeSetHour(&time, hour);
    pbTimeSetMinute(&time, minute);
    return time;
}

}  // extern "C"
