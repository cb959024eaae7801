/* Date sets: a dictionary whose keys and values are the same times, so that lookup, uniqueness
   and order come from the dictionary. */
#include "misc/time/misc_time_dates.h"

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Keeps a set of dates and answers whether a moment falls on one of them. Adding puts the given
// time into the dictionary unchanged, while the lookup first cuts its moment down to midnight, so
// the two meet only for dates added at 00:00:00. Storing walks the dictionary by index and writes
// one text per date; restoring feeds the texts back through the add function.
struct miscTimeDates {
    pbObj obj;
    pbDict *dict;
};

namespace {

void datesFree(pbObj *obj)
{
    miscTimeDates *dates = miscTimeDatesFrom(obj);
    pb::replace(&dates->dict, nullptr);
}

PB_INT datesCompare(pbObj *a, pbObj *b)
{
    return pbObjCompare(pbDictObj(miscTimeDatesFrom(a)->dict), pbDictObj(miscTimeDatesFrom(b)->dict));
}

}  // namespace

PB_TYPE_DEFINE(misc, MISC_TIME_DATES, miscTimeDates, miscTimeDates, datesFree, datesCompare, nullptr);

extern "C" {

miscTimeDates *miscTimeDatesCreate(void)
{
    miscTimeDates *dates = miscTimeDatesCreateObj();
    dates->dict = pbDictCreate();
    return dates;
}

miscTimeDates *miscTimeDatesCreateFrom(miscTimeDates *from)
{
    PB_ASSERT(from);
    miscTimeDates *dates = miscTimeDatesCreateObj();
    // The copy shares the dictionary. miscTimeDatesDateAdd hands over the address of its own
    // pointer, so the dictionary can be separated on the first write.
    dates->dict = pbDictRetain(from->dict);
    return dates;
}

pbDict *miscTimeDatesDates(miscTimeDates *dates)
{
    PB_ASSERT(dates);
    return pbDictRetain(dates->dict);
}

PB_INT miscTimeDatesDatesLength(miscTimeDates *dates)
{
    PB_ASSERT(dates);
    return pbDictLength(dates->dict);
}

pbTime *miscTimeDatesDateAt(miscTimeDates *dates, PB_INT idx)
{
    PB_ASSERT(dates);
    // The caller owns the returned reference and has to release it; idx counts in the dictionary's
    // key order.
    return pbTimeFrom(pbDictKeyAt(dates->dict, idx));
}

void miscTimeDatesDateAdd(miscTimeDates **dates, pbTime *moment)
{
    PB_ASSERT(dates);
    PB_ASSERT(*dates);
    PB_ASSERT(moment);
    miscTimeDates *own = pb::makePrivate(dates, miscTimeDatesCreateFrom);
    pbDictSetObjKey(&own->dict, pbTimeObj(moment), pbTimeObj(moment));
}

PB_BOOL miscTimeDatesDateContained(miscTimeDates *dates, pbTime *moment)
{
    PB_ASSERT(dates);
    PB_ASSERT(moment);
    // Works on a reference of its own, so clearing the time of day leaves the caller's moment
    // alone. 14:30:10 on a date is looked up as 00:00:00 of that date.
    auto day = pb::retain(moment);
    pbTimeSetHour(day.ptr(), 0);
    pbTimeSetMinute(day.ptr(), 0);
    pbTimeSetSecond(day.ptr(), 0);
    return pbDictHasObjKey(dates->dict, pbTimeObj(day.get()));
}

pbStore *miscTimeDatesStore(miscTimeDates *dates)
{
    PB_ASSERT(dates);
    pbStore *store = pbStoreCreateArray();
    for (PB_INT i = 0; i < pbDictLength(dates->dict); i++) {
        auto date = pb::adopt(miscTimeDatesDateAt(dates, i));
        pbStoreAppendValue(&store, pb::adopt(pbTimeToString(date.get())).get());
    }
    return store;
}

miscTimeDates *miscTimeDatesRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto dates = pb::adopt(miscTimeDatesCreate());
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        if (!pbStoreHasValueAt(store, i)) continue;
        auto text = pb::adopt(pbStoreValueAt(store, i));
        // Equal dates collapse into one entry, so the restored set can be shorter than the array.
        if (auto date = pb::adopt(pbTimeTryCreateFromString(text.get()))) miscTimeDatesDateAdd(dates.ptr(), date.get());
    }
    return dates.release();
}

}  // extern "C"
