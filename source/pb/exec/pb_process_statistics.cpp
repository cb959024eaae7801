/* Process statistics snapshots. */
#include "pb/exec/pb_process_statistics.h"
#include "pb/exec/pb_process_statistics_private.h"

#include "pb/base/pb_name.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_process_statistics_flags.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds a snapshot of one process's statistics as a reference-counted object, turns it into a
// store and back, and hands out its parts. Both copying and restoring build the object through
// pb___ProcessStatisticsCreate, so its assertions cover them too. The object owns references to
// its identifier, name and intervals, and accessors for these return a further reference that the
// caller must release. Only pb___ProcessStatisticsDelExtraInformation alters a finished snapshot.
struct pbProcessStatistics {
    pbObj obj;
    pbIdentifier *identifier;
    pbString *domainName;
    // At least 0, as are the capture and creation timestamps; these three have no absent form.
    PB_INT threadHint;
    PB_INT captureTimestamp;
    PB_INT creationTimestamp;
    // Either -1 for absent or at least 0. Since 0 is a valid time, presence must be tested against
    // -1 and not as a truth value.
    PB_INT scheduledSinceTimestamp;
    PB_INT executingSinceTimestamp;
    // Null when absent, like intervalSinceReset; the two are independent, so a snapshot can hold
    // either one, both or neither.
    pbProcessStatisticsInterval *intervalSinceCreation;
    pbProcessStatisticsInterval *intervalSinceReset;
};

namespace {

// Drops the references that pb___ProcessStatisticsCreate took. The intervals are optional, so the
// null tests are needed there.
void statisticsFree(pbObj *obj)
{
    pbProcessStatistics *statistics = (pbProcessStatistics *)obj;
    if (statistics->identifier) pbIdentifierRelease(statistics->identifier);
    if (statistics->domainName) pbStringRelease(statistics->domainName);
    if (statistics->intervalSinceCreation) pbProcessStatisticsIntervalRelease(statistics->intervalSinceCreation);
    if (statistics->intervalSinceReset) pbProcessStatisticsIntervalRelease(statistics->intervalSinceReset);
}

/* An optional timestamp: absent is -1, present must be an integer of at least 0. */
bool restoreOptionalTimestamp(pbStore *store, const char *key, PB_INT *out)
{
    *out = -1;
    // A missing key counts as success, because pbProcessStatisticsStore leaves out absent
    // timestamps; *out is already -1 at this point.
    if (!pbStoreHasAddressCstr(store, key, -1)) return true;
    PB_INT value = -1;
    // The value is read into a local so that *out stays -1 on failure. A stored 0 gives true and
    // 0, while a stored -5 gives false. A stored -1 is refused as well, as absence is expressed by
    // leaving out the key.
    if (!pbStoreValueIntCstr(store, &value, key, -1) || value < 0) return false;
    *out = value;
    return true;
}

/* An optional interval: absent is null, present must be a sub-store that restores. */
bool restoreOptionalInterval(pbStore *store, const char *key, pb::Ref<pbProcessStatisticsInterval> *out)
{
    // Leaves *out untouched, so the caller has to pass in a reference that is still null.
    if (!pbStoreHasAddressCstr(store, key, -1)) return true;
    auto sub = pb::adopt(pbStoreStoreCstr(store, key, -1));
    // The key exists but gives no sub-store, which makes the whole snapshot invalid instead of
    // counting as absent.
    if (!sub) return false;
    *out = pb::adopt(pbProcessStatisticsIntervalTryRestore(sub.get()));
    return bool(*out);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_PROCESS_STATISTICS, pbProcessStatistics, pbProcessStatistics, statisticsFree, nullptr,
               nullptr);

extern "C" {

// Takes its own references to the identifier, the name and the intervals given, so the caller
// keeps its own and still has to release them. Either interval may be null; the identifier and the
// name may not.
pbProcessStatistics *pb___ProcessStatisticsCreate(pbIdentifier *identifier, pbString *domainName, PB_INT threadHint,
                                                  PB_INT captureTimestamp, PB_INT creationTimestamp,
                                                  PB_INT scheduledSinceTimestamp, PB_INT executingSinceTimestamp,
                                                  pbProcessStatisticsInterval *intervalSinceCreation,
                                                  pbProcessStatisticsInterval *intervalSinceReset)
{
    PB_ASSERT(identifier);
    PB_ASSERT(pbNameUpperCaseOk( domainName, PB_TRUE ));
    PB_ASSERT(threadHint >= 0);
    PB_ASSERT(captureTimestamp >= 0);
    PB_ASSERT(creationTimestamp >= 0);
    // Lets the absent marker -1 through, but nothing below it.
    PB_ASSERT(scheduledSinceTimestamp >= -1);
    PB_ASSERT(executingSinceTimestamp >= -1);
    pbProcessStatistics *statistics = pbProcessStatisticsCreateObj();
    statistics->identifier = pbIdentifierRetain(identifier);
    statistics->domainName = pbStringRetain(domainName);
    statistics->threadHint = threadHint;
    statistics->captureTimestamp = captureTimestamp;
    statistics->creationTimestamp = creationTimestamp;
    statistics->scheduledSinceTimestamp = scheduledSinceTimestamp;
    statistics->executingSinceTimestamp = executingSinceTimestamp;
    // A null interval is skipped, which relies on the new object starting with null in this field.
    if (intervalSinceCreation) statistics->intervalSinceCreation = pbProcessStatisticsIntervalRetain(intervalSinceCreation);
    if (intervalSinceReset) statistics->intervalSinceReset = pbProcessStatisticsIntervalRetain(intervalSinceReset);
    return statistics;
}

// The copy is shallow: it holds further references to the same identifier, name and intervals.
// That is enough for pb::makePrivate, because later changes replace the interval pointers and do
// not edit the intervals.
pbProcessStatistics *pb___ProcessStatisticsCreateFrom(pbProcessStatistics *source)
{
    PB_ASSERT(source);
    return pb___ProcessStatisticsCreate(source->identifier, source->domainName, source->threadHint,
                                        source->captureTimestamp, source->creationTimestamp,
                                        source->scheduledSinceTimestamp, source->executingSinceTimestamp,
                                        source->intervalSinceCreation, source->intervalSinceReset);
}

// Builds the form that pbProcessStatisticsTryRestore reads, so the keys and the rules for leaving
// them out must stay the same in both functions. The caller receives the only reference held here.
pbStore *pbProcessStatisticsStore(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    auto store = pb::adopt(pbStoreCreate());
    auto identifier = pb::adopt(pbIdentifierString(statistics->identifier));
    pbStoreSetValueCstr(store.ptr(), "identifier", -1, identifier.get());
    pbStoreSetValueCstr(store.ptr(), "domainName", -1, statistics->domainName);
    pbStoreSetValueIntCstr(store.ptr(), "threadHint", -1, statistics->threadHint);
    pbStoreSetValueIntCstr(store.ptr(), "captureTimestamp", -1, statistics->captureTimestamp);
    pbStoreSetValueIntCstr(store.ptr(), "creationTimestamp", -1, statistics->creationTimestamp);
    // An absent timestamp is left out and not written as -1, which the restore would refuse.
    if (statistics->scheduledSinceTimestamp != -1)
        pbStoreSetValueIntCstr(store.ptr(), "scheduledSinceTimestamp", -1, statistics->scheduledSinceTimestamp);
    if (statistics->executingSinceTimestamp != -1)
        pbStoreSetValueIntCstr(store.ptr(), "executingSinceTimestamp", -1, statistics->executingSinceTimestamp);
    // The interval goes in as a nested store under its own key; with no key, the restore gives
    // null.
    if (statistics->intervalSinceCreation) {
        auto sub = pb::adopt(pbProcessStatisticsIntervalStore(statistics->intervalSinceCreation));
        pbStoreSetStoreCstr(store.ptr(), "sinceCreation", -1, sub.get());
    }
    if (statistics->intervalSinceReset) {
        auto sub = pb::adopt(pbProcessStatisticsIntervalStore(statistics->intervalSinceReset));
        pbStoreSetStoreCstr(store.ptr(), "sinceReset", -1, sub.get());
    }
    return store.release();
}

// Checks each value before building anything, and gives up at the first that is missing or
// invalid. The adopted references release themselves on every early return, so no path needs its
// own cleanup.
pbProcessStatistics *pbProcessStatisticsTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto identifierText = pb::adopt(pbStoreValueCstr(store, "identifier", -1));
    if (!identifierText) return nullptr;
    // The identifier was stored as text, so text that does not parse as an identifier ends the
    // restore.
    auto identifier = pb::adopt(pbIdentifierTryCreateFromString(identifierText.get()));
    if (!identifier) return nullptr;
    auto domainName = pb::adopt(pbStoreValueCstr(store, "domainName", -1));
    // The same name check, with the same flag, that pb___ProcessStatisticsCreate asserts; a bad
    // stored name thus gives null here instead of failing the assertion there.
    if (!domainName || !pbNameUpperCaseOk(domainName.get(), PB_TRUE)) return nullptr;
    PB_INT threadHint = -1, captureTimestamp = -1, creationTimestamp = -1;
    // Both tests are needed: the first catches a value that cannot be read as an integer, the
    // second a readable one such as -3, which would trip the assertion in the create function.
    if (!pbStoreValueIntCstr(store, &threadHint, "threadHint", -1) || threadHint < 0) return nullptr;
    if (!pbStoreValueIntCstr(store, &captureTimestamp, "captureTimestamp", -1) || captureTimestamp < 0) return nullptr;
    if (!pbStoreValueIntCstr(store, &creationTimestamp, "creationTimestamp", -1) || creationTimestamp < 0)
        return nullptr;
    PB_INT scheduledSince = -1, executingSince = -1;
    if (!restoreOptionalTimestamp(store, "scheduledSinceTimestamp", &scheduledSince)) return nullptr;
    if (!restoreOptionalTimestamp(store, "executingSinceTimestamp", &executingSince)) return nullptr;
    // Both start null, which restoreOptionalInterval depends on when a key is missing.
    pb::Ref<pbProcessStatisticsInterval> sinceCreation, sinceReset;
    if (!restoreOptionalInterval(store, "sinceCreation", &sinceCreation)) return nullptr;
    if (!restoreOptionalInterval(store, "sinceReset", &sinceReset)) return nullptr;
    // The create function retains what it is given, so the local references can drop theirs on
    // return.
    return pb___ProcessStatisticsCreate(identifier.get(), domainName.get(), threadHint, captureTimestamp,
                                        creationTimestamp, scheduledSince, executingSince, sinceCreation.get(),
                                        sinceReset.get());
}

pbIdentifier *pbProcessStatisticsIdentifier(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    return pbIdentifierRetain(statistics->identifier);
}

pbString *pbProcessStatisticsDomainName(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    return pbStringRetain(statistics->domainName);
}

PB_INT pbProcessStatisticsThreadHint(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    return statistics->threadHint;
}

PB_INT pbProcessStatisticsCaptureTimestamp(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    return statistics->captureTimestamp;
}

PB_INT pbProcessStatisticsCreationTimestamp(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    return statistics->creationTimestamp;
}

PB_INT pbProcessStatisticsScheduledSinceTimestamp(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    return statistics->scheduledSinceTimestamp;
}

PB_INT pbProcessStatisticsExecutingSinceTimestamp(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    return statistics->executingSinceTimestamp;
}

pbProcessStatisticsInterval *pbProcessStatisticsIntervalSinceCreation(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    // Only a present interval is retained; an absent one is passed on as null, with nothing for
    // the caller to release.
    return statistics->intervalSinceCreation ? pbProcessStatisticsIntervalRetain(statistics->intervalSinceCreation)
                                             : nullptr;
}

pbProcessStatisticsInterval *pbProcessStatisticsIntervalSinceReset(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    return statistics->intervalSinceReset ? pbProcessStatisticsIntervalRetain(statistics->intervalSinceReset)
                                          : nullptr;
}

PB_BOOL pbProcessStatisticsHasScheduledSinceTimestamp(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    return statistics->scheduledSinceTimestamp != -1;
}

PB_BOOL pbProcessStatisticsHasExecutingSinceTimestamp(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    return statistics->executingSinceTimestamp != -1;
}

PB_BOOL pbProcessStatisticsHasIntervalSinceCreation(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    return statistics->intervalSinceCreation != nullptr;
}

PB_BOOL pbProcessStatisticsHasIntervalSinceReset(pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    return statistics->intervalSinceReset != nullptr;
}

// Removes each interval whose flag is missing from flags, and never adds one. *statistics may
// point to a different object afterwards, so callers must go on with the updated pointer.
void pb___ProcessStatisticsDelExtraInformation(pbProcessStatistics **statistics, PB_INT flags)
{
    PB_ASSERT(statistics);
    PB_ASSERT(*statistics);
    const bool dropCreation = !(flags & PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_CREATION);
    const bool dropReset = !(flags & PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET);
    // Returns before any copy is made when nothing would change. With flags 0 and only
    // intervalSinceReset present, the second test finds something to drop and the work goes on;
    // with both flags given, it stops here.
    if (!(dropCreation && (*statistics)->intervalSinceCreation) && !(dropReset && (*statistics)->intervalSinceReset))
        return;
    // From here on only s may be edited, as other holders of a shared snapshot must keep their
    // intervals.
    pbProcessStatistics *s = pb::makePrivate(statistics, pb___ProcessStatisticsCreateFrom);
    if (dropCreation) pb::replace(&s->intervalSinceCreation, nullptr);
    if (dropReset) pb::replace(&s->intervalSinceReset, nullptr);
}

}  // extern "C"
