/* Time reporter options and their evaluation at a UTC moment. */
#include "misc/time/misc_time_reporter_options.h"

#include "misc/timezone/misc_timezone.h"
#include "pb/base/pb_timezone.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds a list of time conditions with the zone and holidays they are judged by, and finds the
// first that holds at a UTC moment. The moment is converted once into the zone's wall-clock time,
// and the conditions see only that. Changes go through edit, so options that a reporter has
// retained stay as they were. The store form nests those of the conditions and the date set, and a
// restore skips what it cannot use instead of failing.
struct miscTimeReporterOptions {
    pbObj obj;
    pbVector *conditions;
    pbString *timezone;
    // Tells an unset zone from one set to the same name; only the latter is written to a short
    // store.
    PB_BOOL timezoneIsDefault;
    // Null means that no set was given, which the interface and the store keep apart from an empty
    // set.
    miscTimeDates *holidays;
};

namespace {

constexpr char kDefaultZone[] = "Etc/UTC";

void optionsFree(pbObj *obj)
{
    miscTimeReporterOptions *opt = miscTimeReporterOptionsFrom(obj);
    pb::replace(&opt->conditions, nullptr);
    pb::replace(&opt->timezone, nullptr);
    pb::replace(&opt->holidays, nullptr);
}

// The marker takes no part; no holidays come before any.
PB_INT optionsCompare(pbObj *objA, pbObj *objB)
{
    miscTimeReporterOptions *a = miscTimeReporterOptionsFrom(objA);
    miscTimeReporterOptions *b = miscTimeReporterOptionsFrom(objB);
    // Zone, conditions, then holidays decide. The conditions compare as a list, so the same ones
    // in another order make different options.
    if (PB_INT c = pbObjCompare(pbStringObj(a->timezone), pbStringObj(b->timezone))) return c;
    if (PB_INT c = pbObjCompare(pbVectorObj(a->conditions), pbVectorObj(b->conditions))) return c;
    if (!a->holidays || !b->holidays) return a->holidays == b->holidays ? 0 : (a->holidays ? 1 : -1);
    return pbObjCompare(miscTimeDatesObj(a->holidays), miscTimeDatesObj(b->holidays));
}

miscTimeReporterOptions *edit(miscTimeReporterOptions **opt)
{
    PB_ASSERT(opt);
    PB_ASSERT(*opt);
    // The setters have to write through this result, since *opt may now point to a copy.
    return pb::makePrivate(opt, miscTimeReporterOptionsCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(misc, MISC_TIME_REPORTER_OPTIONS, miscTimeReporterOptions, miscTimeReporterOptions, optionsFree,
               optionsCompare, nullptr);

extern "C" {

miscTimeReporterOptions *miscTimeReporterOptionsCreate(void)
{
    miscTimeReporterOptions *opt = miscTimeReporterOptionsCreateObj();
    // The holidays are not assigned here: a new object is expected to have them null.
    opt->conditions = pbVectorCreate();
    opt->timezone = pbStringCreateFromCstr(kDefaultZone, -1);
    opt->timezoneIsDefault = PB_TRUE;
    return opt;
}

miscTimeReporterOptions *miscTimeReporterOptionsCreateFrom(miscTimeReporterOptions *from)
{
    PB_ASSERT(from);
    miscTimeReporterOptions *opt = miscTimeReporterOptionsCreateObj();
    // The list is shared with the source; the functions that change it get the address of the new
    // object's own pointer.
    opt->conditions = pbVectorRetain(from->conditions);
    opt->timezone = pbStringRetain(from->timezone);
    opt->timezoneIsDefault = from->timezoneIsDefault;
    opt->holidays = from->holidays ? miscTimeDatesRetain(from->holidays) : nullptr;
    return opt;
}

pbVector *miscTimeReporterOptionsConditions(miscTimeReporterOptions *opt)
{
    PB_ASSERT(opt);
    return pbVectorRetain(opt->conditions);
}

PB_INT miscTimeReporterOptionsConditionsLength(miscTimeReporterOptions *opt)
{
    PB_ASSERT(opt);
    return pbVectorLength(opt->conditions);
}

miscTimeCondition *miscTimeReporterOptionsConditionAt(miscTimeReporterOptions *opt, PB_INT idx)
{
    PB_ASSERT(opt);
    // The caller owns the returned reference; the loops below adopt it.
    return miscTimeConditionFrom(pbVectorObjAt(opt->conditions, idx));
}

void miscTimeReporterOptionsConditionsClear(miscTimeReporterOptions **opt)
{
    pbVectorClear(&edit(opt)->conditions);
}

void miscTimeReporterOptionsConditionDelete(miscTimeReporterOptions **opt, PB_INT idx)
{
    // The conditions behind idx move up by one, which also changes the index that
    // miscTimeReporterOptionsTrigger reports for them.
    pbVectorDelAt(&edit(opt)->conditions, idx);
}

void miscTimeReporterOptionsConditionAppend(miscTimeReporterOptions **opt, miscTimeCondition *cond)
{
    PB_ASSERT(cond);
    pbVectorAppendObj(&edit(opt)->conditions, miscTimeConditionObj(cond));
}

miscTimeDates *miscTimeReporterOptionsHolidays(miscTimeReporterOptions *opt)
{
    PB_ASSERT(opt);
    return opt->holidays ? miscTimeDatesRetain(opt->holidays) : nullptr;
}

PB_BOOL miscTimeReporterOptionsHasHolidays(miscTimeReporterOptions *opt)
{
    PB_ASSERT(opt);
    return opt->holidays != nullptr;
}

void miscTimeReporterOptionsSetHolidays(miscTimeReporterOptions **opt, miscTimeDates *days)
{
    PB_ASSERT(days);
    // Retained for the options; the caller keeps its own reference.
    pb::replace(&edit(opt)->holidays, miscTimeDatesRetain(days));
}

void miscTimeReporterOptionsDelHolidays(miscTimeReporterOptions **opt)
{
    pb::replace(&edit(opt)->holidays, nullptr);
}

pbString *miscTimeReporterOptionsTimezone(miscTimeReporterOptions *opt)
{
    PB_ASSERT(opt);
    return pbStringRetain(opt->timezone);
}

PB_BOOL miscTimeReporterOptionsTimezoneDefault(miscTimeReporterOptions *opt)
{
    PB_ASSERT(opt);
    return opt->timezoneIsDefault;
}

void miscTimeReporterOptionsSetTimezone(miscTimeReporterOptions **opt, pbString *tz)
{
    PB_ASSERT(tz);
    // An unknown zone name is a caller's error here. Code that reads names from outside has to
    // test them first, as the restore does.
    PB_ASSERT(pbTimezoneIanaOk( tz ));
    miscTimeReporterOptions *own = edit(opt);
    pb::replace(&own->timezone, pbStringRetain(tz));
    own->timezoneIsDefault = PB_FALSE;
}

void miscTimeReporterOptionsSetTimezoneDefault(miscTimeReporterOptions **opt)
{
    miscTimeReporterOptions *own = edit(opt);
    // The name is reset along with the marker, because the evaluation uses the name and ignores
    // the marker.
    pb::replace(&own->timezone, pbStringCreateFromCstr(kDefaultZone, -1));
    own->timezoneIsDefault = PB_TRUE;
}

pbStore *miscTimeReporterOptionsStore(miscTimeReporterOptions *opt, PB_BOOL full)
{
    PB_ASSERT(opt);
    pbStore *store = pbStoreCreate();
    if (full || !opt->timezoneIsDefault) pbStoreSetValueCstr(&store, "timezone", -1, opt->timezone);
    // Does not depend on full, as there is no default set to leave out. An empty set is written
    // too and comes back as a set.
    if (opt->holidays) pbStoreSetStoreCstr(&store, "holidays", -1, pb::adopt(miscTimeDatesStore(opt->holidays)).get());
    // Without conditions the key is left out, and a restore then keeps the empty list it starts
    // with.
    if (PB_INT length = pbVectorLength(opt->conditions)) {
        auto conditions = pb::adopt(pbStoreCreateArray());
        for (PB_INT i = 0; i < length; i++) {
            auto cond = pb::adopt(miscTimeReporterOptionsConditionAt(opt, i));
            pbStoreAppendStore(conditions.ptr(), pb::adopt(miscTimeConditionStore(cond.get(), full)).get());
        }
        pbStoreSetStoreCstr(&store, "conditions", -1, conditions.get());
    }
    return store;
}

miscTimeReporterOptions *miscTimeReporterOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto opt = pb::adopt(miscTimeReporterOptionsCreate());
    auto tz = pb::adopt(pbStoreValueCstr(store, "timezone", -1));
    // A name that is missing or not accepted leaves "Etc/UTC" with its default marker.
    if (tz && pbTimezoneIanaOk(tz.get())) miscTimeReporterOptionsSetTimezone(opt.ptr(), tz.get());
    if (auto holidays = pb::adopt(pbStoreStoreCstr(store, "holidays", -1)))
        miscTimeReporterOptionsSetHolidays(opt.ptr(), pb::adopt(miscTimeDatesRestore(holidays.get())).get());
    if (auto conditions = pb::adopt(pbStoreStoreCstr(store, "conditions", -1))) {
        for (PB_INT i = 0; i < pbStoreLength(conditions.get()); i++) {
            // Skipped entries leave no gap: if the second of three is not a store, the third
            // becomes the condition with index 1.
            if (!pbStoreHasStoreAt(conditions.get(), i)) continue;
            auto item = pb::adopt(pbStoreStoreAt(conditions.get(), i));
            miscTimeReporterOptionsConditionAppend(opt.ptr(), pb::adopt(miscTimeConditionRestore(item.get())).get());
        }
    }
    return opt.release();
}

PB_BOOL miscTimeReporterOptionsTrigger(miscTimeReporterOptions *opt, pbTime *moment, PB_INT *optionalIndex)
{
    PB_ASSERT(opt);
    PB_ASSERT(moment);
    // The weekday and holiday tests follow the local date: 23:30 UTC on a Sunday is 00:30 on
    // Monday in a zone one hour ahead.
    auto local = pb::adopt(miscTimezoneTimeFromUtc(opt->timezone, moment));
    // No condition holds if the conversion fails. The index is not written in this case, so a
    // caller that reads it has to preset it.
    if (!local) return PB_FALSE;
    for (PB_INT i = 0; i < pbVectorLength(opt->conditions); i++) {
        auto cond = pb::adopt(miscTimeReporterOptionsConditionAt(opt, i));
        // The first match ends the search, so the order of the conditions affects the reported
        // index but not the result.
        if (!miscTimeConditionTriggers(cond.get(), local.get(), opt->holidays)) continue;
        if (optionalIndex) *optionalIndex = i;
        return PB_TRUE;
    }
    // Reached if no condition holds, and also if the list is empty.
    if (optionalIndex) *optionalIndex = -1;
    return PB_FALSE;
}

}  // extern "C"
